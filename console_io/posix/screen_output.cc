// The POSIX host's way to show a Screen: the display's bytes on the terminal.
#include "console_io/screen_output.hh"

#include "console/display.hh"
#include "console_io/terminal_port.hh"

namespace keldra {
namespace {

class TerminalScreen final : public ScreenOutput {
 public:
  explicit TerminalScreen(Terminal& terminal) : port_(terminal, true), display_(port_) {}
  void flush(const Screen& screen) override { display_.flush(screen); }
  void finish(const Screen& screen) override { display_.finish(screen); }
  bool showing_notice() const override { return display_.showing_notice(); }

 private:
  TerminalPort port_;
  Display display_;
};

}  // namespace

std::unique_ptr<ScreenOutput> screen_output(Terminal& terminal) {
  return std::make_unique<TerminalScreen>(terminal);
}

}  // namespace keldra
