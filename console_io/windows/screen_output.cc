// The Windows host's way to show a Screen: the console's cells, written with
// WriteConsoleOutputW into the window, changed cells only.
#include "console_io/screen_output.hh"

#include <windows.h>

#include <algorithm>
#include <array>

#include "console/cp437.hh"
#include "console/display.hh"
#include "console_io/windows/console_cells.hh"
#include "host/windows/terminal_session.hh"

namespace keldra {

wchar_t console_glyph(std::uint8_t code) {
  // Every glyph of the code page lies in the first plane: one to three bytes of UTF-8.
  std::string_view utf8 = cp437_glyph(code);
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(utf8[i]));
  };
  if (utf8.size() == 1) return static_cast<wchar_t>(byte(0));
  if (utf8.size() == 2) return static_cast<wchar_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
  return static_cast<wchar_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) |
                              (byte(2) & 0x3F));
}

int cursor_size_percent(CursorShape shape) {
  constexpr int cell_lines = 8;
  if (shape.start > shape.stop) return 100;
  int lines = std::min(shape.stop, cell_lines - 1) - std::min(shape.start, cell_lines - 1) + 1;
  return std::clamp(lines * 100 / cell_lines, 1, 100);
}

namespace {

constexpr WORD cell_attribute = 7;

struct ShownCursor {
  bool known = false;
  COORD at{};
  CONSOLE_CURSOR_INFO info{};
};

class ConsoleScreen final : public ScreenOutput {
 public:
  explicit ConsoleScreen(Terminal& terminal) : terminal_(terminal), session_(terminal.session()) {
    for (int code = 0; code < 256; ++code)
      glyphs_[static_cast<std::size_t>(code)] = console_glyph(static_cast<std::uint8_t>(code));
  }

  void flush(const Screen& screen) override {
    // What follows the end (the error stop's report and its line ends, which may scroll the
    // window) is no longer the program's screen: it is never drawn over.
    if (finished_) return;
    // Only a new size of the window, or a new width of the buffer (which reflows it), is a
    // resize. A move of the view (the user scrolling back through the history) changes
    // nothing: the menu stays in the buffer's rows where it was drawn.
    terminal_.take_resize();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(session_.output, &info)) info.srWindow = {0, 0, -1, -1};
    SMALL_RECT window = info.srWindow;
    bool resized = !same_size(window, window_) || info.dwSize.X != buffer_width_;
    buffer_width_ = info.dwSize.X;
    if (resized) {
      window_ = window;
      cells_known_ = false;
    }
    TerminalSize size{window.Bottom - window.Top + 1, window.Right - window.Left + 1};
    if (size.rows < screen_rows - 1 || size.columns < screen_columns) {
      show_notice(size, resized);
    } else {
      if (notice_shown_) cells_known_ = false;
      notice_shown_ = false;
      // A window of 24 rows shows rows 1 to 24 of the screen, or 2 to 25 once row 25 is used.
      ScreenView view = view_of(screen, size);
      if (view != view_) cells_known_ = false;
      view_ = view;
      draw(screen);
    }
    if (screen.bells != bells_heard_) {
      bells_heard_ = screen.bells;
      ::MessageBeep(MB_OK);
    }
  }

  void finish(const Screen& screen) override {
    if (finished_) return;
    if (!notice_shown_) {
      flush(screen);
      finished_ = true;
      return;
    }
    finished_ = true;
    // A notice is no part of what the program leaves: the window is cleared instead.
    clear_window();
    ::SetConsoleCursorPosition(session_.output, origin());
  }

  bool showing_notice() const override { return notice_shown_; }

 private:
  static bool same_size(SMALL_RECT a, SMALL_RECT b) {
    return a.Right - a.Left == b.Right - b.Left && a.Bottom - a.Top == b.Bottom - b.Top;
  }

  COORD origin() const { return {window_.Left, window_.Top}; }

  void set_cursor_info(const CONSOLE_CURSOR_INFO& info) {
    if (cursor_.known && cursor_.info.bVisible == info.bVisible &&
        (!info.bVisible || cursor_.info.dwSize == info.dwSize)) {
      return;
    }
    ::SetConsoleCursorInfo(session_.output, &info);
    cursor_.info = info;
  }

  void hide_cursor() {
    CONSOLE_CURSOR_INFO hidden = cursor_.known ? cursor_.info : session_.cursor_at_start;
    hidden.bVisible = FALSE;
    set_cursor_info(hidden);
    cursor_.known = true;
  }

  // Blanks the whole window, cursor hidden.
  void clear_window() {
    hide_cursor();
    for (SHORT row = window_.Top; row <= window_.Bottom; ++row) {
      COORD at{window_.Left, row};
      DWORD count = static_cast<DWORD>(window_.Right - window_.Left + 1);
      DWORD done = 0;
      ::FillConsoleOutputCharacterW(session_.output, L' ', count, at, &done);
      ::FillConsoleOutputAttribute(session_.output, cell_attribute, count, at, &done);
    }
  }

  void show_notice(TerminalSize size, bool resized) {
    if (notice_shown_ && !resized && size.rows == notice_size_.rows &&
        size.columns == notice_size_.columns) {
      return;
    }
    clear_window();
    COORD at = origin();
    for (const std::string& line : small_terminal_notice(size, "console window")) {
      std::wstring wide(line.begin(), line.end());
      DWORD done = 0;
      ::WriteConsoleOutputCharacterW(session_.output, wide.data(), static_cast<DWORD>(wide.size()),
                                     at, &done);
      ++at.Y;
    }
    notice_shown_ = true;
    notice_size_ = size;
    cells_known_ = false;
  }

  void draw(const Screen& screen) {
    if (!cells_known_) clear_window();
    bool drawn = false;
    for (int row = view_.first_row - 1; row < view_.first_row - 1 + view_.rows; ++row) {
      // The changed cells of a row, as one run from the first to the last.
      int first = -1;
      int last = -1;
      for (int column = 0; column < screen_columns; ++column) {
        std::uint8_t code = screen.cells[row][column].code;
        if (cells_known_ && shown_[row][column] == code) continue;
        if (first < 0) first = column;
        last = column;
      }
      if (first < 0) continue;
      if (!drawn) hide_cursor();  // no cursor flickers across the cells being drawn
      drawn = true;
      std::array<CHAR_INFO, screen_columns> run{};
      for (int column = first; column <= last; ++column) {
        const Cell& cell = screen.cells[row][column];
        run[column - first].Char.UnicodeChar = glyphs_[cell.code];
        run[column - first].Attributes = cell.attribute;
        shown_[row][column] = cell.code;
      }
      SHORT left = static_cast<SHORT>(window_.Left + first);
      SHORT top = static_cast<SHORT>(window_.Top + row - (view_.first_row - 1));
      SMALL_RECT area{left, top, static_cast<SHORT>(window_.Left + last), top};
      ::WriteConsoleOutputW(session_.output, run.data(),
                            COORD{static_cast<SHORT>(last - first + 1), 1}, COORD{0, 0}, &area);
    }
    cells_known_ = true;
    show_cursor(screen);
  }

  void show_cursor(const Screen& screen) {
    int column = std::min(screen.column, screen_columns);
    COORD at{static_cast<SHORT>(window_.Left + column - 1),
             static_cast<SHORT>(window_.Top + screen.row - view_.first_row)};
    if (!cursor_.known || at.X != cursor_.at.X || at.Y != cursor_.at.Y) {
      ::SetConsoleCursorPosition(session_.output, at);
      cursor_.at = at;
    }
    CONSOLE_CURSOR_INFO info = session_.cursor_at_start;
    if (screen.shape != screen.shape_at_start) {
      info.dwSize = static_cast<DWORD>(cursor_size_percent(screen.shape));
    }
    info.bVisible = screen.visible ? TRUE : FALSE;
    set_cursor_info(info);
    cursor_.known = true;
  }

  Terminal& terminal_;
  Terminal::Session& session_;
  std::array<wchar_t, 256> glyphs_{};
  std::array<std::array<std::uint8_t, screen_columns>, screen_rows> shown_{};
  bool cells_known_ = false;
  ScreenView view_{};
  SMALL_RECT window_{0, 0, -1, -1};  // where the screen is drawn: the window at the last resize
  SHORT buffer_width_ = 0;
  ShownCursor cursor_;
  bool notice_shown_ = false;
  bool finished_ = false;  // the last flush is done: the cells are the program's no more
  TerminalSize notice_size_{};
  std::uint32_t bells_heard_ = 0;
};

}  // namespace

std::unique_ptr<ScreenOutput> screen_output(Terminal& terminal) {
  return std::make_unique<ConsoleScreen>(terminal);
}

}  // namespace keldra
