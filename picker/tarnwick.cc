// tarnwick: the picker. A menu of the library's first 34 modules; the marked modules'
// command lines go, in marking order, into one batch file.
#include <optional>
#include <string>

#include "console/screen.hh"
#include "host/environment.hh"
#include "host/key_input.hh"
#include "host/screen_output.hh"
#include "host/signals.hh"
#include "host/terminal.hh"
#include "picker/picker.hh"
#include "picker/standard_output.hh"
#include "shared/error_stop.hh"

namespace {

// The very first thing the program does, before any other static state is built: its own
// faults are caught (every other signal waits for the first wait), and closed standard
// streams become /dev/null.
[[gnu::constructor(101)]] void start_process() {
  keldra::host::install_break_handlers(keldra::host::ConsoleUse::full_screen);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keldra;

  // The console outlives the program's body: the error stop reports below the menu and
  // then gives the console back, after the body has unwound.
  std::optional<Terminal> terminal;
  std::unique_ptr<ScreenOutput> display;
  StandardOutputSink standard_output;
  Screen screen = make_screen(default_cursor_shape, redirect_unless_console(standard_output));
  // The one way the console is given back: at the normal end, after the error stop, and
  // (the terminal's part of it) on a fatal signal. Safe to run twice.
  auto give_back_console = [&] {
    if (!terminal) return;
    // The last of the screen and the terminal's own modes go out in one write.
    terminal->hold_writes();
    restore_screen(screen);
    if (display) display->finish(screen);
    terminal->restore();
  };

  ErrorStop stop{"TARNWICK", give_back_console};
  // The report goes below the screen as the program leaves it (a size notice is cleared away).
  stop.before_report = [&] {
    if (display) display->finish(screen);
  };
  return run_program(stop, [&] {
    // Without a terminal to read keys from, nothing is drawn: "Device unavailable".
    terminal.emplace(Terminal::open_controlling());
    display = screen_output(*terminal);
    // Stopped from outside, the shell's prompt comes below the menu.
    terminal->on_stop("\x1b[" + std::to_string(screen_rows) + ";1H\r\n");
    // The key reader lives inside the body, so it has stopped before the error stop
    // waits for a key on the same terminal.
    // TARNWICK_KEYS is read once, here; an unknown value is no error and shows nothing.
    std::vector<std::string_view> environment = host::environment();
    std::unique_ptr<KeySource> keys =
        terminal_key_source(*terminal, {}, key_options_from(environment));
    KeyTraps traps;
    TextMemory memory;
    Picker picker{memory,
                  screen,
                  traps,
                  *keys,
                  [&] { display->flush(screen); },
                  [&] { return !display->showing_notice(); },
                  give_back_console};
    run_picker(picker, environment, command_tail_from(argc, argv));
  });
}
