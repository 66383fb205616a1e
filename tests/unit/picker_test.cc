#include "picker/picker.hh"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/failure.hh"
#include "console/key_source.hh"
#include "picker/standard_output.hh"
#include "tests/support/temp_folder.hh"
#include "tests/unit/support.hh"

namespace keldra {
namespace {

constexpr KeyCode up{72, 0, false};
constexpr KeyCode left{75, 0, false};
constexpr KeyCode right{77, 0, false};
constexpr KeyCode down{80, 0, false};
constexpr KeyCode tab{15, 0, false};
constexpr KeyCode enter{28, 0, false};
constexpr KeyCode shift_tab{15, 3, false};
constexpr KeyCode num_lock_tab{15, 32, false};
constexpr KeyCode ctrl_enter{28, 4, false};
constexpr KeyCode cursor_down{80, 0, true};  // the separate cursor key, after the extended prefix

// Keys for a picker run without a terminal: each time the picker waits, the next
// key of `typed` arrives; a trigger sends its keys at the first statement boundary
// at which its condition holds, which puts keys at exact places inside handlers.
struct TestKeys final : KeySource, BoundaryHook {
  struct Trigger {
    std::function<bool()> when;
    std::vector<KeyCode> keys;
    bool fired = false;
  };
  std::vector<KeyCode> typed;
  std::size_t next = 0;
  std::vector<Trigger> triggers;
  bool removed = false;
  // How the run ends when a wait finds no key left: as a break does, by default.
  Interrupted::Kind end = Interrupted::Kind::break_key;

  void install(KeyTraps& traps) override {
    traps.boundary_hook = this;
    traps.activity = true;
  }
  void at_boundary(KeyTraps& traps) override {
    for (Trigger& trigger : triggers) {
      if (trigger.fired || !trigger.when()) continue;
      trigger.fired = true;
      for (KeyCode key : trigger.keys) watch_key(traps, key);
    }
  }
  void wait(KeyTraps& traps, const std::function<void()>& before_blocking) override {
    if (before_blocking) before_blocking();
    if (next == typed.size()) throw Interrupted{end};  // nothing can come
    watch_key(traps, typed[next++]);
  }
  void remove() override { removed = true; }
};

std::string library_line(int m) {
  return "M" + std::to_string(m) + ";Module " + std::to_string(m) + ";echo " + std::to_string(m) +
         " a;echo " + std::to_string(m) + " b;\r\n";
}

// A picker run in its own temporary folder, on a library of `lines`.
struct PickerRun {
  TempFolder temp{"picker_test"};
  const std::filesystem::path folder = temp.path;
  TextMemory memory;
  Screen screen = make_screen();
  KeyTraps traps;
  TestKeys keys;
  Picker picker{memory, screen, traps, keys, {}, {}, {}};
  bool gave_back = false;

  explicit PickerRun(const std::string& library) {
    std::ofstream(folder / "keldra.lib", std::ios::binary) << library;
    picker.give_back_console = [this] { gave_back = true; };
  }

  // Runs the picker to its end; returns the output file's bytes.
  std::string run(std::string_view tail = "") {
    std::string variable = "KELDRA=" + (folder / "keldra.lib").string();
    std::vector<std::string_view> environment{variable};
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    try {
      run_picker(picker, environment, std::string(tail) + "\r");
    } catch (const ProgramEnded&) {
    } catch (...) {
      std::filesystem::current_path(cwd);
      throw;
    }
    std::filesystem::current_path(cwd);
    std::ifstream in(folder / "keldra.bat", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string row_text(int row, int from, int to) const {
    std::string out;
    for (int c = from; c <= to; ++c) out += static_cast<char>(cell_at(screen, row, c).code);
    return out;
  }
  std::vector<int> selection() const {
    return {picker.selection_list.begin() + 1,
            picker.selection_list.begin() + 1 + picker.selection_count};
  }
};

std::string library_of(int count) {
  std::string text;
  for (int m = 1; m <= count; ++m) text += library_line(m);
  return text;
}

std::string lines_of(std::initializer_list<int> modules) {
  std::string out;
  for (int m : modules)
    out += "echo " + std::to_string(m) + " a\r\necho " + std::to_string(m) + " b\r\n";
  return out;
}

TEST(picker_test, marks_in_any_order_write_their_lines_in_marking_order) {
  PickerRun run(library_of(20));
  // 3, 1, 2, 3: reversed, sorted or with the repeat dropped it reads otherwise.
  run.keys.typed = {down, down, tab, up, up, tab, down, tab, down, tab, enter};
  EXPECT_EQ(run.run(), lines_of({3, 1, 2, 3}));
  EXPECT_EQ(run.selection(), (std::vector<int>{3, 1, 2, 3}));
  EXPECT_TRUE(run.gave_back);
  // The screen is cleared at the end, and the cursor stays as the wait loop left it.
  EXPECT_EQ(run.row_text(2, 1, 79), std::string(79, ' '));
  EXPECT_TRUE(run.screen.visible);
  EXPECT_EQ(run.screen.shape, (CursorShape{4, 5}));
}

TEST(picker_test, the_cursor_stops_at_every_edge_of_both_columns) {
  PickerRun run(library_of(34));
  std::vector<KeyCode> keys{up, left, tab};  // at row 2, left column: module 1
  for (int i = 0; i < 20; ++i) keys.push_back(down);
  keys.insert(keys.end(), {tab, right, right, tab});  // row 18: module 17, then 34
  for (int i = 0; i < 20; ++i) keys.push_back(up);
  keys.insert(keys.end(), {tab, left, left, tab, enter});  // row 2: module 18, then 1
  run.keys.typed = keys;
  run.run();
  EXPECT_EQ(run.selection(), (std::vector<int>{1, 17, 34, 18, 1}));
}

TEST(picker_test, the_marker_stands_left_of_the_cursor_in_each_column) {
  PickerRun run(library_of(3));
  run.keys.typed = {down, tab, right, tab, tab};
  EXPECT_THROW(run.run(), Interrupted);  // no Enter: the run ends when no key is left
  EXPECT_EQ(cell_at(run.screen, 3, 2).code, 26);
  EXPECT_EQ(cell_at(run.screen, 3, 39).code, 26);
  EXPECT_EQ(run.selection(), (std::vector<int>{2, 19, 19}));
  EXPECT_EQ(run.screen.row, 3);
  EXPECT_EQ(run.screen.column, 40);
}

TEST(picker_test, keys_in_other_states_neither_mark_nor_end) {
  PickerRun run(library_of(3));
  run.keys.typed = {shift_tab, num_lock_tab, ctrl_enter, cursor_down, tab, enter};
  EXPECT_EQ(run.run(), lines_of({1}));  // the separate cursor key did not move the cursor
  EXPECT_EQ(run.selection(), (std::vector<int>{1}));
}

// Where the Tab handler's marker stood at the moment its mark was stored.
struct MarkerWatch {
  int row_of_marker = 0;
  void watch(PickerRun& run) {
    run.keys.triggers.push_back({[this, &run] {
                                   if (run.picker.selection_list[1] == 0) return false;
                                   for (int row = 2; row <= 18; ++row)
                                     if (cell_at(run.screen, row, 2).code == 26)
                                       row_of_marker = row;
                                   return true;
                                 },
                                 {}});
  }
};

TEST(picker_test, an_arrow_inside_the_tab_handler_moves_the_cursor_before_the_mark_is_stored) {
  struct Case {
    const char* name;
    bool marker_written;  // the Down comes after the marker is written, else before it is placed
    int marker_row;
  };
  for (Case c : {Case{"after the count, before the marker", false, 3},
                 Case{"after the marker, before the module number", true, 2}}) {
    SCOPED_TRACE(c.name);
    PickerRun run(library_of(5));
    Picker& p = run.picker;
    run.keys.triggers.push_back({[&] {
                                   return p.selection_count == 1 && p.selection_list[1] == 0 &&
                                          (!c.marker_written ||
                                           cell_at(run.screen, 2, 2).code == 26);
                                 },
                                 {down}});
    MarkerWatch marker;
    marker.watch(run);
    run.keys.typed = {tab, enter};
    EXPECT_EQ(run.run(), lines_of({2}));  // the mark takes the row as it stands when stored
    EXPECT_EQ(marker.row_of_marker, c.marker_row);
  }
}

TEST(picker_test, three_tabs_during_the_tab_handler_add_one_mark_after_it) {
  PickerRun run(library_of(5));
  Picker& p = run.picker;
  run.keys.triggers.push_back(
      {[&] { return p.selection_count == 1 && p.selection_list[1] == 0; }, {tab, tab, tab}});
  run.keys.typed = {tab, enter};
  EXPECT_EQ(run.run(), lines_of({1, 1}));
}

TEST(picker_test, tabs_past_the_thirty_fifth_store_nothing_and_show_nothing) {
  PickerRun run(library_of(34));
  std::vector<KeyCode> keys(35, tab);
  keys.insert(keys.end(), {down, tab, tab, enter});
  run.keys.typed = keys;
  int marker_at_row_3 = -1;
  run.keys.triggers.push_back({[&] {
                                 if (run.picker.done != 1) return false;
                                 marker_at_row_3 = cell_at(run.screen, 3, 2).code;
                                 return true;
                               },
                               {}});
  std::string expected;
  for (int i = 0; i < 35; ++i) expected += lines_of({1});
  EXPECT_EQ(run.run(), expected);
  EXPECT_EQ(run.picker.selection_count, 35);
  EXPECT_EQ(marker_at_row_3, 32);
}

TEST(picker_test, a_mark_without_a_record_and_records_without_lines_write_nothing) {
  PickerRun run("A;Two fields;\r\nB;\r\nno semicolon\r\n\r\nE;e;;;\r\n" + library_line(6));
  std::vector<KeyCode> keys;
  for (int m = 1; m <= 7; ++m) keys.insert(keys.end(), {tab, down});
  keys.push_back(enter);
  run.keys.typed = keys;
  EXPECT_EQ(run.run(), "\r\n\r\n" + lines_of({6}));
  EXPECT_EQ(run.picker.line_count[4].view(), "-2");
  EXPECT_EQ(run.picker.line_count[7].view(), "");
}

TEST(picker_test, enter_without_marks_empties_an_existing_file_and_the_first_word_names_it) {
  PickerRun run(library_of(3));
  std::ofstream(run.folder / "out.bat") << "old contents";
  run.keys.typed = {enter};
  run.run("out.bat");
  EXPECT_EQ(std::filesystem::file_size(run.folder / "out.bat"), 0u);
  EXPECT_FALSE(std::filesystem::exists(run.folder / "keldra.bat"));
}

TEST(picker_test, the_menu_lists_the_first_thirty_four_descriptions_cut_to_thirty_four) {
  std::string text;
  for (int m = 1; m <= 40; ++m) {
    std::string description = m == 1 || m == 18 ? std::string(40, static_cast<char>('a' + m % 26))
                                                : "Module " + std::to_string(m);
    text += "M;" + description + ";\r\n";
  }
  PickerRun run(text);
  EXPECT_THROW(run.run(), Interrupted);  // no key comes: the menu stays as listed
  // Module 1: 34 characters from column 5 replace the border of column 38.
  EXPECT_EQ(run.row_text(2, 5, 39), std::string(34, 'b') + " ");
  // Module 18: 34 characters from column 42; columns 76 and 77 blank, the border stays.
  EXPECT_EQ(run.row_text(2, 42, 79), std::string(34, 's') + "  \xB3 ");
  EXPECT_EQ(run.row_text(3, 5, 14), "Module 2  ");
  EXPECT_EQ(run.row_text(18, 42, 51), "Module 34 ");
  EXPECT_EQ(cell_at(run.screen, 3, 38).code, 0xB3);
}

TEST(picker_test, a_request_to_end_clears_the_screen_as_the_normal_end_does) {
  PickerRun run(library_of(3));
  run.keys.typed = {down, tab};
  run.keys.end = Interrupted::Kind::terminate;
  EXPECT_THROW(run.run(), Interrupted);
  for (int row = 1; row <= screen_rows; ++row)
    EXPECT_EQ(run.row_text(row, 1, screen_columns), std::string(screen_columns, ' ')) << row;
  EXPECT_EQ(run.screen.row, 1);
  EXPECT_EQ(run.screen.column, 1);
  EXPECT_FALSE(std::filesystem::exists(run.folder / "keldra.bat"));
}

TEST(picker_test, a_missing_library_stops_with_the_empty_frame_and_the_cursor_on_row_24) {
  PickerRun run(library_of(3));
  std::filesystem::remove(run.folder / "keldra.lib");
  EXPECT_EQ(failure_of([&] { run.run(); }), message::file_not_found);
  EXPECT_EQ(run.row_text(22, 1, 25), "\xB3 Quorvane - Tarnwick .09");
  EXPECT_EQ(run.row_text(2, 5, 37), std::string(33, ' '));
  EXPECT_EQ(run.screen.row, 24);
  EXPECT_EQ(run.screen.column, 1);
  EXPECT_FALSE(run.screen.visible);
}

// The table charges each field as a text of its own: its bytes, from the same budget, and a
// field that does not fit fails as such a text fails, leaving the table and the charge as
// they were.
TEST(picker_test, the_module_table_charges_each_field_and_a_field_that_does_not_fit_is_refused) {
  TextMemory memory;
  memory.in_use = TextMemory::budget - 10;
  {
    ModuleTable table(memory);
    table.set(1, 1, "NAME");
    table.set(1, 2, "");
    table.set(34, 8, "last");
    EXPECT_EQ(memory.in_use, TextMemory::budget - 2);
    Failure refused = failure_in([&] { table.set(2, 1, "abc"); });
    EXPECT_EQ(refused.message, message::out_of_string_space);
    EXPECT_EQ(refused.where, text_memory_at::budget);
    EXPECT_EQ(memory.in_use, TextMemory::budget - 2);
    table.set(2, 1, "ab");  // exactly what is left
    EXPECT_EQ(memory.in_use, TextMemory::budget);
    EXPECT_EQ(table.field(1, 1), "NAME");
    EXPECT_EQ(table.field(1, 2), "");
    EXPECT_EQ(table.field(2, 1), "ab");
    EXPECT_EQ(table.field(34, 8), "last");
    EXPECT_EQ(table.field(3, 1), "");  // never set
  }
  EXPECT_EQ(memory.in_use, TextMemory::budget - 10);  // all given back with the table
}

TEST(picker_test, records_too_large_for_the_text_memory_run_out_of_string_space) {
  std::string text;
  for (int m = 1; m <= 34; ++m) text += "M;" + std::string(2000, 'x') + ";\r\n";
  PickerRun run(text);
  EXPECT_EQ(failure_of([&] { run.run(); }), message::out_of_string_space);
}

// The error stop's report, written at the cursor, reads whole: every cell it reaches is
// blank before it is written, and no other cell changes.
TEST(picker_test, the_rows_a_report_takes_are_blanked_from_where_it_writes) {
  struct Case {
    const char* what;
    int row, column;
    std::string report;
    std::vector<std::pair<int, int>> blanked;  // rows and the first blanked column of each
  };
  const std::string stop = "\r\nPath not found in module TARNWICK at address 1100:0002\r\n";
  const std::string wait = "\r\nHit any key to return to system\r\n";
  const std::vector<Case> cases = {
      {"a report with the key wait, below a cursor in the menu",
       5,
       3,
       stop + wait,
       {{6, 1}, {7, 1}, {8, 1}, {9, 1}}},
      {"redirected input: no key wait", 5, 3, stop, {{6, 1}, {7, 1}}},
      {"the break, written at the cursor itself",
       5,
       10,
       "*Break*" + wait,
       {{5, 10}, {6, 1}, {7, 1}}},
      {"below the frame: rows past the last are scrolled in blank", 24, 1, stop + wait, {{25, 1}}},
      {"a line that fills the row wraps onto the next", 3, 75, "0123456789", {{3, 75}, {4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen = make_screen();
    for (int r = 1; r <= screen_rows; ++r)
      for (int col = 1; col <= screen_columns; ++col) cell_at(screen, r, col) = Cell{'x', 7};
    place_cursor(screen, c.row, c.column);
    clear_report_rows(screen, c.report);
    for (int r = 1; r <= screen_rows; ++r) {
      int from = screen_columns + 1;
      for (auto [row, first] : c.blanked)
        if (row == r) from = first;
      for (int col = 1; col <= screen_columns; ++col) {
        SCOPED_TRACE(testing::Message() << "row " << r << ", column " << col);
        EXPECT_EQ(cell_at(screen, r, col).code, col >= from ? 32 : 'x');
      }
    }
    EXPECT_EQ(std::make_pair(screen.row, screen.column), std::make_pair(c.row, c.column));
  }
}

}  // namespace
}  // namespace keldra
