// The picker: its data, its sequence from start to end and its six key handlers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/key_traps.hh"
#include "console/screen.hh"
#include "shared/command_words.hh"
#include "shared/text_memory.hh"

namespace keldra {

inline constexpr int module_capacity = 34;
inline constexpr int selection_capacity = 35;

// Everything the picker's sequence and its handlers share.
struct Picker {
  TextMemory& memory;
  Screen& screen;
  KeyTraps& traps;
  KeySource& keys;
  // Runs before every step that may block (opening and reading a file, the wait for
  // keys): the display is brought up to date.
  std::function<void()> before_waiting;
  // True while the terminal shows the screen, false while it shows something else
  // instead (the notice of a terminal too small): then keys are read and dropped.
  std::function<bool()> screen_seen;
  // Gives the console back at the end: the screen's cursor, the key watcher, the terminal.
  std::function<void()> give_back_console;

  // Field f of module record r (records 1 to 34, fields 1 to 8) is module_field(r, f).
  std::array<std::array<Text, 8>, module_capacity> module_table{};
  // The text form of each record's number of command lines; empty when never loaded.
  std::array<Text, module_capacity + 2> line_count{};
  // Module numbers in the order they were marked, entries 1 to 35.
  std::array<std::int16_t, selection_capacity + 1> selection_list{};
  int selection_count = 0;
  int done = 0;
  int cursor_row = 0;
  int cursor_column = 0;
  Text library_path{};
  WordList words{};
  Text output_file{};

  Text& module_field(int record, int field) {
    return module_table[static_cast<std::size_t>(record - 1)][static_cast<std::size_t>(field - 1)];
  }
};

// Runs the picker from its first statement to its end; does not return normally
// (the end is `end_program`), and every failure is an error stop.
[[noreturn]] void run_picker(Picker& picker, Environment environment,
                             std::string_view command_tail);

// The module number at the menu cursor: rows 2 to 18 are modules 1 to 17 in the
// left column and 18 to 34 in the right one.
constexpr int module_at(int row, int column) {
  return row - 1 + (column > 35 ? 17 : 0);
}

}  // namespace keldra
