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
  // The size is asked once at the start and once after each resize notice (or a stop and
  // go on, when it may have changed unnoticed), not at every flush: the display takes the
  // notices before it asks for the size.
  TerminalSize size() override {
    if (!size_known_) size_ = terminal_.size();
    size_known_ = true;
    return size_;
  }
  bool take_resize() override {
    bool resized = terminal_.take_resize();
    if (resized) size_known_ = false;
    return resized;
  }
  bool take_lost() override {
    bool lost = terminal_.take_continued();
    if (lost) size_known_ = false;
    return lost;
  }

 private:
  Terminal& terminal_;
  bool cursor_guarded_;
  bool size_known_ = false;
  TerminalSize size_{};
};

}  // namespace keldra
