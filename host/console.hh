// The console as the programs' standard streams: is it the terminal, writing, the error stop's key
// wait.
#pragma once

#include <span>
#include <string_view>

#include "host/files.hh"

namespace keldra::host {

// The arguments by which a user of this host asks a program for its usage or its version,
// and the line end of the answers.
struct QuestionForms {
  std::span<const std::string_view> usage;
  std::span<const std::string_view> version;
  std::string_view line_end;
  // The forms that ask for a check of the library, and for its list of module names.
  std::span<const std::string_view> check = {};
  std::span<const std::string_view> list = {};
};
QuestionForms question_forms();

// Opens /dev/null on each of standard input, output and error that is closed, so that
// nothing the program opens later takes their place (a closed output then discards).
void open_missing_standard_streams();

// True when the standard stream is the console (a terminal), not a file, pipe or device.
bool is_console(Standard stream);

// Writes all of `bytes`, retrying interrupted writes while no break is pending. False when
// the stream took nothing more (closed, full, gone); `error` then says why (0: no reason).
bool write_all(Standard stream, std::string_view bytes, HostError* error = nullptr);

// The error stop's wait: after `pause_ms`, drops typed-ahead keys, reads one key without
// echo (all the bytes it sends), and puts the terminal's modes back. Returns at once when
// standard input is no terminal.
void wait_for_any_key(int pause_ms);

}  // namespace keldra::host
