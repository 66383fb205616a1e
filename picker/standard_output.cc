/*
 * Carries bytes to redirected standard output and turns a failed write into an error stop, so
 * callers of the sink have no result to check.
 */
#include "picker/standard_output.hh"

#include "base/failure.hh"
#include "host/console.hh"
#include "host/host_errors.hh"

namespace keldra {
namespace {

constexpr Location redirected_write_site{segment::screen, 0x0030};

}  // namespace

void StandardOutputSink::write(std::string_view bytes) {
  HostError error = 0;
  if (host::write_all(host::Standard::output, bytes, &error)) return;
  // Whatever else host_message makes of the error is reported as device_io_error.
  bool full = host_message(error, HostStep::write) == message::disk_full;
  fail(full ? message::disk_full : message::device_io_error, redirected_write_site);
}

TextSink* redirect_unless_console(TextSink& sink) {
  return host::is_console(host::Standard::output) ? nullptr : &sink;
}

}  // namespace keldra
