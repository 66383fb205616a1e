// The Windows host's files: CreateFileW and friends, paths with drive letters.
#include "host/files.hh"

#include <windows.h>

#include <cwctype>
#include <memory>

#include "host/windows/windows_host.hh"

namespace keldra::host {
namespace {

HANDLE handle_of(const File& file) {
  // A File keeps the handle as a number; the number is the handle, nothing to optimize.
  return reinterpret_cast<HANDLE>(file.native());  // NOLINT(performance-no-int-to-ptr)
}

Opened opened(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return {File(), static_cast<HostError>(::GetLastError())};
  return {File(reinterpret_cast<std::intptr_t>(handle)), 0};
}

// Both readers and writers may share an open file, as DOS's compatibility mode allowed.
constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct FindCloser {
  void operator()(HANDLE find) const { ::FindClose(find); }
};

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void File::close() noexcept {
  if (native_ != invalid) ::CloseHandle(handle_of(*this));
  native_ = invalid;
}

bool File::close_reporting(int& error) noexcept {
  if (native_ == invalid) return true;
  bool done = ::CloseHandle(handle_of(*this));
  native_ = invalid;
  if (done) return true;
  error = static_cast<int>(::GetLastError());
  return false;
}

Opened open_existing(const std::string& path, Access access) {
  DWORD wanted = access == Access::reading ? GENERIC_READ : GENERIC_WRITE;
  return opened(::CreateFileW(windows::wide(path).c_str(), wanted, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

Opened create_file(const std::string& path) {
  // CREATE_NEW: an entry there already is never opened nor cut.
  Opened made = opened(::CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE, sharing, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  made.created = made.file.is_open();
  return made;
}

Opened duplicate_standard(Standard stream) {
  HANDLE own = windows::standard_handle(stream);
  HANDLE copy = INVALID_HANDLE_VALUE;
  HANDLE process = ::GetCurrentProcess();
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(process, own, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return {File(),
            static_cast<HostError>(own == nullptr ? ERROR_INVALID_HANDLE : ::GetLastError())};
  }
  return {File(reinterpret_cast<std::intptr_t>(copy)), 0};
}

std::ptrdiff_t read_block(const File& file, void* buffer, std::size_t size, HostError& error) {
  DWORD got = 0;
  HANDLE handle = handle_of(file);
  bool read = ::ReadFile(handle, buffer, static_cast<DWORD>(size), &got, nullptr);
  DWORD code = read ? ERROR_SUCCESS : ::GetLastError();
  // A console gives nothing only when Ctrl+C or Ctrl+Break cut the read short (the end of
  // its data is a Ctrl-Z byte): the break comes on a thread of its own, maybe a moment later.
  if ((!read || got == 0) && windows::is_console_handle(handle) &&
      ::WaitForSingleObject(windows::break_event(), 250) == WAIT_OBJECT_0) {
    error = ERROR_OPERATION_ABORTED;
    return -1;
  }
  if (read) return got;
  // A pipe whose writer has gone has simply ended.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  error = static_cast<HostError>(code);
  return -1;
}

std::ptrdiff_t write_block(const File& file, const void* bytes, std::size_t size,
                           HostError& error) {
  DWORD put = 0;
  HANDLE handle = handle_of(file);
  // A console takes the bytes in its own code page, unchanged; a file takes them as they are.
  if (windows::is_console_handle(handle)) {
    if (windows::write_all_handle(handle, {static_cast<const char*>(bytes), size}))
      return static_cast<std::ptrdiff_t>(size);
  } else if (::WriteFile(handle, bytes, static_cast<DWORD>(size), &put, nullptr)) {
    return put;
  }
  error = static_cast<HostError>(::GetLastError());
  return -1;
}

bool cut_to_zero(const File& file, HostError& error) {
  HANDLE handle = handle_of(file);
  LARGE_INTEGER zero{};
  if (::SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle)) return true;
  error = static_cast<HostError>(::GetLastError());
  return false;
}

bool cut_to_length(const File& file, std::uint64_t length, HostError& error) {
  HANDLE handle = handle_of(file);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  if (::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle)) return true;
  error = static_cast<HostError>(::GetLastError());
  return false;
}

bool replaceable(const File& file, const std::string&, std::string& target) {
  HANDLE handle = handle_of(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || info.nNumberOfLinks != 1)
    return false;
  // The path of the file that is open, a link on the way followed (wine shows a Unix
  // symbolic link as a plain file): that file is replaced in its own folder, the link stays.
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = ::GetFinalPathNameByHandleW(handle, buffer, MAX_PATH * 4,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= MAX_PATH * 4) return false;
  std::wstring_view final_path(buffer, length);
  target = windows::narrow(final_path);
  // A name that the code page cannot hold would name another file.
  return windows::wide(target) == final_path;
}

bool follow_links(const std::string& path, std::string& end) {
  // Links are followed by the opening itself (wine shows a Unix link as a plain file).
  end = path;
  return true;
}

Opened create_apart(const std::string& target, bool, std::string& temporary) {
  // A named temporary file beside the target; the old file's attributes, owner and rights
  // come with ReplaceFileW (put_in_place).
  std::size_t cut = target.find_last_of("\\/");
  std::size_t name_at = cut == std::string::npos ? 0 : cut + 1;
  // ".NAME.xxxxxx": a dot first and a second dot are refused in the programs' own names.
  std::string stem = target.substr(0, name_at) + '.' + target.substr(name_at) + '.';
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^
                       (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 64; ++attempt) {
    temporary = stem;
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    for (int k = 0; k < 6; ++k)
      temporary += "abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> (16 + 5 * k)) % 36];
    Opened made = create_file(temporary);
    if (!made.file.is_open() && made.error == ERROR_FILE_EXISTS) continue;
    if (!made.file.is_open()) temporary.clear();
    made.created = false;
    return made;
  }
  temporary.clear();
  return {File(), ERROR_FILE_EXISTS};
}

bool refuses_name(HostError error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_NAME ||
         error == ERROR_FILENAME_EXCED_RANGE;
}

bool take_owner(const File&, const File&) {
  return true;  // ReplaceFileW gives the new file the old one's owner
}

std::uint32_t permission_bits(const File&) {
  return 0;  // ReplaceFileW gives the new file the old one's attributes
}

Placing put_in_place(File& file, std::string& temporary, const std::string& target, bool fresh,
                     std::uint32_t, HostError& error) {
  std::wstring from = windows::wide(temporary);
  std::wstring to = windows::wide(target);
  Placing placed = Placing::done;
  int closing = 0;
  if (!file.close_reporting(closing)) {
    error = static_cast<HostError>(closing);
    placed = Placing::not_written;
  } else if (fresh && ::MoveFileExW(from.c_str(), to.c_str(), 0)) {
    // A free name taken at once; one that a file took meanwhile is replaced below.
  } else if (
      // ReplaceFileW keeps the old file's attributes, owner and rights; where it cannot (no
      // old file, a file system without them) the new file simply takes the name.
      !::ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                      nullptr) &&
      !::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = static_cast<HostError>(::GetLastError());
    placed = Placing::not_named;
  }
  if (placed != Placing::done) ::DeleteFileW(from.c_str());
  temporary.clear();
  return placed;
}

void drop_apart(File& file, std::string& temporary) {
  file.close();
  if (temporary.empty()) return;
  ::DeleteFileW(windows::wide(temporary).c_str());
  temporary.clear();
}

HostError lock_file(const File& file, bool wait) {
  OVERLAPPED at{};
  DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (::LockFileEx(handle_of(file), how, 0, MAXDWORD, MAXDWORD, &at)) return 0;
  return static_cast<HostError>(::GetLastError());
}

bool lock_busy(HostError error) {
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
}

FileKind kind_of(const File& file) {
  HANDLE handle = handle_of(file);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return FileKind::other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return FileKind::other;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  return FileKind::regular;
}

bool no_such_file(HostError error) {
  return error == ERROR_FILE_NOT_FOUND;
}

bool interrupted(HostError error) {
  // Only a console read is cut short, by a control event (see read_block).
  return error == ERROR_OPERATION_ABORTED;
}

bool current_folder(std::string& path) {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return false;
  std::wstring folder(size, L'\0');
  DWORD length = ::GetCurrentDirectoryW(size, folder.data());
  if (length == 0 || length >= size) return false;
  folder.resize(length);
  path = windows::narrow(folder);
  return true;
}

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

std::string path_root(std::string_view absolute) {
  // A UNC path's root is \\server\share\ ; a drive's is X:\ .
  if (absolute.size() >= 2 && is_path_separator(absolute[0]) && is_path_separator(absolute[1])) {
    std::size_t server_end = absolute.find_first_of("\\/", 2);
    if (server_end != std::string_view::npos) {
      std::size_t share_end = absolute.find_first_of("\\/", server_end + 1);
      std::string root(absolute.substr(0, share_end));
      return root + '\\';
    }
  }
  if (absolute.size() >= 2 && is_letter(absolute[0]) && absolute[1] == ':') {
    return std::string(absolute.substr(0, 2)) + '\\';
  }
  // No root of its own: the current drive's.
  std::string current;
  if (current_folder(current) && !current.empty() && current != absolute) return path_root(current);
  return "\\";
}

std::string child_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || !is_path_separator(path.back())) path += '\\';
  path += name;
  return path;
}

bool share_root(std::string_view server, std::string_view share, std::string& root) {
  root = "\\\\";
  root += server;
  root += '\\';
  root += share;
  root += '\\';
  return true;
}

bool drive_folder(char letter, std::string& folder) {
  if (!is_letter(letter)) return false;
  char upper = static_cast<char>(letter & ~0x20);
  DWORD drives = ::GetLogicalDrives();
  if (!(drives & (1u << (upper - 'A')))) return false;
  wchar_t root[] = {static_cast<wchar_t>(upper), L':', L'\\', 0};
  UINT type = ::GetDriveTypeW(root);
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return false;
  // "X:" alone is the drive's current folder.
  wchar_t drive[] = {static_cast<wchar_t>(upper), L':', 0};
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = ::GetFullPathNameW(drive, MAX_PATH * 4, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) {
    folder = std::string(1, upper) + ":\\";
    return true;
  }
  folder = windows::narrow(std::wstring_view(buffer, length));
  return true;
}

PathState path_state(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(windows::wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    constexpr DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (attributes & not_plain) == 0 ? PathState::plain_file : PathState::present;
  }
  DWORD code = ::GetLastError();
  if (code == ERROR_DIRECTORY) return PathState::under_file;
  if (code == ERROR_PATH_NOT_FOUND) {
    // A folder on the way is missing, or is a file: then the path lies under a file.
    std::size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) {
      DWORD parent = ::GetFileAttributesW(windows::wide(path.substr(0, cut)).c_str());
      if (parent != INVALID_FILE_ATTRIBUTES && !(parent & FILE_ATTRIBUTE_DIRECTORY))
        return PathState::under_file;
    }
    return PathState::missing;
  }
  if (code == ERROR_FILE_NOT_FOUND) return PathState::missing;
  return PathState::present;  // refused for a reason that the opening itself will report
}

bool is_folder(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(windows::wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_plain_file(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(windows::wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

EntrySearch find_entry(const std::string& folder,
                       bool (*matches)(std::string_view entry, std::string_view wanted),
                       std::string_view wanted, std::string& found, HostError& error) {
  WIN32_FIND_DATAW data{};
  HANDLE first = ::FindFirstFileW(windows::wide(child_path(folder, "*")).c_str(), &data);
  if (first == INVALID_HANDLE_VALUE) {
    error = static_cast<HostError>(::GetLastError());
    // Even an empty folder that was read counts as unread here: the caller then asks
    // whether it is a folder, which costs a look and changes nothing.
    return EntrySearch::unreadable;
  }
  std::unique_ptr<void, FindCloser> find(first);
  bool any = false;
  do {
    std::string name = windows::narrow(data.cFileName);
    if (name == "." || name == ".." || !matches(name, wanted)) continue;
    if (!any || name < found) found = name;
    any = true;
  } while (::FindNextFileW(find.get(), &data));
  return any ? EntrySearch::found : EntrySearch::none;
}

}  // namespace keldra::host
