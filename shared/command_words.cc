#include "shared/command_words.hh"

#include "shared/letters.hh"

namespace keldra {

Text environment_lookup(TextMemory& memory, Environment environment, std::string_view name) {
  if (name.empty() || name.find_first_of(" =") != std::string_view::npos) {
    fail(message::illegal_function_call, command_words_at::lookup);
  }
  for (std::string_view entry : environment) {
    // The entry's name ends at its first "="; an entry without one has an empty value.
    std::size_t equals = entry.find('=');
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
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  tail += '\r';
  return tail;
}

Text read_tail(TextMemory& memory, std::string_view command_tail) {
  std::size_t start = command_tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return Text(memory);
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
  while (start <= tail_text.size() && index < words.size()) {
    std::size_t blank = tail_text.find(' ', start);
    if (blank == std::string_view::npos) blank = tail_text.size();
    words[index].assign(tail_text.substr(start, blank - start));
    start = blank + 1;
    ++index;
  }
  return words;
}

}  // namespace keldra
