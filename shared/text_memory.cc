#include "shared/text_memory.hh"

#include <cstdlib>

namespace keldra {

TextCharge& TextCharge::operator=(TextCharge&& other) noexcept {
  if (this != &other) {
    release();
    take_from(other);
  }
  return *this;
}

void TextCharge::take_from(TextCharge& other) noexcept {
  memory_ = other.memory_;
  limit_ = other.limit_;
  size_ = other.size_;
  other.size_ = 0;
}

void TextCharge::grow_or_fail(std::size_t bytes) {
  if (bytes == 0) return;
  // Only an empty share may be unbound; charging something to nowhere is a caller's bug.
  if (memory_ == nullptr) std::abort();
  if (bytes > limit_ - size_) fail(message::out_of_string_space, text_memory_at::too_long);
  fail(message::out_of_string_space, text_memory_at::budget);
}

Text::Text(TextMemory& memory, std::string_view bytes) : memory_(&memory) {
  take_new(bytes);
}

Text::Text(const Text& other) : memory_(other.memory_) {
  take_new(other.bytes_);
}

void Text::take_new(std::string_view bytes) {
  check_room(bytes.size());
  // Made at its size and moved in: an assignment would go through the string's general
  // replace (a check for overlapping bytes, room to grow), which every text of a start
  // would pay for.
  bytes_ = std::string(bytes);
  if (memory_ != nullptr) memory_->in_use += bytes.size();
}

Text& Text::operator=(const Text& other) {
  if (this == &other) return *this;
  if (memory_ == nullptr) memory_ = other.memory_;
  assign(other.bytes_);
  return *this;
}

// The charge goes with the bytes; the text moved from is left empty, and still bound.
Text::Text(Text&& other) noexcept : memory_(other.memory_), bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

Text& Text::operator=(Text&& other) noexcept {
  if (this == &other) return *this;
  give_back();
  memory_ = other.memory_;
  bytes_ = std::move(other.bytes_);
  other.bytes_.clear();
  return *this;
}

void Text::no_room(std::size_t more) const {
  // Only an empty text may be unbound; charging something to nowhere is a caller's bug.
  if (memory_ == nullptr) std::abort();
  if (more > TextMemory::text_limit - bytes_.size())
    fail(message::out_of_string_space, text_memory_at::too_long);
  fail(message::out_of_string_space, text_memory_at::budget);
}

// Each change is checked first and charged once the bytes are in, so that a failure
// leaves text and charge as they were.
void Text::assign(TextMemory& memory, std::string_view bytes) {
  if (memory_ != &memory) {
    // An unbound text holds nothing: binding it takes no charge over.
    if (memory_ != nullptr) {
      *this = Text(memory, bytes);
      return;
    }
    memory_ = &memory;
  }
  assign(bytes);
}

void Text::assign(std::string_view bytes) {
  // An empty text without room enough gets a string made at the size (its room would be
  // given up anyway); one with room enough keeps it.
  if (bytes_.empty() && bytes.size() > bytes_.capacity()) {
    take_new(bytes);
    return;
  }
  std::size_t before = bytes_.size();
  if (bytes.size() > before) check_room(bytes.size() - before);
  bytes_.assign(bytes.data(), bytes.size());
  if (memory_ != nullptr) memory_->in_use = memory_->in_use - before + bytes.size();
}

void Text::append(std::string_view bytes) {
  check_room(bytes.size());
  bytes_.append(bytes.data(), bytes.size());
  if (memory_ != nullptr) memory_->in_use += bytes.size();
}

void Text::clear() noexcept {
  give_back();
  bytes_.clear();
}

}  // namespace keldra
