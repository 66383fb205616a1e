/*
 * Checks how the words a program is started with, and its environment, become texts. The arguments
 * are joined into a command tail ending in CR, read_tail turns that into upper-cased text, and
 * split_words cuts the text into a fixed set of slots. Beside this path stand the environment
 * lookup with the library path taken from it, and the questions answered from the first argument.
 * Most tests run a table of rows, and the functions that make texts are given a TextMemory.
 */
#include "shared/command_words.hh"

#include <gtest/gtest.h>

#include "tests/unit/failure_of.hh"

#include <string>
#include <vector>

namespace keldra {
namespace {

struct LookupCase {
  std::vector<std::string_view> environment;
  std::string_view name;
  std::string_view value;
};

TEST(command_words_test, environment_lookup_takes_the_first_entry_of_exactly_that_name) {
  // An absent name, an entry without an equals sign and an empty value all give the empty text, so
  // a caller can't tell them apart. Only the first equals sign divides an entry: KELDRA=a=b;c
  // gives a=b;c.
  const LookupCase cases[] = {
      {{"PATH=C:\\DOS", "KELDRA=C:\\LIB\\A.LIB"}, "KELDRA", "C:\\LIB\\A.LIB"},
      {{"KELDRA=first", "KELDRA=second"}, "KELDRA", "first"},
      {{"keldra=lower"}, "KELDRA", ""},
      {{"KELDRAX=longer", "XKELDRA=x"}, "KELDRA", ""},
      {{"KELDRA="}, "KELDRA", ""},
      {{"KELDRA"}, "KELDRA", ""},
      {{"KELDRA=a=b;c"}, "KELDRA", "a=b;c"},
      {{"KELDRA=  spaced  "}, "KELDRA", "  spaced  "},
      {{}, "KELDRA", ""},
      {{"Path=x", "PATH=y"}, "PATH", "y"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + std::string(c.value));
    TextMemory memory;
    EXPECT_EQ(environment_lookup(memory, c.environment, c.name), c.value);
  }
}

TEST(command_words_test, a_lookup_name_that_is_empty_or_holds_a_blank_or_equals_is_illegal) {
  TextMemory memory;
  // These entries would match "A B", "A=B" and the empty name if names were compared unchecked, so
  // the failure has to come from the check of the name and not from a search that finds nothing.
  std::vector<std::string_view> environment = {"A B=1", "A=B=2", "=3"};
  for (std::string_view name : {"", "A B", "A=B", " ", "="}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(failure_of([&] { environment_lookup(memory, environment, name); }),
              "Illegal function call");
  }
}

TEST(command_words_test, library_path_is_keldra_exactly_or_the_default) {
  struct Case {
    std::vector<std::string_view> environment;
    std::string_view path;
  };
  // An empty value counts as unset, yet it still ends the search: in the last row the second
  // KELDRA entry is not used. Blanks in a value belong to the path.
  const Case cases[] = {
      {{}, "keldra.lib"},
      {{"KELDRA="}, "keldra.lib"},
      {{"KELDRA= lib dir/My.Lib "}, " lib dir/My.Lib "},
      {{"keldra=/x.lib"}, "keldra.lib"},
      {{"KELDRA_HOME=/x.lib"}, "keldra.lib"},
      {{"KELDRA=", "KELDRA=/second.lib"}, "keldra.lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    TextMemory memory;
    EXPECT_EQ(library_path(memory, c.environment), c.path);
  }
}

TEST(command_words_test, the_command_tail_is_the_arguments_joined_by_single_blanks) {
  const char* none[] = {"brisola"};
  // The empty argument still gets its separator, hence two blanks after backup. Nothing marks the
  // blank inside "two words", so a later split would see two words there.
  const char* some[] = {"brisola", "backup", "", "two words", "\tx"};
  EXPECT_EQ(command_tail_from(1, none), "\r");
  EXPECT_EQ(command_tail_from(5, some), "backup  two words \tx\r");
}

TEST(command_words_test, tail_reading_drops_leading_blanks_and_upper_cases_a_to_z_only) {
  struct Case {
    std::string_view tail;
    std::string_view text;
  };
  // The text ends at the first CR or 00h, or where the tail itself ends. Blanks go only from the
  // front, and a Tab is not a blank. Bytes from 80h up stay as they are.
  const Case cases[] = {
      {" backup net\r", "BACKUP NET"},
      {"   word\r", "WORD"},
      {"word  \r", "WORD  "},
      {"\tword\r", "\tWORD"},
      {"abc\rdef", "ABC"},
      {std::string_view("ab\0cd\r", 6), "AB"},
      {"z\x84x\xe4\x81{}`~@[\r", "Z\x84X\xe4\x81{}`~@["},
      {"MiXeD-123_az\r", "MIXED-123_AZ"},
      {"\r", ""},
      {"    \r", ""},
      {"no end", "NO END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    TextMemory memory;
    EXPECT_EQ(read_tail(memory, c.tail), c.text);
  }
}

TEST(command_words_test, the_split_ends_a_word_at_every_blank) {
  struct Case {
    std::string_view tail_text;
    std::vector<std::string_view> words;  // slots 0 on; the rest must be empty
  };
  // Each blank closes a word, so two in a row leave an empty slot between them. There are ten
  // slots: K and L, the eleventh and twelfth words, are dropped without a failure.
  const Case cases[] = {
      {"ONE TWO", {"ONE", "TWO"}},
      {"ONE  TWO", {"ONE", "", "TWO"}},
      {"ONE ", {"ONE", ""}},
      {"", {""}},
      {"A\tB", {"A\tB"}},
      {"A B C D E F G H I J", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
      {"A B C D E F G H I J K L", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
      {"         ", {"", "", "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail_text));
    TextMemory memory;
    WordList words = split_words(memory, c.tail_text);
    for (std::size_t slot = 0; slot < words.size(); ++slot) {
      std::string_view expected = slot < c.words.size() ? c.words[slot] : "";
      EXPECT_EQ(words[slot], expected) << "slot " << slot;
    }
  }
}

TEST(command_words_test, tail_and_split_together_give_the_runner_its_module_name) {
  struct Case {
    std::string_view tail;
    std::string_view slot0;
    std::string_view slot1;
  };
  // The leading blank has to go before the split: " backup net" becomes "BACKUP NET" and then
  // slots BACKUP and NET, while splitting it as it stands would leave slot 0 empty.
  const Case cases[] = {
      {" backup net\r", "BACKUP", "NET"},
      {"   doom\r", "DOOM", ""},
      {"   \r", "", ""},
      {"a\x81 b\r", "A\x81", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail));
    TextMemory memory;
    Text tail = read_tail(memory, c.tail);
    WordList words = split_words(memory, tail.view());
    EXPECT_EQ(words[0], c.slot0);
    EXPECT_EQ(words[1], c.slot1);
  }
}

TEST(command_words_test, a_tail_longer_than_a_text_is_out_of_string_space) {
  TextMemory memory;
  // The memory is fresh, so this one text of 40000 letters is too much by itself, with no earlier
  // text using up room.
  std::string tail(40000, 'a');
  tail += '\r';
  EXPECT_EQ(failure_of([&] { read_tail(memory, tail); }), "Out of string space");
}

TEST(command_words_test, only_a_first_argument_that_is_exactly_a_form_asks_a_question) {
  constexpr std::string_view usage[] = {"/?", "--help"};
  constexpr std::string_view version[] = {"--version"};
  const host::QuestionForms forms{usage, version, "\r\n"};
  struct Case {
    std::vector<const char*> arguments;  // after the program name
    Question question;
  };
  // Only the argument right after the program name counts, compared whole and with its case:
  // "--help x" asks for the usage, "x --help" asks nothing.
  const Case cases[] = {
      {{"--help"}, Question::usage},
      {{"/?"}, Question::usage},
      {{"--version"}, Question::version},
      {{"--help", "x"}, Question::usage},
      {{"--version", "--help"}, Question::version},
      {{}, Question::none},
      {{""}, Question::none},
      {{"x", "--help"}, Question::none},
      {{"--HELP"}, Question::none},
      {{"/?x"}, Question::none},
      {{" --help"}, Question::none},
      {{"--help "}, Question::none},
      {{"--version="}, Question::none},
      {{"-h"}, Question::none},
  };
  for (const Case& c : cases) {
    // No null pointer closes this array, so the count passed with it is its only bound. The row
    // without arguments gives a count of 1.
    std::vector<const char*> argv = {"program"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    EXPECT_EQ(question_of(static_cast<int>(argv.size()), argv.data(), forms), c.question);
  }
}

TEST(command_words_test, an_answer_ends_each_line_as_the_host_does) {
  EXPECT_EQ(answer_to(Question::usage, "Usage: x\n\nSee x(1).\n", "\r\n"),
            "Usage: x\r\n\r\nSee x(1).\r\n");
  EXPECT_EQ(answer_to(Question::usage, "a\nb\n", "\n"), "a\nb\n");
  // The version answer takes nothing from the usage text, but its line ends in the given line end
  // too.
  EXPECT_EQ(answer_to(Question::version, "ignored\n", "\r\n"), "Quorvane 0.09\r\n");
}

}  // namespace
}  // namespace keldra
