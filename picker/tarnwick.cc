// tarnwick: the picker. A menu of the library's first 34 modules; the marked modules'
// command lines go, in marking order, into one batch file.
#include <cstdlib>
#include <optional>
#include <string>

#include "console/library_check.hh"
#include "console/screen.hh"
#include "console_io/key_input.hh"
#include "console_io/screen_output.hh"
#include "host/environment.hh"
#include "host/signals.hh"
#include "host/terminal.hh"
#include "picker/picker.hh"
#include "picker/standard_output.hh"
#include "shared/command_words.hh"
#include "shared/error_stop.hh"

namespace {

// The usage names what each host has: on Windows the console window and README.txt, the
// setting as cmd takes it; in DOS the PC's screen or the DOSBox window, README.TXT, the
// exit code as a batch file tests it, and no check.
#if defined(KELDRA_DOS)
constexpr std::string_view usage =
    "Usage: TARNWICK [BATCHFILE]\n"
    "       TARNWICK /? | --help | --version\n"
    "Shows the library's first 34 modules in a menu on the PC's text screen (or in\n"
    "the DOSBox window) and writes the command lines of the modules you mark, in\n"
    "marking order, into BATCHFILE, or into KELDRA.BAT without one. The batch file\n"
    "is rewritten whole.\n"
    "\n"
    "Keys:\n"
    "  keypad arrows (8 2 4 6)  move the cursor, Num Lock on or off\n"
    "  Tab                      mark the module at the cursor; again: lines twice\n"
    "  Enter                    write the batch file and end; no mark: an empty file\n"
    "Tab and Enter count only with no Shift, Ctrl or Alt, and with Num Lock and\n"
    "Caps Lock off. Enter is the only key that ends the menu; other keys stay in\n"
    "the keyboard buffer for DOS after the end.\n"
    "With no keypad, or Num Lock on, type \"SET TARNWICK_KEYS=any\" first: the\n"
    "separate cursor keys move too, Tab and Enter count with Num Lock or Caps Lock\n"
    "on, and keypad Enter ends the choice; and Esc leaves without writing anything\n"
    "(an existing batch file stays as it was), exit code 1 (IF ERRORLEVEL 1).\n"
    "\n"
    "The library is the file that KELDRA names, or KELDRA.LIB in the current folder.\n"
    "The DOS programs do not check a library: the Linux and Windows ones do.\n"
    "See README.TXT, \"The picker\".\n";
#elif defined(_WIN32)
constexpr std::string_view usage =
    "Usage: tarnwick [BATCHFILE]\n"
    "       tarnwick /check [LIBRARY] | --check [LIBRARY]\n"
    "       tarnwick /? | --help | --version\n"
    "Shows the library's first 34 modules in a menu and writes the command lines of\n"
    "the modules you mark, in marking order, into BATCHFILE, or into keldra.bat\n"
    "without one. The batch file is rewritten whole.\n"
    "\n"
    "Keys:\n"
    "  keypad arrows (8 2 4 6)  move the cursor, Num Lock on or off\n"
    "  Tab                      mark the module at the cursor; again: its lines twice\n"
    "  Enter                    write the batch file and end; no mark: an empty file\n"
    "Tab and Enter count only with no Shift, Ctrl or Alt, and with Num Lock and\n"
    "Caps Lock off. Enter is the only key that ends the menu: to leave without\n"
    "writing, close the console window.\n"
    "With no keypad, or Num Lock on, type \"set TARNWICK_KEYS=any\" first: the\n"
    "separate cursor keys move too, Tab and Enter count with Num Lock or Caps Lock\n"
    "on, and keypad Enter ends the choice; and Esc leaves without writing anything\n"
    "(an existing batch file stays as it was), status 1.\n"
    "\n"
    "The library is the file that KELDRA names, or keldra.lib in the current folder.\n"
    "--check reads it (or LIBRARY) as the programs do and reports each pitfall as\n"
    "FILE:LINE: warning: TEXT; status 0 when none, 1 when some, 2 when unreadable.\n"
    "See README.txt, \"Keys, and how to leave the picker\".\n";
#else
constexpr std::string_view usage =
    "Usage: tarnwick [BATCHFILE]\n"
    "       tarnwick --check [LIBRARY]\n"
    "       tarnwick --help | --version\n"
    "Shows the library's first 34 modules in a menu and writes the command lines of\n"
    "the modules you mark, in marking order, into BATCHFILE, or into keldra.bat\n"
    "without one. The batch file is rewritten whole.\n"
    "\n"
    "Keys:\n"
    "  keypad arrows (8 2 4 6)  move the cursor, Num Lock on or off\n"
    "  Tab                      mark the module at the cursor; again: its lines twice\n"
    "  Enter                    write the batch file and end; no mark: an empty file\n"
    "Tab and Enter count with no Shift, Ctrl or Alt, and where the terminal tells\n"
    "them, with Num Lock and Caps Lock off. Enter is the only key that ends the menu:\n"
    "to leave without writing, close the terminal or window, or send SIGTERM.\n"
    "TARNWICK_KEYS=any lets the separate cursor keys move, Tab and Enter count with\n"
    "Num Lock or Caps Lock on, and keypad Enter end the choice; and Esc leaves\n"
    "without writing anything (an existing batch file stays as it was), status 1.\n"
    "\n"
    "The library is the file that KELDRA names, or keldra.lib in the current folder.\n"
    "--check reads it (or LIBRARY) as the programs do and reports each pitfall as\n"
    "FILE:LINE: warning: TEXT; status 0 when none, 1 when some, 2 when unreadable.\n"
    "See the manual pages tarnwick(1) and keldra.lib(5).\n";
#endif

// The very first thing the program does, before any other static state is built: its own
// faults are caught (every other signal waits for the first wait), and closed standard
// streams become /dev/null.
[[gnu::constructor(101)]] void start_process() {
  keldra::host::install_break_handlers(keldra::host::ConsoleUse::full_screen);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keldra;
  // --help and --version (and /? on Windows and DOS) are answered before any other step.
  if (answer_question(argc, argv, usage)) return 0;
#if !defined(KELDRA_WITHOUT_CHECK)
  // So is --check, which reads the library and writes no file. (--list is brisola's. The
  // DOS program has no room for the check.)
  if (library_command_of(argc, argv, host::question_forms()) == LibraryCommand::check)
    return run_library_command(LibraryCommand::check, argc, argv);
#endif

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
  bool left = false;
  // The report goes at the cursor's next line, on the screen as the program leaves it (a
  // size notice is cleared away); the rows it takes are blanked first, so that each of its
  // lines reads whole.
  stop.before_report = [&](std::string_view report) {
    if (!display) return;
    if (screen.redirect == nullptr) clear_report_rows(screen, report);
    display->finish(screen);
  };
  int status = run_program(stop, [&] {
    // Without a terminal to read keys from, nothing is drawn: "Device unavailable".
    terminal.emplace(Terminal::open_controlling());
    display = screen_output(*terminal);
    // Stopped from outside, the shell's prompt comes below the menu.
    terminal->on_stop("\x1b[" + std::to_string(screen_rows) + ";1H\r\n");
    // The key reader lives inside the body, so it has stopped before the error stop
    // waits for a key on the same terminal.
    // TARNWICK_KEYS is read once, here; an unknown value is no error and shows nothing.
    std::vector<std::string_view> environment = host::environment();
    KeyOptions options = key_options_from(environment);
    std::unique_ptr<KeySource> keys = terminal_key_source(*terminal, {}, options);
    KeyTraps traps;
    TextMemory memory;
    Picker picker{memory,
                  screen,
                  traps,
                  *keys,
                  [&] { display->flush(screen); },
                  [&] { return !display->showing_notice(); },
                  give_back_console};
    picker.leave_on_esc = options.any_keys;
#if defined(__cpp_exceptions)
    try {
      run_picker(picker, environment, command_tail_from(argc, argv));
    } catch (const ProgramEnded&) {
      left = picker.left;
      throw;
    }
#else
    // Without exceptions the normal end stops the process where it is, with status 0,
    // right after the console is given back; left by Esc, it stops there with status 1.
    picker.give_back_console = [&] {
      give_back_console();
      if (picker.left) std::exit(1);
    };
    run_picker(picker, environment, command_tail_from(argc, argv));
#endif
  });
  // Left by Esc, without a batch file: a calling script can tell.
  return left ? 1 : status;
}
