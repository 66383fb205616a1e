// The DOS host's files: int 21h handles, the current drive and folder, the directory search.
#include "host/files.hh"

#include <cstring>

#include "base/letters.hh"
#include "host/dos/dos_calls.hh"

namespace keldra::host {
namespace {

using dos::call_dos;
using dos::near_address;
using dos::Registers;

constexpr int error_file_not_found = 2;
constexpr int error_path_not_found = 3;
constexpr int error_access_denied = 5;
constexpr int error_file_exists = 80;

bool is_letter(char c) {
  return upper_letter(c) >= 'A' && upper_letter(c) <= 'Z';
}

// A path as DOS takes it: its bytes and a 00h.
struct AsciiZ {
  explicit AsciiZ(const std::string& path) : text(path) {}
  std::uint32_t address() const { return near_address(text.c_str()); }
  const std::string& text;
};

Opened opened(const Registers& r) {
  if (r.carry) return {File(), dos::refusal()};
  return {File(static_cast<std::intptr_t>(r.ax & 0xFFFF)), 0};
}

Registers handle_call(std::uint32_t function, const File& file) {
  Registers r;
  r.ax = function;
  r.bx = static_cast<std::uint32_t>(file.native());
  return call_dos(r);
}

// Moves the file's pointer to `offset` from its start.
bool seek_to(const File& file, std::uint32_t offset, HostError& error) {
  Registers r;
  r.ax = 0x4200;
  r.bx = static_cast<std::uint32_t>(file.native());
  r.cx = offset >> 16;
  r.dx = offset & 0xFFFF;
  r = call_dos(r);
  if (!r.carry) return true;
  error = dos::refusal();
  return false;
}

// A write of no bytes cuts the file where its pointer stands.
bool cut_here(const File& file, HostError& error) {
  Registers r;
  r.ax = 0x4000;
  r.bx = static_cast<std::uint32_t>(file.native());
  r = call_dos(r);
  if (!r.carry) return true;
  error = dos::refusal();
  return false;
}

// The attributes of `path` (int 21h, 4300h), or -1 with the refusal in `error`.
int attributes_of(const std::string& path, int& error) {
  AsciiZ name(path);
  Registers r;
  r.ax = 0x4300;
  r.dx = name.address();
  r = call_dos(r);
  if (r.carry) {
    error = dos::refusal();
    return -1;
  }
  return static_cast<int>(r.cx & 0xFF);
}

constexpr int attribute_read_only = 0x01;
constexpr int attribute_folder = 0x10;

// "X:\" and "X:" alone, which the attribute call does not answer on every DOS.
bool is_drive_root(const std::string& path) {
  return (path.size() == 3 && path[1] == ':' && is_path_separator(path[2])) ||
         (path.size() == 2 && path[1] == ':');
}

// The current folder of drive `number` (1 for A:), as "X:\FOLDER"; false when there is no
// such drive.
bool folder_of_drive(int number, std::string& folder) {
  char buffer[68] = {};
  Registers r;
  r.ax = 0x4700;
  r.dx = static_cast<std::uint32_t>(number);
  r.si = near_address(buffer);
  r = call_dos(r);
  if (r.carry) return false;
  folder.assign(1, static_cast<char>('A' + number - 1));
  folder += ":\\";
  folder += buffer;
  return true;
}

// int 21h with the name `path` at DS:DX (and `to` at ES:DI), without the heap: the end of
// a run that ran out of it calls it too.
Registers name_call(std::uint32_t function, const char* path, const char* to = nullptr) {
  Registers r;
  r.ax = function;
  r.dx = near_address(path);
  r.di = near_address(to);
  return call_dos(r);
}

// The file written apart from its name, from its making until it has the name or is
// dropped (handle 0, standard input, when there is none; one batch file is written at a
// time). An error stop ends the run where it stands and nothing unwinds to the file's
// owner, so the end of the run finds it here, closes it and deletes it. The name is a full
// path: DOS's folder paths take at most 67 bytes.
struct ApartFile {
  std::intptr_t handle;
  char name[80];
} apart;

// Lets go of the file: deleted too when `remove`, since it will never have the name.
void forget(bool remove) {
  if (remove) name_call(0x4100, apart.name);
  apart.handle = 0;
}

}  // namespace

void File::close() noexcept {
  if (native_ != invalid) handle_call(0x3E00, *this);
  native_ = invalid;
}

bool File::close_reporting(int& error) noexcept {
  if (native_ == invalid) return true;
  Registers r = handle_call(0x3E00, *this);
  native_ = invalid;
  if (!r.carry) return true;
  error = dos::refusal();
  return false;
}

Opened open_existing(const std::string& path, Access access) {
  AsciiZ name(path);
  Registers r;
  // DOS refuses to write a read-only file; DOSBox's FAT drives do not, and would let a new
  // file take its place: the attribute is looked at here.
  if (access == Access::writing) {
    int error = 0;
    int attributes = attributes_of(path, error);
    if (attributes > 0 && (attributes & attribute_read_only) != 0)
      return {File(), error_access_denied};
  }
  r.ax = access == Access::writing ? 0x3D01 : 0x3D00;
  r.dx = name.address();
  return opened(call_dos(r));
}

Opened create_file(const std::string& path) {
  // A new file (int 21h, 5Bh) refuses an existing one; that one is opened for writing.
  AsciiZ name(path);
  Registers r;
  r.ax = 0x5B00;
  r.dx = name.address();
  Opened made = opened(call_dos(r));
  made.created = made.file.is_open();
  if (made.created || made.error != error_file_exists) return made;
  return open_existing(path, Access::writing);
}

Opened duplicate_standard(Standard stream) {
  Registers r;
  r.ax = 0x4500;
  r.bx = static_cast<std::uint32_t>(stream);
  return opened(call_dos(r));
}

std::ptrdiff_t read_block(const File& file, void* buffer, std::size_t size, HostError& error) {
  Registers r;
  r.ax = 0x3F00;
  r.bx = static_cast<std::uint32_t>(file.native());
  r.cx = static_cast<std::uint32_t>(size);
  r.dx = near_address(buffer);
  r = call_dos(r);
  if (!r.carry) return static_cast<std::ptrdiff_t>(r.ax & 0xFFFF);
  error = dos::refusal();
  return -1;
}

std::ptrdiff_t write_block(const File& file, const void* bytes, std::size_t size,
                           HostError& error) {
  // A write of no bytes would cut the file: there is nothing to write.
  if (size == 0) return 0;
  Registers r;
  r.ax = 0x4000;
  r.bx = static_cast<std::uint32_t>(file.native());
  r.cx = static_cast<std::uint32_t>(size);
  r.dx = near_address(bytes);
  r = call_dos(r);
  if (!r.carry) return static_cast<std::ptrdiff_t>(r.ax & 0xFFFF);
  error = dos::refusal();
  return -1;
}

bool cut_to_zero(const File& file, HostError& error) {
  return seek_to(file, 0, error) && cut_here(file, error);
}

bool cut_to_length(const File& file, std::uint64_t length, HostError& error) {
  return seek_to(file, static_cast<std::uint32_t>(length), error) && cut_here(file, error) &&
         seek_to(file, static_cast<std::uint32_t>(length), error);
}

// An old plain file is replaced by a new one written apart, as a new name is made.
bool replaceable(const File&, const std::string& path, std::string& target) {
  target = path;
  return true;
}

// DOS has no links: a name is its file.
bool follow_links(const std::string& path, std::string& end) {
  end = path;
  return true;
}

// The new file is made in the folder of `target`, exclusively (int 21h, 5Bh), under the
// name of `target` with the extension $$$, or $01 to $99 while those are taken: the
// extension that DOS programs give their temporary files, and a name that says whose it is
// should a crash leave it behind. Its name is kept here, not in `temporary`.
Opened create_apart(const std::string& target, bool, std::string& temporary) {
  temporary.clear();
  // The name's base: from after the last separator to its dot, at most eight bytes.
  std::size_t base = 0;
  std::size_t end = target.size();
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (is_path_separator(target[i]) || target[i] == ':') {
      base = i + 1;
      end = target.size();
    } else if (target[i] == '.' && end == target.size()) {
      end = i;
    }
  }
  if (end > base + 8) end = base + 8;
  if (end + 5 > sizeof apart.name) return {File(), error_path_not_found};
  std::memcpy(apart.name, target.data(), end);
  char* extension = apart.name + end;
  std::memcpy(extension, ".$$$", 5);
  for (int attempt = 1;; ++attempt) {
    Opened made = opened(name_call(0x5B00, apart.name));
    apart.handle = made.file.is_open() ? made.file.native() : 0;
    if (made.error != error_file_exists || attempt > 99) return made;
    extension[2] = static_cast<char>('0' + attempt / 10);
    extension[3] = static_cast<char>('0' + attempt % 10);
  }
}

bool refuses_name(HostError error) {
  return error == error_access_denied || error == error_path_not_found;
}

bool take_owner(const File&, const File&) {
  return true;  // DOS files have no owners
}

std::uint32_t permission_bits(const File&) {
  return 0;  // nor permission bits
}

Placing put_in_place(File& file, std::string& temporary, const std::string& target, bool,
                     std::uint32_t, HostError& error) {
  temporary.clear();
  if (!file.close_reporting(error)) {
    forget(true);
    return Placing::not_written;
  }
  // DOS renames only onto a free name: the old file goes first (a fresh name has none),
  // then the new one takes its name. Between the two it has only its temporary name.
  const char* name = target.c_str();
  Registers r = name_call(0x4100, name);
  if (!r.carry || dos::refusal() == error_file_not_found) r = name_call(0x5600, apart.name, name);
  if (!r.carry) {
    forget(false);
    return Placing::done;
  }
  error = dos::refusal();
  forget(true);
  return Placing::not_named;
}

void drop_apart(File& file, std::string& temporary) {
  file.close();
  forget(true);
  temporary.clear();
}

// One program runs at a time: no other writer holds the file.
HostError lock_file(const File&, bool) {
  return 0;
}

bool lock_busy(HostError) {
  return false;
}

FileKind kind_of(const File& file) {
  // Device information (int 21h, 4400h): bit 7 set for a device.
  Registers r = handle_call(0x4400, file);
  if (r.carry || (r.dx & 0x80) != 0) return FileKind::other;
  return FileKind::regular;
}

bool no_such_file(HostError error) {
  return error == error_file_not_found;
}

bool interrupted(HostError) {
  return false;  // DOS calls are never cut short to be made again
}

bool current_folder(std::string& path) {
  Registers r;
  r.ax = 0x1900;
  r = call_dos(r);
  return folder_of_drive(static_cast<int>(r.ax & 0xFF) + 1, path);
}

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

std::string path_root(std::string_view absolute) {
  if (absolute.size() >= 2 && is_letter(absolute[0]) && absolute[1] == ':')
    return std::string(absolute.substr(0, 2)) + '\\';
  std::string current;
  if (current_folder(current) && current != absolute) return path_root(current);
  return "\\";
}

std::string child_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || !is_path_separator(path.back())) path += '\\';
  path += name;
  return path;
}

bool share_root(std::string_view, std::string_view, std::string&) {
  return false;  // DOS has no network shares of its own
}

bool drive_folder(char letter, std::string& folder) {
  if (!is_letter(letter)) return false;
  return folder_of_drive((letter & ~0x20) - 'A' + 1, folder);
}

PathState path_state(const std::string& path) {
  if (is_drive_root(path)) return PathState::present;
  int error = 0;
  int attributes = attributes_of(path, error);
  if (attributes >= 0)
    return (attributes & attribute_folder) != 0 ? PathState::present : PathState::plain_file;
  if (error == error_file_not_found || error == error_path_not_found) return PathState::missing;
  return PathState::present;  // refused for a reason that the opening itself will report
}

bool is_folder(const std::string& path) {
  if (is_drive_root(path)) {
    std::string folder;
    return drive_folder(path[0], folder);
  }
  int error = 0;
  int attributes = attributes_of(path, error);
  return attributes >= 0 && (attributes & attribute_folder) != 0;
}

// DOS matches names without regard to letter case: an entry that the look-up by its name
// did not find is not there in another case either, and the folder search would find
// nothing more. Only whether the folder is there is asked, and why not, as the search
// would say it.
EntrySearch find_entry(const std::string& folder, bool (*)(std::string_view, std::string_view),
                       std::string_view, std::string&, HostError& error) {
  int code = error_path_not_found;
  int attributes = is_drive_root(folder) ? (is_folder(folder) ? attribute_folder : -1)
                                         : attributes_of(folder, code);
  if (attributes >= 0 && (attributes & attribute_folder) != 0) return EntrySearch::none;
  error = code;
  return EntrySearch::unreadable;
}

}  // namespace keldra::host

namespace keldra::host::dos {

std::uint16_t extended_error() {
  Registers r;
  r.ax = 0x5900;
  return static_cast<std::uint16_t>(call_dos(r).ax);
}

void drop_files_apart() {
  if (apart.handle == 0) return;
  File(apart.handle).close();
  forget(true);
}

}  // namespace keldra::host::dos
