// The host's files: opening, block reads and writes, cutting, closing, and the look-ups of names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_errors.hh"

namespace keldra::host {

// The three streams a program starts with.
enum class Standard : std::uint8_t { input, output, error };

// An open file of the host, closed when the handle ends. Moves hand the file over.
class File {
 public:
  File() = default;
  explicit File(std::intptr_t native) : native_(native) {}
  File(File&& other) noexcept : native_(other.native_) { other.native_ = invalid; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      native_ = other.native_;
      other.native_ = invalid;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool is_open() const { return native_ != invalid; }
  std::intptr_t native() const { return native_; }
  // Closes the file; never retried, since the host has let go of the handle either way.
  void close() noexcept;
  // Closes the file as close does; false, with `error` set, when the host reports then
  // that bytes written to the file did not reach it (a file system that writes late).
  bool close_reporting(int& error) noexcept;

 private:
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t native_ = invalid;
};

// A file, or the host's reason for not giving one.
struct Opened {
  File file;
  HostError error = 0;
  bool created = false;  // a new, empty, plain file made by this opening
};

enum class Access : std::uint8_t { reading, writing };

// Opens an existing file for reading only or writing only, in the default sharing mode.
Opened open_existing(const std::string& path, Access access);

// Creates a file with plain attributes for writing, exclusively: an entry of that name
// that is there already, a symbolic link among them, is neither followed nor opened nor
// cut (the error then says that it exists).
Opened create_file(const std::string& path);

// A new handle on one of the standard streams, for the console and keyboard devices.
Opened duplicate_standard(Standard stream);

// Reads up to `size` bytes: the number read, 0 at the end, -1 on failure with `error` set.
std::ptrdiff_t read_block(const File& file, void* buffer, std::size_t size, HostError& error);

// Writes up to `size` bytes: the number taken, or -1 on failure with `error` set.
std::ptrdiff_t write_block(const File& file, const void* bytes, std::size_t size, HostError& error);

// Cuts the file to length 0; false with `error` set on failure.
bool cut_to_zero(const File& file, HostError& error);

// Cuts the file back to `length` bytes; false with `error` set on failure.
bool cut_to_length(const File& file, std::uint64_t length, HostError& error);

// Writing a file whole: it is written apart from its name, which closing gives it in one
// step, so that a reader (or another writer) meets the old file or the new one, or none,
// never a part.

// Follows the symbolic links that `path` ends in, into `end`: the path of what they lead
// to (the same path when it is no link), which may be missing. False when a link may not
// be followed: in a world-writable folder with the sticky bit (such as /tmp), a link whose
// owner is neither this user nor the folder's, as the kernel's protected_symlinks has it;
// or a chain of links that never ends.
bool follow_links(const std::string& path, std::string& end);

// True when the plain file `file`, opened by the path `path` (after follow_links), may be
// replaced by a new file that keeps its owner and group: not when it has several hard
// links (they would part), nor when the user could not give the new file that owner or
// group (another user's file, a group the user is not in). Such a file is written in
// place. `target` is then the path of the file to replace (`path` itself, or where a
// host that shows links as files finds the file).
bool replaceable(const File& file, const std::string& path, std::string& target);

// Creates a new, empty, plain file for writing in the folder of `target`, which is to take
// the name `target` at closing (put_in_place): without any name where the host allows it,
// so that nothing of it stays after a crash or a kill; else exclusively under a name of its
// own that no file of the programs could have, set in `temporary`, which a fatal signal
// removes (`temporary` stays empty for a file without a name). `replacing`: it is to
// replace a file, whose permission bits it takes at closing; until then no one else may
// open it.
Opened create_apart(const std::string& target, bool replacing, std::string& temporary);

// True when create_apart's `error` says that the folder refuses the new file's name (no
// right to make it there, a name the file system cannot hold), and not that the system is
// short of something or failed.
bool refuses_name(HostError error);

// Gives `file` the owner and group of `like` where they differ; false when the host refuses.
bool take_owner(const File& file, const File& like);

// The permission bits of an open file, for put_in_place.
std::uint32_t permission_bits(const File& file);

// How putting a file in place went.
enum class Placing : std::uint8_t {
  done,
  not_written,  // closing reported that a write never reached the disk
  not_named,    // the file could not take the name
};

// Closes `file`, made by create_apart and written whole, and gives it the name `target`:
// `fresh`, a name that had no file, else the name of the file it replaces, which goes in
// the same step. A file that appeared under the name meanwhile is replaced whole too.
// A file that replaces another takes `bits` as its permission bits, after the last write
// (which would clear a set-user-ID bit) and before it has the name. On a failure nothing of it
// stays.
Placing put_in_place(File& file, std::string& temporary, const std::string& target, bool fresh,
                     std::uint32_t bits, HostError& error);

// Closes and removes a file made by create_apart that is not to be put in place.
void drop_apart(File& file, std::string& temporary);

// Takes the exclusive lock on the whole file, which closing gives up: `wait`, until the
// holder gives it up; else an error at once while another holds it (see lock_busy). The
// lock keeps two writers in place from writing at the same time.
HostError lock_file(const File& file, bool wait);

// True when lock_file's `error` says that another holds the lock.
bool lock_busy(HostError error);

enum class FileKind : std::uint8_t { regular, directory, other };

// What the open file is.
FileKind kind_of(const File& file);

// True when `error` says that the file does not exist.
bool no_such_file(HostError error);

// True when `error` only says that a signal interrupted the call, which may be made again.
bool interrupted(HostError error);

// The current folder as an absolute path; false when the host has none for us.
bool current_folder(std::string& path);

// How this host writes its paths; the name rules build every path from these.
// True when `c` separates two components of a host path such as current_folder gives.
bool is_path_separator(char c);
// The root that the absolute host path `absolute` starts with, written as joining starts
// from it ("/" here; "C:\" on Windows); the root of the current drive for an empty path.
std::string path_root(std::string_view absolute);
// The path of `name` inside `folder`, a root or a path below one.
std::string child_path(std::string_view folder, std::string_view name);
// For a name that begins with two separators: true on a host where such a name names folder
// `share` of machine `server`, with `root` set to that share's root as joining starts from it
// ("\\server\share\" on Windows), whatever the two names are; false on a host where the
// pair of separators is the root itself (POSIX leaves a leading "//" to the system).
bool share_root(std::string_view server, std::string_view share, std::string& root);
// The current folder of drive `letter` (a to z, any case) as an absolute path; false when
// the host has no such drive (a host without drive letters has none).
bool drive_folder(char letter, std::string& folder);

// What a path names, without following a last link.
enum class PathState : std::uint8_t {
  present,     // an entry (or a refusal that opening it will report)
  plain_file,  // an entry that is a plain file: opening and reading it never wait
  missing,     // no entry of that name
  under_file,  // a component before the last is a file, not a folder
};
PathState path_state(const std::string& path);

// True when the path names a folder (following links).
bool is_folder(const std::string& path);

// True when the path names a plain file (following links): no FIFO, device or folder.
bool is_plain_file(const std::string& path);

// What a look through a folder's entries came to.
enum class EntrySearch : std::uint8_t {
  found,       // an entry matched
  none,        // the folder was read, and no entry matched
  unreadable,  // the folder could not be read: missing, no folder, or refused (in `error`)
};

// The first entry of `folder`, in byte order, that `matches` accepts, into `found`.
EntrySearch find_entry(const std::string& folder,
                       bool (*matches)(std::string_view entry, std::string_view wanted),
                       std::string_view wanted, std::string& found, HostError& error);

}  // namespace keldra::host
