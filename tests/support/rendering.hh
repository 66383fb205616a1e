// What the tests and benchmarks ask of the renderer and the display beyond what the programs
// use: a rendering that leaves the state it starts from as it was, a cursor move alone, and a
// terminal's state as a view of it holds it.
#pragma once

#include <string>

#include "console/display.hh"
#include "console/renderer.hh"

namespace keldra {

// The bytes that turn `shown` into `wanted`, and what the terminal shows after them.
Rendering render(const TerminalState& shown, const TerminalState& wanted);

// The bytes that move the cursor from one place to another, as a rendering that changes no
// cell moves it (cells whose glyphs are too long to be rewritten instead); `from` row or
// column 0 means not known.
std::string cursor_move(int from_row, int from_column, int to_row, int to_column);

// `state`, in the model's rows, as the terminal showing `view` holds it.
TerminalState in_view(const TerminalState& state, ScreenView view);

}  // namespace keldra
