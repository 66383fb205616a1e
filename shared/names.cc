#include "shared/names.hh"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace keldra {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Bytes that no name may hold; ":" is refused separately, since a drive letter may carry one.
bool is_refused(unsigned char c) {
  return c < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

// The devices of the file services: the first four bytes, any case, and ":" as fifth.
DeviceName device_of(std::string_view name, bool* unavailable) {
  *unavailable = false;
  if (name.size() < 5 || name[4] != ':') return DeviceName::none;
  std::string head;
  for (char c : name.substr(0, 4)) head += upper(c);
  if (head == "CONS") return DeviceName::console;
  if (head == "SCRN") return DeviceName::screen;
  if (head == "KYBD") return DeviceName::keyboard;
  for (std::string_view port : {"COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"}) {
    if (head == port) *unavailable = true;
  }
  return DeviceName::none;
}

// Appends the components of `path` to `out`, applying "." and ".."; false when ".." would
// go above the root.
bool add_components(std::string_view path, bool any_separator, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !(any_separator ? is_separator(path[end]) : path[end] == '/'))
      ++end;
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (out.empty()) return false;
      out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The first entry of `directory`, in byte order, equal to `component` with a to z folded.
bool find_folded(const std::string& directory, const std::string& component, std::string* found) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return false;
  bool any = false;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == ".." || !equal_folded(entry_name, component)) continue;
    if (!any || entry_name < std::string_view(*found)) *found = entry_name;
    any = true;
  }
  return any;
}

std::string joined(const std::string& directory, const std::string& component) {
  return directory == "/" ? "/" + component : directory + "/" + component;
}

}  // namespace

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

ResolvedName resolve_name(std::string_view name, std::string_view current_directory) {
  if (name.empty()) fail(message::bad_file_name_or_number, names_at::resolve);
  ResolvedName resolved;
  bool unavailable = false;
  resolved.device = device_of(name, &unavailable);
  if (unavailable) fail(message::device_unavailable, names_at::resolve);
  if (resolved.device != DeviceName::none) return resolved;

  bool drive = name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
  std::string_view rest = drive ? name.substr(2) : name;
  for (char c : rest) {
    if (is_refused(static_cast<unsigned char>(c)) || c == ':') {
      fail(message::bad_file_name, names_at::resolve);
    }
  }
  // This host has no drives: any drive letter names one that does not exist.
  if (drive) fail(message::device_unavailable, names_at::resolve);

  if (!is_separator(rest.front())) {
    add_components(current_directory, false, resolved.components);
  }
  if (!add_components(rest, true, resolved.components))
    fail(message::bad_file_name, names_at::resolve);
  return resolved;
}

std::string host_path(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& component : components) path += "/" + component;
  return path.empty() ? "/" : path;
}

FoundPath look_up(const ResolvedName& name) {
  // The usual case, every component as it is, takes one look instead of one per component.
  FoundPath found{host_path(name.components), true};
  struct stat whole {};
  if (::lstat(found.path.c_str(), &whole) == 0) return found;
  // Next most usual: the directory is there as named and only the file is missing or in
  // another case; then only the last component needs looking up.
  found.path = "/";
  std::size_t first = 0;
  if (name.components.size() > 1) {
    std::vector<std::string> parent(name.components.begin(), name.components.end() - 1);
    std::string parent_path = host_path(parent);
    if (::stat(parent_path.c_str(), &whole) == 0 && S_ISDIR(whole.st_mode)) {
      found.path = std::move(parent_path);
      first = name.components.size() - 1;
    }
  }
  for (std::size_t i = first; i < name.components.size(); ++i) {
    const std::string& component = name.components[i];
    bool last = i + 1 == name.components.size();
    std::string exact = joined(found.path, component);
    struct stat info {};
    int error = ::lstat(exact.c_str(), &info) == 0 ? 0 : errno;
    // A component under a file that is no directory: the path does not exist.
    if (error == ENOTDIR) fail(message::path_not_found, names_at::look_up);
    if (error != ENOENT) {
      // Found as it is, or refused for a reason that the opening itself will report.
      found.path = std::move(exact);
      continue;
    }
    std::string entry;
    if (find_folded(found.path, component, &entry)) {
      found.path = joined(found.path, entry);
      continue;
    }
    if (!last) fail(message::path_not_found, names_at::look_up);
    std::string created;
    for (char c : component) created += lower(c);
    found.path = joined(found.path, created);
    found.exists = false;
  }
  return found;
}

}  // namespace keldra
