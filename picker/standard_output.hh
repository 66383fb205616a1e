// The picker's standard output when it is not the console: where print_text's bytes go.
#pragma once

#include "console/screen.hh"

namespace keldra {

// Writes redirected screen text to standard output; a write that fails is an error stop.
class StandardOutputSink final : public TextSink {
 public:
  void write(std::string_view bytes) override;
};

// The sink for print_text: none while standard output is the console, else `sink`.
TextSink* redirect_unless_console(TextSink& sink);

// Blanks the cells that the error stop's `report`, written at the screen's cursor, will
// reach, so that no menu text runs on after a line of it: on the cursor's row from the
// cursor on when the report writes there, and every row that one of its line ends (or a
// wrap) enters, from column 1 to 80, the row where it leaves the cursor too.
void clear_report_rows(Screen& screen, std::string_view report);

}  // namespace keldra
