// Failures that end a program through the error stop, and the break.
#pragma once

#include <cstdint>
#include <string_view>

namespace keldra {

// The messages that the error stop prints, exactly as the user sees them.
namespace message {
inline constexpr std::string_view illegal_function_call = "Illegal function call";
inline constexpr std::string_view bad_file_name_or_number = "Bad file name or number";
inline constexpr std::string_view bad_file_name = "Bad file name";
inline constexpr std::string_view device_unavailable = "Device unavailable";
inline constexpr std::string_view path_not_found = "Path not found";
inline constexpr std::string_view file_not_found = "File not found";
inline constexpr std::string_view permission_denied = "Permission denied";
inline constexpr std::string_view path_file_access_error = "Path/File access error";
inline constexpr std::string_view too_many_files = "Too many files";
inline constexpr std::string_view out_of_memory = "Out of memory";
inline constexpr std::string_view input_past_end = "Input past end of file";
inline constexpr std::string_view out_of_string_space = "Out of string space";
inline constexpr std::string_view disk_full = "Disk full";
inline constexpr std::string_view disk_not_ready = "Disk not ready";
inline constexpr std::string_view disk_media_error = "Disk-media error";
inline constexpr std::string_view device_fault = "Device fault";
inline constexpr std::string_view device_io_error = "Device I/O error";
}  // namespace message

// Where a failure was detected, printed as SSSS:OOOO. The segment names the
// service, the offset the operation within it; the numbers are fixed so that a
// report can be traced to its place in the code.
struct Location {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(Location, Location) = default;
};

namespace segment {
inline constexpr std::uint16_t command_words = 0x1000;
inline constexpr std::uint16_t text_files = 0x1100;
inline constexpr std::uint16_t text_memory = 0x1200;
inline constexpr std::uint16_t screen = 0x2100;
inline constexpr std::uint16_t key_traps = 0x2600;
}  // namespace segment

// Thrown by a service that detects a failure; the program's main turns it into
// the error stop. Services never return errors to their callers.
struct Failure {
  std::string_view message;
  Location where;
};

// Thrown at the next safe point after the system reported a break (SIGINT) or
// asked the program to end (SIGTERM, SIGHUP).
struct Interrupted {
  enum class Kind { break_key, terminate } kind;
};

// Thrown by a program's normal end (the picker's `end_program`) so that every
// frame unwinds and closes what it holds before the process exits with 0.
struct ProgramEnded {};

#if !defined(__cpp_exceptions)
// A build without exceptions (the DOS programs) stops where it is instead of unwinding:
// the error stop of the running program (shared/error_stop.cc) reports, waits and gives
// the console back, and the process ends with 0; the system closes its files.
[[noreturn]] void stop_here(const Failure& failure);
[[noreturn]] void stop_here(Interrupted interrupted);
[[noreturn]] void stop_here(ProgramEnded ended);
#endif

// Ends the run for `reason` (a Failure, an Interrupted or a ProgramEnded): thrown up to
// the program's main, or, without exceptions, stopped where it is.
template <class Reason>
[[noreturn]] void stop_with(const Reason& reason) {
#if defined(__cpp_exceptions)
  throw reason;
#else
  stop_here(reason);
#endif
}

[[noreturn]] inline void fail(std::string_view text, Location where) {
  stop_with(Failure{text, where});
}

}  // namespace keldra

// A block that runs its handler only while a stop unwinds through it, then lets the stop
// go on: `KELDRA_TRY { ... } KELDRA_ON_UNWIND { ...; KELDRA_GO_ON; }`. Without exceptions
// nothing unwinds (the stop ends the run where it is) and the handler is never reached.
#if defined(__cpp_exceptions)
#define KELDRA_TRY try
#define KELDRA_ON_UNWIND catch (...)
#define KELDRA_GO_ON throw
#else
#define KELDRA_TRY if (true)
#define KELDRA_ON_UNWIND else
#define KELDRA_GO_ON __builtin_unreachable()
#endif
