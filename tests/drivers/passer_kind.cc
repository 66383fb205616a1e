// Prints the way of passing lines that the runner's search takes here ("avx2", "sse2" or
// "bytewise"), under the same environment: the end-to-end tests ask it which one a run of
// brisola takes.
#include <cstdio>
#include <string_view>

#include "runner/line_passer.hh"

int main() {
  std::string_view name = keldra::passer_kind_name(keldra::chosen_passer_kind());
  std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
  return 0;
}
