// The library's check and its list of module names: the library read as the programs read
// it, record by record, with what each record does in the menu and to brisola.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/console.hh"
#include "shared/text_memory.hh"

namespace keldra {

// One thing the check found: the line of the file as an editor counts it (by LF, from 1)
// and what it says.
struct Finding {
  std::uint64_t line = 0;
  std::string text;
};

// Reads the library at `path` with the programs' own reading and gives what it found, in
// the order of the lines. A library that cannot be opened or read ends in the error stop's
// failure, as in the programs.
std::vector<Finding> check_library(TextMemory& memory, std::string_view path);

// A module that brisola can be given: its name as its first record writes it, and the
// description of that record.
struct ModuleEntry {
  std::string name;
  std::string description;
};

// The modules in library order, each name once (a to z folded), as brisola would match them:
// a name that is empty, or holds a blank, tab, CR or LF, is left out, and so is every record
// after a line that stops brisola ("Out of string space"). Only a plain file is read: a
// device or a FIFO is "Device unavailable".
std::vector<ModuleEntry> list_modules(TextMemory& memory, std::string_view path);

// "NAME<tab>DESCRIPTION" lines, each ended by `line_end`; control codes of a description
// become blanks, so that each module is one line.
std::string module_list_text(const std::vector<ModuleEntry>& modules, std::string_view line_end);

// What the first argument asks of the library, in the forms of this host.
enum class LibraryCommand { none, check, list };
LibraryCommand library_command_of(int argc, const char* const* argv,
                                  const host::QuestionForms& forms);

// Runs `--check [LIBRARY]` or `--list [LIBRARY]` (without LIBRARY, the library the program
// would read) and gives the exit status: 0 nothing found (or listed), 1 something found,
// 2 the library could not be read, told on one line "FILE: error: MESSAGE".
int run_library_command(LibraryCommand command, int argc, const char* const* argv);

}  // namespace keldra
