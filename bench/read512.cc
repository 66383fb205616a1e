// read512 [--noatime] [--write NAME BYTES] FILE: the floor of the runner's work: opens FILE
// and reads it to its end in requests of 512 bytes, the size the library format fixes,
// and does nothing else. With --noatime it opens FILE as brisola does, leaving its access
// time alone. With --write it then writes BYTES to the new file NAME as brisola writes its
// batch file, whole or absent: a file without a name in the current folder, written in
// blocks of 512 bytes, then linked in under NAME.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int at = 1;
  bool noatime = at < argc && std::strcmp(argv[at], "--noatime") == 0;
  if (noatime) ++at;
  const char* name = nullptr;
  const char* bytes = nullptr;
  if (at + 2 < argc && std::strcmp(argv[at], "--write") == 0) {
    name = argv[at + 1];
    bytes = argv[at + 2];
    at += 3;
  }
  if (at + 1 != argc) return 2;
  int fd = ::open(argv[at], O_RDONLY | O_CLOEXEC | (noatime ? O_NOATIME : 0));
  if (fd < 0) return 1;
  // Aligned as the programs align their file buffer: within one page.
  alignas(512) char buffer[512];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  if (name == nullptr) return 0;
  int out = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (out < 0) return 1;
  for (std::size_t left = std::strlen(bytes); left > 0;) {
    std::size_t n = left < sizeof buffer ? left : sizeof buffer;
    std::memcpy(buffer, bytes, n);
    if (::write(out, buffer, n) != static_cast<ssize_t>(n)) return 1;
    bytes += n;
    left -= n;
  }
  char self[32];
  if (std::snprintf(self, sizeof self, "/proc/self/fd/%d", out) <= 0) return 1;
  if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) return 1;
  ::close(out);
  return 0;
}
