#include "tests/support/rendering.hh"

#include <cstdint>

namespace keldra {

Rendering render(const TerminalState& shown, const TerminalState& wanted) {
  Rendering rendering{{}, shown};
  rendering.bytes = render_over(rendering.shown, wanted);
  return rendering;
}

std::string cursor_move(int from_row, int from_column, int to_row, int to_column) {
  // A full block (DBh) takes three bytes of UTF-8: rewriting the cells between is never
  // shorter than moving over them. The cursor stays hidden, so no other byte is sent.
  constexpr std::uint8_t full_block = 0xdb;
  TerminalState shown;
  for (auto& row : shown.codes) row.fill(full_block);
  shown.cells_known = true;
  shown.visible = false;
  TerminalState wanted = shown;
  shown.row = from_row;
  shown.column = from_column;
  wanted.row = to_row;
  wanted.column = to_column;
  return render_over(shown, wanted);
}

TerminalState in_view(const TerminalState& state, ScreenView view) {
  TerminalState out = state;
  move_into_view(out, view);
  return out;
}

}  // namespace keldra
