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
#include <cstring>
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
  if (where.f_type != TMPFS_MAGIC && where.f_type != RAMFS_MAGIC) return -1;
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

EntrySearch find_entry(const std::string& folder,
                       bool (*matches)(std::string_view entry, std::string_view wanted),
                       std::string_view wanted, std::string& found) {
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
  if (fd < 0) return EntrySearch::unreadable;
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
  if (!dir) return EntrySearch::unreadable;
  while (dirent* entry = ::readdir(dir.get())) consider(entry->d_name);
#endif
  return any ? EntrySearch::found : EntrySearch::none;
}

}  // namespace keldra::host
