// The text memory: every text value of a run is charged to one budget.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure.hh"

namespace keldra {

// The budget that all live texts of one run share, and the longest text value.
struct TextMemory {
  // A text value holds at most this many bytes.
  static constexpr std::size_t text_limit = 32767;
  // 60 KiB: what is left of the 64 KB program area after code, fixed data and stack.
  static constexpr std::size_t budget = 61440;
  // Bytes charged now: the live texts plus the open file's buffer.
  std::size_t in_use = 0;
};

// Offsets of the text-memory locations in error stops.
namespace text_memory_at {
inline constexpr Location too_long{segment::text_memory, 0x0001};
inline constexpr Location budget{segment::text_memory, 0x0002};
}  // namespace text_memory_at

// One share of the text memory, grown as what it stands for grows and given back when it
// ends: a file's buffer (unbounded) or a line being read (bounded by the text limit). A
// text value keeps its share itself, as its length.
class TextCharge {
 public:
  TextCharge() = default;
  explicit TextCharge(TextMemory& memory, std::size_t limit = TextMemory::text_limit)
      : memory_(&memory), limit_(limit) {}
  TextCharge(const TextCharge&) = delete;
  TextCharge& operator=(const TextCharge&) = delete;
  TextCharge(TextCharge&& other) noexcept { take_from(other); }
  TextCharge& operator=(TextCharge&& other) noexcept;
  ~TextCharge() { release(); }

  // Charges `bytes` more; "Out of string space" past the text limit or the budget.
  void grow(std::size_t bytes) {
    if (memory_ != nullptr && bytes <= limit_ - size_ &&
        bytes <= TextMemory::budget - memory_->in_use) {
      memory_->in_use += bytes;
      size_ += bytes;
    } else {
      grow_or_fail(bytes);
    }
  }
  // Gives everything back; the share is then empty (still bound to its memory).
  void release() noexcept {
    if (memory_ != nullptr) memory_->in_use -= size_;
    size_ = 0;
  }

  std::size_t size() const { return size_; }
  TextMemory* memory() const { return memory_; }

 private:
  void take_from(TextCharge& other) noexcept;
  void grow_or_fail(std::size_t bytes);

  TextMemory* memory_ = nullptr;
  std::size_t limit_ = TextMemory::text_limit;
  std::size_t size_ = 0;
};

// A text value: 0 to 32767 bytes charged to a text memory for as long as it lives.
// A copy charges its length again; a move hands the charge over. A default-made text
// is empty and bound to no memory; assigning a bound text to it binds it. Its charge is
// its length, so a text holds only its memory and its bytes (the menu holds hundreds).
class Text {
 public:
  Text() = default;
  explicit Text(TextMemory& memory) : memory_(&memory) {}
  Text(TextMemory& memory, std::string_view bytes);
  Text(const Text& other);
  Text& operator=(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  ~Text() { give_back(); }

  // Replaces the bytes; the text must be bound to a memory unless `bytes` is empty.
  void assign(std::string_view bytes);
  // Replaces the bytes and binds the text to `memory`, as assigning Text(memory, bytes)
  // would, without making that text first.
  void assign(TextMemory& memory, std::string_view bytes);
  // Appends bytes; "Out of string space" when the text or the memory cannot hold them.
  void append(std::string_view bytes);
  void push_back(char byte) { append(std::string_view(&byte, 1)); }
  // Empties the text and gives its bytes back.
  void clear() noexcept;

  std::string_view view() const { return bytes_; }
  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  TextMemory* memory() const { return memory_; }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.bytes_ == b; }

 private:
  // "Out of string space" unless `more` bytes fit in the text and in the memory; nothing
  // is charged yet.
  void check_room(std::size_t more) const {
    if (more == 0) return;
    if (memory_ != nullptr && more <= TextMemory::text_limit - bytes_.size() &&
        more <= TextMemory::budget - memory_->in_use)
      return;
    no_room(more);
  }
  [[noreturn]] void no_room(std::size_t more) const;
  // Takes `bytes` into a text that holds none yet.
  void take_new(std::string_view bytes);
  void give_back() noexcept {
    if (memory_ != nullptr) memory_->in_use -= bytes_.size();
  }

  TextMemory* memory_ = nullptr;
  std::string bytes_;
};

}  // namespace keldra
