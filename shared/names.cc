#include "shared/names.hh"

#include <algorithm>

#include "base/letters.hh"
#include "host/files.hh"
#include "host/host_errors.hh"

namespace keldra {
namespace {

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// An entry of that name is there (or refused for a reason the opening will report).
bool is_entry(host::PathState state) {
  return state == host::PathState::present || state == host::PathState::plain_file;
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
  for (char c : name.substr(0, 4)) head += upper_letter(c);
  if (head == "CONS") return DeviceName::console;
  if (head == "SCRN") return DeviceName::screen;
  if (head == "KYBD") return DeviceName::keyboard;
  for (std::string_view port : {"COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"}) {
    if (head == port) *unavailable = true;
  }
  return DeviceName::none;
}

// The name a missing file is created under: the component with A to Z lowered.
std::string created_name(std::string_view component) {
  std::string created;
  for (char c : component) created += lower_letter(c);
  return created;
}

// Appends the components of `path` to `out`, applying "." and ".."; false when ".." would
// go above the root. A name takes both separators; a host path only the host's own.
bool add_components(std::string_view path, bool any_separator, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() &&
           !(any_separator ? is_separator(path[end]) : host::is_path_separator(path[end])))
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

// The entry of `component` with A to Z lowered in `folder`, tried before a listing: names
// are usually made so, and a folder that may be entered but not read still gives it. True,
// with `found` at that entry, when it is there.
bool take_lowered(const std::string& folder, const std::string& component, bool last,
                  FoundPath& found) {
  std::string lowered = created_name(component);
  if (lowered == component) return false;
  std::string path = host::child_path(folder, lowered);
  host::PathState state = host::path_state(path);
  if (!is_entry(state)) return false;
  found.path = std::move(path);
  found.plain = last && state == host::PathState::plain_file;
  return true;
}

// A listing refused for want of handles is a failure of its own; any other refusal of a
// listing finds no entry, and the opening that follows reports what it meets.
void check_listing_refusal(HostError error) {
  std::string_view refusal = host_message(error, HostStep::list);
  if (!refusal.empty()) fail(refusal, names_at::look_up);
}

}  // namespace

bool needs_current_directory(std::string_view name) {
  bool unavailable = false;
  if (name.empty() || device_of(name, &unavailable) != DeviceName::none || unavailable)
    return false;
  bool drive = name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
  return !drive && !is_separator(name.front());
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
  // Two separators first name a share of a server where the host has them: the share is the
  // root. Without both names, or with "." or ".." for one, the name names no share at all.
  std::string share_root;
  if (!drive && rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    std::string_view after = rest.substr(2);
    std::size_t server_end = std::min(after.find_first_of("\\/"), after.size());
    std::string_view server = after.substr(0, server_end);
    after.remove_prefix(std::min(server_end + 1, after.size()));
    std::size_t share_end = std::min(after.find_first_of("\\/"), after.size());
    std::string_view share = after.substr(0, share_end);
    if (host::share_root(server, share, share_root)) {
      auto named = [](std::string_view part) {
        return !part.empty() && part != "." && part != "..";
      };
      if (!named(server) || !named(share)) fail(message::bad_file_name, names_at::resolve);
      resolved.root = std::move(share_root);
      if (!add_components(after.substr(share_end), true, resolved.components))
        fail(message::bad_file_name, names_at::resolve);
      return resolved;
    }
  }
  // A drive letter starts from that drive's current folder; a drive the host lacks is no device.
  std::string drive_current;
  if (drive && !host::drive_folder(name[0], drive_current)) {
    fail(message::device_unavailable, names_at::resolve);
  }
  std::string_view base = drive ? std::string_view(drive_current) : current_directory;
  resolved.root = host::path_root(base);
  if (rest.empty() || !is_separator(rest.front())) {
    add_components(base.substr(std::min(resolved.root.size(), base.size())), false,
                   resolved.components);
  }
  if (!add_components(rest, true, resolved.components))
    fail(message::bad_file_name, names_at::resolve);
  return resolved;
}

std::string host_path(const std::vector<std::string>& components, std::string_view root) {
  std::string path = root.empty() ? host::path_root(root) : std::string(root);
  for (const std::string& component : components) path = host::child_path(path, component);
  return path;
}

FoundPath look_up(const ResolvedName& name) {
  // The usual case, every component as it is, takes one look instead of one per component.
  FoundPath found{host_path(name.components, name.root), true};
  host::PathState whole = host::path_state(found.path);
  if (is_entry(whole)) {
    found.plain = whole == host::PathState::plain_file;
    return found;
  }
  // Next most usual: the directory is there as named and only the file is missing or in
  // another case; then only the last component needs looking up: lowered, then through the
  // directory's entries. The directory is read at once: whether it is one is asked only when
  // it cannot be read.
  std::string whole_path = std::move(found.path);
  if (name.components.size() > 1) {
    std::vector<std::string> parent(name.components.begin(), name.components.end() - 1);
    std::string parent_path = host_path(parent, name.root);
    const std::string& last = name.components.back();
    if (take_lowered(parent_path, last, true, found)) return found;
    std::string entry;
    HostError error = 0;
    host::EntrySearch search = host::find_entry(parent_path, equal_folded, last, entry, error);
    if (search == host::EntrySearch::found) {
      // Whether the entry found is a plain file is not known: it counts as one that may wait.
      found.path = host::child_path(parent_path, entry);
      return found;
    }
    // A directory not there as named is looked up component by component below.
    if (search == host::EntrySearch::none || host::is_folder(parent_path)) {
      if (search == host::EntrySearch::unreadable) check_listing_refusal(error);
      found.path = host::child_path(parent_path, created_name(last));
      found.exists = false;
      return found;
    }
  }
  found.path = name.root.empty() ? host::path_root(name.root) : name.root;
  // A root that is no folder (a share that cannot be reached) has nothing below it.
  if (!host::is_folder(found.path)) fail(message::path_not_found, names_at::look_up);
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    const std::string& component = name.components[i];
    bool last = i + 1 == name.components.size();
    std::string exact = host::child_path(found.path, component);
    // The whole path was looked at first: when that is this component's, it is missing.
    host::PathState state = last && exact == whole_path ? whole : host::path_state(exact);
    // A component under a file that is no directory: the path does not exist.
    if (state == host::PathState::under_file) fail(message::path_not_found, names_at::look_up);
    if (is_entry(state)) {
      // Found as it is, or refused for a reason that the opening itself will report.
      found.path = std::move(exact);
      found.plain = last && state == host::PathState::plain_file;
      continue;
    }
    if (take_lowered(found.path, component, last, found)) continue;
    std::string entry;
    HostError error = 0;
    host::EntrySearch search = host::find_entry(found.path, equal_folded, component, entry, error);
    if (search == host::EntrySearch::unreadable) check_listing_refusal(error);
    if (search == host::EntrySearch::found) {
      found.path = host::child_path(found.path, entry);
      // Whether the entry found is a plain file is not known: it counts as one that may wait.
      continue;
    }
    if (!last) fail(message::path_not_found, names_at::look_up);
    found.path = host::child_path(found.path, created_name(component));
    found.exists = false;
  }
  return found;
}

}  // namespace keldra
