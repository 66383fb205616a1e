// The Windows host's terminal session: the console opened as CONIN$ and CONOUT$.
#include "host/terminal.hh"

#include <windows.h>

#include "base/failure.hh"
#include "host/windows/terminal_session.hh"
#include "host/windows/windows_host.hh"

namespace keldra {
namespace {

constexpr Location open_site{segment::screen, 0x0001};

HANDLE open_console(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

SMALL_RECT console_window(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output, &info)) return SMALL_RECT{0, 0, -1, -1};
  return info.srWindow;
}

Terminal Terminal::open_controlling() {
  HANDLE input = open_console(L"CONIN$");
  HANDLE output = open_console(L"CONOUT$");
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
      !::GetConsoleMode(input, &mode)) {
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    fail(message::device_unavailable, open_site);
  }
  auto session = std::make_unique<Session>();
  session->input = input;
  session->output = output;
  session->owns = true;
  session->have_cursor = ::GetConsoleCursorInfo(output, &session->cursor_at_start);
  session->have_output_mode = ::GetConsoleMode(output, &session->output_mode);
  return Terminal(std::move(session));
}

Terminal::Terminal(std::unique_ptr<Session> session) : session_(std::move(session)) {}

Terminal::Terminal(Terminal&& other) noexcept : session_(std::move(other.session_)) {}

Terminal::~Terminal() {
  if (!session_) return;
  restore();
  if (session_->owns) {
    ::CloseHandle(session_->input);
    ::CloseHandle(session_->output);
  }
}

void Terminal::enter_raw_mode() {
  Session& s = *session_;
  if (s.raw || !::GetConsoleMode(s.input, &s.input_mode)) return;
  // Ctrl+C and Ctrl+Break become keys, nothing is echoed or edited, resizes are reported.
  DWORD raw = s.input_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                 ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT);
  raw |= ENABLE_WINDOW_INPUT;
  if (!::SetConsoleMode(s.input, raw)) return;
  s.raw = true;
}

void Terminal::switch_mode(std::string_view, std::string_view, Send) {
  // The console is drawn cell by cell; it is never sent terminal sequences.
}

void Terminal::on_stop(std::string_view) {
  // The console has no job control: a program there is never stopped from outside.
}

void Terminal::hold_writes() {
  // The console's cells are written as they change; there are no texts to join them with.
}

void Terminal::write(std::string_view bytes) {
  host::windows::write_all_handle(session_->output, bytes);
}

void Terminal::ask(std::string_view question) {
  write(question);
  session_->cursor_unknown = true;
}

bool Terminal::take_cursor_unknown() {
  bool unknown = session_->cursor_unknown;
  session_->cursor_unknown = false;
  return unknown;
}

TerminalSize Terminal::size() const {
  SMALL_RECT window = console_window(session_->output);
  if (window.Right < window.Left) return {};
  return {window.Bottom - window.Top + 1, window.Right - window.Left + 1};
}

bool Terminal::take_resize() {
  bool resized = session_->resized;
  session_->resized = false;
  return resized;
}

bool Terminal::take_continued() {
  return false;
}

void Terminal::restore() {
  Session& s = *session_;
  if (s.have_cursor) ::SetConsoleCursorInfo(s.output, &s.cursor_at_start);
  if (s.have_output_mode) ::SetConsoleMode(s.output, s.output_mode);
  if (s.raw) {
    ::SetConsoleMode(s.input, s.input_mode);
    s.raw = false;
  }
}

}  // namespace keldra
