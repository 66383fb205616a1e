// The DOS host's terminal session: the PC's text screen through the video BIOS (int 10h),
// in mode 3 (80 by 25, colour), with the mode and the cursor shape found at start given
// back, and DOS's break checking switched off meanwhile and restored.
#include "host/terminal.hh"

#include <cstdint>

#include "host/dos/dos_calls.hh"

namespace keldra {
namespace {

struct VideoState {
  std::uint8_t mode = 3;
  std::uint16_t cursor_shape = 0x0607;  // start line high, stop line low
};

VideoState video_state() {
  std::uint32_t ax = 0x0F00;
  std::uint32_t bx = 0;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax), "+b"(bx) : : "cc");
  std::uint32_t cx = 0;
  std::uint32_t dx = 0;
  std::uint32_t function = 0x0300;
  bx = 0;  // page 0
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(function), "+b"(bx), "=c"(cx), "=d"(dx)
               :
               : "cc");
  return {static_cast<std::uint8_t>(ax & 0x7F), static_cast<std::uint16_t>(cx)};
}

void video_call(std::uint32_t ax, std::uint32_t cx = 0) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+c"(cx)
               :
               : "ebx", "edx", "cc");
}

// DOS's break checking (int 21h, 33h): on, it looks for Ctrl-C at every call.
std::uint8_t break_checking() {
  host::dos::Registers r;
  r.ax = 0x3300;
  return static_cast<std::uint8_t>(host::dos::call_dos(r).dx & 0xFF);
}

void set_break_checking(std::uint8_t on) {
  host::dos::Registers r;
  r.ax = 0x3301;
  r.dx = on;
  host::dos::call_dos(r);
}

}  // namespace

struct Terminal::Session {
  VideoState found;
  std::uint8_t break_found = 0;
  bool restored = false;
};

Terminal Terminal::open_controlling() {
  auto session = std::make_unique<Session>();
  session->found = video_state();
  session->break_found = break_checking();
  set_break_checking(0);
  // The menu is drawn in the 80 by 25 colour mode; another mode is switched to it.
  if (session->found.mode != 3) video_call(0x0003);
  return Terminal(std::move(session));
}

Terminal::Terminal(std::unique_ptr<Session> session) : session_(std::move(session)) {}

Terminal::Terminal(Terminal&& other) noexcept : session_(std::move(other.session_)) {}

Terminal::~Terminal() {
  if (session_) restore();
}

// The BIOS keyboard has no modes to switch: the key watcher takes the codes it wants.
void Terminal::enter_raw_mode() {}

void Terminal::switch_mode(std::string_view, std::string_view, Send) {}

void Terminal::on_stop(std::string_view) {}

void Terminal::write(std::string_view) {}

void Terminal::ask(std::string_view) {}

bool Terminal::take_cursor_unknown() {
  return false;
}

void Terminal::hold_writes() {}

TerminalSize Terminal::size() const {
  return {25, 80};
}

bool Terminal::take_resize() {
  return false;
}

bool Terminal::take_continued() {
  return false;
}

// The cursor stays where the program left it (the prompt comes there); its shape, the
// mode and the break checking are given back.
void Terminal::restore() {
  if (!session_ || session_->restored) return;
  session_->restored = true;
  if (session_->found.mode != 3) video_call(session_->found.mode);
  video_call(0x0100, session_->found.cursor_shape);
  set_break_checking(session_->break_found);
}

}  // namespace keldra
