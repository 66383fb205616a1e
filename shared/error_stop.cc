#include "shared/error_stop.hh"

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

int run_program(ErrorStop& stop, const std::function<void()>& body) {
  auto write = [&stop](std::string_view text) {
    if (stop.write_report) {
      stop.write_report(text);
    } else if (!host::write_all(host::Standard::output, text)) {
      // Standard output refused it (a full device, a reader gone away): standard error
      // takes it instead, so that no failure ends a run unsaid.
      host::write_all(host::Standard::error, text);
    }
  };
  bool wait = false;
  // Returns `waits`: whether the key wait follows the report.
  auto report = [&](std::string_view text, bool waits) {
    if (stop.before_report) {
      std::string whole(text);
      if (waits) {
        whole += hit_any_key;
        whole += after_key;
      }
      stop.before_report(whole);
    }
    write(text);
    return waits;
  };
  try {
    body();
  } catch (const ProgramEnded&) {
    return 0;
  } catch (const Failure& failure) {
    wait = report(error_stop_text(stop.program, failure), interactive());
  } catch (const Interrupted& interrupted) {
    if (interrupted.kind == Interrupted::Kind::break_key) {
      wait = report("*Break*", interactive());
    }
  }
  // Files were closed while the stack unwound: a batch file being written stays as it was
  // before the run (or is not there), or, written in place, keeps only its whole lines.
  if (wait) {
    host::take_interruption();
    write(hit_any_key);
    host::wait_for_any_key(key_wait_pause_ms);
    write(after_key);
  }
  if (stop.give_back_console) stop.give_back_console();
  return 0;
}

bool break_pending() {
  return host::pending_interruption() != host::Interruption::none;
}

void check_break() {
  host::Interruption kind = host::take_interruption();
  if (kind == host::Interruption::none) return;
  throw Interrupted{kind == host::Interruption::break_key ? Interrupted::Kind::break_key
                                                          : Interrupted::Kind::terminate};
}

}  // namespace keldra
