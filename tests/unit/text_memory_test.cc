#include "shared/text_memory.hh"

#include <gtest/gtest.h>

#include "tests/unit/failure_of.hh"

#include <string>
#include <vector>

namespace keldra {
namespace {

TEST(text_memory_test, a_text_charges_its_length_while_it_lives) {
  TextMemory memory;
  {
    Text text(memory, "hello");
    EXPECT_EQ(memory.in_use, 5u);
    text.append(" world");
    EXPECT_EQ(memory.in_use, 11u);
    text.assign("hi");
    EXPECT_EQ(memory.in_use, 2u);
    EXPECT_EQ(text, "hi");
  }
  EXPECT_EQ(memory.in_use, 0u);
}

TEST(text_memory_test, a_copy_charges_again_and_a_move_hands_the_charge_over) {
  TextMemory memory;
  Text first(memory, "abcd");
  Text copy = first;
  EXPECT_EQ(memory.in_use, 8u);
  Text moved = std::move(copy);
  EXPECT_EQ(memory.in_use, 8u);
  EXPECT_EQ(moved, "abcd");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the moved-from text is empty
  moved = std::move(first);   // the old "abcd" of `moved` is given back
  EXPECT_EQ(memory.in_use, 4u);
  moved.clear();
  EXPECT_EQ(memory.in_use, 0u);
}

TEST(text_memory_test, a_default_text_binds_to_the_memory_of_what_is_assigned) {
  TextMemory memory;
  std::vector<Text> table(3);
  table[1] = Text(memory, "abc");
  Text source(memory, "de");
  table[2] = source;
  EXPECT_EQ(memory.in_use, 7u);
  EXPECT_EQ(table[1].memory(), &memory);
  EXPECT_EQ(table[2], "de");
  table.clear();
  EXPECT_EQ(memory.in_use, 2u);
}

TEST(text_memory_test, an_assignment_naming_a_memory_binds_the_text_or_moves_it_there) {
  TextMemory memory, other;
  Text text;
  text.assign(memory, "abc");  // an unbound text binds
  EXPECT_EQ(text.memory(), &memory);
  EXPECT_EQ(memory.in_use, 3u);
  text.assign(memory, "wxyz");  // the same memory: the new length is charged
  EXPECT_EQ(memory.in_use, 4u);
  text.assign(other, "12");  // another memory: the old bytes are given back
  EXPECT_EQ(text.memory(), &other);
  EXPECT_EQ(text, "12");
  EXPECT_EQ(memory.in_use, 0u);
  EXPECT_EQ(other.in_use, 2u);
}

TEST(text_memory_test, a_text_holds_32767_bytes_and_no_more) {
  TextMemory memory;
  Text text(memory, std::string(32767, 'x'));
  EXPECT_EQ(failure_of([&] { text.push_back('y'); }), "Out of string space");
  EXPECT_EQ(text.size(), 32767u);  // the failed append left the text as it was
  EXPECT_EQ(memory.in_use, 32767u);
  EXPECT_EQ(failure_of([&] { Text other(memory, std::string(32768, 'x')); }),
            "Out of string space");
  EXPECT_EQ(memory.in_use, 32767u);
}

TEST(text_memory_test, all_texts_share_a_budget_of_61440_bytes) {
  TextMemory memory;
  Text a(memory, std::string(30000, 'a'));
  Text b(memory, std::string(31440, 'b'));
  EXPECT_EQ(memory.in_use, 61440u);
  EXPECT_EQ(failure_of([&] { Text c(memory, "c"); }), "Out of string space");
  // The copy is what is tested: it needs room of its own.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  EXPECT_EQ(failure_of([&] { Text copy = a; }), "Out of string space");
  b.assign(std::string(31439, 'b'));
  EXPECT_EQ(failure_of([&] { Text c(memory, "c"); }), "");
}

TEST(text_memory_test, a_table_of_34_records_of_2000_bytes_runs_out_of_string_space) {
  // The picker's module table: 34 records of eight fields and a line count.
  TextMemory memory;
  std::vector<std::vector<Text>> table(34);
  auto load = [&] {
    for (auto& record : table) {
      for (int k = 0; k < 8; ++k) record.emplace_back(memory, std::string(250, 'f'));
      record.emplace_back(memory, " 6");
    }
  };
  EXPECT_EQ(failure_of(load), "Out of string space");
  table.clear();
  EXPECT_EQ(memory.in_use, 0u);
  // 29 such records fit.
  table.resize(29);
  EXPECT_EQ(failure_of(load), "");
}

TEST(text_memory_test, a_failure_names_the_text_memory) {
  TextMemory memory;
  try {
    Text text(memory, std::string(40000, 'x'));
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.where.segment, segment::text_memory);
  }
}

}  // namespace
}  // namespace keldra
