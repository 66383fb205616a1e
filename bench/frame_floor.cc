// frame_floor BYTES: the floor of the picker's start: opens the controlling terminal,
// sets raw mode, writes the contents of the file BYTES (the menu as the picker draws it)
// in one write, then waits for one key and puts the modes back.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static char frame[65536];
  int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (file < 0) return 1;
  ssize_t size = ::read(file, frame, sizeof frame);
  ::close(file);
  if (size < 0) return 1;
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return 1;
  termios saved{};
  if (::tcgetattr(tty, &saved) != 0) return 1;
  termios raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(tty, TCSANOW, &raw);
  if (::write(tty, frame, static_cast<size_t>(size)) != size) return 1;
  char key = 0;
  while (::read(tty, &key, 1) < 0) {
  }
  ::tcsetattr(tty, TCSADRAIN, &saved);
  ::close(tty);
  return 0;
}
