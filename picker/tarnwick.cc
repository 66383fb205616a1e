// tarnwick: the picker. A menu of the library's first 34 modules; the marked modules'
// command lines go, in marking order, into one batch file.
#include <unistd.h>

#include <csignal>
#include <optional>

#include "picker/display.hh"
#include "picker/keyboard.hh"
#include "picker/picker.hh"
#include "picker/screen.hh"
#include "picker/terminal.hh"
#include "shared/error_stop.hh"

int main(int argc, char** argv) {
  using namespace keldra;
  install_break_handlers();
  // A reader of standard output that went away is no reason to end.
  std::signal(SIGPIPE, SIG_IGN);

  // The console outlives the program's body: the error stop reports below the menu and
  // then gives the console back, after the body has unwound.
  std::optional<Terminal> terminal;
  std::optional<Display> display;
  FdSink standard_output(STDOUT_FILENO);
  Screen screen =
      make_screen(default_cursor_shape, is_console(STDOUT_FILENO) ? nullptr : &standard_output);
  auto give_back_console = [&] {
    if (!terminal) return;
    restore_screen(screen);
    if (display) display->flush(screen);
    terminal->restore();
  };

  ErrorStop stop{"TARNWICK", give_back_console, STDOUT_FILENO, STDIN_FILENO};
  stop.before_report = [&] {
    if (display) display->flush(screen);
  };
  return run_program(stop, [&] {
    // Without a terminal to read keys from, nothing is drawn: "Device unavailable".
    terminal.emplace(Terminal::open_controlling());
    display.emplace(*terminal);
    // The key reader lives inside the body, so it has stopped before the error stop
    // waits for a key on the same terminal.
    TerminalKeySource keys(*terminal);
    KeyTraps traps;
    TextMemory memory;
    Picker picker{memory, screen, traps, keys, [&] { display->flush(screen); }, give_back_console};
    run_picker(picker, host_environment(), command_tail_from(argc, argv));
  });
}
