// read512 FILE: the floor of the runner's work: opens FILE and reads it to its end in
// requests of 512 bytes, the size the library format fixes, and does nothing else.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  // Aligned as the programs align their file buffer: within one page.
  alignas(512) char buffer[512];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  return 0;
}
