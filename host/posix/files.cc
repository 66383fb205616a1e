// The POSIX host's files.
#include "host/files.hh"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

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

// A read of what is at hand (in memory) only: the count, or -1 when the read would wait for
// a disk, a network or a slow file system, or cannot tell. A file system in memory (tmpfs,
// ramfs) cannot tell, but never waits: it is read as usual, and so are the held reads after.
ssize_t read_at_hand(int fd, void* buffer, std::size_t size) {
#if defined(RWF_NOWAIT)
  iovec into{buffer, size};
  ssize_t n = ::preadv2(fd, &into, 1, -1, RWF_NOWAIT);
  if (n >= 0 || errno != EOPNOTSUPP) return n;
  struct statfs where {};
  if (::fstatfs(fd, &where) != 0) return -1;
  // The magic numbers are 32 bits; f_type is a signed int on 32-bit systems, a long elsewhere.
  auto type = static_cast<std::uint32_t>(where.f_type);
  if (type != static_cast<std::uint32_t>(TMPFS_MAGIC) &&
      type != static_cast<std::uint32_t>(RAMFS_MAGIC))
    return -1;
  posix::held_reads_in_memory();
  return ::read(fd, buffer, size);
#else
  (void)fd, (void)buffer, (void)size;
  return -1;
#endif
}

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

Opened create_file(const std::string& path) {
  // A new file is known to be plain and empty without asking; an entry that appeared
  // meanwhile (or a link, which O_EXCL refuses to follow) is opened as O_CREAT opens it.
  Opened made = opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  made.created = made.file.is_open();
  if (made.created || made.error != EEXIST) return made;
  return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
}

Opened duplicate_standard(Standard stream) {
  return opened(::fcntl(static_cast<int>(stream), F_DUPFD_CLOEXEC, 0));
}

std::ptrdiff_t read_block(const File& file, void* buffer, std::size_t size, HostError& error) {
  posix::HeldRead held = posix::next_read();
  if (held == posix::HeldRead::at_hand) {
    ssize_t n = read_at_hand(fd_of(file), buffer, size);
    if (n >= 0) return n;
  }
  if (held != posix::HeldRead::caught && held != posix::HeldRead::in_memory) {
    // A read that may wait is made with the signals caught, so that they interrupt its
    // wait. One that came while they were held has been taken now: it ends the read.
    catch_late_signals();
    if (pending_interruption() != Interruption::none) {
      error = EINTR;
      return -1;
    }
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

bool replaceable(const File& file, const std::string& path, std::string& target) {
  struct stat info {};
  if (::fstat(fd_of(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
    return false;
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return false;
  if (S_ISLNK(named.st_mode)) {
    // The file the link leads to is replaced in its own folder; the link stays.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real || ::stat(real.get(), &named) != 0) return false;
    target = real.get();
  } else {
    target = path;
  }
  // Still the file that was opened, not one that took its name meanwhile.
  if (named.st_dev != info.st_dev || named.st_ino != info.st_ino) return false;
  uid_t self = ::geteuid();
  if (self == 0 || self == info.st_uid) return true;
  // In a folder with the sticky bit only the file's owner and the folder's may replace it.
  std::size_t cut = target.rfind('/');
  std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : target.substr(0, cut);
  struct stat around {};
  if (::stat(folder.c_str(), &around) != 0) return false;
  return !(around.st_mode & S_ISVTX) || around.st_uid == self;
}

Opened create_temporary(const std::string& target, const File* like, std::string& temporary) {
  struct stat old {};
  bool copy = like != nullptr && ::fstat(fd_of(*like), &old) == 0;
  std::size_t cut = target.rfind('/');
  std::size_t name_at = cut == std::string::npos ? 0 : cut + 1;
  // ".NAME.xxxxxx": a dot first and a second dot are refused in the programs' own names.
  std::string stem = target.substr(0, name_at) + '.' + target.substr(name_at) + '.';
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(::getpid()) << 32) ^
                       static_cast<std::uint64_t>(now.tv_sec);
  for (int attempt = 0; attempt < 64; ++attempt) {
    temporary = stem;
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    for (int k = 0; k < 6; ++k)
      temporary += "abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> (16 + 5 * k)) % 36];
    // No one else may open it before its permission bits are those of the old file.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, copy ? 0600 : 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd >= 0 && copy) {
      // The owner where the system allows it (root), else at least the group; a change of
      // owner drops the set-user-ID bits, so the bits come after it.
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)ignored;
      }
      int ignored = ::fchmod(fd, old.st_mode & 07777);
      (void)ignored;
    }
    return opened(fd);
  }
  temporary.clear();
  return {File(), EEXIST};
}

bool replace_file(const std::string& temporary, const std::string& target, HostError& error) {
  if (::rename(temporary.c_str(), target.c_str()) == 0) return true;
  error = errno;
  return false;
}

void remove_file(const std::string& path) {
  ::unlink(path.c_str());
}

bool names_file(const File& file, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd_of(file), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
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
