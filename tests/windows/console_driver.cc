// Test driver for the programs on the Windows console: starts a program on the driver's own
// console, types exact key records into the console's input buffer (WriteConsoleInputW) and
// reads the cells and the cursor back (ReadConsoleOutputW), so that end-to-end tests can
// check the picker under wine as a PC user would see it.
//
// Usage: console_driver SCRIPT LOG
// SCRIPT holds one command a line; LOG gets one line a command that reports something, and
// "failed: ..." when a wait ran out (the driver then stops with status 1):
//   start PROGRAM ARGS...     starts PROGRAM (its command line is PROGRAM ARGS...)
//   setenv NAME VALUE         sets NAME=VALUE in the environment that later starts inherit
//   key VK SCAN STATE CHAR    a press and a release of that key (numbers in hex)
//   down VK SCAN STATE CHAR   only the press
//   suspend / resume          stops and restarts the program's first thread: what happens
//                             meanwhile reaches it all at once
//   wait_cursor ROW COLUMN    until the cursor stands there, shown (10 s at most)
//   wait_text ROW COLUMN TEXT until the window shows TEXT (UTF-8) from there
//   cursor SIZE VISIBLE       sets the console's cursor (size in percent, visible 0 or 1)
//   buffer ROWS               sets the height of the console's screen buffer
//   lines COUNT               writes COUNT lines "line N" (from 1) through the console, as a
//                             program before this one would: the window follows the cursor
//   sleep MS                  waits
//   window ROWS COLUMNS       sets the console's window and its buffer to that size
//   view ROWS                 moves the window ROWS rows down the buffer (up when negative),
//                             as the mouse wheel scrolls it; its size stays
//   dump FILE                 the window's rows as UTF-8 lines, then "cursor ROW COLUMN
//                             VISIBLE SIZE", rows and columns counted from 1 in the window
//   whole FILE                the buffer's rows as UTF-8 lines, blanks cut at the end, then
//                             "window TOP BOTTOM" and "cursor ROW COLUMN", counted from 1
//                             in the buffer
//   note TEXT                 logs TEXT (a test waiting for the log knows where the script is)
//   running                   logs "running" or "ended"
//   wait_exit                 until the program has ended; logs "exit STATUS"
//   input FILE                reads what the input buffer holds now: one line a record,
//                             "key DOWN VK SCAN STATE CHAR" (hex)

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
PROCESS_INFORMATION child{};
std::ofstream log_file;

std::wstring wide_of(const std::string& utf8) {
  if (utf8.empty()) return {};
  int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string utf8_of(const std::wstring& text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

[[noreturn]] void fail(const std::string& what) {
  log_file << "failed: " << what << "\n";
  log_file.close();
  if (child.hProcess) ::TerminateProcess(child.hProcess, 1);
  std::exit(1);
}

struct Window {
  SMALL_RECT rect{};
  std::vector<std::wstring> rows;
  int cursor_row = 0;
  int cursor_column = 0;
  bool visible = false;
  DWORD size = 0;
};

Window read_window() {
  Window w;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output, &info)) fail("GetConsoleScreenBufferInfo");
  w.rect = info.srWindow;
  SHORT width = static_cast<SHORT>(w.rect.Right - w.rect.Left + 1);
  SHORT height = static_cast<SHORT>(w.rect.Bottom - w.rect.Top + 1);
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width) * height);
  SMALL_RECT area = w.rect;
  if (!::ReadConsoleOutputW(output, cells.data(), COORD{width, height}, COORD{0, 0}, &area))
    fail("ReadConsoleOutputW");
  for (SHORT r = 0; r < height; ++r) {
    std::wstring row;
    for (SHORT c = 0; c < width; ++c) {
      wchar_t ch = cells[static_cast<std::size_t>(r) * width + c].Char.UnicodeChar;
      row += ch == 0 ? L' ' : ch;
    }
    w.rows.push_back(row);
  }
  w.cursor_row = info.dwCursorPosition.Y - w.rect.Top + 1;
  w.cursor_column = info.dwCursorPosition.X - w.rect.Left + 1;
  CONSOLE_CURSOR_INFO cursor{};
  ::GetConsoleCursorInfo(output, &cursor);
  w.visible = cursor.bVisible;
  w.size = cursor.dwSize;
  return w;
}

template <class Done>
void wait_until(Done done, const std::string& what) {
  for (int i = 0; i < 400; ++i) {
    if (done(read_window())) return;
    ::Sleep(25);
  }
  fail(what);
}

INPUT_RECORD key_record(std::istringstream& in, bool down) {
  unsigned vk = 0, scan = 0, state = 0, ch = 0;
  in >> std::hex >> vk >> scan >> state >> ch;
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = down;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = static_cast<WORD>(vk);
  key.wVirtualScanCode = static_cast<WORD>(scan);
  key.dwControlKeyState = state;
  key.uChar.UnicodeChar = static_cast<wchar_t>(ch);
  return record;
}

void type(INPUT_RECORD* records, DWORD count) {
  DWORD written = 0;
  if (!::WriteConsoleInputW(input, records, count, &written) || written != count)
    fail("WriteConsoleInputW");
}

void run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command.empty() || command[0] == '#') return;
  if (command == "start") {
    std::string rest;
    std::getline(in >> std::ws, rest);
    std::wstring command_line = wide_of(rest);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &child))
      fail("CreateProcessW " + rest);
  } else if (command == "setenv") {
    std::string name;
    std::string value;
    in >> name;
    std::getline(in >> std::ws, value);
    if (!::SetEnvironmentVariableW(wide_of(name).c_str(), wide_of(value).c_str())) fail(line);
  } else if (command == "key" || command == "down") {
    INPUT_RECORD records[2] = {key_record(in, true), {}};
    records[1] = records[0];
    records[1].Event.KeyEvent.bKeyDown = FALSE;
    type(records, command == "key" ? 2 : 1);
  } else if (command == "suspend") {
    if (::SuspendThread(child.hThread) == static_cast<DWORD>(-1)) fail(line);
  } else if (command == "resume") {
    if (::ResumeThread(child.hThread) == static_cast<DWORD>(-1)) fail(line);
  } else if (command == "wait_cursor") {
    int row = 0, column = 0;
    in >> row >> column;
    wait_until(
        [&](const Window& w) {
          return w.visible && w.cursor_row == row && w.cursor_column == column;
        },
        line);
  } else if (command == "wait_text") {
    int row = 0, column = 0;
    std::string text;
    in >> row >> column;
    std::getline(in >> std::ws, text);
    std::wstring wanted = wide_of(text);
    wait_until(
        [&](const Window& w) {
          return row <= static_cast<int>(w.rows.size()) &&
                 w.rows[row - 1].compare(column - 1, wanted.size(), wanted) == 0;
        },
        line);
  } else if (command == "cursor") {
    CONSOLE_CURSOR_INFO cursor{};
    int visible = 1;
    in >> cursor.dwSize >> visible;
    cursor.bVisible = visible != 0;
    if (!::SetConsoleCursorInfo(output, &cursor)) fail(line);
  } else if (command == "window") {
    // A window no larger than its buffer at every step; the buffer's new size is reported
    // to the program as a resize, as a user's resize of the console is.
    int rows = 0, columns = 0;
    in >> rows >> columns;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output, &info)) fail(line);
    COORD larger{std::max<SHORT>(info.dwSize.X, static_cast<SHORT>(columns)),
                 std::max<SHORT>(info.dwSize.Y, static_cast<SHORT>(rows))};
    if (!::SetConsoleScreenBufferSize(output, larger)) fail(line + ": buffer");
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    if (!::SetConsoleWindowInfo(output, TRUE, &window)) fail(line + ": window");
    COORD exact{static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
    if (!::SetConsoleScreenBufferSize(output, exact)) fail(line + ": buffer");
  } else if (command == "view") {
    int rows = 0;
    in >> rows;
    SMALL_RECT by{0, static_cast<SHORT>(rows), 0, static_cast<SHORT>(rows)};
    if (!::SetConsoleWindowInfo(output, FALSE, &by)) fail(line);
  } else if (command == "buffer") {
    int rows = 0;
    in >> rows;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output, &info)) fail(line);
    if (!::SetConsoleScreenBufferSize(output, COORD{info.dwSize.X, static_cast<SHORT>(rows)}))
      fail(line);
  } else if (command == "lines") {
    int count = 0;
    in >> count;
    for (int i = 1; i <= count; ++i) {
      std::string text = "line " + std::to_string(i) + "\r\n";
      DWORD done = 0;
      if (!::WriteConsoleA(output, text.data(), static_cast<DWORD>(text.size()), &done, nullptr))
        fail(line);
    }
  } else if (command == "sleep") {
    int ms = 0;
    in >> ms;
    ::Sleep(static_cast<DWORD>(ms));
  } else if (command == "dump") {
    std::string file;
    in >> file;
    Window w = read_window();
    std::ofstream out(file, std::ios::binary);
    for (const std::wstring& row : w.rows) out << utf8_of(row) << "\n";
    out << "cursor " << w.cursor_row << " " << w.cursor_column << " " << (w.visible ? 1 : 0) << " "
        << w.size << "\n";
  } else if (command == "whole") {
    std::string file;
    in >> file;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output, &info)) fail(line);
    std::ofstream out(file, std::ios::binary);
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT r = 0; r < info.dwSize.Y; ++r) {
      SMALL_RECT area{0, r, static_cast<SHORT>(info.dwSize.X - 1), r};
      if (!::ReadConsoleOutputW(output, cells.data(), COORD{info.dwSize.X, 1}, COORD{0, 0}, &area))
        fail(line);
      std::wstring row;
      for (const CHAR_INFO& cell : cells)
        row += cell.Char.UnicodeChar == 0 ? L' ' : cell.Char.UnicodeChar;
      row.erase(row.find_last_not_of(L' ') + 1);
      out << utf8_of(row) << "\n";
    }
    out << "window " << info.srWindow.Top + 1 << " " << info.srWindow.Bottom + 1 << "\n";
    out << "cursor " << info.dwCursorPosition.Y + 1 << " " << info.dwCursorPosition.X + 1 << "\n";
  } else if (command == "note") {
    std::string text;
    std::getline(in >> std::ws, text);
    log_file << text << "\n";
  } else if (command == "running") {
    bool alive = child.hProcess && ::WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
    log_file << (alive ? "running" : "ended") << "\n";
  } else if (command == "terminate") {
    // Ends the child from outside, for a run that no key can end (behind the size notice).
    if (!::TerminateProcess(child.hProcess, 0)) fail(line);
  } else if (command == "wait_exit") {
    if (::WaitForSingleObject(child.hProcess, 10000) != WAIT_OBJECT_0) fail(line);
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    log_file << "exit " << status << "\n";
  } else if (command == "input") {
    std::string file;
    in >> file;
    std::ofstream out(file, std::ios::binary);
    DWORD waiting = 0;
    while (::GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!::ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      char text[96];
      // 96 bytes hold the longest such line, and this format cannot fail.
      (void)std::snprintf(text, sizeof text, "key %d %x %x %lx %x\n", key.bKeyDown ? 1 : 0,
                          key.wVirtualKeyCode, key.wVirtualScanCode, key.dwControlKeyState,
                          static_cast<unsigned>(key.uChar.UnicodeChar));
      out << text;
    }
  } else {
    fail("unknown command " + command);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  log_file.open(argv[2], std::ios::binary);
  input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
  output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) fail("no console");
  // A console window that is still opening answers no questions yet.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  for (int i = 0; i < 400 && !::GetConsoleScreenBufferInfo(output, &info); ++i) ::Sleep(25);
  std::ifstream script(argv[1], std::ios::binary);
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    run(line);
    log_file.flush();
  }
  log_file << "done\n";
  return 0;
}
