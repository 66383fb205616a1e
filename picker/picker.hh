// The picker: its data, its sequence from start to end and its six key handlers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/key_traps.hh"
#include "console/screen.hh"
#include "shared/command_words.hh"
#include "shared/text_memory.hh"

namespace keldra {

inline constexpr int module_capacity = 34;
inline constexpr int selection_capacity = 35;

// The library's first records as loaded: field f (1 to 8) of record r (1 to 34). Each field
// is charged to the text memory as a text of its own would be, but their bytes lie one after
// another in one string: the table makes a few allocations, not one for each field.
class ModuleTable {
 public:
  explicit ModuleTable(TextMemory& memory) : charge_(memory, no_limit) {}

  // Empty until set.
  std::string_view field(int record, int field) const {
    const Span& span = span_of(record, field);
    return std::string_view(bytes_).substr(span.at, span.size);
  }
  // Sets a field that holds nothing yet; "Out of string space" when the text memory has no
  // room for it, which leaves the table as it was.
  void set(int record, int field, std::string_view bytes);

 private:
  // The text memory's budget bounds the table; a field alone is bounded by its line.
  static constexpr std::size_t no_limit = static_cast<std::size_t>(-1);
  static_assert(TextMemory::budget <= 0xFFFF, "a field's place fits in 16 bits");
  struct Span {
    std::uint16_t at = 0;
    std::uint16_t size = 0;
  };
  Span& span_of(int record, int field) {
    return spans_[static_cast<std::size_t>(record - 1)][static_cast<std::size_t>(field - 1)];
  }
  const Span& span_of(int record, int field) const {
    return spans_[static_cast<std::size_t>(record - 1)][static_cast<std::size_t>(field - 1)];
  }

  std::array<std::array<Span, 8>, module_capacity> spans_{};
  std::string bytes_;
  TextCharge charge_;
};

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
  // Esc ends the choice without writing (TARNWICK_KEYS=any); `left` says it did.
  bool leave_on_esc = false;
  bool left = false;

  // Field f of module record r (records 1 to 34, fields 1 to 8) is module_field(r, f).
  ModuleTable module_table{memory};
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

  std::string_view module_field(int record, int field) const {
    return module_table.field(record, field);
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
