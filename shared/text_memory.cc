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

void TextCharge::resize(std::size_t bytes) {
  if (bytes >= size_) {
    grow(bytes - size_);
  } else {
    memory_->in_use -= size_ - bytes;
    size_ = static_cast<Bytes>(bytes);
  }
}

Text::Text(TextMemory& memory, std::string_view bytes) : charge_(memory) {
  assign(bytes);
}

Text::Text(const Text& other) {
  if (other.memory() != nullptr) charge_ = TextCharge(*other.memory());
  assign(other.bytes_);
}

Text& Text::operator=(const Text& other) {
  if (this == &other) return *this;
  if (memory() == nullptr && other.memory() != nullptr) charge_ = TextCharge(*other.memory());
  assign(other.bytes_);
  return *this;
}

Text::Text(Text&& other) noexcept
    : charge_(std::move(other.charge_)), bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

Text& Text::operator=(Text&& other) noexcept {
  if (this == &other) return *this;
  charge_ = std::move(other.charge_);
  bytes_ = std::move(other.bytes_);
  other.bytes_.clear();
  return *this;
}

void Text::assign(std::string_view bytes) {
  charge_.resize(bytes.size());
  bytes_.assign(bytes.data(), bytes.size());
}

void Text::append(std::string_view bytes) {
  charge_.grow(bytes.size());
  bytes_.append(bytes.data(), bytes.size());
}

void Text::clear() noexcept {
  charge_.release();
  bytes_.clear();
}

}  // namespace keldra
