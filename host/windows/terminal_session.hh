// The Windows host's terminal session: the console's input and screen buffers, the modes
// and cursor found at start, and the resize that the key reader saw.
#pragma once

#include <windows.h>

#include "host/terminal.hh"

namespace keldra {

struct Terminal::Session {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool owns = false;
  bool raw = false;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  bool have_output_mode = false;
  CONSOLE_CURSOR_INFO cursor_at_start{25, TRUE};
  bool have_cursor = false;
  // Set when the key reader took a WINDOW_BUFFER_SIZE_EVENT; the display takes it.
  bool resized = false;
  // A question went out since the display last placed the cursor.
  bool cursor_unknown = false;
};

// The visible part of the screen buffer: the window the display draws into.
SMALL_RECT console_window(HANDLE output);

}  // namespace keldra
