// brisola: writes the command lines of one named module into keldra.bat, followed by a
// line that deletes the batch file.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/library_check.hh"
#include "host/console.hh"
#include "host/environment.hh"
#include "host/signals.hh"
#include "runner/line_passer.hh"
#include "shared/command_words.hh"
#include "shared/error_stop.hh"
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

  std::array<Text, 8> field_list;
  int field_number = 0;
  Text line_count;
  // The search in a block of its own: the batch file below takes its file's place on the
  // stack.
  {
    OpenFile library = open_for_reading(memory, path.view());
    if (std::optional<FoundRecord> found = find_record(library, memory, module_name.view())) {
      Fields fields = split_fields(found->line.view());
      for (int k = 0; k < fields.taken; ++k) {
        field_list[static_cast<std::size_t>(k)].assign(memory,
                                                       fields.field[static_cast<std::size_t>(k)]);
      }
      field_number = fields.taken + 1;
    }
    line_count = number_to_text(memory, field_number - 3);
    close_file(library);
  }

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

// The usage names what each host has: on Windows README.txt and the break keys of cmd; in
// DOS README.TXT, the setting as COMMAND.COM takes it, and no check or list.
#if defined(KELDRA_DOS)
constexpr std::string_view usage =
    "Usage: BRISOLA NAME\n"
    "       BRISOLA /? | --help | --version\n"
    "Writes the command lines of the library's first module named NAME (letters\n"
    "a to z in any case), then the line \"del keldra.bat\", into KELDRA.BAT in the\n"
    "current folder: run it once (\"call keldra\") and it deletes itself. A name that\n"
    "no module has gives the del line alone. Ctrl-C or Ctrl-Break is the break.\n"
    "Without NAME it prints \"No module name to execute\" and writes no file.\n"
    "\n"
    "The library is the file that KELDRA names (SET KELDRA=C:\\LIB\\MINE.LIB), or\n"
    "KELDRA.LIB in the current folder: one module a line,\n"
    "NAME;description;command 1;...;command 6; ended by CR LF.\n"
    "The DOS programs do not check a library or list its names: the Linux and\n"
    "Windows ones do.\n"
    "See README.TXT, \"Quick start in DOSBox\".\n";
#elif defined(_WIN32)
constexpr std::string_view usage =
    "Usage: brisola NAME\n"
    "       brisola /check [LIBRARY] | --check [LIBRARY]\n"
    "       brisola --list [LIBRARY]\n"
    "       brisola /? | --help | --version\n"
    "Writes the command lines of the library's first module named NAME (letters\n"
    "a to z in any case), then the line \"del keldra.bat\", into keldra.bat in the\n"
    "current folder: run it once (\"call keldra\") and it deletes itself. A name that\n"
    "no module has gives the del line alone. Ctrl+C or Ctrl+Break is the break.\n"
    "Without NAME it prints \"No module name to execute\" and writes no file.\n"
    "\n"
    "The library is the file that KELDRA names, or keldra.lib in the current folder:\n"
    "one module a line, NAME;description;command 1;...;command 6; ended by CR LF.\n"
    "--check reads it (or LIBRARY) as the programs do and reports each pitfall as\n"
    "FILE:LINE: warning: TEXT; status 0 when none, 1 when some, 2 when unreadable.\n"
    "--list prints the names brisola can be given, each once, a tab, the description.\n"
    "See README.txt, \"Quick start in cmd\".\n";
#else
constexpr std::string_view usage =
    "Usage: brisola NAME\n"
    "       brisola --check [LIBRARY]\n"
    "       brisola --list [LIBRARY]\n"
    "       brisola --help | --version\n"
    "Writes the command lines of the library's first module named NAME (letters\n"
    "a to z in any case), then the line \"del keldra.bat\", into keldra.bat in the\n"
    "current folder: run it once (\"call keldra\") and it deletes itself. A name that\n"
    "no module has gives the del line alone. Ctrl-C is the break.\n"
    "Without NAME it prints \"No module name to execute\" and writes no file.\n"
    "\n"
    "The library is the file that KELDRA names, or keldra.lib in the current folder:\n"
    "one module a line, NAME;description;command 1;...;command 6; ended by CR LF.\n"
    "--check reads it (or LIBRARY) as the programs do and reports each pitfall as\n"
    "FILE:LINE: warning: TEXT; status 0 when none, 1 when some, 2 when unreadable.\n"
    "--list prints the names brisola can be given, each once, a tab, the description.\n"
    "See the manual pages brisola(1) and keldra.lib(5).\n";
#endif

// The very first thing the program does, before any other static state is built: the
// break and the requests to end are caught, and closed standard streams become /dev/null.
[[gnu::constructor(101)]] void start_process() {
  keldra::host::install_break_handlers(keldra::host::ConsoleUse::lines);
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version (and /? on Windows and DOS) are answered before any other step.
  if (keldra::answer_question(argc, argv, usage)) return 0;
#if !defined(KELDRA_WITHOUT_CHECK)
  // So are --check and --list, which read the library and write no file. (The DOS program
  // has no room for them in its 64 KB.)
  if (keldra::LibraryCommand command =
          keldra::library_command_of(argc, argv, keldra::host::question_forms());
      command != keldra::LibraryCommand::none)
    return keldra::run_library_command(command, argc, argv);
#endif
  keldra::ErrorStop stop{"BRISOLA ", {}};
  return keldra::run_program(stop, [argc, argv] { keldra::run_brisola(argc, argv); });
}
