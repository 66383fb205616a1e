// Command words and library location: the two start-up inputs of both programs.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/console.hh"
#include "shared/text_memory.hh"

namespace keldra {

// The environment as the system hands it over: "NAME=value" entries, in order.
using Environment = std::span<const std::string_view>;

// The word list: slot 0 holds the first command word, slot k the word k + 1.
using WordList = std::array<Text, 10>;

// KELDRA_VERSION: the one line of VERSION at the top of the tree, given by the build.
inline constexpr std::string_view version_line = "Quorvane " KELDRA_VERSION;
inline constexpr std::string_view default_library_name = "keldra.lib";
inline constexpr std::string_view library_variable = "KELDRA";

namespace command_words_at {
inline constexpr Location lookup{segment::command_words, 0x0001};
}  // namespace command_words_at

// The value of the first entry named exactly `name`, or the empty text; a name that is
// empty or holds a blank or "=" is "Illegal function call".
Text environment_lookup(TextMemory& memory, Environment environment, std::string_view name);

// The library path: the value of KELDRA exactly as found, or "keldra.lib" when it is empty.
Text library_path(TextMemory& memory, Environment environment);

// The command tail that a host with split arguments hands over: the arguments after
// the program name joined by single blanks, ended by a carriage return.
std::string command_tail_from(int argc, const char* const* argv);

// The tail text: leading blanks passed over, copied up to the CR or 00h that ends the
// tail, a to z turned to A to Z and every other byte unchanged.
Text read_tail(TextMemory& memory, std::string_view command_tail);

// Fills the word list from the tail text: every blank ends a word, and one more blank is
// added at the end. Words past the tenth have no slot and are dropped.
WordList split_words(TextMemory& memory, std::string_view tail_text);

// What a program's first argument may ask instead of naming a file or a module.
enum class Question { none, usage, version };

// The question that the first argument asks: only an argument that is exactly one of the
// forms (case and all) asks one; every other argument is a name as before.
Question question_of(int argc, const char* const* argv, const host::QuestionForms& forms);

// The answer to a question: `usage` (lines ended by LF) or the version line, each line
// ended by `line_end`.
std::string answer_to(Question question, std::string_view usage, std::string_view line_end);

// Before any other step: answers on standard output the question that the first argument
// asks on this host. False when it asks none.
bool answer_question(int argc, const char* const* argv, std::string_view usage);

}  // namespace keldra
