// The POSIX host's files.
#include "host/files.hh"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/posix/signals_posix.hh"
#include "host/signals.hh"

namespace keldra::host {
namespace {

int fd_of(const File& file) {
  return static_cast<int>(file.native());
}

Opened opened(int fd) {
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

// The folder of `path`, for asking about it: "." for a name without one, "/" for the root.
std::string folder_of(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
}

// Names for a temporary file beside `target`: ".NAME.xxxxxx", where a dot first and a
// second dot are refused in the programs' own names.
class TemporaryNames {
 public:
  explicit TemporaryNames(const std::string& target) {
    std::size_t cut = target.rfind('/');
    std::size_t name_at = cut == std::string::npos ? 0 : cut + 1;
    stem_ = target.substr(0, name_at) + '.' + target.substr(name_at) + '.';
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    seed_ = static_cast<std::uint64_t>(now.tv_nsec) ^
            (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_sec);
  }
  std::string next() {
    std::string name = stem_;
    seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
    for (int k = 0; k < 6; ++k)
      name += "abcdefghijklmnopqrstuvwxyz0123456789"[(seed_ >> (16 + 5 * k)) % 36];
    return name;
  }

 private:
  std::string stem_;
  std::uint64_t seed_ = 0;
};

#if !defined(__linux__)
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
#endif

}  // namespace

void File::close() noexcept {
  // Never retried on EINTR: Linux has released the descriptor by then.
  if (native_ != invalid) ::close(static_cast<int>(native_));
  native_ = invalid;
}

bool File::close_reporting(int& error) noexcept {
  if (native_ == invalid) return true;
  int done = ::close(static_cast<int>(native_));
  native_ = invalid;
  // EINTR: the descriptor is gone, and whatever failed would be reported as EIO.
  if (done == 0 || errno == EINTR) return true;
  error = errno;
  return false;
}

Opened open_existing(const std::string& path, Access access) {
  if (access == Access::writing) return opened(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  // Reading leaves the access time alone where the host allows it (the owner's files):
  // a look-up of one module is no use of the library worth a note, and each request
  // then costs the system less.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return opened(fd);
}

namespace {

// O_EXCL: an entry there already, a link among them, is neither followed nor cut.
Opened create_exclusive(const std::string& path, mode_t mode) {
  Opened made = opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  made.created = made.file.is_open();
  return made;
}

}  // namespace

Opened create_file(const std::string& path) {
  return create_exclusive(path, 0666);
}

Opened duplicate_standard(Standard stream) {
  return opened(::fcntl(static_cast<int>(stream), F_DUPFD_CLOEXEC, 0));
}

namespace {

// True when the open file lies on a file system of a local disk or of memory, whose reads
// wait for nothing but the machine itself; false for a network, FUSE and the rest.
bool on_local_disk(int fd) {
#if defined(__linux__)
  struct statfs where {};
  if (::fstatfs(fd, &where) != 0) return false;
  // The magic numbers are 32 bits; f_type is a signed int on 32-bit systems, a long elsewhere.
  auto type = static_cast<std::uint32_t>(where.f_type);
  constexpr std::uint32_t local[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC,       BTRFS_SUPER_MAGIC,
                                     TMPFS_MAGIC,      RAMFS_MAGIC,           F2FS_SUPER_MAGIC,
                                     SQUASHFS_MAGIC,   OVERLAYFS_SUPER_MAGIC, MSDOS_SUPER_MAGIC,
                                     EXFAT_SUPER_MAGIC};
  return std::find(std::begin(local), std::end(local), type) != std::end(local);
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

std::ptrdiff_t read_block(const File& file, void* buffer, std::size_t size, HostError& error) {
  // While a full screen still holds its rarer requests to end, a read that may wait long
  // is made with them caught: any read of a file system that is not local, and every read
  // after the first few blocks of a long library.
  if (posix::held_read_needs_catching([&] { return !on_local_disk(fd_of(file)); }))
    catch_late_signals();
  // One that came since the caller last looked (during the look at the file system, or
  // held until just now) ends the read before it can wait.
  if (pending_interruption() != Interruption::none) {
    error = EINTR;
    return -1;
  }
  ssize_t n = ::read(fd_of(file), buffer, size);
  if (n < 0) error = errno;
  return n;
}

std::ptrdiff_t write_block(const File& file, const void* bytes, std::size_t size,
                           HostError& error) {
  ssize_t n = ::write(fd_of(file), bytes, size);
  if (n < 0) error = errno;
  return n;
}

bool cut_to_zero(const File& file, HostError& error) {
  if (::ftruncate(fd_of(file), 0) == 0) return true;
  error = errno;
  return false;
}

bool cut_to_length(const File& file, std::uint64_t length, HostError& error) {
  if (::ftruncate(fd_of(file), static_cast<off_t>(length)) == 0) return true;
  error = errno;
  return false;
}

bool follow_links(const std::string& path, std::string& end) {
  end = path;
  uid_t self = ::geteuid();
  // As many links as the kernel follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link {};
    if (::lstat(end.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    if (link.st_uid != self) {
      struct stat around {};
      if (::stat(folder_of(end).c_str(), &around) == 0 && (around.st_mode & S_ISVTX) &&
          (around.st_mode & S_IWOTH) && around.st_uid != link.st_uid)
        return false;
    }
    std::array<char, PATH_MAX> to{};
    ssize_t n = ::readlink(end.c_str(), to.data(), to.size());
    // A link that cannot be read is left to the opening, which reports why.
    if (n <= 0 || static_cast<std::size_t>(n) == to.size()) return true;
    std::string_view next(to.data(), static_cast<std::size_t>(n));
    if (next.front() == '/') {
      end = next;
    } else {
      std::string joined = folder_of(end);
      joined += '/';
      joined += next;
      end = std::move(joined);
    }
  }
  return false;
}

bool replaceable(const File& file, const std::string& path, std::string& target) {
  target = path;
  struct stat info {};
  if (::fstat(fd_of(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
    return false;
  // Still the file that was opened, not one that took its name meanwhile.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
      named.st_ino != info.st_ino)
    return false;
  uid_t self = ::geteuid();
  if (self == 0) return true;
  // Only its owner may give the new file the old one's owner, and only a group it is in.
  if (info.st_uid != self) return false;
  if (info.st_gid == ::getegid()) return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), info.st_gid) != groups.end();
}

Opened create_apart(const std::string& target, bool replacing, std::string& temporary) {
  temporary.clear();
  // No one else may open a file that replaces another before it has the old one's bits.
  mode_t mode = replacing ? 0600 : 0666;
#if defined(O_TMPFILE)
  int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return {File(fd), 0};
  // A file system without unnamed files answers so (an old kernel opens the folder);
  // any other error is the folder's own answer.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {File(), errno};
#endif
  TemporaryNames names(target);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = names.next();
    Opened made = create_exclusive(name, mode);
    if (!made.file.is_open() && made.error == EEXIST) continue;
    if (made.file.is_open()) {
      temporary = std::move(name);
      posix::remove_on_fatal_signal(temporary);
    }
    made.created = false;
    return made;
  }
  return {File(), EEXIST};
}

bool refuses_name(HostError error) {
  return error == EACCES || error == EPERM || error == ENAMETOOLONG || error == EINVAL;
}

bool take_owner(const File& file, const File& like) {
  struct stat old {};
  struct stat now {};
  if (::fstat(fd_of(like), &old) != 0 || ::fstat(fd_of(file), &now) != 0) return false;
  if (old.st_uid == now.st_uid && old.st_gid == now.st_gid) return true;
  return ::fchown(fd_of(file), old.st_uid, old.st_gid) == 0;
}

std::uint32_t permission_bits(const File& file) {
  struct stat info {};
  if (::fstat(fd_of(file), &info) != 0) return 0;
  return info.st_mode & 07777;
}

namespace {

// Links the open file without a name in under `name`: through /proc, which any user may
// do, else by its descriptor, which Linux allows only with CAP_DAC_READ_SEARCH (root).
bool link_unnamed(int fd, const std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#if defined(AT_EMPTY_PATH)
  if (errno != ENOENT) return false;
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
#else
  return false;
#endif
}

}  // namespace

Placing put_in_place(File& file, std::string& temporary, const std::string& target, bool fresh,
                     std::uint32_t bits, HostError& error) {
  int fd = fd_of(file);
  if (!fresh && ::fchmod(fd, bits) != 0) {
    error = errno;
    drop_apart(file, temporary);
    return Placing::not_named;
  }
  if (temporary.empty()) {
    // A file without a name takes a free name at once. One whose name has a file (an old
    // one, or one that appeared meanwhile) is linked in under a temporary name first,
    // which then replaces that file in one step.
    if (fresh) {
      struct stat ours {};
      ::fstat(fd, &ours);
      if (link_unnamed(fd, target)) {
        if (file.close_reporting(error)) return Placing::done;
        // The name goes again, unless another run has put a file of its own there.
        struct stat named {};
        if (::lstat(target.c_str(), &named) == 0 && named.st_dev == ours.st_dev &&
            named.st_ino == ours.st_ino)
          ::unlink(target.c_str());
        return Placing::not_written;
      }
      if (errno != EEXIST) {
        error = errno;
        file.close();
        return Placing::not_named;
      }
    }
    TemporaryNames names(target);
    for (int attempt = 0; attempt < 64 && temporary.empty(); ++attempt) {
      std::string name = names.next();
      if (link_unnamed(fd, name)) {
        temporary = std::move(name);
        posix::remove_on_fatal_signal(temporary);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temporary.empty()) {
      error = errno;
      file.close();
      return Placing::not_named;
    }
  }
  if (!file.close_reporting(error)) {
    drop_apart(file, temporary);
    return Placing::not_written;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    drop_apart(file, temporary);
    return Placing::not_named;
  }
  posix::keep_on_fatal_signal();
  temporary.clear();
  return Placing::done;
}

void drop_apart(File& file, std::string& temporary) {
  file.close();
  if (temporary.empty()) return;
  ::unlink(temporary.c_str());
  posix::keep_on_fatal_signal();
  temporary.clear();
}

HostError lock_file(const File& file, bool wait) {
  if (::flock(fd_of(file), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
  return errno;
}

bool lock_busy(HostError error) {
  return error == EWOULDBLOCK;
}

FileKind kind_of(const File& file) {
  struct stat info {};
  if (::fstat(fd_of(file), &info) != 0) return FileKind::other;
  if (S_ISREG(info.st_mode)) return FileKind::regular;
  if (S_ISDIR(info.st_mode)) return FileKind::directory;
  return FileKind::other;
}

bool no_such_file(HostError error) {
  return error == ENOENT;
}

bool interrupted(HostError error) {
  return error == EINTR;
}

bool current_folder(std::string& path) {
  path.assign(256, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      path.resize(std::strlen(path.c_str()));
      return true;
    }
    if (errno != ERANGE) return false;
    path.resize(path.size() * 2);
  }
}

bool is_path_separator(char c) {
  return c == '/';
}

std::string path_root(std::string_view) {
  return "/";
}

std::string child_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool share_root(std::string_view, std::string_view, std::string&) {
  return false;  // "//x" is "/x" here, as the system itself takes it
}

bool drive_folder(char, std::string&) {
  return false;  // no drive letters here
}

PathState path_state(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0)
    return S_ISREG(info.st_mode) ? PathState::plain_file : PathState::present;
  if (errno == ENOTDIR) return PathState::under_file;
  if (errno == ENOENT) return PathState::missing;
  return PathState::present;  // refused for a reason that the opening itself will report
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_plain_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

EntrySearch find_entry(const std::string& folder,
                       bool (*matches)(std::string_view entry, std::string_view wanted),
                       std::string_view wanted, std::string& found, HostError& error) {
  bool any = false;
  auto consider = [&](std::string_view name) {
    if (name == "." || name == ".." || !matches(name, wanted)) return;
    if (!any || name < std::string_view(found)) found = name;
    any = true;
  };
#if defined(__linux__)
  // The directory's entries straight into a buffer on the stack: no look at the directory
  // and no buffer of 32 KiB to allocate, as opendir would. Half a page holds a folder of
  // some fifty entries at a time, and keeps the deepest step of a start on fewer pages.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return EntrySearch::unreadable;
  }
  alignas(dirent64) char entries[2048];
  for (;;) {
    ssize_t n = ::getdents64(fd, entries, sizeof entries);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      consider(entry->d_name);
      at += entry->d_reclen;
    }
  }
  ::close(fd);
#else
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    error = errno;
    return EntrySearch::unreadable;
  }
  while (dirent* entry = ::readdir(dir.get())) consider(entry->d_name);
#endif
  return any ? EntrySearch::found : EntrySearch::none;
}

}  // namespace keldra::host
