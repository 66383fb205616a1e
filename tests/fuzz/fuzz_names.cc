// Arbitrary names through resolution and the case-folding look-up, which only reads the
// file system (lstat and directory listings) of a small folder made once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/names.hh"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A folder with a few entries in mixed case, made at the first input and removed at exit.
struct FuzzRoot {
  std::string path;
  ~FuzzRoot() { std::filesystem::remove_all(path); }
};

const std::string& fuzz_root() {
  static const FuzzRoot root{[] {
    char pattern[] = "/tmp/fuzz_names.XXXXXX";
    check(::mkdtemp(pattern) != nullptr);
    std::string path = pattern;
    ::mkdir((path + "/Dir").c_str(), 0755);
    ::mkdir((path + "/dir").c_str(), 0755);
    for (const char* file : {"/Dir/File.Txt", "/keldra.lib", "/KELDRA.BAT"}) {
      ::close(::open((path + file).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    return path;
  }()};
  return root.path;
}

bool refused(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("*?\"<>|:/\\").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string& root = fuzz_root();
  keldra::ResolvedName resolved;
  try {
    resolved = keldra::resolve_name(name, root);
  } catch (const keldra::Failure& failure) {
    check(!failure.message.empty());
    return 0;
  }
  if (resolved.device != keldra::DeviceName::none) return 0;
  for (const std::string& component : resolved.components) {
    check(!component.empty() && component != "." && component != "..");
    for (char c : component) check(!refused(c));
  }
  // A resolved path resolves to itself.
  std::string path = keldra::host_path(resolved.components);
  check(keldra::resolve_name(path, "/").components == resolved.components);

  // Look names up only inside the folder, so that no other part of the file system is listed.
  if (path.compare(0, root.size() + 1, root + "/") != 0) return 0;
  try {
    keldra::FoundPath found = keldra::look_up(resolved);
    check(found.path.compare(0, root.size(), root) == 0);
    struct stat info {};
    if (found.exists) check(::lstat(found.path.c_str(), &info) == 0 || errno != ENOENT);
  } catch (const keldra::Failure& failure) {
    check(failure.message == keldra::message::path_not_found);
  }
  return 0;
}
