#include "shared/error_stop.hh"

#include <cstdlib>

#include "host/console.hh"
#include "host/signals.hh"

namespace keldra {
namespace {

// The pause before "Hit any key" takes a key, so that a key still held is not the one.
constexpr int key_wait_pause_ms = 400;
constexpr std::string_view hit_any_key = "\r\nHit any key to return to system";
constexpr std::string_view after_key = "\r\n";

bool interactive() {
  return host::is_console(host::Standard::input) && host::is_console(host::Standard::output);
}

char hex_digit(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

void append_hex4(std::string& out, std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4)
    out += hex_digit(static_cast<unsigned>(value >> shift));
}

}  // namespace

std::string error_stop_text(std::string_view program, const Failure& failure) {
  std::string text = "\r\n";
  text += failure.message;
  text += " in module ";
  text += program;
  text += " at address ";
  append_hex4(text, failure.where.segment);
  text += ':';
  append_hex4(text, failure.where.offset);
  text += "\r\n";
  return text;
}

namespace {

// How a run ended: what the error stop reports, and whether it then waits for a key.
struct StopReport {
  std::string text;
  bool wait = false;
};

StopReport report_of(const Failure& failure, std::string_view program) {
  return {error_stop_text(program, failure), interactive()};
}

StopReport report_of(Interrupted interrupted) {
  if (interrupted.kind != Interrupted::Kind::break_key) return {};
  return {"*Break*", interactive()};
}

// The error stop's steps after the failure: the report, the wait, the console given back.
void finish_stop(ErrorStop& stop, const StopReport& ending) {
  auto write = [&stop](std::string_view text) {
    if (stop.write_report) {
      stop.write_report(text);
    } else if (!host::write_all(host::Standard::output, text)) {
      // Standard output refused it (a full device, a reader gone away): standard error
      // takes it instead, so that no failure ends a run unsaid.
      host::write_all(host::Standard::error, text);
    }
  };
  if (!ending.text.empty()) {
    if (stop.before_report) {
      // The whole report as it will be written, the key wait's lines included.
      std::string whole = ending.text;
      if (ending.wait) {
        whole += hit_any_key;
        whole += after_key;
      }
      stop.before_report(whole);
    }
    write(ending.text);
  }
  // Files were closed while the stack unwound: a batch file being written stays as it was
  // before the run (or is not there), or, written in place, keeps only its whole lines.
  // (Without exceptions nothing unwinds: the system closes the files at the end.)
  if (ending.wait) {
    host::take_interruption();
    write(hit_any_key);
    host::wait_for_any_key(key_wait_pause_ms);
    write(after_key);
  }
  if (stop.give_back_console) stop.give_back_console();
}

#if !defined(__cpp_exceptions)
// The error stop of the program that runs now, for the stops that end it where they are.
ErrorStop* running_stop = nullptr;

// Takes the running program's error stop: a stop inside the stop's own steps (no room left
// for its report, say) then finds none and ends the run without a second report.
ErrorStop* take_running_stop() {
  ErrorStop* stop = running_stop;
  running_stop = nullptr;
  if (stop == nullptr) std::exit(0);
  return stop;
}
#endif

}  // namespace

#if defined(__cpp_exceptions)
int run_program(ErrorStop& stop, const std::function<void()>& body) {
  StopReport ending;
  try {
    body();
    return 0;
  } catch (const ProgramEnded&) {
    return 0;
  } catch (const Failure& failure) {
    ending = report_of(failure, stop.program);
  } catch (const Interrupted& interrupted) {
    ending = report_of(interrupted);
  }
  finish_stop(stop, ending);
  return 0;
}
#else
int run_program(ErrorStop& stop, const std::function<void()>& body) {
  running_stop = &stop;
  body();
  running_stop = nullptr;
  return 0;
}

void stop_here(const Failure& failure) {
  ErrorStop* stop = take_running_stop();
  finish_stop(*stop, report_of(failure, stop->program));
  std::exit(0);
}

void stop_here(Interrupted interrupted) {
  ErrorStop* stop = take_running_stop();
  finish_stop(*stop, report_of(interrupted));
  std::exit(0);
}

void stop_here(ProgramEnded /*ended*/) {
  // The normal end: the console was given back already; the system closes the files.
  running_stop = nullptr;
  std::exit(0);
}
#endif

bool break_pending() {
  return host::pending_interruption() != host::Interruption::none;
}

void check_break() {
  host::Interruption kind = host::take_interruption();
  if (kind == host::Interruption::none) return;
  stop_with(Interrupted{kind == host::Interruption::break_key ? Interrupted::Kind::break_key
                                                              : Interrupted::Kind::terminate});
}

}  // namespace keldra
