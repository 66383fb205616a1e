/*
 * Turns what the system hands a program at start into the values it works from. The environment
 * yields the library path, while the arguments are joined into one tail by command_tail_from, cut
 * and upper-cased by read_tail, then divided by split_words. answer_question stands apart from
 * that chain: it looks at the raw first argument and tells its caller whether it has answered.
 */
#include "shared/command_words.hh"

#include <algorithm>

#include "base/letters.hh"

namespace keldra {

Text environment_lookup(TextMemory& memory, Environment environment, std::string_view name) {
  if (name.empty() || name.find_first_of(" =") != std::string_view::npos) {
    fail(message::illegal_function_call, command_words_at::lookup);
  }
  for (std::string_view entry : environment) {
    // The entry's name ends at its first "="; an entry without one has an empty value.
    std::size_t equals = entry.find('=');
    // Without "=", `equals` is npos and the whole entry is the name, so a bare "KELDRA" matches
    // and ends the search with an empty value.
    std::string_view entry_name = entry.substr(0, equals);
    if (entry_name != name) continue;
    return Text(memory,
                equals == std::string_view::npos ? std::string_view{} : entry.substr(equals + 1));
  }
  return Text(memory);
}

Text library_path(TextMemory& memory, Environment environment) {
  Text value = environment_lookup(memory, environment, library_variable);
  if (value.empty()) value.assign(default_library_name);
  return value;
}

std::string command_tail_from(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    // Blanks inside an argument are not marked: "a b" as one argument later splits into two words.
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  tail += '\r';
  return tail;
}

Text read_tail(TextMemory& memory, std::string_view command_tail) {
  std::size_t start = command_tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return Text(memory);
  // The explicit length 2 keeps the 00h in the set; a plain literal would end at it and search for
  // CR alone.
  std::size_t end = command_tail.find_first_of(std::string_view("\r\0", 2), start);
  std::string_view source =
      command_tail.substr(start, end == std::string_view::npos ? end : end - start);
  std::string upper(source);
  for (char& c : upper) c = upper_letter(c);
  return Text(memory, upper);
}

WordList split_words(TextMemory& memory, std::string_view tail_text) {
  WordList words;
  for (Text& slot : words) slot = Text(memory);
  // The rest always ends with a blank (the one added), so every word has its blank.
  std::size_t index = 0;
  std::size_t start = 0;
  // `<=` lets a blank at the very end yield one more, empty word: "A " gives "A" and "", and "A
  // B" gives "A", "" and "B".
  while (start <= tail_text.size() && index < words.size()) {
    std::size_t blank = tail_text.find(' ', start);
    if (blank == std::string_view::npos) blank = tail_text.size();
    words[index].assign(tail_text.substr(start, blank - start));
    start = blank + 1;
    ++index;
  }
  return words;
}

Question question_of(int argc, const char* const* argv, const host::QuestionForms& forms) {
  // The null test must come first, since a string_view cannot be built from a null pointer.
  if (argc < 2 || argv[1] == nullptr) return Question::none;
  std::string_view first = argv[1];
  auto is_one_of = [&](std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), first) != list.end();
  };
  if (is_one_of(forms.usage)) return Question::usage;
  if (is_one_of(forms.version)) return Question::version;
  return Question::none;
}

std::string answer_to(Question question, std::string_view usage, std::string_view line_end) {
  std::string_view text = question == Question::version ? version_line : usage;
  std::string answer;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    answer += text.substr(0, end);
    answer += line_end;
    // A last line without LF still gets `line_end`, and a final LF adds no empty line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return answer;
}

bool answer_question(int argc, const char* const* argv, std::string_view usage) {
  host::QuestionForms forms = host::question_forms();
  Question question = question_of(argc, argv, forms);
  if (question == Question::none) return false;
  // A standard output that takes nothing (closed, full) changes nothing: the answer is all.
  host::write_all(host::Standard::output, answer_to(question, usage, forms.line_end));
  return true;
}

}  // namespace keldra
