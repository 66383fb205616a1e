// read512 [--noatime] FILE: the floor of the runner's work: opens FILE and reads it to its
// end in requests of 512 bytes, the size the library format fixes, and does nothing else.
// With --noatime it opens FILE as brisola does, leaving its access time alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  bool noatime = argc == 3 && std::strcmp(argv[1], "--noatime") == 0;
  if (argc != 2 && !noatime) return 2;
  int fd = ::open(argv[argc - 1], O_RDONLY | O_CLOEXEC | (noatime ? O_NOATIME : 0));
  if (fd < 0) return 1;
  // Aligned as the programs align their file buffer: within one page.
  alignas(512) char buffer[512];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  return 0;
}
