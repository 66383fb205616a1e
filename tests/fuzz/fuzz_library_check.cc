// Arbitrary library bytes through the check and the list of module names, checked against
// a byte-at-a-time model of the line rules.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/letters.hh"
#include "console/library_check.hh"
#include "tests/support/line_model.hh"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The names the runner can be given, from the model's lines: each once, a to z folded.
std::vector<std::string> model_names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  std::vector<std::string> folded;
  for (const std::string& line : lines) {
    std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;
    std::string name = line.substr(0, semicolon);
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos) continue;
    std::string key = name;
    for (char& c : key) c = keldra::upper_letter(c);
    if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
    folded.push_back(key);
    names.push_back(name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int handle = keldra::model::memory_file(bytes);
  check(handle >= 0);
  std::string path = "/proc/self/fd/" + std::to_string(handle);
  std::vector<std::string> lines = keldra::model::lines(bytes);

  keldra::TextMemory memory;
  std::vector<keldra::Finding> findings;
  std::vector<keldra::ModuleEntry> modules;
  try {
    findings = keldra::check_library(memory, path);
    modules = keldra::list_modules(memory, path);
  } catch (const keldra::Failure&) {
    check(false);  // inputs shorter than a text never fail
  }
  ::close(handle);
  check(memory.in_use == 0);

  // Every finding stands at a line of the file, in order.
  auto lfs = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  std::uint64_t last = 0;
  for (const keldra::Finding& finding : findings) {
    check(finding.line >= 1 && finding.line <= lfs + 1 && finding.line >= last);
    check(!finding.text.empty());
    last = finding.line;
  }
  // What a finding is about opens its text (quoted library bytes come later).
  auto opens = [&](const keldra::Finding& finding, std::string_view text) {
    std::string_view rest = finding.text;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
    return rest.starts_with(text);
  };
  auto says = [&](std::string_view text) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const keldra::Finding& finding) { return opens(finding, text); });
  };
  check(says("menu place 35 ") == (lines.size() > 34));
  std::string_view read = bytes.substr(0, bytes.find('\x1a'));
  check(says(" NUL byte") == (read.find('\0') != std::string_view::npos));

  std::vector<std::string> names = model_names(lines);
  check(modules.size() == names.size());
  for (std::size_t i = 0; i < names.size(); ++i) check(modules[i].name == names[i]);
  return 0;
}
