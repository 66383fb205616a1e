// Test driver for the screen services: applies a script of screen operations to
// the model and shows it on the controlling terminal, so that end-to-end tests
// can compare a real terminal emulator's cells with the model's grid.
//
// Usage: screen_driver [--dump FILE] [--wait] [--flush-at-end] SCRIPT
//
// SCRIPT holds one operation a line:
//   clear                         clear_screen
//   soft_key on|off               set_soft_key_line
//   place ROW COL VIS START STOP  place_cursor; each value a number or "-" (left out)
//   print 0|1 TEXT                print_text with the line end 0 or 1; TEXT is the rest
//                                 of the line, with \xHH for any byte and \\ for "\"
//   char CODE 0|1                 print_text(char_from_code(CODE), line end)
//   restore                       restore_screen
//   poke ROW COL CODE             puts CODE into one cell directly, as print_text cannot
//                                 for the codes it acts on
//   flush                         a flush of the display
// The display is flushed after every line unless --flush-at-end is given, and once
// at the end either way. --dump writes the model after the last flush: a line
// "cursor ROW COLUMN VISIBLE", then 25 lines of 80 codes as two hex digits each,
// then "failure MESSAGE" when an operation was refused (the script stops there).
// --wait then waits for one key, repainting on every resize meanwhile.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.hh"
#include "console/display.hh"
#include "console/screen.hh"
#include "console_io/terminal_port.hh"
#include "host/posix/terminal_session.hh"
#include "host/signals.hh"
#include "picker/standard_output.hh"

namespace {

using namespace keldra;

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<int> argument(const std::string& word) {
  if (word == "-") return std::nullopt;
  return std::stoi(word);
}

void run_operation(Screen& screen, const std::string& line) {
  std::istringstream words(line);
  std::string op;
  words >> op;
  if (op.empty() || op[0] == '#') return;
  if (op == "clear") {
    clear_screen(screen);
  } else if (op == "soft_key") {
    std::string on;
    words >> on;
    set_soft_key_line(screen, on == "on");
  } else if (op == "place") {
    std::string v[5] = {"-", "-", "-", "-", "-"};
    for (auto& value : v) words >> value;
    place_cursor(screen, argument(v[0]), argument(v[1]), argument(v[2]), argument(v[3]),
                 argument(v[4]));
  } else if (op == "print") {
    // "print 1 TEXT": the text starts after the flag and one blank.
    std::size_t flag = line.find_first_not_of(' ', line.find("print") + 5);
    bool line_end = flag != std::string::npos && line[flag] == '1';
    std::string text =
        flag != std::string::npos && flag + 2 <= line.size() ? line.substr(flag + 2) : "";
    print_text(screen, unescape(text), line_end);
  } else if (op == "char") {
    int code = 0;
    int line_end = 0;
    words >> code >> line_end;
    print_text(screen, char_from_code(code), line_end == 1);
  } else if (op == "poke") {
    int row = 0;
    int column = 0;
    int code = 0;
    words >> row >> column >> code;
    cell_at(screen, row, column).code = static_cast<std::uint8_t>(code);
  } else if (op == "restore") {
    restore_screen(screen);
  } else if (op != "flush") {
    throw std::runtime_error("unknown operation: " + line);
  }
}

void dump(const Screen& screen, std::string_view failure, const std::string& path) {
  std::string temporary = path + ".part";
  {
    std::ofstream out(temporary);
    out << "cursor " << screen.row << ' ' << screen.column << ' ' << (screen.visible ? 1 : 0)
        << '\n';
    static const char* hex = "0123456789abcdef";
    for (const auto& row : screen.cells) {
      for (const Cell& cell : row) out << hex[cell.code >> 4] << hex[cell.code & 15];
      out << '\n';
    }
    if (!failure.empty()) out << "failure " << failure << '\n';
  }
  // The test sees the whole dump or none.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) std::perror("screen_driver: rename");
}

// Waits for one key; a resize interrupts the wait and the display repaints.
void wait_for_key(Terminal& terminal, Display& display, const Screen& screen) {
  // A wait: from here on resizes (held back until now) come as they happen.
  host::catch_late_signals();
  for (;;) {
    pollfd p{terminal.session().fd, POLLIN, 0};
    int n = ::poll(&p, 1, -1);
    if (n < 0 && errno == EINTR) {
      display.flush(screen);
      continue;
    }
    if (n > 0) {
      char byte = 0;
      if (::read(terminal.session().fd, &byte, 1) < 0 && errno == EINTR) {
        display.flush(screen);
        continue;
      }
    }
    return;
  }
}

}  // namespace

int run(int argc, char** argv) {
  std::string dump_path;
  std::string script_path;
  bool wait = false;
  bool flush_each = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dump" && i + 1 < argc) {
      dump_path = argv[++i];
    } else if (arg == "--wait") {
      wait = true;
    } else if (arg == "--flush-at-end") {
      flush_each = false;
    } else {
      script_path = arg;
    }
  }
  std::ifstream script(script_path);
  if (!script) {
    std::cerr << "screen_driver: cannot read script " << script_path << '\n';
    return 2;
  }
  host::install_break_handlers(host::ConsoleUse::full_screen);  // resizes among them
  Terminal terminal = Terminal::open_controlling();
  terminal.enter_raw_mode();
  StandardOutputSink standard_output;
  Screen screen = make_screen(default_cursor_shape, redirect_unless_console(standard_output));
  TerminalPort port(terminal);
  Display display(port);
  int status = 0;
  std::string_view failed;
  std::string line;
  try {
    while (std::getline(script, line)) {
      run_operation(screen, line);
      if (flush_each) display.flush(screen);
    }
  } catch (const Failure& failure) {
    // Written into the dump, not to the terminal, whose cells the test compares.
    failed = failure.message;
    status = 1;
  }
  display.flush(screen);
  if (!dump_path.empty()) dump(screen, failed, dump_path);
  if (wait) wait_for_key(terminal, display, screen);
  return status;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "screen_driver: " << error.what() << '\n';
    return 2;
  }
}
