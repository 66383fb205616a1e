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

}  // namespace keldra
