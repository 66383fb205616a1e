// key_driver LOG: starts the key traps on the controlling terminal, arms traps and
// writes one line to LOG for each handler that runs; Enter ends it through
// end_program, a signal through the error stop.
//
// LOG lines: "mode kitty" or "mode legacy" once the terminal's answer is in, "ready",
// "trap N" per handler, "end".
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "console/key_traps.hh"
#include "console_io/posix/key_input.hh"
#include "host/posix/terminal_session.hh"
#include "host/signals.hh"
#include "host/terminal.hh"
#include "shared/error_stop.hh"

namespace keldra {
namespace {

int log_fd = -1;

void log_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  ssize_t ignored = ::write(log_fd, line.data(), line.size());
  (void)ignored;
}

std::string two(int shift, int code) {
  return {static_cast<char>(shift), static_cast<char>(code)};
}

// User keys beyond the picker's Tab (15) and Enter (17), so that the tests can see
// how each kind of key press is decoded.
struct UserKey {
  int trap;
  int shift;
  int code;
};
constexpr UserKey user_keys[] = {
    {trap_number::tab, 0, scan::tab},
    {trap_number::enter, 0, scan::enter},
    {18, shift_bit::shift, scan::tab},
    {19, shift_bit::extended, scan::enter},  // keypad Enter
    {20, 0, scan::esc},
    {21, shift_bit::alt, scan::tab},
    {22, shift_bit::num_lock, scan::tab},
};

void body() {
  Terminal terminal = Terminal::open_controlling();
  TerminalKeySource source(terminal);
  KeyTraps traps;
  start_key_traps(traps, source);
  bool done = false;
  for (const UserKey& key : user_keys) define_trap_key(traps, key.trap, two(key.shift, key.code));
  for (int trap = 11; trap <= 22; ++trap) {
    if (trap == 16) continue;
    arm_trap(traps, trap);
    bind_trap_handler(traps, trap, [&traps, &done, trap] {
      log_line("trap " + std::to_string(trap));
      poll_traps(traps);
      if (trap == 17) done = true;
      return_from_handler(traps);
    });
  }
  // The first waits send the keyboard query and take its answer (or its time runs out).
  while (!source.decided()) {
    poll_traps(traps);
    wait_for_keys(traps);
  }
  log_line(source.mode() == KeyboardMode::kitty ? "mode kitty" : "mode legacy");
  log_line("ready");
  for (;;) {
    poll_traps(traps);
    if (done) break;
    wait_for_keys(traps);
  }
  for (int trap = 11; trap <= 22; ++trap) {
    if (trap != 16) disarm_trap(traps, trap);
  }
  log_line("end");
  end_program(traps, [&terminal] { terminal.restore(); });
}

}  // namespace
}  // namespace keldra

int main(int argc, char** argv) {
  using namespace keldra;
  if (argc != 2) return 2;
  log_fd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return 2;
  host::install_break_handlers(host::ConsoleUse::full_screen);
  ErrorStop stop{"TARNWICK", {}};
  return run_program(stop, body);
}
