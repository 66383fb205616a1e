// A strict little terminal for the renderer's tests: it knows only the sequences
// the renderer may send and records every other byte as a fault. After a glyph
// in column 80 it forgets the column, as real terminals disagree where a
// relative move goes from there, so relying on it shows as a fault too.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.hh"
#include "console/renderer.hh"

namespace keldra::testing_support {

struct RenderEmulator {
  static constexpr int columns = 80;
  // The terminal's rows: 25, or 24 for a terminal one row short of the model. A cursor
  // moved outside them is a fault.
  int rows = 25;

  std::vector<std::string> cells = std::vector<std::string>(rows * columns, " ");
  int row = 1;
  int column = 1;  // 0 once a glyph went into column 80
  bool visible = true;
  int style = 0;
  int bells = 0;
  std::vector<std::string> faults;

  std::string& at(int r, int c) {
    return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))];
  }

  // Starts from what `state` says the terminal shows.
  void load(const TerminalState& state) {
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) {
        at(r, c) = std::string(cp437_glyph(
            state.codes[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]));
      }
    }
    row = state.row;
    column = state.column;
    visible = state.visible.value_or(true);
  }

  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = sequence(bytes, i);
      } else if (b == 0x07) {
        ++bells;
        ++i;
      } else if (b == '\n') {
        line_feed();
        ++i;
      } else if (b == '\r' || b == '\b') {
        line_control(static_cast<char>(b));
        ++i;
      } else if (b < 0x20 || b == 0x7f) {
        faults.push_back("control byte " + std::to_string(b));
        ++i;
      } else {
        std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        glyph(bytes.substr(i, length));
        i += length;
      }
    }
  }

  // The glyphs `state` holds, row by row, to compare with `cells`.
  static std::vector<std::string> glyphs_of(const TerminalState& state) {
    std::vector<std::string> out;
    for (const auto& r : state.codes) {
      for (std::uint8_t code : r) out.emplace_back(cp437_glyph(code));
    }
    return out;
  }

 private:
  void glyph(std::string_view text) {
    if (row < 1 || row > rows || column < 1 || column > columns) {
      faults.push_back("glyph at unknown place row " + std::to_string(row) + " column " +
                       std::to_string(column));
      return;
    }
    at(row, column) = std::string(text);
    column = column < columns ? column + 1 : 0;
  }

  void need_column(const char* what) {
    if (column < 1) faults.push_back(std::string("relative ") + what + " from an unknown column");
  }

  // Output is not post-processed: CR goes to column 1 (also from a wait to wrap), BS one
  // column left, and LF only one row down (below).
  void line_control(char byte) {
    if (row < 1) faults.push_back("a line control from an unknown row");
    if (byte == '\r') {
      column = 1;
      return;
    }
    need_column("BS");
    if (column == 1) faults.push_back("BS at column 1 stays");
    --column;
  }

  // A line feed on the bottom row scrolls every row up by one.
  void line_feed() {
    if (row < rows) {
      ++row;
      return;
    }
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.insert(cells.begin() + (rows - 1) * columns, columns, " ");
  }

  // A reverse index on the top row scrolls every row down by one.
  void reverse_index() {
    if (row > 1) {
      --row;
      return;
    }
    cells.insert(cells.begin(), columns, " ");
    cells.erase(cells.begin() + rows * columns, cells.begin() + (rows + 1) * columns);
  }

  std::size_t sequence(std::string_view bytes, std::size_t i) {
    if (i + 1 < bytes.size() && bytes[i + 1] == 'M') {
      reverse_index();
      return i + 2;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      faults.push_back("ESC not followed by [");
      return i + 1;
    }
    std::size_t j = i + 2;
    bool question = false;
    if (j < bytes.size() && bytes[j] == '?') {
      question = true;
      ++j;
    }
    std::vector<int> params;
    std::string number;
    bool space = false;
    for (; j < bytes.size(); ++j) {
      char ch = bytes[j];
      if (ch >= '0' && ch <= '9') {
        number += ch;
      } else if (ch == ';') {
        params.push_back(number.empty() ? 0 : std::stoi(number));
        number.clear();
      } else if (ch == ' ') {
        space = true;
      } else {
        break;
      }
    }
    if (j >= bytes.size()) {
      faults.push_back("unfinished sequence");
      return j;
    }
    params.push_back(number.empty() ? 0 : std::stoi(number));
    act(bytes[j], params, question, space, std::string(bytes.substr(i, j + 1 - i)));
    if (row < 1 || row > rows) faults.push_back("cursor moved to row " + std::to_string(row));
    return j + 1;
  }

  void act(char final_byte, const std::vector<int>& p, bool question, bool space,
           const std::string& text) {
    auto n = [&](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
    if (question) {
      if (p == std::vector<int>{25} && (final_byte == 'h' || final_byte == 'l')) {
        visible = final_byte == 'h';
      } else {
        faults.push_back("unknown private sequence " + text.substr(1));
      }
      return;
    }
    if (space) {
      if (final_byte == 'q' && p.size() == 1 && (p[0] == 0 || p[0] == 1 || p[0] == 3)) {
        style = p[0];
      } else {
        faults.push_back("unknown sequence " + text.substr(1));
      }
      return;
    }
    switch (final_byte) {
      case 'H':
        row = n(0);
        column = n(1);
        break;
      case 'G':
        column = n(0);
        break;
      case 'd':
        row = n(0);
        break;
      case 'C':
        need_column("CUF");
        column += n(0);
        break;
      case 'D':
        need_column("CUB");
        column -= n(0);
        break;
      case 'A':
        row -= n(0);
        break;
      case 'B':
        row += n(0);
        break;
      case 'E':
        row += n(0);
        column = 1;
        break;
      case 'F':
        row -= n(0);
        column = 1;
        break;
      case 'J':
        if (p != std::vector<int>{2}) faults.push_back("ED other than 2");
        for (auto& cell : cells) cell = " ";
        break;
      case 'K':
        need_column("EL");
        if (p != std::vector<int>{0}) faults.push_back("EL other than 0");
        for (int c = std::max(column, 1); c <= columns; ++c) at(row, c) = " ";
        break;
      case 'm':
        if (p != std::vector<int>{0}) faults.push_back("SGR other than 0");
        break;
      default:
        faults.push_back("unknown sequence " + text.substr(1));
    }
  }
};

}  // namespace keldra::testing_support
