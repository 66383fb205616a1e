// The Windows console's key events as key codes, and which of them the picker's traps take:
// one table of events as the console reports them (recorded under wine's own console with
// real X keys, and as the keyboard's scan codes give them).
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "console/key_traps.hh"
#include "console_io/windows/console_keys.hh"
#include "tests/support/scripted_key_source.hh"

namespace keldra {
namespace {

// Turns console key events into key codes and checks the scan code, shift bits and extended flag
// of each against a table. The same rows then go, as codes, through a newly armed set of traps,
// once as they are and once after key_as_watched has run with any_keys on. Two further tests build
// their own records: one for stray bits in the scan code and control state, the other for
// type_ahead, whose result is written out as text and compared.
constexpr DWORD none = 0;
constexpr DWORD numlock = NUMLOCK_ON;
constexpr DWORD caps = CAPSLOCK_ON;
constexpr DWORD enhanced = ENHANCED_KEY;

// `what` is more than a label for failures: the map with_any_keys is looked up by it, so a row
// renamed here must be renamed there, and two rows with one text would share one answer.
struct EventCase {
  const char* what;
  WORD virtual_key;
  WORD scan;
  DWORD state;
  // Written as {scan, shift, extended} in decimal, so scan 0x50 is 80. The shift values add up:
  // Shift gives 3, either Ctrl 4, Alt 8, Num Lock 32 and Caps Lock 64. Shift with Num Lock is 35,
  // and both locks together are 96.
  KeyCode key;
  int trap;  // the picker's trap that takes it, 0 for none
};

// Keypad and cursor keys share their scan codes and differ by ENHANCED_KEY, which is what keeps
// the cursor rows from the move traps. In these rows a move trap takes its keypad key whatever the
// shift value, while Tab and Enter are taken at shift value 0 alone, so even a lock makes them
// miss.
const EventCase events[] = {
    {"keypad 2 (Down), Num Lock off", VK_DOWN, 0x50, none, {80, 0, false}, trap_number::down},
    {"keypad 2, Num Lock on", VK_NUMPAD2, 0x50, numlock, {80, 32, false}, trap_number::down},
    {"cursor Down", VK_DOWN, 0x50, enhanced, {80, 0, true}, 0},
    {"cursor Down, Num Lock on", VK_DOWN, 0x50, enhanced | numlock, {80, 32, true}, 0},
    {"keypad 8 (Up)", VK_UP, 0x48, none, {72, 0, false}, trap_number::up},
    {"Shift+keypad 8, Num Lock on",
     VK_UP,
     0x48,
     SHIFT_PRESSED | numlock,
     {72, 35, false},
     trap_number::up},
    {"Ctrl+keypad 4", VK_LEFT, 0x4B, LEFT_CTRL_PRESSED, {75, 4, false}, trap_number::left},
    {"right Ctrl+keypad 6", VK_RIGHT, 0x4D, RIGHT_CTRL_PRESSED, {77, 4, false}, trap_number::right},
    {"Alt+keypad 6", VK_RIGHT, 0x4D, LEFT_ALT_PRESSED, {77, 8, false}, trap_number::right},
    {"cursor Left", VK_LEFT, 0x4B, enhanced, {75, 0, true}, 0},
    {"cursor Up with Caps Lock", VK_UP, 0x48, enhanced | caps, {72, 64, true}, 0},
    {"Tab", VK_TAB, 0x0F, none, {15, 0, false}, trap_number::tab},
    {"Shift+Tab", VK_TAB, 0x0F, SHIFT_PRESSED, {15, 3, false}, 0},
    {"Ctrl+Tab", VK_TAB, 0x0F, LEFT_CTRL_PRESSED, {15, 4, false}, 0},
    {"Alt+Tab", VK_TAB, 0x0F, LEFT_ALT_PRESSED, {15, 8, false}, 0},
    {"AltGr+Tab", VK_TAB, 0x0F, RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, {15, 12, false}, 0},
    {"Tab, Caps Lock on", VK_TAB, 0x0F, caps, {15, 64, false}, 0},
    {"Tab, Num Lock on", VK_TAB, 0x0F, numlock, {15, 32, false}, 0},
    {"Enter", VK_RETURN, 0x1C, none, {28, 0, false}, trap_number::enter},
    {"keypad Enter", VK_RETURN, 0x1C, enhanced, {28, 0, true}, 0},
    {"Shift+Enter", VK_RETURN, 0x1C, SHIFT_PRESSED, {28, 3, false}, 0},
    {"Ctrl+Enter", VK_RETURN, 0x1C, RIGHT_CTRL_PRESSED, {28, 4, false}, 0},
    {"Enter, both locks on", VK_RETURN, 0x1C, numlock | caps, {28, 96, false}, 0},
    {"Ctrl+C (a key while processed input is off)",
     'C',
     0x2E,
     LEFT_CTRL_PRESSED,
     {46, 4, false},
     0},
    {"Ctrl+Break", VK_CANCEL, 0x46, LEFT_CTRL_PRESSED | enhanced, {70, 4, true}, 0},
    {"a", 'A', 0x1E, none, {30, 0, false}, 0},
    {"keypad 5", VK_CLEAR, 0x4C, none, {76, 0, false}, 0},
};

// The character field stays zero, so the expected codes cannot come from a translated character.
KEY_EVENT_RECORD record_of(const EventCase& c) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = TRUE;
  record.wRepeatCount = 1;
  record.wVirtualKeyCode = c.virtual_key;
  record.wVirtualScanCode = c.scan;
  record.dwControlKeyState = c.state;
  return record;
}

TEST(console_keys_test, each_event_is_its_key_code) {
  for (const EventCase& c : events) {
    SCOPED_TRACE(c.what);
    KeyCode key = key_code_of(record_of(c));
    EXPECT_EQ(key.scan, c.key.scan);
    EXPECT_EQ(key.shift, c.key.shift);
    EXPECT_EQ(key.extended, c.key.extended);
  }
}

// The picker's traps (the four moves, Tab and Enter) watching `key`: the trap that took it,
// 0 for none; `taken` says whether the watch took the key.
int trap_taking(KeyCode key, bool& taken) {
  ScriptedKeySource script;
  // New traps for each call, so a hit from one row cannot carry over into the next.
  KeyTraps traps;
  start_key_traps(traps, script);
  for (int trap : {trap_number::up, trap_number::left, trap_number::right, trap_number::down})
    arm_trap(traps, trap);
  // Built from a list of characters because a literal that begins with a zero byte would give an
  // empty std::string. The second byte is the scan code the table has for Tab, 0x0F; Enter's is
  // 0x1C.
  define_trap_key(traps, trap_number::tab, std::string{'\0', '\x0f'});
  define_trap_key(traps, trap_number::enter, std::string{'\0', '\x1c'});
  arm_trap(traps, trap_number::tab);
  arm_trap(traps, trap_number::enter);
  taken = watch_key(traps, key);
  int hit = 0;
  // Looks at every trap instead of stopping at the first hit; with several hits the highest number
  // would be returned.
  for (int trap = KeyTraps::first_trap; trap <= KeyTraps::last_trap; ++trap) {
    if (traps.hits[trap]) hit = trap;
  }
  return hit;
}

TEST(console_keys_test, the_picker_traps_take_exactly_the_keys_of_the_table) {
  for (const EventCase& c : events) {
    SCOPED_TRACE(c.what);
    bool taken = false;
    EXPECT_EQ(trap_taking(key_code_of(record_of(c)), taken), c.trap);
    // The return value of watch_key must agree with the hits: a row with trap 0 also has to be
    // reported as not taken.
    EXPECT_EQ(taken, c.trap != 0);
  }
}

// The trap that takes each event of the table with TARNWICK_KEYS=any: the separate cursor
// keys move, keypad Enter is Enter, and the locks count for nothing; Shift, Ctrl and Alt do.
const std::map<std::string, int> with_any_keys = {
    {"keypad 2 (Down), Num Lock off", trap_number::down},
    {"keypad 2, Num Lock on", trap_number::down},
    {"cursor Down", trap_number::down},
    {"cursor Down, Num Lock on", trap_number::down},
    {"keypad 8 (Up)", trap_number::up},
    {"Shift+keypad 8, Num Lock on", trap_number::up},
    {"Ctrl+keypad 4", trap_number::left},
    {"right Ctrl+keypad 6", trap_number::right},
    {"Alt+keypad 6", trap_number::right},
    {"cursor Left", trap_number::left},
    {"cursor Up with Caps Lock", trap_number::up},
    {"Tab", trap_number::tab},
    {"Shift+Tab", 0},
    {"Ctrl+Tab", 0},
    {"Alt+Tab", 0},
    {"AltGr+Tab", 0},
    {"Tab, Caps Lock on", trap_number::tab},
    {"Tab, Num Lock on", trap_number::tab},
    {"Enter", trap_number::enter},
    {"keypad Enter", trap_number::enter},
    {"Shift+Enter", 0},
    {"Ctrl+Enter", 0},
    {"Enter, both locks on", trap_number::enter},
    {"Ctrl+C (a key while processed input is off)", 0},
    {"Ctrl+Break", 0},
    {"a", 0},
    {"keypad 5", 0},
};

// The traps are armed just as in the test before; only the key handed to them differs. Cursor
// Down, {80, 0, true}, is taken by no trap there and by the down trap here.
TEST(console_keys_test, with_the_opt_in_the_picker_traps_take_the_keys_of_the_second_table) {
  for (const EventCase& c : events) {
    SCOPED_TRACE(c.what);
    // An ASSERT, because at() on the next line would throw for a row the map lacks.
    ASSERT_EQ(with_any_keys.count(c.what), 1u);
    int wanted = with_any_keys.at(c.what);
    bool taken = false;
    EXPECT_EQ(trap_taking(key_as_watched(key_code_of(record_of(c)), {.any_keys = true}), taken),
              wanted);
    EXPECT_EQ(taken, wanted != 0);
  }
}

TEST(console_keys_test, a_scan_code_keeps_seven_bits_and_the_shift_bits_no_others) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = TRUE;
  record.wVirtualScanCode = 0xE050;  // a prefix some drivers leave in the high byte
  record.dwControlKeyState = SCROLLLOCK_ON | SHIFT_PRESSED;
  KeyCode key = key_code_of(record);
  // The low seven bits of 0xE050 are 0x50; the high byte is dropped.
  EXPECT_EQ(key.scan, 0x50);
  EXPECT_EQ(key.shift, shift_bit::shift);  // Scroll Lock is no part of the shift state
  // The prefix byte does not make the key extended, as ENHANCED_KEY is not set in the control
  // state.
  EXPECT_FALSE(key.extended);
}

// Scan code, character and control state stay zero, so the type_ahead cases rest on the virtual
// key, the direction and the repeat count.
INPUT_RECORD key_record(WORD virtual_key, bool down, WORD repeats = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.wRepeatCount = repeats;
  return record;
}

// Each record as "+A" (a press, with "*N" for N repeats) or "-A" (a release).
std::string typed(const std::vector<INPUT_RECORD>& records) {
  std::string out;
  for (const INPUT_RECORD& r : records) {
    const KEY_EVENT_RECORD& e = r.Event.KeyEvent;
    out += e.bKeyDown ? '+' : '-';
    // The virtual-key code of a letter is its ASCII capital, so it can be printed as it is; Shift
    // has no printable code and is spelled out.
    out += e.wVirtualKeyCode == VK_SHIFT ? std::string("Shift")
                                         : std::string(1, static_cast<char>(e.wVirtualKeyCode));
    if (e.wRepeatCount > 1) out += "*" + std::to_string(e.wRepeatCount);
    // Each entry ends in a space, the last one too, so the expected strings need it as well.
    out += ' ';
  }
  return out;
}

// The room of 15 is counted in presses, each repeat as one; releases and Shift use none of it.
// Once it is full, further presses are dropped together with their releases, but the release of a
// key already given back still goes through.
TEST(console_keys_test, the_next_reader_gets_the_first_15_keys_as_the_pc_buffer_kept_them) {
  struct Case {
    const char* what;
    std::vector<INPUT_RECORD> kept;
    std::string given_back;
  };
  // Both ends are included: 'A' to 'T' is 20 keys in 40 records.
  auto letters = [](char first, char last) {
    std::vector<INPUT_RECORD> records;
    for (char c = first; c <= last; ++c) {
      records.push_back(key_record(static_cast<WORD>(c), true));
      records.push_back(key_record(static_cast<WORD>(c), false));
    }
    return records;
  };
  // Takes its first list by value, so it can append to it and leave the caller's list alone.
  auto plus = [](std::vector<INPUT_RECORD> a, const std::vector<INPUT_RECORD>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the repeats row A*12 leaves room for 3, so B, C and D go through and E and F vanish. In the
  // last row A to J use 10, which cuts K's 9 repeats to 5.
  const std::vector<Case> cases = {
      {"fewer than 15: all", letters('A', 'E'), "+A -A +B -B +C -C +D -D +E -E "},
      {"20 keys: the first 15, in typing order", letters('A', 'T'), typed(letters('A', 'O'))},
      {"Shift alone puts nothing into the buffer",
       plus(plus({key_record(VK_SHIFT, true)}, letters('A', 'O')),
            {key_record(VK_SHIFT, false), key_record('P', true), key_record('P', false)}),
       "+Shift " + typed(letters('A', 'O')) + "-Shift "},
      {"a held key's repeats count one each",
       plus({key_record('A', true, 12), key_record('A', false)}, letters('B', 'F')),
       "+A*12 -A +B -B +C -C +D -D "},
      {"a release whose press came before the picker goes on while there is room",
       plus({key_record('Z', false)}, letters('A', 'B')), "-Z +A -A +B -B "},
      {"a key held past the 15th is cut to the room left, its release kept",
       plus(letters('A', 'J'), {key_record('K', true, 9), key_record('K', false)}),
       typed(letters('A', 'J')) + "+K*5 -K "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(typed(type_ahead(c.kept)), c.given_back);
  }
}

}  // namespace
}  // namespace keldra
