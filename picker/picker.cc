#include "picker/picker.hh"

#include "picker/menu.hh"
#include "shared/error_stop.hh"
#include "shared/text_files.hh"

namespace keldra {

void ModuleTable::set(int record, int field, std::string_view bytes) {
  charge_.grow(bytes.size());
  // A menu's worth of fields at once: the table's string is made once, not grown step by step.
  if (bytes_.empty()) bytes_.reserve(4096);
  auto at = static_cast<std::uint16_t>(bytes_.size());
  bytes_.append(bytes);
  span_of(record, field) = {at, static_cast<std::uint16_t>(bytes.size())};
}

namespace {

constexpr std::string_view default_output_name = "keldra.bat";

// The marker of a selected module: code 26, shown as an arrow.
constexpr int marker_code = 26;

constexpr int top_row = 2;
constexpr int bottom_row = 18;
constexpr int left_column = 3;
constexpr int right_column = 40;

// A statement boundary: a trap's handler may start here, and a break is taken here.
void boundary(Picker& p) {
  check_break();
  poll_traps(p.traps);
}

// Brings the display up to date before a step that may block, so that what the user sees
// follows the program's steps; keys count only while the screen can be seen.
void show_screen(Picker& p) {
  if (p.before_waiting) p.before_waiting();
  if (p.screen_seen) p.traps.keys_unseen = !p.screen_seen();
}

void draw_frame(Picker& p) {
  const MenuFrame& frame = menu_frame();
  clear_screen(p.screen);
  boundary(p);
  print_text(p.screen, frame.top, true);
  boundary(p);
  for (int i = 1; i <= 17; ++i) {
    print_text(p.screen, frame.body, true);
    boundary(p);
  }
  for (const std::string_view* line :
       {&frame.separator, &frame.help_1, &frame.help_2, &frame.title, &frame.bottom}) {
    print_text(p.screen, *line, true);
    boundary(p);
  }
}

// Apart from the sequence, so that its file is off the stack while the sequence waits.
[[gnu::noinline]] void load_module_table(Picker& p) {
  // A library that may keep the picker waiting (the keyboard, a FIFO) is opened under
  // the frame; nothing is drawn while it is read, so that flush serves its reads as well.
  // A plain file never waits: its listing goes out with the frame.
  OpenFile library = open_for_reading(p.memory, p.library_path.view(), [&p] { show_screen(p); });
  boundary(p);
  int r = 1;
  boundary(p);
  Text line(p.memory);
  while (!end_of_file(library)) {
    boundary(p);
    read_line(library, line);
    boundary(p);
    Fields fields = split_fields(line.view());
    for (int f = 1; f <= fields.taken; ++f) p.module_table.set(r, f, fields.field[f - 1]);
    boundary(p);
    r += 1;
    boundary(p);
    p.line_count[r - 1] = number_to_text(p.memory, fields.taken - 2);
    boundary(p);
    // After the 34th record the library is closed at once, without another end-of-file test.
    if (r > module_capacity) break;
    boundary(p);
  }
  boundary(p);
  close_file(library);
  boundary(p);
}

void list_descriptions(Picker& p) {
  int row = 2;
  int column = 5;
  boundary(p);
  for (int m = 1; m <= module_capacity; ++m) {
    place_cursor(p.screen, row, column);
    boundary(p);
    print_text(p.screen, p.module_field(m, 2).substr(0, description_width), true);
    boundary(p);
    row += 1;
    boundary(p);
    if (row > 18) {
      column = 42;
      row = 2;
    }
    boundary(p);
  }
}

// The handlers. Each statement is followed by a boundary, and the first one comes
// before the first statement, so another trap's handler can start inside this one.
// The arrow handlers: a step added to the cursor row or column, then the result
// held at the menu's edge (`limit`, below it for a step down, above it for a step up).
void arrow_handler(Picker& p, int Picker::*coordinate, int step, int limit) {
  boundary(p);
  p.*coordinate += step;
  boundary(p);
  if (step < 0 ? p.*coordinate < limit : p.*coordinate > limit) p.*coordinate = limit;
  boundary(p);
  return_from_handler(p.traps);
}

void up_handler(Picker& p) {
  arrow_handler(p, &Picker::cursor_row, -1, top_row);
}
void left_handler(Picker& p) {
  arrow_handler(p, &Picker::cursor_column, -40, left_column);
}
void right_handler(Picker& p) {
  arrow_handler(p, &Picker::cursor_column, 40, right_column);
}
void down_handler(Picker& p) {
  arrow_handler(p, &Picker::cursor_row, 1, bottom_row);
}

void tab_handler(Picker& p) {
  boundary(p);
  // The list has room for 35 marks; a Tab after that stores nothing and shows nothing,
  // so the screen never shows a mark that the batch file would not get.
  if (p.selection_count < selection_capacity) {
    boundary(p);
    p.selection_count += 1;
    boundary(p);
    place_cursor(p.screen, p.cursor_row, p.cursor_column - 1);
    boundary(p);
    print_text(p.screen, char_from_code(marker_code), false);
    boundary(p);
    int module = module_at(p.cursor_row, p.cursor_column);
    boundary(p);
    p.selection_list[static_cast<std::size_t>(p.selection_count)] =
        static_cast<std::int16_t>(module);
    boundary(p);
  }
  return_from_handler(p.traps);
}

void enter_handler(Picker& p) {
  boundary(p);
  p.done = 1;
  boundary(p);
  return_from_handler(p.traps);
}

// Esc, a trap of its own only under TARNWICK_KEYS=any: the choice ends, and no batch file
// is written.
void esc_handler(Picker& p) {
  boundary(p);
  p.left = true;
  boundary(p);
  p.done = 1;
  boundary(p);
  return_from_handler(p.traps);
}
constexpr int esc_trap = trap_number::enter + 1;

// The traps the picker arms, binds and disarms, in this order, with their handlers.
struct PickerTrap {
  int trap;
  void (*handler)(Picker&);
};
constexpr PickerTrap picker_traps[] = {
    {trap_number::up, up_handler},       {trap_number::left, left_handler},
    {trap_number::right, right_handler}, {trap_number::down, down_handler},
    {trap_number::tab, tab_handler},     {trap_number::enter, enter_handler}};

void choose(Picker& p) {
  set_soft_key_line(p.screen, false);
  boundary(p);
  define_trap_key(p.traps, trap_number::tab, join(char_from_code(0), char_from_code(scan::tab)));
  boundary(p);
  define_trap_key(p.traps, trap_number::enter,
                  join(char_from_code(0), char_from_code(scan::enter)));
  boundary(p);
  for (PickerTrap t : picker_traps) {
    arm_trap(p.traps, t.trap);
    boundary(p);
  }
  if (p.leave_on_esc) {
    define_trap_key(p.traps, esc_trap, join(char_from_code(0), char_from_code(scan::esc)));
    boundary(p);
    arm_trap(p.traps, esc_trap);
    boundary(p);
    bind_trap_handler(p.traps, esc_trap, [&p] { esc_handler(p); });
    boundary(p);
  }
  p.cursor_column = left_column;
  boundary(p);
  p.cursor_row = top_row;
  boundary(p);
  for (PickerTrap t : picker_traps) {
    bind_trap_handler(p.traps, t.trap, [&p, handler = t.handler] { handler(p); });
    boundary(p);
  }

  // The wait loop: place the cursor, test the done flag. Between the two, and before
  // placing again, handlers run; with nothing to do the loop sleeps until a key,
  // a resize or a signal comes.
  for (;;) {
    place_cursor(p.screen, p.cursor_row, p.cursor_column, 1, 4, 5);
    boundary(p);
    if (p.done == 1) break;
    wait_for_keys(p.traps, [&p] { show_screen(p); });
    boundary(p);
  }
  boundary(p);

  for (PickerTrap t : picker_traps) {
    disarm_trap(p.traps, t.trap);
    boundary(p);
  }
  if (p.leave_on_esc) {
    disarm_trap(p.traps, esc_trap);
    boundary(p);
  }
}

// Apart from the sequence, as the library is.
[[gnu::noinline]] void write_batch_file(Picker& p) {
  int marks = p.selection_count;
  boundary(p);
  show_screen(p);
  OpenFile out = open_for_writing(p.memory, p.output_file.view());
  boundary(p);
  for (int k = 1; k <= marks; ++k) {
    int m = p.selection_list[static_cast<std::size_t>(k)];
    boundary(p);
    int n = text_to_number(p.line_count[static_cast<std::size_t>(m)].view());
    boundary(p);
    for (int j = 1; j <= n; ++j) {
      write_line(out, p.module_field(m, j + 2));
      boundary(p);
    }
  }
  close_file(out);
  boundary(p);
}

// The picker's whole sequence, as run_picker runs it.
[[noreturn]] void run_sequence(Picker& p, Environment environment, std::string_view command_tail) {
  start_key_traps(p.traps, p.keys);
  boundary(p);
  p.selection_count = 0;
  boundary(p);
  p.done = 0;
  boundary(p);
  p.library_path = library_path(p.memory, environment);
  boundary(p);
  p.words = split_words(p.memory, read_tail(p.memory, command_tail).view());
  boundary(p);
  p.output_file = p.words[0].empty() ? Text(p.memory, default_output_name) : p.words[0];
  boundary(p);
  draw_frame(p);
  load_module_table(p);
  list_descriptions(p);
  choose(p);
  // Left by Esc: no batch file is opened, so an old one stays as it was and none is made.
  if (!p.left) write_batch_file(p);
  clear_screen(p.screen);
  boundary(p);
  end_program(p.traps, p.give_back_console);
}

}  // namespace

void run_picker(Picker& p, Environment environment, std::string_view command_tail) {
#if defined(__cpp_exceptions)
  try {
    run_sequence(p, environment, command_tail);
  } catch (const Interrupted& interrupted) {
    // A request to end (SIGTERM, SIGHUP, ...) prints nothing and leaves the screen as the
    // normal end leaves it, cleared, so that the shell's prompt comes at its top left.
    if (interrupted.kind == Interrupted::Kind::terminate) clear_screen(p.screen);
    throw;
  }
#else
  // A build without exceptions runs on DOS, where no request to end comes from outside.
  run_sequence(p, environment, command_tail);
#endif
}

}  // namespace keldra
