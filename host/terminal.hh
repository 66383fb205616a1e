// The terminal session: the controlling terminal in raw mode, the modes switched on it,
// and the one guard that gives all of it back on every way out, fatal signals included.
#pragma once

#include <memory>
#include <string_view>

#include "base/terminal_size.hh"

namespace keldra {

class Terminal {
 public:
  // Opens the controlling terminal; "Device unavailable" when there is none.
  static Terminal open_controlling();

  Terminal(Terminal&& other) noexcept;
  Terminal& operator=(Terminal&&) = delete;
  Terminal(const Terminal&) = delete;
  ~Terminal();

  // No echo, no canonical input, no signals from keys (the break keys are plain
  // bytes then), no flow control, CR kept as CR, output not post-processed.
  void enter_raw_mode();

  // When a set-up text goes out: at once, or at the head of the next write (which saves
  // the terminal a write of its own when one follows anyway).
  enum class Send : bool { now, with_next_write };

  // Sends `set_up` and keeps `undo`; restore() sends the undo texts newest first.
  void switch_mode(std::string_view set_up, std::string_view undo, Send when = Send::now);

  // Sets what is sent first when the job is stopped from outside (SIGTSTP), before the
  // undo texts and the modes found: the cursor's way to below what the program shows.
  // While the job is stopped the terminal is as found; when it goes on, the raw mode and
  // the set-up texts are sent again and take_continued() reports true, so that the whole
  // screen is repainted.
  void on_stop(std::string_view bytes);

  // Writes all of `bytes`, in one system call whenever the terminal takes it whole.
  void write(std::string_view bytes);

  // Writes a question that the terminal answers as input. A terminal that does not know
  // it may take it for a cursor move (st takes CSI ? u for "restore the cursor"), so
  // where the cursor stands is not known after it: see take_cursor_unknown().
  void ask(std::string_view question);

  // True once after a question was sent: the next placement of the cursor is absolute.
  bool take_cursor_unknown();

  // From now until restore(), writes are kept and go out with the undo texts, in one write:
  // the program's last output and the terminal's own modes at once.
  void hold_writes();

  // Rows and columns as the terminal reports them; 0 by 0 when it does not know.
  TerminalSize size() const;

  // True once after each change of the terminal's size.
  bool take_resize();

  // True once after the job went on from a stop with the terminal taken again.
  bool take_continued();

  // Sends the undo texts, newest first, then puts back the modes found at the
  // start. Safe to call twice and when the terminal has gone away.
  void restore();

  // The host's own state of the session (its descriptor and saved modes on POSIX).
  struct Session;
  Session& session() { return *session_; }

  explicit Terminal(std::unique_ptr<Session> session);

 private:
  std::unique_ptr<Session> session_;
};

}  // namespace keldra
