#include "console/library_check.hh"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/letters.hh"
#include "console/block_marks.hh"
#include "console/cp437.hh"
#include "host/environment.hh"
#include "host/files.hh"
#include "host/signals.hh"
#include "shared/command_words.hh"
#include "shared/error_stop.hh"
#include "shared/names.hh"
#include "shared/text_files.hh"

namespace keldra {
namespace {

// The menu's places, and how many characters of a description each column shows.
constexpr std::uint64_t menu_places = 34;
constexpr std::uint64_t left_column_places = 17;
constexpr std::size_t left_column_width = 33;  // a 34th covers the frame's border
constexpr std::size_t shown_description = 34;
// What the picker holds beside its records while it loads them: its command word and its
// output file's name ("keldra.bat" without one).
constexpr std::uint64_t picker_names = 20;

// Bytes of a line that the check keeps to look at; a longer line stops both programs, so
// only its length and its line ends matter past them.
constexpr std::size_t kept_bytes = TextMemory::text_limit + 1;

// The command that turns every line end into CR LF, once or many times alike.
std::string convert_command(std::string_view file) {
  return "sed -i 's/\\r*$/\\r/' " + std::string(file);
}

// How many of `bytes` are `byte`: sixteen bytes a step where the processor can.
std::uint64_t count_bytes(std::string_view bytes, char byte) {
  std::uint64_t count = 0;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
#if defined(__SSE2__)
  // Each step subtracts the matches (-1 each) from byte counters, which are summed before
  // they can wrap.
  const __m128i wanted = _mm_set1_epi8(byte);
  while (end - p >= 16) {
    __m128i counters = _mm_setzero_si128();
    for (int steps = 0; steps < 255 && end - p >= 16; ++steps, p += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, wanted));
    }
    __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p != end; ++p) count += *p == byte ? 1 : 0;
  return count;
}

// One record as line reading delivered it, with what the bytes around it were.
struct Record {
  std::uint64_t place = 0;   // the record number: its place in the menu, from 1
  std::uint64_t line = 0;    // the file's line where it begins, counted by LF
  std::string_view bytes;    // the line as delivered (at most kept_bytes of it)
  std::uint64_t length = 0;  // its whole length
  std::uint64_t lfs = 0;     // LFs inside it: line ends of LF alone
  std::uint64_t nuls = 0;    // 00h bytes that reading dropped from it
  int line_end = 0;          // 2: CR LF, 1: CR alone, 0: the end of data
  bool cr_follows = false;   // a CR alone ended it and another CR comes next
  Fields fields;             // its fields, when it is short enough for a text to hold it
};

// The bits of `words` before bit `at` (at most 64 times the words), with `before` the counts
// before each word.
template <bool hardware, std::size_t n>
[[gnu::always_inline]] inline std::size_t rank(
    const std::array<std::uint64_t, n>& words,
    const std::array<std::uint16_t, BlockMarks::words + 1>& before, std::size_t at) {
  std::uint64_t below = (std::uint64_t{1} << (at % 64)) - 1;
  return before[at / 64] + bit_count<hardware>(words[at / 64] & below);
}

// The first bit of `words` from bit `at` on, or 64 times the request's words when none:
// three words are looked at without a choice, which most lines need no more than.
template <std::size_t n>
[[gnu::always_inline]] inline std::size_t first_from(const std::array<std::uint64_t, n>& words,
                                                     std::size_t at) {
  std::size_t w = at / 64;
  std::uint64_t first = words[w] & (~std::uint64_t{0} << (at % 64));
  std::uint64_t second = words[w + 1], third = words[w + 2];
  auto zeros = [](std::uint64_t bits) {
    return bits != 0 ? static_cast<std::size_t>(__builtin_ctzll(bits)) : 64;
  };
  std::size_t found = first != 0    ? zeros(first)
                      : second != 0 ? 64 + zeros(second)
                      : third != 0  ? 128 + zeros(third)
                                    : 192;
  if (found < 192) return 64 * w + found;
  for (w += 3; w < BlockMarks::words; ++w) {
    if (words[w] != 0) return 64 * w + zeros(words[w]);
  }
  return 64 * BlockMarks::words;
}

// What a line looks like to the record it makes: its semicolons, the size of its name (the
// bytes before the first, or the whole line), and whether a blank stands in that name.
struct LineShape {
  std::size_t semicolons = 0;
  std::size_t name_size = 0;
  bool blank_in_name = false;
};

// Reads a library line by line as the programs do, and tells what the bytes were: each
// request's 00h bytes are noted as it comes in, and each line's share of the file is what
// reading took for it.
class RecordReader final : public LineSink, public BlockWatch {
 public:
  explicit RecordReader(OpenFile& file) : file_(file) { file_.watch = this; }
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader() { file_.watch = nullptr; }

  // Reads the next record into `record`; false at the end of data.
  bool next(Record& record) {
    std::uint64_t start = start_;
    if (pending_ == Pending::none) {
      if (end_of_file(file_)) return false;
      if (next_in_request(record)) return true;
      start = consumed();
      line_.clear();
      length_ = 0;
      lfs_ = 0;
      if (!runs_to_request_end()) {
        read_line_into(file_, *this);
      } else if (!cross_requests()) {
        read_rest_of_line_into(file_, *this, false);
      }
    } else if (pending_ == Pending::rest) {
      read_rest_of_line_into(file_, *this, false);
    }
    pending_ = Pending::none;
    std::uint64_t end = consumed();
    record.place = ++place_;
    record.line = next_line_;
    record.bytes = line_;
    record.length = length_;
    record.lfs = lfs_;
    record.nuls = nuls_before(end) - nuls_before(start);
    record.line_end = static_cast<int>(end - start - length_ - record.nuls);
    record.cr_follows = record.line_end == 1 && file_.more_data && file_.position < file_.count &&
                        file_.buffer[file_.position] == 0x0D;
    next_line_ += lfs_ + (record.line_end == 2 ? 1 : 0);
    record.fields = record.length <= TextMemory::text_limit ? split_fields(record.bytes) : Fields{};
    return true;
  }

  // Takes the lines that end in CR LF with nothing in them that line reading treats apart,
  // as long as `plain(line, shape, line number, place)` takes each as a whole record; the
  // first line it refuses is the next record that next() gives.
  template <class Plain>
  void pass(Plain& plain) {
#if defined(__x86_64__)
    if (count_kind_ == CountKind::hardware) {
      pass_counting(plain);
      return;
    }
#endif
    pass_lines<false>(plain);
  }

  // The records read so far.
  std::uint64_t places() const {
    return place_;
  }

  // The line where the next record would begin.
  std::uint64_t line() const {
    return next_line_;
  }

  // At the end of data: the bytes after a 1Ah that ended it (0 when none did, or when the
  // 1Ah is the file's last byte). Reads the rest of the file to count them.
  std::uint64_t bytes_after_ctrl_z() {
    if (file_.count == 0 || file_.position >= file_.count || file_.buffer[file_.position] != 0x1A)
      return 0;
    std::uint64_t ctrl_z = consumed();
    file_.position = file_.count;
    while (refill(file_)) file_.position = file_.count;
    return total_ - ctrl_z - 1;
  }

  void take(std::string_view run) override {
    lfs_ += count_bytes(run, '\n');
    take_without_lfs(run);
  }

  void block(const unsigned char* bytes, std::size_t count) override {
    mark_block(mark_kind_, bytes, count, marks_);
    count_marks(count_kind_, marks_);
    if (marks_.nuls == 0) {
      total_ += count;
      return;
    }
    for (const void* p = bytes;
         (p = std::memchr(
              p, 0,
              count - static_cast<std::size_t>(static_cast<const unsigned char*>(p) - bytes)));) {
      const unsigned char* at = static_cast<const unsigned char*>(p);
      nul_offsets_.push_back(total_ + static_cast<std::uint64_t>(at - bytes));
      p = at + 1;
      if (at + 1 == bytes + count) break;
    }
    total_ += count;
  }

 private:
#if defined(__x86_64__)
  // pass(), with the processor's own count of bits.
  template <class Plain>
  __attribute__((target("popcnt"))) void pass_counting(Plain& plain) {
    pass_lines<true>(plain);
  }
#endif

  template <bool hardware, class Plain>
  [[gnu::always_inline]] inline void pass_lines(Plain& plain) {
    const unsigned char* bytes = file_.buffer.data();
    for (;;) {
      // The end-of-file test of line reading, up to the 1Ah, which no plain line holds.
      if (!file_.more_data) return;
      if (file_.position == file_.count && !refill(file_)) return;
      // The lines that lie in the request, with the reading's state held apart: what the
      // taker writes cannot touch it.
      {
        std::size_t start = file_.position;
        const std::size_t count = file_.count;
        std::uint64_t place = place_;
        std::size_t cr = 0;
        bool refused = false;
        for (;;) {
          if (start == count) break;
          cr = first_stop(start);
          if (cr + 1 >= count || bytes[cr] != 0x0D || bytes[cr + 1] != 0x0A || cr == start) break;
          std::string_view line(reinterpret_cast<const char*>(bytes) + start, cr - start);
          if (!plain(line, shape_in_request<hardware>(start, cr), next_line_ + (place - place_),
                     place + 1)) {
            refused = true;
            break;
          }
          start = cr + 2;
          ++place;
        }
        next_line_ += place - place_;
        place_ = place;
        file_.position = start;
        if (refused) return;
        if (start == count) continue;
        if (cr < count) return;
      }
      std::size_t start = file_.position;
      std::size_t cr = 0;
      {
        // The line goes on into the next request: its part in this one is kept apart, with
        // its shape, before the next request comes in.
        std::size_t part = file_.count - start;
        LineShape shape = shape_in_request<hardware>(start, file_.count);
        std::memcpy(carried_.data(), bytes + start, part);
        start_ = consumed();
        file_.position = file_.count;
        length_ = part;
        lfs_ = 0;
        if (!refill(file_) || !ends_in_request(0, cr)) {
          line_.assign(carried_.data(), part);
          pending_ = Pending::rest;
          return;
        }
        if (cr > 0) {
          LineShape rest = shape_in_request<hardware>(0, cr);
          if (shape.semicolons == 0) {
            shape.name_size += rest.name_size;
            shape.blank_in_name = shape.blank_in_name || rest.blank_in_name;
          }
          shape.semicolons += rest.semicolons;
          std::memcpy(carried_.data() + part, bytes, cr);
        }
        file_.position = cr + 2;
        std::string_view line(carried_.data(), part + cr);
        if (!plain(line, shape, next_line_, place_ + 1)) {
          line_.assign(line);
          length_ = line.size();
          pending_ = Pending::whole;
          return;
        }
      }
      ++place_;
      ++next_line_;
    }
  }

  // The line at the position runs to the end of the request: its bytes there go to the
  // line, and the next request is read. When the line ends there in a CR LF with nothing
  // before it that line reading treats apart, it is taken whole from that request's marks
  // (true); otherwise line reading goes on with it (false).
  bool cross_requests() {
    take_without_lfs(
        std::string_view(reinterpret_cast<const char*>(file_.buffer.data()) + file_.position,
                         file_.count - file_.position));
    file_.position = file_.count;
    std::size_t cr = 0;
    if (!refill(file_) || !ends_in_request(0, cr)) return false;
    take_without_lfs(std::string_view(reinterpret_cast<const char*>(file_.buffer.data()), cr));
    file_.position = cr + 2;
    return true;
  }

  // The shape of the bytes [start, end) of the request, from its marks.
  template <bool hardware>
  [[gnu::always_inline]] inline LineShape shape_in_request(std::size_t start,
                                                           std::size_t end) const {
    LineShape shape;
    shape.semicolons = rank<hardware>(marks_.semicolons, marks_.semicolons_before, end) -
                       rank<hardware>(marks_.semicolons, marks_.semicolons_before, start);
    std::size_t name_end = shape.semicolons == 0 ? end : first_from(marks_.semicolons, start);
    shape.name_size = name_end - start;
    shape.blank_in_name = rank<hardware>(marks_.blanks, marks_.blanks_before, name_end) !=
                          rank<hardware>(marks_.blanks, marks_.blanks_before, start);
    return shape;
  }

  // A line that lies in the request from the position, with nothing in it that line reading
  // treats apart, ended by a CR LF there: line reading would deliver exactly its bytes and
  // take its CR LF. It is taken as such, its fields found from the request's marks; any
  // other line is left to line reading (false).
  bool next_in_request(Record& record) {
    const std::size_t start = file_.position;
    const unsigned char* bytes = file_.buffer.data();
    std::size_t cr = 0;
    if (!ends_in_request(start, cr)) return false;
    file_.position = cr + 2;
    record.place = ++place_;
    record.line = next_line_++;
    record.bytes = std::string_view(reinterpret_cast<const char*>(bytes) + start, cr - start);
    record.length = cr - start;
    record.lfs = 0;
    record.nuls = 0;
    record.line_end = 2;
    record.cr_follows = false;
    // The fields: what lies before each of the first eight semicolons of the line.
    Fields& fields = record.fields;
    fields.taken = 0;
    std::size_t field_start = start;
    for (std::size_t word = start / 64; word <= cr / 64 && fields.taken < 8; ++word) {
      std::uint64_t bits = marks_.semicolons[word];
      if (word == start / 64) bits &= ~std::uint64_t{0} << (start % 64);
      if (word == cr / 64) bits &= (std::uint64_t{1} << (cr % 64)) - 1;
      for (; bits != 0 && fields.taken < 8; bits &= bits - 1) {
        std::size_t at = 64 * word + static_cast<std::size_t>(__builtin_ctzll(bits));
        fields.field[static_cast<std::size_t>(fields.taken++)] =
            std::string_view(reinterpret_cast<const char*>(bytes) + field_start, at - field_start);
        field_start = at + 1;
      }
    }
    for (std::size_t f = static_cast<std::size_t>(fields.taken); f < fields.field.size(); ++f)
      fields.field[f] = {};
    return true;
  }

  // A run that the marks show to hold no LF.
  void take_without_lfs(std::string_view run) {
    length_ += run.size();
    if (line_.size() < kept_bytes) line_.append(run.substr(0, kept_bytes - line_.size()));
  }

  // The first of the bytes that line reading treats apart or that end a line, from `start`
  // in the request: BlockMarks::words * 64 when there is none.
  std::size_t first_stop(std::size_t start) const {
    return first_from(marks_.stops, start);
  }

  // Whether the line from `start` ends in the request in a CR LF, at `cr`, with nothing
  // before it that line reading treats apart.
  bool ends_in_request(std::size_t start, std::size_t& cr) const {
    cr = first_stop(start);
    return cr + 1 < file_.count && file_.buffer[cr] == 0x0D && file_.buffer[cr + 1] == 0x0A;
  }

  // Whether the line at the position runs to the end of the request with nothing in it
  // that line reading treats apart, nor an LF.
  bool runs_to_request_end() const {
    return file_.position < file_.count && first_stop(file_.position) >= file_.count;
  }

  // The bytes of the file that reading has taken so far.
  std::uint64_t consumed() const {
    return total_ - (file_.count - file_.position);
  }

  std::uint64_t nuls_before(std::uint64_t offset) const {
    return static_cast<std::uint64_t>(
        std::lower_bound(nul_offsets_.begin(), nul_offsets_.end(), offset) - nul_offsets_.begin());
  }

  OpenFile& file_;
  std::string line_;
  std::uint64_t length_ = 0;
  std::uint64_t lfs_ = 0;
  std::uint64_t place_ = 0;
  std::uint64_t next_line_ = 1;
  std::uint64_t total_ = 0;
  std::vector<std::uint64_t> nul_offsets_;
  BlockMarks marks_;
  MarkKind mark_kind_ = chosen_mark_kind();
  CountKind count_kind_ = chosen_count_kind();
  // A line that pass() took across two requests, its bytes joined.
  std::array<char, 2 * file_buffer_size> carried_{};
  // A line that pass() began and left to next(): taken whole, or to be read on.
  enum class Pending { none, whole, rest } pending_ = Pending::none;
  std::uint64_t start_ = 0;  // where that line begins in the file
};

// A name with a to z upper-cased, as brisola compares names.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = upper_letter(c);
  return out;
}

// The hash of a name with a to z folded, eight bytes a step: in each byte's low seven bits,
// one addition sets the high bit from "a" on and another from past "z".
[[gnu::always_inline]] inline std::uint64_t folded_hash(std::string_view name) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t hash = (name.size() + 1) * 0x9E3779B97F4A7C15ULL;
  auto mix = [&hash](std::uint64_t word) {
    std::uint64_t low = word & ~highs;
    std::uint64_t from_a = low + (0x80 - 'a') * ones;
    std::uint64_t past_z = low + (0x80 - 'z' - 1) * ones;
    word ^= (from_a & ~past_z & ~word & highs) >> 2;  // 20h off each of a to z
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
    hash ^= hash >> 31;
  };
  const char* p = name.data();
  std::size_t left = name.size();
  for (; left >= 8; left -= 8, p += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  // The last bytes: the eight that end the name, over some already mixed, when it has them.
  if (left > 0) {
    std::uint64_t word = 0;
    if (name.size() >= 8) {
      std::memcpy(&word, p + left - 8, 8);
    } else if (left >= 4) {
      std::uint32_t first = 0, last = 0;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + left - 4, 4);
      word = first | std::uint64_t{last} << 32;
    } else {
      for (std::size_t i = 0; i < left; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    mix(word);
  }
  hash ^= hash >> 29;
  hash *= 0x94D049BB133111EBULL;
  return hash ^ (hash >> 32);
}

// Which of the 256 orders the repeats of a name come in when several stand at one line.
unsigned repeat_order(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : name)
    hash = (hash ^ static_cast<unsigned char>(upper_letter(c))) * 1099511628211ULL;
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ULL;
  hash ^= hash >> 32;
  return static_cast<unsigned>(hash >> 56);
}

// The records of every name, a to z folded, and which of them repeat a name met before.
// Each name's hash goes to one of 16 parts by its top bits, eight bytes a name. A store that
// keeps the names also writes each one, with the steps of its line and place from the last
// name's, in runs of a megabyte; it hashes them only once the library is read. Then each
// part's hashes go through a table small enough to stay in the processor's cache; only when
// a hash comes again are the names read back and compared, and then only those of the
// hashes that came again. A store that keeps only the hashes tells whether any came again.
// Nothing that is kept moves as it grows.
class NameRepeats {
 public:
  struct Named {
    std::uint64_t line;
    std::uint64_t place;
    const char* bytes;
    std::size_t size;
  };

  // A part's hashes in blocks of a fixed number, so that none moves as the part grows.
  class Part {
   public:
    static constexpr std::size_t block = 1024;
    void push_back(std::uint64_t hash) {
      if (at_ == end_) {
        blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(block));
        at_ = blocks_.back().get();
        end_ = at_ + block;
      }
      *at_++ = hash;
    }
    std::size_t size() const {
      return blocks_.empty() ? 0
                             : block * (blocks_.size() - 1) +
                                   static_cast<std::size_t>(at_ - blocks_.back().get());
    }
    std::uint64_t operator[](std::size_t i) const { return blocks_[i / block][i % block]; }

   private:
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
    std::uint64_t* at_ = nullptr;
    std::uint64_t* end_ = nullptr;
  };

  // A name is kept as its size, doubled, plus one when its line and its place are each one
  // past the last name's (the commonest case); otherwise the two steps follow. Then its bytes.
  // `room`: the bytes that may be read from the name's first, at least its size.
  void note(std::string_view name, std::size_t room, std::uint64_t line, std::uint64_t place) {
    if (!keeps_names_) {
      std::uint64_t hash = folded_hash(name);
      parts_[hash >> part_shift].push_back(hash);
      return;
    }
    // At most ten bytes for each number, and the name's bytes, sixteen at least.
    std::size_t need = 30 + std::max<std::size_t>(name.size(), 16);
    if (static_cast<std::size_t>(run_end_ - run_at_) < need) open_run(need);
    unsigned char* at = run_at_;
    std::uint64_t line_step = line - last_line_, place_step = place - last_place_;
    if (line_step == 1 && place_step == 1) {
      at = put_number(at, 2 * std::uint64_t{name.size()} + 1);
    } else {
      at = put_number(at, 2 * std::uint64_t{name.size()});
      at = put_number(at, line_step);
      at = put_number(at, place_step);
    }
    if (name.size() <= 16 && room >= 16) {
      // A short name, the commonest, as sixteen bytes, which the next name overwrites.
      std::memcpy(at, name.data(), 16);
    } else if (!name.empty()) {
      std::memcpy(at, name.data(), name.size());
    }
    run_at_ = at + name.size();
    last_line_ = line;
    last_place_ = place;
  }

  static std::string_view name(const Named& named) { return {named.bytes, named.size}; }

  // Whether the names themselves are kept, or only their hashes (`keeps` false).
  explicit NameRepeats(bool keeps) : keeps_names_(keeps) {}
  bool keeps_names() const { return keeps_names_; }

  // Of a store that keeps only hashes: whether no hash came twice, so that no name did.
  bool all_differ() const { return hashes_again().empty(); }

  // Calls `repeat(record, first)` for each record whose name an earlier record has: in the
  // order of repeat_order(), and of the records within it.
  template <class Repeat>
  void find(Repeat repeat) {
    if (!keeps_names_) return;
    each_name([this](std::string_view name, std::uint64_t, std::uint64_t) {
      std::uint64_t hash = folded_hash(name);
      parts_[hash >> part_shift].push_back(hash);
    });
    std::vector<std::uint64_t> again = hashes_again();
    if (again.empty()) return;
    // The names of those hashes, in the order they came; each compared with the first
    // records of the names met before under its hash.
    std::vector<Named> named;
    std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (record, first) in `named`
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> firsts;
    each_name([&](std::string_view name, std::uint64_t line, std::uint64_t place) {
      std::uint64_t hash = folded_hash(name);
      if (!std::binary_search(again.begin(), again.end(), hash)) return;
      named.push_back({line, place, name.data(), name.size()});
      std::vector<std::size_t>& under = firsts[hash];
      auto first = std::find_if(under.begin(), under.end(), [&](std::size_t f) {
        return equal_folded(NameRepeats::name(named[f]), name);
      });
      if (first != under.end()) {
        repeats.emplace_back(named.size() - 1, *first);
      } else {
        under.push_back(named.size() - 1);
      }
    });
    std::vector<std::pair<unsigned, std::size_t>> order(repeats.size());
    for (std::size_t i = 0; i < repeats.size(); ++i)
      order[i] = {repeat_order(name(named[repeats[i].first])), i};
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first
                 ? a.first < b.first
                 : named[repeats[a.second].first].place < named[repeats[b.second].first].place;
    });
    for (const auto& [key, i] : order) repeat(named[repeats[i].first], named[repeats[i].second]);
  }

 private:
  static constexpr std::size_t run = std::size_t{1} << 20;

  // Calls `each(name, line, place)` for each name noted, in the order they came.
  template <class Each>
  void each_name(Each each) const {
    std::uint64_t line = 0, place = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      const unsigned char* p = runs_[r].first.get();
      const unsigned char* end = r + 1 == runs_.size() ? run_at_ : p + runs_[r].second;
      while (p != end) {
        std::uint64_t size = 0, step = 0;
        p = get_number(p, size);
        if ((size & 1) != 0) {
          ++line;
          ++place;
        } else {
          p = get_number(p, step);
          line += step;
          p = get_number(p, step);
          place += step;
        }
        size >>= 1;
        each(std::string_view(reinterpret_cast<const char*>(p), size), line, place);
        p += size;
      }
    }
  }

  // A new run of at least `need` bytes; the last one keeps how much of it was used.
  void open_run(std::size_t need) {
    if (!runs_.empty())
      runs_.back().second = static_cast<std::size_t>(run_at_ - runs_.back().first.get());
    std::size_t size = std::max(run, need);
    runs_.push_back({std::make_unique_for_overwrite<unsigned char[]>(size), 0});
    run_at_ = runs_.back().first.get();
    run_end_ = run_at_ + size;
  }

  static unsigned char* put_number(unsigned char* at, std::uint64_t n) {
    for (; n >= 0x80; n >>= 7) *at++ = static_cast<unsigned char>(n | 0x80);
    *at++ = static_cast<unsigned char>(n);
    return at;
  }

  static const unsigned char* get_number(const unsigned char* at, std::uint64_t& n) {
    n = 0;
    for (unsigned shift = 0;; shift += 7) {
      unsigned char b = *at++;
      n |= std::uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return at;
    }
  }

  // The hashes that more than one name has, sorted.
  std::vector<std::uint64_t> hashes_again() const {
    std::vector<std::uint64_t> again;
    std::vector<std::uint32_t> slots;
    for (const Part& part : parts_) {
      std::size_t size = 16;
      while (size < 2 * part.size()) size *= 2;
      slots.assign(size, 0);
      std::size_t mask = size - 1;
      const std::size_t count = part.size();
      for (std::size_t e = 0; e < count; ++e) {
        std::uint64_t hash = part[e];
        // The slot of a hash a few places on is asked of the memory before it is needed: the
        // table is larger than the nearest cache.
        if (e + ahead < count) __builtin_prefetch(slots.data() + (part[e + ahead] & mask), 1);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
          if (slots[i] == 0) {
            slots[i] = static_cast<std::uint32_t>(e + 1);
            break;
          }
          if (part[slots[i] - 1] == hash) {
            again.push_back(hash);
            break;
          }
        }
      }
    }
    std::sort(again.begin(), again.end());
    again.erase(std::unique(again.begin(), again.end()), again.end());
    return again;
  }

  static constexpr int part_shift = 60;
  static constexpr std::size_t ahead = 16;
  std::array<Part, std::size_t{1} << (64 - part_shift)> parts_;
  bool keeps_names_ = true;
  std::vector<std::pair<std::unique_ptr<unsigned char[]>, std::size_t>> runs_;
  unsigned char* run_at_ = nullptr;  // the next byte of the last run
  unsigned char* run_end_ = nullptr;
  std::uint64_t last_line_ = 0;
  std::uint64_t last_place_ = 0;
};

// Bytes quoted for a finding: control codes as escapes, and at most `most` of them.
std::string quoted(std::string_view bytes, std::size_t most = 40) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += bytes.size() > most ? "\"..." : "\"";
  return out;
}

// The bytes as the menu shows them: each as its code page 437 glyph, in UTF-8.
std::string glyphs(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) out += cp437_glyph(static_cast<std::uint8_t>(c));
  return out + "\"";
}

// Whether `bytes` is UTF-8 with at least one letter beyond ASCII.
bool looks_like_utf8(std::string_view bytes) {
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t more = c < 0x80             ? 0
                       : (c & 0xE0) == 0xC0 ? 1
                       : (c & 0xF0) == 0xE0 ? 2
                       : (c & 0xF8) == 0xF0 ? 3
                                            : 9;
    if (more == 9 || (more == 1 && c < 0xC2) || i + more >= bytes.size() + (more == 0 ? 1 : 0))
      return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    beyond_ascii = beyond_ascii || more > 0;
    i += more + 1;
  }
  return beyond_ascii;
}

std::string place_text(std::uint64_t place) {
  return "menu place " + std::to_string(place);
}

// A name that brisola cannot be given as its one word: the command tail ends at CR, and a
// blank ends the word.
bool holds_word_end(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\r'; });
}

// A finding as the check keeps it, in sixteen bytes: its line, and for a record without
// command line (the commonest finding) only the record's place, the text being made as it
// is written; for any other, the number of its text.
struct Noted {
  std::uint64_t line = 0;
  std::uint64_t what = 0;  // that record's place times 2 plus 1, or the text's number times 2
};

// What the check found: the findings in the order of their lines, and their texts.
struct Found {
  std::deque<Noted> noted;
  std::vector<std::string> texts;
};

// Appends the digits of `n` to `out`.
void append_number(std::uint64_t n, std::string& out) {
  std::array<char, 24> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
  out.append(digits.data(), end);
}

// Appends the text of `noted` to `out`.
void append_text(const Found& found, const Noted& noted, std::string& out) {
  if ((noted.what & 1) == 0) {
    out += found.texts[noted.what / 2];
    return;
  }
  out += "no command line (menu place ";
  append_number(noted.what / 2, out);
  out += "): marking it, or giving brisola its name, writes no line of it";
}

// The check's findings, record by record.
class Checker {
 public:
  // `keeps_names`: the names are kept for the names given twice; without, only their
  // hashes, which tell whether any name came twice (names_differ()).
  Checker(std::string_view path, Found& found, bool keeps_names)
      : path_(path), findings_(found.noted), texts_(found.texts), names_(keeps_names) {}

  // Whether no name came twice, a to z folded; always true of a check that keeps the names
  // (it finds those that did).
  bool names_differ() const { return names_.keeps_names() || names_.all_differ(); }

  // Takes a record of a line in CR LF with nothing in it that line reading treats apart,
  // when it is one of the commonest: past the menu's first place after it, not after a CR
  // alone, its name neither empty nor holding a blank, at most eight fields all closed by
  // ";". Such a record tells nothing but its name, and that it has no command line when it
  // has two fields or one. Any other record is refused (false), for look_at().
  bool operator()(std::string_view line, const LineShape& shape, std::uint64_t at,
                  std::uint64_t place) {
    if (place <= menu_places + 1 || after_lone_cr_ || shape.semicolons - 1 > 7 ||
        line.back() != ';' || shape.name_size == 0 || shape.blank_in_name)
      return false;
    names_.note(line.substr(0, shape.name_size), line.size(), at, place);
    if (shape.semicolons <= 2) findings_.push_back({at, 2 * place + 1});
    return true;
  }

  void look_at(const Record& r) {
    if (r.place == 1) look_at_start(r);
    note_line_ends(r);
    if (r.nuls > 0) {
      add(r.line, std::to_string(r.nuls) + (r.nuls == 1 ? " NUL byte (00h)" : " NUL bytes (00h)") +
                      " in " + place_text(r.place) + ": the programs drop them");
    }
    if (r.place == menu_places + 1) first_unshown_ = r.line;
    look_at_length(r);
    if (from_double_cr_) {
      from_double_cr_ = false;
      return;
    }
    look_at_fields(r);
  }

  // What only the whole library tells: said at the line where it first shows.
  void finish(std::uint64_t places, std::uint64_t ctrl_z_line, std::uint64_t after_ctrl_z) {
    if (lone_lfs_ > 0) {
      add(first_lone_lf_,
          std::to_string(lone_lfs_) + (lone_lfs_ == 1 ? " line end is" : " line ends are") +
              " LF alone (the first here, in " + place_text(first_lone_lf_place_) +
              "): the programs end a line only at CR, so these lines run into one record; "
              "convert the file to CR LF line ends: " +
              convert_command(path_));
    }
    if (double_crs_ > 0) {
      add(first_double_cr_,
          std::to_string(double_crs_) + (double_crs_ == 1 ? " line end is" : " line ends are") +
              " CR CR LF (the first here): each makes an empty record between two modules (here " +
              place_text(first_double_cr_place_) +
              "); convert the file to CR LF line ends: " + convert_command(path_));
    }
    if (places > menu_places) {
      std::uint64_t unshown = places - menu_places;
      add(first_unshown_, place_text(menu_places + 1) +
                              (unshown == 1   ? " is"
                               : unshown == 2 ? " and the record after it are"
                                              : " and the " + std::to_string(unshown - 1) +
                                                    " records after it are") +
                              " past the menu, which shows the first 34 records: the picker "
                              "never shows them; brisola finds them");
    }
    if (after_ctrl_z > 0) {
      add(ctrl_z_line, "a Ctrl-Z (1Ah) ends the data here: the " + std::to_string(after_ctrl_z) +
                           (after_ctrl_z == 1 ? " byte" : " bytes") + " after it are never read");
    }
    names_.find([this](const NameRepeats::Named& again, const NameRepeats::Named& first) {
      add(again.line, "the name " + quoted(names_.name(again)) + " (" + place_text(again.place) +
                          ") is given again: brisola takes the first, " + place_text(first.place) +
                          " at line " + std::to_string(first.line));
    });
    // The records' findings come nearly in order: only what follows the first out of order
    // is sorted, and then merged with what comes before it.
    auto earlier = [](const Noted& a, const Noted& b) { return a.line < b.line; };
    auto sorted_to = std::is_sorted_until(findings_.begin(), findings_.end(), earlier);
    std::stable_sort(sorted_to, findings_.end(), earlier);
    std::inplace_merge(findings_.begin(), sorted_to, findings_.end(), earlier);
  }

 private:
  void add(std::uint64_t line, std::string text) {
    findings_.push_back({line, 2 * std::uint64_t{texts_.size()}});
    texts_.push_back(std::move(text));
  }

  // " (menu place N)", for the text of a finding.
  static std::string in(const Record& r) { return " (" + place_text(r.place) + ")"; }

  // The file's line where byte `at` of a record stands.
  static std::uint64_t line_at(const Record& r, std::size_t at) {
    std::string_view before = r.bytes.substr(0, at);
    return r.line + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  }

  void look_at_start(const Record& r) {
    std::string_view b = r.bytes;
    if (b.starts_with("\xEF\xBB\xBF")) {
      add(r.line,
          "a UTF-8 byte order mark (EF BB BF) begins the file: it becomes part of the first "
          "module's name (menu place 1), so that name no longer matches; save the file without "
          "it");
    } else if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) {
      add(r.line,
          "a UTF-16 byte order mark begins the file: the library is UTF-16 text, not 8-bit "
          "text; save it as plain text (code page 437) with CR LF line ends");
    }
  }

  void note_line_ends(const Record& r) {
    if (r.lfs > 0) {
      if (lone_lfs_ == 0) {
        first_lone_lf_ = r.line;
        first_lone_lf_place_ = r.place;
      }
      lone_lfs_ += r.lfs;
    }
    // A CR alone, then CR LF around nothing: the empty record of a line end converted twice.
    if (after_lone_cr_ && r.length == 0 && r.nuls == 0 && r.line_end == 2) {
      if (double_crs_ == 0) {
        first_double_cr_ = r.line;
        first_double_cr_place_ = r.place;
      }
      ++double_crs_;
      from_double_cr_ = true;
    }
    after_lone_cr_ = r.cr_follows;
  }

  void look_at_length(const Record& r) {
    if (r.length > TextMemory::text_limit) {
      add(r.line, "this line is " + std::to_string(r.length) +
                      " bytes long, more than the 32767 a text can hold: both programs stop "
                      "here with \"Out of string space\" (brisola only when its module comes "
                      "later)");
    }
    // The picker keeps the fields of its 34 records, and their line counts, in its text
    // memory, with the file's buffer, its library path and its output file's name; each
    // line is held while its fields are stored.
    if (r.place <= menu_places && !picker_stopped_ && r.length <= TextMemory::text_limit) {
      const Fields& fields = r.fields;
      std::uint64_t stored = 0;
      for (int f = 0; f < fields.taken; ++f)
        stored += fields.field[static_cast<std::size_t>(f)].size();
      std::uint64_t need =
          kept_by_picker_ + r.length + stored + file_buffer_size + path_.size() + picker_names;
      if (need > TextMemory::budget) {
        picker_stopped_ = true;
        add(r.line, "the picker stops here (" + place_text(r.place) +
                        ") with \"Out of string space\": with this line it needs about " +
                        std::to_string(need) + " bytes, more than its text memory of 61440");
      }
      kept_by_picker_ += stored + 2;
    }
  }

  void look_at_fields(const Record& r) {
    if (r.length > TextMemory::text_limit) return;
    std::string_view line = r.bytes;
    const Fields& fields = r.fields;
    if (r.length == 0) {
      add(r.line, "an empty line is a record of its own" + in(r) +
                      ": blank in the menu, and marking it writes nothing");
      return;
    }
    if (fields.taken == 0) {
      add(r.line, "no \";\" in this line: a record without name, description or command line" +
                      in(r) + ", blank in the menu: " + quoted(line));
      return;
    }
    // What follows the last field taken.
    std::size_t rest_at = static_cast<std::size_t>(
        fields.field[static_cast<std::size_t>(fields.taken - 1)].data() - line.data() +
        static_cast<std::ptrdiff_t>(
            fields.field[static_cast<std::size_t>(fields.taken - 1)].size()) +
        1);
    std::string_view rest = line.substr(rest_at);
    if (fields.taken == 8 && rest.find(';') != std::string_view::npos) {
      add(line_at(r, rest_at), "more than six command fields" + in(r) +
                                   ": the programs take the first six and ignore " + quoted(rest));
    } else if (!rest.empty()) {
      add(line_at(r, rest_at), "text after the last \";\" belongs to no field and is lost" + in(r) +
                                   ": " + quoted(rest) + "; close it with \";\"");
    }
    look_at_name(r, fields.field[0]);
    if (fields.taken >= 2 && r.place <= menu_places) look_at_description(r, fields.field[1]);
    if (fields.taken <= 2) {
      findings_.push_back({r.line, 2 * r.place + 1});
    }
  }

  void look_at_name(const Record& r, std::string_view name) {
    if (name.empty()) {
      add(r.line, "an empty name" + in(r) + ": brisola cannot be given it");
      return;
    }
    if (holds_word_end(name)) {
      add(r.line, "the name " + quoted(name) + in(r) +
                      " holds a blank or a CR: brisola takes one word, so it can never be "
                      "given this name");
    }
    names_.note(name, name.size(), r.line, r.place);
  }

  void look_at_description(const Record& r, std::string_view description) {
    bool left = r.place <= left_column_places;
    std::size_t width = left ? left_column_width : shown_description;
    if (description.size() > width) {
      add(r.line, "the description is " + std::to_string(description.size()) + " characters long" +
                      in(r) + "; the menu shows " +
                      (left ? "33 of them in the left column (places 1 to 17), where a 34th "
                              "covers the frame"
                            : "34 of them in the right column (places 18 to 34)") +
                      ": " + glyphs(description.substr(0, shown_description)));
    }
    std::string_view shown = description.substr(0, shown_description);
    if (std::any_of(shown.begin(), shown.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      add(r.line, "the description holds bytes of 80h and above" + in(r) +
                      (looks_like_utf8(description) ? ", UTF-8 by the look of it" : "") +
                      ": the menu shows each byte as a code page 437 character: " + glyphs(shown));
    }
  }

  std::string path_;
  std::deque<Noted>& findings_;
  std::vector<std::string>& texts_;
  NameRepeats names_;
  std::uint64_t lone_lfs_ = 0, first_lone_lf_ = 0, first_lone_lf_place_ = 0;
  std::uint64_t double_crs_ = 0, first_double_cr_ = 0, first_double_cr_place_ = 0;
  std::uint64_t first_unshown_ = 0;
  std::uint64_t kept_by_picker_ = 0;
  bool picker_stopped_ = false;
  bool after_lone_cr_ = false;
  bool from_double_cr_ = false;
};

}  // namespace

namespace {

// Checks the library at `path` into `found`. A plain file is read first keeping only the
// hashes of the names: when none comes twice, as in most libraries, that is the check;
// otherwise the check is made again from the start, keeping the names (false). Anything else
// (a device, a FIFO) cannot be read twice, and keeps the names at once.
bool check_records(TextMemory& memory, std::string_view path, bool again, Found& found) {
  found = {};
  OpenFile library = open_for_reading(memory, path);
  bool keeps_names = again || host::kind_of(library.handle) != host::FileKind::regular;
  Checker checker(path, found, keeps_names);
  std::uint64_t places = 0;
  std::uint64_t after_ctrl_z = 0;
  std::uint64_t end_line = 0;
  {
    RecordReader reader(library);
    Record record;
    for (;;) {
      reader.pass(checker);
      if (!reader.next(record)) break;
      checker.look_at(record);
    }
    places = reader.places();
    end_line = reader.line();
    after_ctrl_z = reader.bytes_after_ctrl_z();
  }
  close_file(library);
  if (!checker.names_differ()) return false;
  checker.finish(places, end_line, after_ctrl_z);
  return true;
}

Found check_records(TextMemory& memory, std::string_view path) {
  Found found;
  if (!check_records(memory, path, false, found)) check_records(memory, path, true, found);
  return found;
}

// The findings as "FILE:LINE: warning: TEXT" lines, each ended by `line_end`, given to
// `write` in pieces of whole lines. Most are of a record without command line: those are
// put together in place.
void write_report(std::string_view file, const Found& found, std::string_view line_end,
                  const std::function<void(std::string_view)>& write) {
  constexpr std::size_t piece = 64 * 1024;
  constexpr std::string_view warning = ": warning: ";
  constexpr std::string_view no_command_line = "no command line (menu place ";
  constexpr std::string_view writes_nothing =
      "): marking it, or giving brisola its name, writes no line of it";
  std::string report(piece, '\0');
  char* at = report.data();
  std::string text;
  for (const Noted& finding : found.noted) {
    if ((finding.what & 1) == 0) {
      text.clear();
      append_text(found, finding, text);
    }
    std::size_t most =
        file.size() + 1 + 20 + warning.size() + line_end.size() +
        ((finding.what & 1) == 0 ? text.size()
                                 : no_command_line.size() + 20 + writes_nothing.size());
    std::size_t used = static_cast<std::size_t>(at - report.data());
    if (used + most > report.size()) {
      if (used > 0) write(std::string_view(report.data(), used));
      if (most > report.size()) report.resize(most);
      at = report.data();
    }
    // Within the room: each piece is put with a plain copy.
    auto put = [&at](std::string_view bytes) {
      std::memcpy(at, bytes.data(), bytes.size());
      at += bytes.size();
    };
    auto put_number = [&at](std::uint64_t n) { at = std::to_chars(at, at + 20, n).ptr; };
    put(file);
    *at++ = ':';
    put_number(finding.line);
    put(warning);
    if ((finding.what & 1) == 0) {
      put(text);
    } else {
      put(no_command_line);
      put_number(finding.what / 2);
      put(writes_nothing);
    }
    put(line_end);
  }
  if (at != report.data())
    write(std::string_view(report.data(), static_cast<std::size_t>(at - report.data())));
}

}  // namespace

std::vector<Finding> check_library(TextMemory& memory, std::string_view path) {
  Found found = check_records(memory, path);
  std::vector<Finding> findings;
  findings.reserve(found.noted.size());
  for (const Noted& finding : found.noted) {
    findings.push_back({finding.line, {}});
    append_text(found, finding, findings.back().text);
  }
  return findings;
}

namespace {

// Only a plain file is listed: the list is for completion, which must never wait for a
// FIFO's writer or read the keyboard. A device name, or an entry that is no plain file, is
// "Device unavailable"; what else the name meets (no such file, a folder) is the opening's
// to report.
void require_plain_file(std::string_view path) {
  constexpr Location where = text_files_at::open_read;
  std::string folder;
  if (needs_current_directory(path) && !host::current_folder(folder)) return;
  ResolvedName resolved = resolve_name(path, folder);
  if (resolved.device != DeviceName::none) fail(message::device_unavailable, where);
  FoundPath found = look_up(resolved);
  if (found.exists && !found.plain && !host::is_folder(found.path) &&
      !host::is_plain_file(found.path))
    fail(message::device_unavailable, where);
}

}  // namespace

std::vector<ModuleEntry> list_modules(TextMemory& memory, std::string_view path) {
  std::vector<ModuleEntry> modules;
  std::unordered_set<std::string> seen;
  require_plain_file(path);
  OpenFile library = open_for_reading(memory, path);
  {
    RecordReader reader(library);
    Record record;
    while (reader.next(record)) {
      // brisola's search stops at a line that no text can hold.
      if (record.length > TextMemory::text_limit) break;
      const Fields& fields = record.fields;
      if (fields.taken == 0) continue;
      std::string_view name = fields.field[0];
      if (name.empty() || name.find_first_of(" \t\r\n") != std::string_view::npos) continue;
      if (!seen.insert(folded(name)).second) continue;
      modules.push_back({std::string(name), std::string(fields.field[1])});
    }
  }
  close_file(library);
  return modules;
}

std::string module_list_text(const std::vector<ModuleEntry>& modules, std::string_view line_end) {
  std::string text;
  for (const ModuleEntry& module : modules) {
    text += module.name;
    text += '\t';
    for (char c : module.description)
      text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    text += line_end;
  }
  return text;
}

LibraryCommand library_command_of(int argc, const char* const* argv,
                                  const host::QuestionForms& forms) {
  if (argc < 2 || argv[1] == nullptr) return LibraryCommand::none;
  std::string_view first = argv[1];
  if (std::find(forms.check.begin(), forms.check.end(), first) != forms.check.end())
    return LibraryCommand::check;
  if (std::find(forms.list.begin(), forms.list.end(), first) != forms.list.end())
    return LibraryCommand::list;
  return LibraryCommand::none;
}

int run_library_command(LibraryCommand command, int argc, const char* const* argv) {
  host::QuestionForms forms = host::question_forms();
  // A long read answers the break at once.
  host::catch_late_signals();
  TextMemory memory;
  std::string path;
  if (argc >= 3 && argv[2] != nullptr && argv[2][0] != '\0') {
    path = argv[2];
  } else {
    std::vector<std::string_view> environment = host::environment();
    path = std::string(library_path(memory, environment).view());
  }
  int status = 2;
  ErrorStop stop{"", {}};
  stop.write_report = [](std::string_view text) { host::write_all(host::Standard::error, text); };
  run_program(stop, [&] {
    try {
      if (command == LibraryCommand::check) {
        Found found = check_records(memory, path);
        write_report(path, found, forms.line_end,
                     [](std::string_view text) { host::write_all(host::Standard::output, text); });
        status = found.noted.empty() ? 0 : 1;
      } else {
        host::write_all(host::Standard::output,
                        module_list_text(list_modules(memory, path), forms.line_end));
        status = 0;
      }
    } catch (const Failure& failure) {
      std::string line = path + ": error: " + std::string(failure.message);
      line += forms.line_end;
      host::write_all(
          command == LibraryCommand::check ? host::Standard::output : host::Standard::error, line);
      status = 2;
    }
  });
  return status;
}

}  // namespace keldra
