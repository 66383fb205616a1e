/*
 * Routes text to redirected standard output, turning a failed write into an error stop, and blanks
 * screen cells ahead of an error report. The blanking follows the report on local copies of the
 * cursor, so the screen's own cursor stays put.
 */
#include "picker/standard_output.hh"

#include <algorithm>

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
  // Every host error that does not map to disk full is reported as a device I/O error.
  bool full = host_message(error, HostStep::write) == message::disk_full;
  fail(full ? message::disk_full : message::device_io_error, redirected_write_site);
}

TextSink* redirect_unless_console(TextSink& sink) {
  return host::is_console(host::Standard::output) ? nullptr : &sink;
}

void clear_report_rows(Screen& screen, std::string_view report) {
  int row = screen.row;
  int column = std::min(screen.column, screen_columns + 1);
  // Rows past the last are scrolled in by the terminal, blank already.
  auto blank_from = [&screen](int r, int from) {
    if (r > screen_rows) return;
    for (int c = from; c <= screen_columns; ++c) cell_at(screen, r, c) = Cell{32, 7};
  };
  bool row_blanked = false;
  for (char byte : report) {
    if (byte == '\r') {
      column = 1;
    } else if (byte == '\n') {
      blank_from(++row, 1);
      row_blanked = true;
    } else {
      if (column > screen_columns) {  // the terminal wraps before the character
        blank_from(++row, 1);
        row_blanked = true;
        column = 1;
      }
      // With the cursor at column 10, the first character blanks columns 10 to 80, once; a report
      // opening with LF leaves this row alone.
      if (!row_blanked) blank_from(row, column);
      row_blanked = true;
      ++column;
    }
  }
}

}  // namespace keldra
