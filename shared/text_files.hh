// The library and batch text files: opening, the 512-byte buffer, lines, fields, conversions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/failure.hh"
#include "host/files.hh"
#include "shared/text_memory.hh"

namespace keldra {

inline constexpr std::size_t file_buffer_size = 512;

enum class Direction { reading, writing };

// Sees each request's bytes as reading brings them into the buffer, before any is taken.
class BlockWatch {
 public:
  virtual void block(const unsigned char* bytes, std::size_t count) = 0;

 protected:
  ~BlockWatch() = default;
};

namespace text_files_at {
inline constexpr Location open_read{segment::text_files, 0x0010};
inline constexpr Location read_line{segment::text_files, 0x0011};
inline constexpr Location read_block{segment::text_files, 0x0012};
inline constexpr Location open_write{segment::text_files, 0x0020};
inline constexpr Location create{segment::text_files, 0x0021};
inline constexpr Location block_write{segment::text_files, 0x0022};
inline constexpr Location replace{segment::text_files, 0x0023};
}  // namespace text_files_at

// One open file: its handle, direction and 512-byte buffer, which is charged to the text
// memory while the file is open. A plain file being written is whole or not there: it is
// written apart from its name, which closing gives it in one step. Where that cannot be
// (a file of several links, a folder that refuses the new file's name, an owner or group
// the new file cannot have), it is written in place, under a lock that a second writer
// waits for. Destroying an open file (an error stop, a break, a request to end) closes it
// without finishing: a file written apart goes, and the old file stays as it was (or none
// is there); a file written in place is cut back to the end of its last complete line; a
// device or FIFO takes the last block as well as it can, without failing.
struct OpenFile {
  // Aligned to its size, the buffer never straddles a page: the host copies each request
  // into one page. (MinGW's compiler does not align the stack beyond 16 bytes.) First, so
  // that the alignment adds no room before it.
#if defined(_WIN32)
  std::array<unsigned char, file_buffer_size> buffer{};
#else
  alignas(file_buffer_size) std::array<unsigned char, file_buffer_size> buffer{};
#endif
  host::File handle;
  Direction direction = Direction::reading;
  std::size_t count = 0;            // bytes in the buffer
  std::size_t position = 0;         // the next byte to take
  bool more_data = false;           // reading: cleared at the end of data
  bool truncation_pending = false;  // writing: cleared at the first block write
  bool regular = false;             // writing: only a regular file is cut to length 0
  TextMemory* memory = nullptr;
  TextCharge buffer_charge;
  BlockWatch* watch = nullptr;  // reading: told of every request's bytes, when set
  // Writing a regular file in place: the bytes it took, and where the last complete line
  // among them ends; bit i of `line_ends`: a line ends with byte i of the buffer.
  std::uint64_t taken = 0;
  std::uint64_t line_end = 0;
  std::array<std::uint64_t, file_buffer_size / 64> line_ends{};
  // Writing a file apart from its name (host::create_apart): the name it takes at closing,
  // whether that name had no file, the temporary name it has meanwhile (none for a file
  // without a name), and the permission bits of the file it replaces.
  bool apart = false;
  bool fresh = false;
  std::string target;
  std::string temporary;
  std::uint32_t bits = 0;

  OpenFile() = default;
  OpenFile(OpenFile&& other) noexcept = default;
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();

  bool is_open() const {
    return handle.is_open();
  }
};

// Opens an existing file (or device) for reading; every refusal is an error stop.
// `before_waiting` runs once, first, when opening or reading it may wait (a device, a
// FIFO, anything but a plain file), and before a failure or a break ends the opening, so
// that the program can show what it has before that.
OpenFile open_for_reading(TextMemory& memory, std::string_view name,
                          const std::function<void()>& before_waiting = {});

// Opens a file for writing: an existing one is opened for writing first (so that its
// refusals are reported) and kept as it is until closing puts the new file in its place; a
// missing one takes its last component with A to Z lowered at closing.
OpenFile open_for_writing(TextMemory& memory, std::string_view name);

// Wraps a handle that is already open; the file owns it from now on. `created` says that
// a handle for writing is a file just created: plain and empty, so it is neither asked
// about nor cut.
OpenFile adopt_handle(TextMemory& memory, host::File handle, Direction direction,
                      bool created = false);

// What take_byte gives at the end of data.
inline constexpr int end_of_data = -1;

// Reads the next request of up to 512 bytes into the empty buffer; false (and the more-data
// flag cleared) when none came. Line reading and take_byte call it; callers need not.
bool refill(OpenFile& file);

// The next byte (0 to 255), or end_of_data; a 1Ah ends the data and stays the next byte.
inline int take_byte(OpenFile& file) {
  if (!file.more_data) return end_of_data;
  if (file.position == file.count && !refill(file)) return end_of_data;
  unsigned char byte = file.buffer[file.position++];
  if (byte == 0x1A) {
    // Ctrl-Z ends the data and stays the next byte, so nothing after it is ever delivered.
    --file.position;
    file.more_data = false;
    return end_of_data;
  }
  return byte;
}

// Steps back over the byte just taken.
inline void put_back(OpenFile& file) {
  if (file.position > 0) --file.position;
}

// True at the end of data; no byte is used up.
inline bool end_of_file(OpenFile& file) {
  if (take_byte(file) == end_of_data) return true;
  put_back(file);
  return false;
}

// Receives the bytes of one line, in runs that joined make the line.
class LineSink {
 public:
  virtual void take(std::string_view run) = 0;

 protected:
  ~LineSink() = default;
};

// Reads the next line, without its line end, into `sink`; "Input past end of file" at
// the end of data.
void read_line_into(OpenFile& file, LineSink& sink);

// Goes on with a line whose first bytes a caller took from the buffer itself: reads the
// rest of it, without its line end, into `sink`. `lf_mark`: the last byte taken was an LF.
void read_rest_of_line_into(OpenFile& file, LineSink& sink, bool lf_mark);

// Reads the next line as a text value of the file's text memory.
Text read_line(OpenFile& file);
// The same into `line`, which keeps the room it had (a loop over lines reuses one text).
void read_line(OpenFile& file, Text& line);

// Appends `text` and CR LF to the buffer, doing a block write whenever it is full.
void write_line(OpenFile& file, std::string_view text);

// Writes out the buffer (cutting a regular file to length 0 first, once); "Disk full"
// when the host takes fewer bytes.
void block_write(OpenFile& file);

// Closes the file: a file being written does its last block write first, and a temporary
// file then takes the place of the file it replaces.
void close_file(OpenFile& file);

// The fields of a line: at most eight, each closed by ";".
struct Fields {
  std::array<std::string_view, 8> field{};  // field[0] is field 1; fields not taken are empty
  int taken = 0;                            // 0 to 8
  // The number of command lines: fields taken minus 2, from -2 to 6.
  int line_count() const { return taken - 2; }
};

// Splits `line` at ";": the fields view the line's bytes.
Fields split_fields(std::string_view line);

// The text of a whole number: its digits after "-" when negative, else after a blank.
Text number_to_text(TextMemory& memory, int number);

// The number that a text begins with after any leading blanks; the empty text is 0.
int text_to_number(std::string_view text);

}  // namespace keldra
