// File names: how a DOS-style name is resolved into a path of this host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hh"
#include "base/letters.hh"

namespace keldra {

// The devices that a name can denote instead of a file.
enum class DeviceName {
  none,      // a file (or a device of the host, such as /dev/null, opened as a file)
  console,   // "CONS:": the console, written to standard output, read from standard input
  screen,    // "SCRN:": the screen, standard output
  keyboard,  // "KYBD:": the keyboard, standard input
};

// A name resolved against the current directory.
struct ResolvedName {
  DeviceName device = DeviceName::none;
  // The host's root the components start from ("/" here, a drive's "C:\\" or a share's
  // "\\\\server\\share\\" on Windows).
  std::string root;
  // Components of the full path from the root; none of them is empty, "." or "..".
  std::vector<std::string> components;
};

namespace names_at {
inline constexpr Location resolve{segment::text_files, 0x0001};
inline constexpr Location look_up{segment::text_files, 0x0002};
}  // namespace names_at

// True when resolving `name` takes the current directory: a name of a file, without a drive,
// that does not start at the root. Every other name resolves without asking the host for it.
bool needs_current_directory(std::string_view name);

// Resolves `name` against `current_directory` (an absolute host path) without touching the
// file system. A name that begins with two separators names a server's share, its root, on a
// host that has them (Windows); elsewhere the pair is the root. Fails with "Bad file name or
// number" (empty), "Bad file name" (a refused byte, ".." above the root, a share without
// server or share name) or "Device unavailable" (a drive the host lacks, COMn:, LPTn:,
// PIPE:).
ResolvedName resolve_name(std::string_view name, std::string_view current_directory);

// The host path of the resolved components below `root` (the host's root when empty), the
// root alone for none.
std::string host_path(const std::vector<std::string>& components, std::string_view root = {});

// A resolved name found in the file system.
struct FoundPath {
  std::string path;  // the path to open: found entries, and the last component as given or lowered
  bool exists = false;  // the last component has an entry
  bool plain = false;   // that entry is a plain file, which never keeps a reader waiting
};

// Looks each component up as it is, or else as the first entry in byte order that equals it
// with a to z folded. A missing directory is "Path not found"; a missing last component gives
// exists = false and the component with A to Z lowered, the name a new file is created under.
FoundPath look_up(const ResolvedName& name);

}  // namespace keldra
