/*
 * Plays scripted key presses into the trap service and compares a log of handler starts and ends
 * with the expected text. A press is due at a numbered statement boundary, and each `poll_traps`
 * call moves the count on by one, whether the main sequence or a running handler makes it. A press
 * that an armed trap takes marks a hit, which a later step of polling turns into a handler start;
 * other presses are passed on to the system. A poll inside a handler can start another trap's
 * handler, so starts nest and the boundary numbers in the log depend on how many statements each
 * handler has. The last tests leave polling out and check the functions that rewrite a key, read
 * the option from the environment and recognise the stop key.
 */
#include "console/key_traps.hh"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.hh"
#include "tests/support/scripted_key_source.hh"

namespace keldra {
namespace {

constexpr KeyCode keypad_up{72, 0, false};
constexpr KeyCode keypad_left{75, 0, false};
// Has the scan code of `keypad_up` and differs only in the prefix flag, so a test that uses both
// shows that the flag alone decides whether the fixed trap takes the key.
constexpr KeyCode cursor_up{72, 0, true};
constexpr KeyCode tab{15, 0, false};
constexpr KeyCode enter{28, 0, false};

// Builds the two-character text that `define_trap_key` expects: shift state first, scan code
// second. The braces select the string's list constructor, so a zero shift state is kept as a real
// character: `two(0, 15)` has length 2, where a C string starting with a zero byte would come out
// empty.
std::string two(int shift, int code) {
  return {static_cast<char>(shift), static_cast<char>(code)};
}

// The trap service on a scripted source, with handlers that log where they start
// ("11@3": trap 11 started at boundary 3) and end ("/11").
struct Harness {
  // The table and the source stay side by side because `start_key_traps` ties them together by
  // reference. The handlers also capture `this`, so a Harness must stay where it was built; a copy
  // or a move would leave them logging into the old object.
  KeyTraps traps;
  ScriptedKeySource script;
  std::vector<std::string> log;

  explicit Harness(std::vector<ScriptedKey> keys = {}) : script(std::move(keys)) {
    start_key_traps(traps, script);
  }

  // A handler of `statements` statements, each after its own boundary; `at(s)` is statement s.
  TrapHandler handler(int trap, int statements = 1, std::function<void(int)> at = {}) {
    // The statement loop polls before it calls `at`, so a handler started at boundary 1 with three
    // statements uses boundaries 2, 3 and 4, and the next poll of the main sequence is boundary 5.
    // What `at(s)` does is therefore first seen by the poll of statement s+1. The end is logged
    // before the return is recorded.
    return [this, trap, statements, at = std::move(at)] {
      log.push_back(std::to_string(trap) + "@" + std::to_string(script.boundaries()));
      for (int s = 1; s <= statements; ++s) {
        poll_traps(traps);
        if (at) at(s);
      }
      log.push_back("/" + std::to_string(trap));
      return_from_handler(traps);
    };
  }

  // Arms before it binds, with no poll in between. Cases that need a press to arrive while one of
  // the two is missing call the two functions themselves.
  void arm_and_bind(int trap, int statements = 1, std::function<void(int)> at = {}) {
    arm_trap(traps, trap);
    bind_trap_handler(traps, trap, handler(trap, statements, std::move(at)));
  }

  // `count` statement boundaries of the main sequence.
  void run(int count) {
    // Counts only the polls made here. Handlers started by one of them add their own boundaries,
    // so after `run(2)` the script can stand at 3 or later.
    for (int i = 0; i < count; ++i) poll_traps(traps);
  }

  std::string joined() const {
    std::string out;
    for (const std::string& entry : log) out += (out.empty() ? "" : " ") + entry;
    return out;
  }
};

struct MatchCase {
  const char* name;
  // A list of pairs and not a map, because order and repeats matter: one case defines trap 15
  // twice to show that the second text counts.
  std::vector<std::pair<int, std::string>> definitions;
  std::vector<int> armed;
  KeyCode key;
  // Zero can serve as the mark for "none" because it is not a valid trap number; arming trap 0 is
  // refused.
  int fires;  // 0: no trap takes the key, it is passed on
};

TEST(key_traps_test, a_press_fires_the_trap_that_the_matching_rules_pick) {
  // Traps 1, 10 and 11 to 14 appear here with no definition: they ignore the shift bits but refuse
  // a key with the extended prefix. The traps from 15 on need a definition and compare the whole
  // shift state, so Num Lock alone (32) stops a key defined with 0. Either Shift bit in a
  // definition, 1 or 2, stands for both, which is why a pressed Shift is written as 3.
  const std::vector<MatchCase> cases = {
      {"F1 in shift state 0", {}, {1}, {59, 0, false}, 1},
      {"F10 in every shift state", {}, {10}, {68, 0x6F, false}, 10},
      {"F1 after the extended prefix", {}, {1}, {59, 0, true}, 0},
      {"keypad up", {}, {11}, keypad_up, 11},
      {"keypad up with Num Lock", {}, {11}, {72, 32, false}, 11},
      {"keypad up with every bit", {}, {11}, {72, 0x6F, false}, 11},
      {"keypad left with Ctrl", {}, {12}, {75, 4, false}, 12},
      {"keypad right with Shift", {}, {13}, {77, 3, false}, 13},
      {"keypad down with Caps Lock", {}, {14}, {80, 64, false}, 14},
      {"separate cursor up", {}, {11}, cursor_up, 0},
      {"separate cursor down", {}, {14}, {80, 0, true}, 0},
      {"fixed trap off", {}, {}, keypad_up, 0},
      {"Tab as user key 0,15", {{15, two(0, 15)}}, {15}, tab, 15},
      {"Shift+Tab", {{15, two(0, 15)}}, {15}, {15, 3, false}, 0},
      {"Ctrl+Tab", {{15, two(0, 15)}}, {15}, {15, 4, false}, 0},
      {"Alt+Tab", {{15, two(0, 15)}}, {15}, {15, 8, false}, 0},
      {"Tab with Num Lock", {{15, two(0, 15)}}, {15}, {15, 32, false}, 0},
      {"Tab with Caps Lock", {{15, two(0, 15)}}, {15}, {15, 64, false}, 0},
      {"defined with right Shift, pressed with Shift",
       {{15, two(1, 15)}},
       {15},
       {15, 3, false},
       15},
      {"defined with left Shift, pressed with Shift", {{15, two(2, 15)}}, {15}, {15, 3, false}, 15},
      {"keypad Enter defined with the prefix bit", {{19, two(128, 28)}}, {19}, {28, 0, true}, 19},
      {"Enter does not match the keypad Enter key", {{19, two(128, 28)}}, {19}, enter, 0},
      {"an unarmed user trap lets the search go on",
       {{15, two(0, 15)}, {16, two(0, 15)}},
       {16},
       tab,
       16},
      {"an undefined armed user trap never matches", {{16, two(0, 15)}}, {15, 16}, tab, 16},
      {"undefined means no key, not scan code 0", {}, {15}, {0, 0, false}, 0},
      {"a user trap takes a cursor key when the fixed trap is off",
       {{18, two(0, 72)}},
       {18},
       keypad_up,
       18},
      {"the fixed trap comes before a user trap", {{18, two(0, 72)}}, {11, 18}, keypad_up, 11},
      {"two user traps with one key: the lower number",
       {{16, two(0, 30)}, {20, two(0, 30)}},
       {16, 20},
       {30, 0, false},
       16},
      {"a later definition replaces the earlier one",
       {{15, two(0, 15)}, {15, two(0, 28)}},
       {15},
       tab,
       0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({{1, c.key}});
    // Definitions go in before arming, in list order, so that the press at boundary 1 meets the
    // finished table.
    for (const auto& [trap, text] : c.definitions) define_trap_key(h.traps, trap, text);
    for (int trap : c.armed) h.arm_and_bind(trap);
    // The second poll is there to catch a repeat. A handler started at boundary 1 uses boundary 2
    // itself, so this poll is boundary 3, and a hit that was not cleared would add a second start
    // to the log.
    h.run(2);
    if (c.fires) {
      EXPECT_EQ(h.joined(), std::to_string(c.fires) + "@1 /" + std::to_string(c.fires));
      EXPECT_TRUE(h.script.passed_on().empty());
    } else {
      EXPECT_EQ(h.joined(), "");
      // The key has to arrive at the system unchanged and exactly once, shift bits and prefix flag
      // included.
      EXPECT_EQ(h.script.passed_on(), std::vector<KeyCode>{c.key});
    }
  }
}

TEST(key_traps_test, a_user_trap_compares_every_bit_of_the_shift_state) {
  // The value 3 is both Shift bits together. The value 128 has no counterpart in the keyboard's
  // shift byte: it stands for the extended prefix, so for that round the press carries the flag
  // and a shift byte of 0.
  for (int bit : {3, 4, 8, 32, 64, 128}) {
    SCOPED_TRACE(bit);
    const bool ext = bit == 128;
    const auto keyboard = static_cast<std::uint8_t>(ext ? 0 : bit);
    // The plain press is due at boundary 3 because trap 15's handler spends boundary 2.
    Harness h({{1, {30, keyboard, ext}}, {3, {30, 0, false}}});
    define_trap_key(h.traps, 15, two(bit, 30));
    // Trap 16 has the same scan code with shift state 0. The plain press would go to trap 15, the
    // lower number, if that trap ignored its extra bit; that it reaches 16 shows the bit is
    // compared.
    define_trap_key(h.traps, 16, two(0, 30));
    h.arm_and_bind(15);
    h.arm_and_bind(16);
    h.run(3);
    EXPECT_EQ(h.joined(), "15@1 /15 16@3 /16");
  }
}

TEST(key_traps_test, the_extended_prefix_applies_to_the_next_code_only) {
  Harness h;
  define_trap_key(h.traps, 15, two(0, 15));
  define_trap_key(h.traps, 16, two(128, 15));
  h.arm_and_bind(15);
  h.arm_and_bind(16);
  EXPECT_FALSE(watch_code(h.traps, 0xE0, 0));  // the prefix itself goes to the system
  EXPECT_TRUE(watch_code(h.traps, 15, 0));     // Tab after the prefix: trap 16
  EXPECT_TRUE(watch_code(h.traps, 15, 0));     // the prefix is forgotten: trap 15
  // 0xE1 counts as a prefix as well: the 72 that follows it is passed on although the same code
  // without a prefix is keypad up. No cursor trap is armed here in any case.
  EXPECT_FALSE(watch_code(h.traps, 0xE1, 0));
  EXPECT_FALSE(watch_code(h.traps, 72, 0));  // prefixed cursor up: no fixed trap
  h.run(3);
  // The codes hit trap 16 first and trap 15 second, yet 15 starts first: hits wait as marks per
  // trap, and one poll collects both in order of number. Trap 16 then starts at boundary 2, the
  // poll inside 15's handler, and so ends before it.
  EXPECT_EQ(h.joined(), "15@1 16@2 /16 /15");
}

// One ordering rule: keys at boundaries, a body of main-sequence statements, the log.
struct RuleCase {
  const char* name;
  // Boundaries here are counted over main sequence and handlers together, so a key meant for the
  // time after a handler has to allow for the handler's own statements.
  std::vector<ScriptedKey> keys;
  std::function<void(Harness&)> body;
  const char* expected;
};

TEST(key_traps_test, handlers_start_by_the_rules_of_the_poll) {
  const std::vector<RuleCase> cases = {
      {"presses before the poll count once",
       {{2, keypad_up}, {2, keypad_up}, {2, keypad_up}},
       [](Harness& h) {
         h.arm_and_bind(11);
         // All three presses reach the watcher at boundary 2 and leave a single mark. The polls
         // after it would show a second start if presses were counted.
         h.run(5);
       },
       "11@2 /11"},
      {"the handler runs before the statement after its boundary",
       {{1, keypad_up}},
       [](Harness& h) {
         h.arm_and_bind(11);
         // The handler runs to its end inside this one poll, so "main" can only be logged after
         // "/11".
         h.run(1);
         h.log.push_back("main");
       },
       "11@1 /11 main"},
      {"an armed trap without a handler starts once at the first boundary after binding",
       {{1, keypad_up}, {2, keypad_up}},
       [](Harness& h) {
         arm_trap(h.traps, 11);
         // Presses at boundaries 1 and 2 find the trap armed but without a handler, and are held
         // as one pending press. Binding does not run the handler itself: "bound" is logged at
         // boundary 3 and the start follows at 4.
         h.run(3);
         h.log.push_back("bound");
         bind_trap_handler(h.traps, 11, h.handler(11));
         h.run(3);
       },
       "bound 11@4 /11"},
      {"a press before arming goes to the system",
       {{1, enter}},
       [](Harness& h) {
         define_trap_key(h.traps, 17, two(0, 28));
         bind_trap_handler(h.traps, 17, h.handler(17));
         // The trap has a key and a handler but is not armed, so the press at boundary 1 is passed
         // on. Arming afterwards cannot bring it back.
         h.run(1);
         arm_trap(h.traps, 17);
         h.run(3);
       },
       ""},
      {"disarming a pending trap without a handler forgets the press",
       {{1, keypad_up}},
       [](Harness& h) {
         arm_trap(h.traps, 11);
         h.run(1);
         // The pending press lives in the table, not in the handler, so disarming has to clear it;
         // otherwise arming and binding again would start the handler for an old press.
         disarm_trap(h.traps, 11);
         arm_trap(h.traps, 11);
         bind_trap_handler(h.traps, 11, h.handler(11));
         h.run(3);
       },
       ""},
      {"disarming drops the queued event",
       {{1, keypad_up}},
       [](Harness& h) {
         arm_trap(h.traps, 11);
         h.run(1);
         bind_trap_handler(h.traps, 11, h.handler(11));  // queues the pending press
         disarm_trap(h.traps, 11);
         h.log.push_back(std::to_string(h.traps.queue.length));
         h.run(3);
       },
       "0"},
      {"disarming drops the event queued when the handler returned",
       {{1, keypad_up}, {2, keypad_up}},
       [](Harness& h) {
         // Two statements put the handler's polls at boundaries 2 and 3. The press at 2 is
         // collected while the handler runs and is queued when it returns, so the queue length is
         // 1 as soon as `run(1)` is back.
         h.arm_and_bind(11, 2);
         h.run(1);
         h.log.push_back("queued " + std::to_string(h.traps.queue.length));
         disarm_trap(h.traps, 11);
         h.run(3);
       },
       "11@1 /11 queued 1"},
      {"a hit not yet collected goes with disarming",
       {},
       [](Harness& h) {
         h.arm_and_bind(11);
         // Feeds the watcher directly, between boundaries, so that the hit is marked and no poll
         // has yet moved it on. This is the earliest state in which disarming has to forget a
         // press.
         EXPECT_TRUE(watch_key(h.traps, keypad_up));
         disarm_trap(h.traps, 11);
         arm_trap(h.traps, 11);
         h.run(2);
       },
       ""},
      {"two traps collected by one poll: lower first, the other at its first boundary",
       {{2, keypad_left}, {2, keypad_up}},
       [](Harness& h) {
         h.arm_and_bind(11);
         h.arm_and_bind(12);
         // The script gives trap 12's key first, but the poll at boundary 2 takes the lower number
         // first. Trap 12 has to wait one boundary and starts in 11's own poll at 3.
         h.run(4);
       },
       "11@2 12@3 /12 /11"},
      {"another trap starts inside a running handler and finishes first",
       {{1, keypad_up}, {3, keypad_left}},
       [](Harness& h) {
         h.arm_and_bind(11, 3);
         h.arm_and_bind(12);
         h.run(3);
       },
       "11@1 12@3 /12 /11"},
      {"three presses during its handler run it once more, after it returned",
       {{1, keypad_up}, {2, keypad_up}, {3, keypad_up}, {4, keypad_up}},
       [](Harness& h) {
         h.arm_and_bind(11, 3);
         // The handler covers boundaries 2, 3 and 4, and the presses there are remembered as one.
         // A running trap is not started inside itself, so the single repeat comes at the main
         // sequence's next poll, boundary 5.
         h.run(4);
       },
       "11@1 /11 11@5 /11"},
      {"a trap disarmed in its own handler stays off",
       {{1, keypad_up}, {2, keypad_up}, {4, keypad_up}, {6, keypad_up}},
       [](Harness& h) {
         h.arm_and_bind(11, 3, [&h](int s) {
           // Statement 2 follows boundary 3, so the press at 2 has already been collected and is
           // dropped here. The presses at 4, still inside the handler, and at 6, after it, find
           // the trap off and make up the two passed on.
           if (s == 2) disarm_trap(h.traps, 11);
         });
         h.run(4);
         h.log.push_back("passed on " + std::to_string(h.script.passed_on().size()));
       },
       "11@1 /11 passed on 2"},
      {"a trap armed again in its own handler is not started inside it",
       {{1, keypad_up}, {4, keypad_up}},
       [](Harness& h) {
         h.arm_and_bind(11, 3, [&h](int s) {
           if (s == 1) disarm_trap(h.traps, 11);
           // Armed again after boundary 3, the trap takes the press at 4 while its handler is
           // still running. Disarming and arming must not erase the fact that it runs, or it would
           // start inside itself at 4 and not at 5.
           if (s == 2) arm_trap(h.traps, 11);
         });
         h.run(3);
       },
       "11@1 /11 11@5 /11"},
      {"arming an armed trap changes nothing",
       {{1, keypad_up}},
       [](Harness& h) {
         h.arm_and_bind(11);
         arm_trap(h.traps, 11);
         h.run(1);
         arm_trap(h.traps, 11);
         h.run(2);
       },
       "11@1 /11"},
      {"binding again while queued starts the handler once",
       {{1, keypad_up}},
       [](Harness& h) {
         arm_trap(h.traps, 11);
         h.run(1);
         bind_trap_handler(h.traps, 11, h.handler(11));
         // The first binding moves the pending press to the queue. The second finds the event
         // queued already and must not add another; a duplicate would show as a second start.
         bind_trap_handler(h.traps, 11, h.handler(11));
         h.run(3);
       },
       "11@2 /11"},
      {"a handler bound to a trap never armed never runs",
       {{1, keypad_up}},
       [](Harness& h) {
         bind_trap_handler(h.traps, 11, h.handler(11));
         h.run(3);
       },
       ""},
      {"a handler that ends without return_from_handler ends the same way",
       {{1, keypad_up}, {2, keypad_up}},
       [](Harness& h) {
         arm_trap(h.traps, 11);
         // Written without the Harness helper, which records its return. The service has to mark
         // the trap as finished when the function simply ends; if it did not, the press at
         // boundary 2 would wait for ever and "11@3" would be absent.
         bind_trap_handler(h.traps, 11, [&h] {
           h.log.push_back("11@" + std::to_string(h.script.boundaries()));
           poll_traps(h.traps);
         });
         h.run(3);
       },
       "11@1 11@3"},
      {"an event queued earlier starts before one collected later",
       {{1, keypad_up}, {2, keypad_up}, {3, keypad_left}},
       [](Harness& h) {
         h.arm_and_bind(11, 1);
         h.arm_and_bind(12, 1);
         h.run(3);  // 11 queued again when it returned at boundary 2; 12 collected at 3
       },
       "11@1 /11 11@3 12@4 /12 /11"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each rule gets a fresh table and its own copy of the keys, so boundary numbers start from 1
    // again in every case.
    Harness h(c.keys);
    c.body(h);
    EXPECT_EQ(h.joined(), c.expected);
  }
}

TEST(key_traps_test, end_program_blocks_dispatch_gives_back_the_console_and_ends) {
  Harness h({{1, keypad_up}, {3, keypad_up}});
  arm_trap(h.traps, 11);
  h.run(1);
  bind_trap_handler(h.traps, 11, h.handler(11));  // queued, not yet started
  int gave_back = 0;
  // The call does not return: it runs the callback once, removes the watcher and leaves by the
  // ProgramEnded exception.
  EXPECT_THROW(end_program(h.traps, [&] { ++gave_back; }), ProgramEnded);
  EXPECT_EQ(gave_back, 1);
  EXPECT_TRUE(h.script.removed());
  // These polls still advance the script to boundary 4, past the second press, but the queued
  // event must not start any more.
  h.run(3);
  EXPECT_EQ(h.joined(), "");
  // With the watcher removed the press at boundary 3 reaches the system.
  EXPECT_EQ(h.script.passed_on(), std::vector<KeyCode>{keypad_up});
}

TEST(key_traps_test, end_program_inside_a_handler_ends_through_every_poll) {
  Harness h({{1, enter}});
  define_trap_key(h.traps, 17, two(0, 28));
  arm_trap(h.traps, 17);
  bool gave_back = false;
  bind_trap_handler(h.traps, 17, [&] { end_program(h.traps, [&] { gave_back = true; }); });
  // The exception is thrown in the handler, which was called from the poll in `run(1)`, so it
  // crosses `poll_traps` on its way here. A poll that swallowed it would let the main sequence go
  // on after the end.
  EXPECT_THROW(h.run(1), ProgramEnded);
  EXPECT_TRUE(gave_back);
}

TEST(key_traps_test, start_clears_the_table_and_keeps_the_fixed_keys) {
  Harness h({{1, tab}, {1, keypad_up}});
  define_trap_key(h.traps, 15, two(0, 15));
  h.arm_and_bind(15);
  h.arm_and_bind(11);
  ScriptedKeySource again({{1, tab}, {2, keypad_up}});
  // Starts the service a second time on the same table with another source. The old watcher is
  // taken out, and polls of this table now count boundaries in `again`, from 1.
  start_key_traps(h.traps, again);
  EXPECT_TRUE(h.script.removed());
  // Traps 11 and 15 were armed before the restart. Tab being passed on shows that arming does not
  // survive it.
  h.run(1);
  EXPECT_EQ(again.passed_on(), std::vector<KeyCode>{tab});
  for (int trap : {11, 15}) {  // trap 15 armed, but its key is undefined now
    arm_trap(h.traps, trap);
    bind_trap_handler(h.traps, trap, [&h, trap] { h.log.push_back(std::to_string(trap)); });
  }
  // Boundary 2 of the new source brings keypad up. Trap 11 takes it without a new definition,
  // since the fixed keys are not part of what the restart clears.
  h.run(1);
  EXPECT_EQ(again.passed_on(), std::vector<KeyCode>{tab});
  EXPECT_EQ(h.joined(), "11");
}

TEST(key_traps_test, refused_operations_end_with_illegal_function_call) {
  KeyTraps traps;
  ScriptedKeySource script;
  start_key_traps(traps, script);
  // The calls capture the one table by reference and share it. None of them is meant to succeed,
  // so their order has no influence on the results.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"define: one character", [&] { define_trap_key(traps, 15, "a"); }},
      {"define: three characters", [&] { define_trap_key(traps, 15, "abc"); }},
      {"define: empty text", [&] { define_trap_key(traps, 15, ""); }},
      {"define: a fixed trap", [&] { define_trap_key(traps, 14, two(0, 15)); }},
      {"define: trap 26", [&] { define_trap_key(traps, 26, two(0, 15)); }},
      {"arm: trap 0", [&] { arm_trap(traps, 0); }},
      {"arm: trap 26", [&] { arm_trap(traps, 26); }},
      {"disarm: trap -1", [&] { disarm_trap(traps, -1); }},
      {"bind: trap 26", [&] { bind_trap_handler(traps, 26, [] {}); }},
      {"return outside a handler", [&] { return_from_handler(traps); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "not refused";
    } catch (const Failure& failure) {
      // Text and segment are compared together, so a Failure raised elsewhere for another reason
      // does not count as the expected refusal.
      EXPECT_EQ(failure.message, message::illegal_function_call);
      EXPECT_EQ(failure.where.segment, segment::key_traps);
    }
  }
}

// A handler returns as a function does: return_from_handler records it and the handler
// goes on to its end; a second return in the same handler is refused, while the return
// of a handler that started inside another one leaves the outer one free to return.
TEST(key_traps_test, return_from_handler_records_the_return_of_the_innermost_handler) {
  struct Case {
    const char* name;
    bool return_twice;
    bool refused;
  };
  for (const Case& c : {Case{"one return", false, false}, Case{"two returns", true, true}}) {
    SCOPED_TRACE(c.name);
    Harness h({{1, keypad_up}, {2, keypad_left}});
    bool refused = false;
    arm_trap(h.traps, 11);
    bind_trap_handler(h.traps, 11, [&h] {
      h.log.push_back("11");
      // Boundary 2, where keypad left is due. Trap 12 runs to its end within this call, so the
      // return it records must not be taken for the return of trap 11.
      poll_traps(h.traps);  // trap 12 starts and returns here
      h.log.push_back("back");
      return_from_handler(h.traps);
      h.log.push_back("/11");
    });
    arm_trap(h.traps, 12);
    bind_trap_handler(h.traps, 12, [&h, &c, &refused] {
      h.log.push_back("12");
      return_from_handler(h.traps);
      if (!c.return_twice) return;
      // The refusal is caught inside the handler, because left alone it would go out through the
      // poll into trap 11's handler and end the run before "back".
      try {
        return_from_handler(h.traps);
      } catch (const Failure& failure) {
        refused = failure.message == message::illegal_function_call &&
                  failure.where.segment == segment::key_traps;
      }
    });
    h.run(3);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(h.joined(), "11 12 back /11");
    // Once the nested handlers are done, depth and return mark have to be as they were at the
    // start; a mark left behind could be taken for the return of the next handler.
    EXPECT_EQ(h.traps.handler_depth, 0);
    EXPECT_FALSE(h.traps.handler_returned);
  }
}

TEST(key_traps_test, several_services_in_one_process_are_independent) {
  Harness a({{1, keypad_up}});
  Harness b({{1, keypad_left}});
  a.arm_and_bind(11);
  b.arm_and_bind(11);
  b.arm_and_bind(12);
  // Both tables have a trap 11 and reach boundary 1. Trap 11 of `b` staying silent shows that
  // neither hits nor boundary counts are shared.
  a.run(2);
  b.run(2);
  EXPECT_EQ(a.joined(), "11@1 /11");
  EXPECT_EQ(b.joined(), "12@1 /12");
}

TEST(key_traps_test, scripted_wait_ends_the_run_when_nothing_can_happen_any_more) {
  Harness h({{2, keypad_up}});
  h.arm_and_bind(11);
  int flushes = 0;
  h.run(1);
  // At this point the press at boundary 2 is still to come, so the wait returns. After the next
  // `run(1)` the script is used up and the second wait throws Interrupted, but only after its
  // flush callback has run, hence the count of 2.
  wait_for_keys(h.traps, [&] { ++flushes; });
  h.run(1);
  EXPECT_THROW(wait_for_keys(h.traps, [&] { ++flushes; }), Interrupted);
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(h.joined(), "11@2 /11");
}

}  // namespace
}  // namespace keldra

namespace keldra {
namespace {

// The picker's six traps armed, as the menu has them.
int picker_trap_of(KeyCode key) {
  ScriptedKeySource script;
  KeyTraps traps;
  start_key_traps(traps, script);
  for (int trap : {trap_number::up, trap_number::left, trap_number::right, trap_number::down})
    arm_trap(traps, trap);
  // Tab and Enter are defined with shift state 0, and such traps compare every bit. A lock or the
  // prefix therefore has to be removed from the key before the watcher sees it; the traps
  // themselves do not become more lenient.
  define_trap_key(traps, trap_number::tab, two(0, scan::tab));
  define_trap_key(traps, trap_number::enter, two(0, scan::enter));
  arm_trap(traps, trap_number::tab);
  arm_trap(traps, trap_number::enter);
  if (!watch_key(traps, key)) return 0;
  for (int trap = KeyTraps::first_trap; trap <= KeyTraps::last_trap; ++trap) {
    if (traps.hits[trap]) return trap;
  }
  return -1;
}

TEST(key_traps_test, the_opt_in_opens_the_separate_keys_and_the_locks_to_the_picker_traps) {
  // `shift | alt` has type int. As these are compile-time constants, the braces of a key accept
  // the result even for a narrower field; with ordinary variables that would be a narrowing error.
  constexpr std::uint8_t num = shift_bit::num_lock;
  constexpr std::uint8_t caps = shift_bit::caps_lock;
  constexpr std::uint8_t shift = shift_bit::shift;
  constexpr std::uint8_t ctrl = shift_bit::ctrl;
  constexpr std::uint8_t alt = shift_bit::alt;
  struct Case {
    const char* what;
    KeyCode key;
    int off;  // the trap that takes it as the rules stand, 0 for none
    int on;   // and with TARNWICK_KEYS=any
  };
  const Case cases[] = {
      {"keypad 2", {scan::down, 0, false}, trap_number::down, trap_number::down},
      {"keypad 8, Num Lock on", {scan::up, num, false}, trap_number::up, trap_number::up},
      {"separate Down", {scan::down, 0, true}, 0, trap_number::down},
      {"separate Up, Num Lock on", {scan::up, num, true}, 0, trap_number::up},
      {"separate Left with Ctrl", {scan::left, ctrl, true}, 0, trap_number::left},
      {"separate Right with Shift and Alt",
       {scan::right, shift | alt, true},
       0,
       trap_number::right},
      {"separate Home", {scan::home, 0, true}, 0, 0},
      {"Tab", {scan::tab, 0, false}, trap_number::tab, trap_number::tab},
      {"Tab, Num Lock on", {scan::tab, num, false}, 0, trap_number::tab},
      {"Tab, Caps Lock on", {scan::tab, caps, false}, 0, trap_number::tab},
      {"Tab, both locks on", {scan::tab, num | caps, false}, 0, trap_number::tab},
      {"Shift+Tab", {scan::tab, shift, false}, 0, 0},
      {"Shift+Tab, Num Lock on", {scan::tab, shift | num, false}, 0, 0},
      {"Ctrl+Tab, Caps Lock on", {scan::tab, ctrl | caps, false}, 0, 0},
      {"Alt+Tab", {scan::tab, alt, false}, 0, 0},
      {"Enter", {scan::enter, 0, false}, trap_number::enter, trap_number::enter},
      {"Enter, Num Lock on", {scan::enter, num, false}, 0, trap_number::enter},
      {"Enter, Caps Lock on", {scan::enter, caps, false}, 0, trap_number::enter},
      {"Shift+Enter", {scan::enter, shift, false}, 0, 0},
      {"Ctrl+Enter, Num Lock on", {scan::enter, ctrl | num, false}, 0, 0},
      {"keypad Enter", {scan::enter, 0, true}, 0, trap_number::enter},
      {"keypad Enter, Num Lock on", {scan::enter, num, true}, 0, trap_number::enter},
      {"Shift+keypad Enter", {scan::enter, shift, true}, 0, 0},
      {"a", {scan::a, 0, false}, 0, 0},
      {"Ctrl+Z", {scan::z, ctrl, false}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the option the key must come back untouched, which keeps the `off` column equal to
    // the plain matching rules.
    EXPECT_EQ(key_as_watched(c.key, {}), c.key);
    EXPECT_EQ(picker_trap_of(key_as_watched(c.key, {})), c.off);
    // For keypad Enter with Num Lock both the prefix and the lock bit have to go before it equals
    // Enter with state 0. With Shift held as well, the Shift bit stays and no trap matches. The
    // arrows need only lose the prefix, because their fixed traps ignore the shift bits.
    EXPECT_EQ(picker_trap_of(key_as_watched(c.key, {.any_keys = true})), c.on);
  }
}

TEST(key_traps_test, only_tarnwick_keys_any_turns_the_opt_in_on) {
  using Env = std::vector<std::string_view>;
  struct Case {
    Env environment;
    bool on;
  };
  // Name and value must match exactly, including case, with nothing before or after: a trailing
  // space or a longer name leaves the option off. If the name occurs twice, the first entry
  // decides, even when its value is not "any".
  const Case cases[] = {
      {{}, false},
      {{"TARNWICK_KEYS=any"}, true},
      {{"PATH=/bin", "TARNWICK_KEYS=any", "KELDRA=x"}, true},
      {{"TARNWICK_KEYS=ANY"}, false},
      {{"TARNWICK_KEYS=any "}, false},
      {{"TARNWICK_KEYS="}, false},
      {{"TARNWICK_KEYS"}, false},
      {{"TARNWICK_KEYS=pc"}, false},
      {{"tarnwick_keys=any"}, false},
      {{"TARNWICK_KEYSX=any"}, false},
      {{"TARNWICK_KEYS=pc", "TARNWICK_KEYS=any"}, false},  // the first entry counts
      {{"TARNWICK_KEYS=any", "TARNWICK_KEYS=pc"}, true},
  };
  for (const Case& c : cases) {
    // The first entry may be read only when there is one, so the empty environment gets a label of
    // its own.
    SCOPED_TRACE(c.environment.empty() ? std::string("none") : std::string(c.environment[0]));
    EXPECT_EQ(key_options_from(c.environment).any_keys, c.on);
  }
}

TEST(key_traps_test, the_stop_key_is_ctrl_z_with_or_without_shift_and_the_locks) {
  constexpr std::uint8_t ctrl = shift_bit::ctrl;
  // Ctrl is required and Alt rules the key out, while Shift and the two locks make no difference.
  // A plain comparison of the shift state with the Ctrl bit would miss the next two cases.
  EXPECT_TRUE(is_stop_key({scan::z, ctrl, false}));
  EXPECT_TRUE(is_stop_key({scan::z, ctrl | shift_bit::shift, false}));
  EXPECT_TRUE(is_stop_key({scan::z, ctrl | shift_bit::num_lock | shift_bit::caps_lock, false}));
  EXPECT_FALSE(is_stop_key({scan::z, 0, false}));
  EXPECT_FALSE(is_stop_key({scan::z, shift_bit::shift, false}));
  EXPECT_FALSE(is_stop_key({scan::z, ctrl | shift_bit::alt, false}));
  EXPECT_FALSE(is_stop_key({scan::c, ctrl, false}));  // Ctrl-C stays a key
  EXPECT_FALSE(is_stop_key({scan::a, ctrl, false}));
}

}  // namespace
}  // namespace keldra
