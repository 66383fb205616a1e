// The display's way to the terminal: writes, its size and its resizes.
#pragma once

#include "console/display.hh"
#include "host/terminal.hh"

namespace keldra {

// With `guard_cursor`, the first write also leaves the terminal's guard a way to give the
// cursor back (shown, in the terminal's own shape), so that every way out, a fatal signal
// too, brings it back.
class TerminalPort final : public DisplayPort {
 public:
  explicit TerminalPort(Terminal& terminal, bool guard_cursor = false)
      : terminal_(terminal), cursor_guarded_(!guard_cursor) {}
  void write(std::string_view bytes) override {
    if (!cursor_guarded_) terminal_.switch_mode("", "\x1b[0 q\x1b[?25h");
    cursor_guarded_ = true;
    terminal_.write(bytes);
  }
  TerminalSize size() override { return terminal_.size(); }
  bool take_resize() override { return terminal_.take_resize(); }
  bool take_lost() override { return terminal_.take_continued(); }
  bool take_cursor_unknown() override { return terminal_.take_cursor_unknown(); }

 private:
  Terminal& terminal_;
  bool cursor_guarded_;
};

}  // namespace keldra
