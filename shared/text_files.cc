#include "shared/text_files.hh"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/files.hh"
#include "host/host_errors.hh"
#include "host/signals.hh"
#include "shared/error_stop.hh"
#include "shared/names.hh"

namespace keldra {
namespace {

// Whether line reading treats `byte` apart: 00h (dropped), CR (ends the line unless it directly
// follows an LF of the line) or 1Ah (the end of data). Every other byte, LF included, runs on.
constexpr bool is_line_special(unsigned char byte) {
  return byte == 0x00 || byte == 0x0D || byte == 0x1A;
}

// The first byte in [begin, end) that line reading treats apart, or `end`. Sixteen bytes are
// looked at in one step where the processor can, since the search spends its time here.
const unsigned char* next_special(const unsigned char* begin, const unsigned char* end) {
  const unsigned char* p = begin;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i sub = _mm_set1_epi8(0x1A);
  const __m128i nul = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, sub)),
                                _mm_cmpeq_epi8(bytes, nul));
    if (int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p != end && !is_line_special(*p)) ++p;
  return p;
}

// The current directory when `name` resolves against it, else nothing: a name from the
// root or of a device costs no look at the current directory.
std::string current_directory(std::string_view name, Location where) {
  std::string path;
  if (!needs_current_directory(name)) return path;
  if (!host::current_folder(path)) fail(message::path_not_found, where);
  return path;
}

// Makes the host call `attempt` until it gives a file (or says "none" with no error), waiting
// through signals that are no break (a FIFO blocks until its other end opens); every other refusal
// ends the program, and so does a break or a request to end that is pending.
template <class Attempt>
host::File open_retrying(Attempt attempt, HostStep step, Location where) {
  for (;;) {
    // One that came during the look-up ends the run before an opening that may wait.
    check_break();
    host::Opened opened = attempt();
    if (opened.file.is_open() || opened.error == 0) return std::move(opened.file);
    if (!host::interrupted(opened.error)) fail(host_message(opened.error, step), where);
    check_break();
  }
}

using LineEnds = decltype(OpenFile::line_ends);

// The file took `done` bytes of a block that began at its byte `start`, with the line ends
// that `ends` marks: the end of the last complete line moves to the last of them it took.
void note_taken(OpenFile& file, std::uint64_t start, std::size_t done, const LineEnds& ends) {
  file.taken = start + done;
  for (std::size_t word = (done + 63) / 64; word-- > 0;) {
    std::uint64_t bits = ends[word];
    std::size_t first = word * 64;
    if (done - first < 64) bits &= (std::uint64_t{1} << (done - first)) - 1;
    if (bits != 0) {
      file.line_end = start + first + static_cast<std::size_t>(64 - __builtin_clzll(bits));
      return;
    }
  }
}

// Writes out the buffer. Quietly (while a device is dropped during an error stop) every
// failure only ends the write; otherwise it ends the program. An interrupted call is made
// again unless a break or a request to end is pending, which then ends the program.
void write_buffer(OpenFile& file, bool quietly) {
  constexpr Location where = text_files_at::block_write;
  // Between any two blocks a break or a request to end is taken, however slow the device.
  if (!quietly) check_break();
  std::size_t size = file.count;
  LineEnds ends = file.line_ends;
  file.line_ends = {};
  file.count = file.position = 0;
  HostError error = 0;
  if (file.truncation_pending) {
    while (file.regular && !host::cut_to_zero(file.handle, error)) {
      if (quietly) return;
      if (!host::interrupted(error)) fail(host_message(error, HostStep::write), where);
      check_break();
    }
    file.truncation_pending = false;
  }
  std::size_t done = 0;
  // However the block ends, what the file took of it counts.
  struct Taken {
    OpenFile& file;
    std::uint64_t start;
    const std::size_t& done;
    const LineEnds& ends;
    ~Taken() { note_taken(file, start, done, ends); }
  } taken{file, file.taken, done, ends};
  while (done < size) {
    std::ptrdiff_t n =
        host::write_block(file.handle, file.buffer.data() + done, size - done, error);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // A disk that takes fewer bytes than it is given is full; a pipe or a device may
      // take a block in parts.
      if (done == size || !file.regular) continue;
      n = 0;
    }
    if (quietly) return;
    if (n == 0) fail(message::disk_full, where);
    if (!host::interrupted(error)) fail(host_message(error, HostStep::write), where);
    check_break();
  }
}

void release_handle(OpenFile& file) {
  file.handle.close();
  file.more_data = false;
  file.buffer_charge.release();
}

// A file being written that is dropped before closing: a file written apart from its
// name goes, and the file it would have replaced stays as it was (or none is there); a
// file written in place loses the start of a line that it took only in part (an old file
// that was never written keeps its bytes); a device takes the last block as well as it
// can.
void abandon(OpenFile& file) {
  if (file.apart) {
    file.apart = false;
    host::drop_apart(file.handle, file.temporary);
  } else if (!file.regular) {
    write_buffer(file, true);
  } else if (!file.truncation_pending && file.taken != file.line_end) {
    HostError ignored = 0;
    host::cut_to_length(file.handle, file.line_end, ignored);
  }
}

// Closes the file written apart, whole, and gives it its name, in the place of the file it
// replaces; when the host refuses either, nothing of it stays and the old file stays.
void put_in_place(OpenFile& file) {
  file.apart = false;
  HostError error = 0;
  host::Placing placed =
      host::put_in_place(file.handle, file.temporary, file.target, file.fresh, file.bits, error);
  release_handle(file);
  if (placed == host::Placing::done) return;
  fail(host_message(error, HostStep::write),
       placed == host::Placing::not_written ? text_files_at::block_write : text_files_at::replace);
}

// A file written in place is written by one run at a time: a second waits until the first
// has closed it. A file system without locks leaves the file to be written as it is.
void take_turn(OpenFile& file) {
  HostError error = host::lock_file(file.handle, false);
  if (error == 0 || !host::lock_busy(error)) return;
  host::catch_late_signals();
  for (;;) {
    error = host::lock_file(file.handle, true);
    if (error == 0 || !host::interrupted(error)) return;
    check_break();
  }
}

}  // namespace

bool refill(OpenFile& file) {
  for (;;) {
    check_break();
    HostError error = 0;
    std::ptrdiff_t n = host::read_block(file.handle, file.buffer.data(), file.buffer.size(), error);
    if (n > 0) {
      file.count = static_cast<std::size_t>(n);
      file.position = 0;
      if (file.watch != nullptr) file.watch->block(file.buffer.data(), file.count);
      return true;
    }
    if (n == 0) {
      file.count = file.position = 0;
      file.more_data = false;
      return false;
    }
    if (!host::interrupted(error))
      fail(host_message(error, HostStep::read), text_files_at::read_block);
  }
}

OpenFile::~OpenFile() {
  if (!is_open()) return;
  // Never an exception from here: while a failure unwinds the program, a second one would
  // end it without its error stop. What the dropping cannot do is left undone.
  KELDRA_TRY {
    if (direction == Direction::writing) abandon(*this);
  }
  KELDRA_ON_UNWIND {}
  release_handle(*this);
}

OpenFile adopt_handle(TextMemory& memory, host::File handle, Direction direction, bool created) {
  OpenFile file;
  file.handle = std::move(handle);
  file.direction = direction;
  file.memory = &memory;
  file.buffer_charge = TextCharge(memory, file_buffer_size);
  Location where =
      direction == Direction::reading ? text_files_at::open_read : text_files_at::open_write;
  // The buffer lives in the text memory; without room for it the file cannot be opened.
  if (TextMemory::budget - memory.in_use < file_buffer_size) fail(message::out_of_memory, where);
  file.buffer_charge.grow(file_buffer_size);
  if (direction == Direction::reading) {
    file.more_data = true;
  } else {
    file.regular = created || host::kind_of(file.handle) == host::FileKind::regular;
    file.truncation_pending = !created;
  }
  return file;
}

namespace {

// The standard stream that a device name stands for: the console both ways, the keyboard only
// for reading and the screen only for writing (the other way is a refused access). A reading
// may wait for its first key: `may_wait` runs before the opening.
OpenFile open_device(TextMemory& memory, DeviceName device, Direction direction, Location where,
                     const std::function<void()>& may_wait) {
  bool reading = direction == Direction::reading;
  if (device == (reading ? DeviceName::screen : DeviceName::keyboard))
    fail(message::path_file_access_error, where);
  if (may_wait) may_wait();
  host::Standard stream = reading ? host::Standard::input : host::Standard::output;
  return adopt_handle(memory,
                      open_retrying([stream] { return host::duplicate_standard(stream); },
                                    reading ? HostStep::open_read : HostStep::open_write, where),
                      direction);
}

OpenFile open_library_file(TextMemory& memory, std::string_view name,
                           const std::function<void()>& may_wait) {
  constexpr Location where = text_files_at::open_read;
  ResolvedName resolved = resolve_name(name, current_directory(name, where));
  if (resolved.device != DeviceName::none)
    return open_device(memory, resolved.device, Direction::reading, where, may_wait);
  FoundPath found = look_up(resolved);
  if (!found.exists) fail(message::file_not_found, where);
  if (!found.plain) {
    // Another user's link in a sticky folder such as /tmp is not followed.
    std::string end;
    if (!host::follow_links(found.path, end)) fail(message::path_file_access_error, where);
    may_wait();
  }
  host::File handle =
      open_retrying([&] { return host::open_existing(found.path, host::Access::reading); },
                    HostStep::open_read, where);
  // Linux opens a directory for reading without complaint; here that is a refused access.
  // What the look-up found to be a plain file needs no second look (one replaced by a
  // directory meanwhile refuses its first read with the same message).
  if (!found.plain && host::kind_of(handle) == host::FileKind::directory)
    fail(message::path_file_access_error, where);
  // Made where the caller holds it (no file of this size is kept on the way).
  return adopt_handle(memory, std::move(handle), Direction::reading);
}

}  // namespace

OpenFile open_for_reading(TextMemory& memory, std::string_view name,
                          const std::function<void()>& before_waiting) {
  bool shown = false;
  auto show = [&] {
    if (shown || !before_waiting) return;
    shown = true;
    before_waiting();
  };
  // A slow file system may keep the look-up and the opening waiting.
  host::catch_before_opening();
  KELDRA_TRY {
    return open_library_file(memory, name, [&] {
      host::catch_late_signals();
      show();
    });
  }
  KELDRA_ON_UNWIND {
    // What the program showed before the opening stops it is on view when it reports.
    show();
    KELDRA_GO_ON;
  }
}

OpenFile open_for_writing(TextMemory& memory, std::string_view name) {
  constexpr Location where = text_files_at::open_write;
  ResolvedName resolved = resolve_name(name, current_directory(name, where));
  if (resolved.device != DeviceName::none)
    return open_device(memory, resolved.device, Direction::writing, where, {});
  FoundPath found = look_up(resolved);
  // What a last link leads to is written, in its own folder, and the link stays; but not
  // another user's link in a sticky folder such as /tmp.
  std::string target = found.path;
  if (found.exists && !found.plain) {
    if (!host::follow_links(found.path, target)) fail(message::path_file_access_error, where);
    // A FIFO or a device may keep the opening or the writes waiting.
    host::catch_late_signals();
  }
  host::File handle;
  if (found.exists) {
    handle = open_retrying(
        [&] {
          host::Opened opened = host::open_existing(target, host::Access::writing);
          // A file that went away since the look-up (or a link that leads nowhere) is made
          // below: a valid empty answer.
          if (!opened.file.is_open() && host::no_such_file(opened.error)) opened.error = 0;
          return opened;
        },
        HostStep::open_write, where);
  }
  if (!handle.is_open()) {
    // A missing file is written apart from its name, which it takes once it is whole: a
    // failure, a kill or a crash before that leaves no file at all.
    std::string temporary;
    handle = open_retrying([&] { return host::create_apart(target, false, temporary); },
                           HostStep::create, text_files_at::create);
    OpenFile file = adopt_handle(memory, std::move(handle), Direction::writing, true);
    file.apart = file.fresh = true;
    file.temporary = std::move(temporary);
    file.target = std::move(target);
    return file;
  }
  OpenFile file = adopt_handle(memory, std::move(handle), Direction::writing);
  if (!file.regular) return file;
  // An old plain file that opened for writing keeps its bytes until a new file written
  // apart takes its place at closing, with its owner, group and permission bits. Only a
  // folder that refuses the new file's name, or an owner or group that the new file cannot
  // have, leaves it to be written in place; any other failure to make it ends the run.
  std::string replaced;
  if (host::replaceable(file.handle, target, replaced)) {
    std::string temporary;
    host::Opened made = host::create_apart(replaced, true, temporary);
    if (made.file.is_open()) {
      if (host::take_owner(made.file, file.handle)) {
        file.bits = host::permission_bits(file.handle);
        file.handle = std::move(made.file);
        file.truncation_pending = false;
        file.apart = true;
        file.temporary = std::move(temporary);
        file.target = std::move(replaced);
        return file;
      }
      host::drop_apart(made.file, temporary);
    } else if (!host::refuses_name(made.error)) {
      fail(host_message(made.error, HostStep::create), text_files_at::create);
    }
  }
  take_turn(file);
  return file;
}

void read_line_into(OpenFile& file, LineSink& sink) {
  if (end_of_file(file)) fail(message::input_past_end, text_files_at::read_line);
  read_rest_of_line_into(file, sink, false);
}

void read_rest_of_line_into(OpenFile& file, LineSink& sink, bool lf_mark) {
  // `lf_mark` is on while the last byte of the line is an LF: a CR then belongs to the
  // line (LF CR).
  for (;;) {
    if (!file.more_data) return;
    if (file.position == file.count && !refill(file)) return;
    const unsigned char* begin = file.buffer.data() + file.position;
    const unsigned char* end = file.buffer.data() + file.count;
    const unsigned char* stop = next_special(begin, end);
    if (stop != begin) {
      sink.take(std::string_view(reinterpret_cast<const char*>(begin),
                                 static_cast<std::size_t>(stop - begin)));
      lf_mark = stop[-1] == 0x0A;
      file.position += static_cast<std::size_t>(stop - begin);
      if (stop == end) continue;
    }
    unsigned char byte = *stop;
    ++file.position;
    if (byte == 0x00) {
      lf_mark = false;
    } else if (byte == 0x1A) {
      --file.position;
      file.more_data = false;
      return;
    } else if (lf_mark) {
      sink.take("\r");
      lf_mark = false;
    } else {
      // The CR ends the line; an LF right after it goes with it, any other byte is the next line's.
      int next = take_byte(file);
      if (next != end_of_data && next != 0x0A) put_back(file);
      return;
    }
  }
}

void read_line(OpenFile& file, Text& line) {
  struct TextSink final : LineSink {
    Text& line;
    explicit TextSink(Text& into) : line(into) {}
    void take(std::string_view run) override { line.append(run); }
  };
  line.clear();
  TextSink sink(line);
  read_line_into(file, sink);
}

Text read_line(OpenFile& file) {
  Text line(*file.memory);
  read_line(file, line);
  return line;
}

void write_line(OpenFile& file, std::string_view text) {
  auto put = [&file](std::string_view bytes) {
    while (!bytes.empty()) {
      if (file.count == file.buffer.size()) block_write(file);
      std::size_t n = std::min(bytes.size(), file.buffer.size() - file.count);
      std::memcpy(file.buffer.data() + file.count, bytes.data(), n);
      file.count += n;
      bytes.remove_prefix(n);
    }
  };
  put(text);
  put("\r\n");
  // The line ends with the LF just put (count is at least 1 then).
  std::size_t last = file.count - 1;
  file.line_ends[last / 64] |= std::uint64_t{1} << (last % 64);
}

void block_write(OpenFile& file) {
  write_buffer(file, false);
}

void close_file(OpenFile& file) {
  if (!file.is_open()) return;
  if (file.direction == Direction::writing) block_write(file);
  if (file.apart) {
    put_in_place(file);
    return;
  }
  release_handle(file);
}

Fields split_fields(std::string_view line) {
  Fields fields;
  std::size_t start = 0;
  while (fields.taken < static_cast<int>(fields.field.size())) {
    std::size_t semicolon = line.find(';', start);
    if (semicolon == std::string_view::npos) break;
    fields.field[static_cast<std::size_t>(fields.taken++)] = line.substr(start, semicolon - start);
    start = semicolon + 1;
  }
  return fields;
}

Text number_to_text(TextMemory& memory, int number) {
  long long value = number;
  unsigned long long magnitude = static_cast<unsigned long long>(value < 0 ? -value : value);
  // The digits from the last one back, then the sign (a blank for a number not below 0).
  std::array<char, 24> text{};
  std::size_t first = text.size();
  do {
    text[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  text[--first] = value < 0 ? '-' : ' ';
  return Text(memory, std::string_view(text.data() + first, text.size() - first));
}

int text_to_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Far beyond any line count: held at the limit of an int instead of overflowing.
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL + INT_MAX);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace keldra
