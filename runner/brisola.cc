// brisola: writes the command lines of one named module into keldra.bat, followed by a
// line that deletes the batch file.
#include <string>
#include <string_view>

#include "host/console.hh"
#include "host/environment.hh"
#include "host/signals.hh"
#include "shared/command_words.hh"
#include "shared/error_stop.hh"
#include "shared/letters.hh"
#include "shared/text_files.hh"
#include "shared/text_memory.hh"

namespace keldra {
namespace {

constexpr std::string_view banner = "Quorvane - Brisola";
constexpr std::string_view no_module_name = "No module name to execute";
constexpr std::string_view batch_name = "keldra.bat";
constexpr std::string_view delete_line = "del keldra.bat";

// A console line is its text and CR LF, on a terminal and redirected alike. A console
// that takes no bytes (closed, full) is not a failure of the runner.
void print_line(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  host::write_all(host::Standard::output, line);
}

// Watches one library line go by during the search. It charges the line to the text memory
// as the current line, compares the name field with the module name as it passes, and keeps
// the line's bytes only while the line can still be the matching one, so that the search
// copies no more than the name's length of a line that does not match.
struct SearchSink final : LineSink {
  SearchSink(TextMemory& memory, std::string_view name) : module_name(name), line_charge(memory) {}

  void take(std::string_view run) override {
    line_charge.grow(run.size());
    if (!has_semicolon) {
      std::size_t semicolon = run.find(';');
      std::string_view head = run.substr(0, semicolon);
      if (may_match) {
        if (name_length + head.size() > module_name.size()) {
          may_match = false;
        } else {
          for (std::size_t i = 0; i < head.size() && may_match; ++i) {
            may_match = upper_letter(head[i]) == module_name[name_length + i];
          }
        }
      }
      name_length += head.size();
      if (semicolon != std::string_view::npos) {
        has_semicolon = true;
        may_match = may_match && name_length == module_name.size();
      }
    }
    if (may_match) kept.append(run);
  }

  void start_line() {
    line_charge.release();
    kept.clear();
    name_length = 0;
    has_semicolon = false;
    may_match = true;
  }

  bool matched() const { return has_semicolon && may_match; }

  std::string_view module_name;
  TextCharge line_charge;  // the current line's share of the text memory
  std::string kept;        // the line's bytes, while it may match
  std::size_t name_length = 0;
  bool has_semicolon = false;
  bool may_match = true;
};

void run_brisola(int argc, const char* const* argv) {
  TextMemory memory;
  print_line(banner);

  std::vector<std::string_view> environment = host::environment();
  Text path = library_path(memory, environment);
  Text tail = read_tail(memory, command_tail_from(argc, argv));
  WordList words = split_words(memory, tail.view());
  const Text& module_name = words[0];
  if (module_name.empty()) {
    print_line(no_module_name);
    return;
  }

  OpenFile library = open_for_reading(memory, path.view());
  std::array<Text, 8> field_list;
  int field_number = 0;
  SearchSink sink(memory, module_name.view());
  while (!end_of_file(library)) {
    check_break();
    sink.start_line();
    read_line_into(library, sink);
    if (!sink.has_semicolon) continue;
    // The name field is a text of its own while it is compared.
    TextCharge name_field(memory);
    name_field.grow(sink.name_length);
    if (!sink.matched()) continue;
    sink.line_charge.release();
    Text current_line(memory, sink.kept);
    Fields fields = split_fields(current_line.view());
    for (int k = 0; k < fields.taken; ++k) {
      field_list[static_cast<std::size_t>(k)] =
          Text(memory, fields.field[static_cast<std::size_t>(k)]);
    }
    field_number = fields.taken + 1;
    break;
  }
  sink.start_line();
  Text line_count = number_to_text(memory, field_number - 3);
  close_file(library);

  OpenFile batch = open_for_writing(memory, batch_name);
  int lines = text_to_number(line_count.view());
  for (int j = 1; j <= lines; ++j)
    write_line(batch, field_list[static_cast<std::size_t>(j + 1)].view());
  write_line(batch, delete_line);
  close_file(batch);
}

}  // namespace
}  // namespace keldra

namespace {

// The very first thing the program does, before any other static state is built: the
// break and the requests to end are caught, and closed standard streams become /dev/null.
[[gnu::constructor(101)]] void start_process() {
  keldra::host::install_break_handlers();
}

}  // namespace

int main(int argc, char** argv) {
  keldra::ErrorStop stop{"BRISOLA ", {}};
  return keldra::run_program(stop, [argc, argv] { keldra::run_brisola(argc, argv); });
}
