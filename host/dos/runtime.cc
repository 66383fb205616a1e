// The runtime of a DOS program: what libstdc++'s header templates and the compiler ask of
// a C library, over the program's one segment. The free store is one arena between the
// data and the stack (host/dos/com.ld sets its bounds): it holds the texts of the run, so it
// is the text memory, and running out of it is "Out of string space", as the text memory
// full. Nothing here is reached on the other hosts.
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/failure.hh"
#include "host/dos/dos_calls.hh"

namespace {

// Where the runtime stops a run: a library call that the programs never make (a length
// past a string's maximum, a position past its end).
constexpr keldra::Location runtime_at{0x0F00, 0x0001};
// The free store full: the address of the text memory full (shared/text_memory.hh).
constexpr keldra::Location text_memory_full{keldra::segment::text_memory, 0x0002};

[[noreturn]] void stop_run(std::string_view message, keldra::Location where = runtime_at);

// A block of the arena: its size (the header's included) and whether it is in use. The
// blocks lie end to end from the arena's start to its end.
struct Block {
  std::uint16_t size;
  std::uint16_t used;
};
static_assert(sizeof(Block) == 4);

}  // namespace

extern "C" {

// Set by the linker script. The names of this runtime with two underscores are those that
// the linker script, the compiler and the C++ library use: they are reserved for it.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern unsigned char __arena_start[];
extern unsigned char __arena_end[];
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
// NOLINTEND(bugprone-reserved-identifier)

// The command words as main takes them: the program name, then the tail's words.
int dos_argc = 0;
char* dos_argv[12] = {};

namespace {
char program_name[] = "";
// The tail's text: at most 127 bytes and a 00h after each word.
char tail_words[128] = {};
bool arena_ready = false;

Block* first_block() {
  return reinterpret_cast<Block*>(__arena_start);
}

Block* next_block(Block* block) {
  return reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(block) + block->size);
}

bool in_arena(Block* block) {
  return reinterpret_cast<unsigned char*>(block) + sizeof(Block) <= __arena_end;
}

// The arena's last part, held back until the free store runs out: the error stop then has
// room for its report. Its size is the linker script's (__arena_reserve): the picker's stop
// writes the screen too.
extern "C" unsigned char __arena_reserve[];  // NOLINT(bugprone-reserved-identifier)
Block* reserve = nullptr;

void prepare_arena() {
  auto room = static_cast<std::uint16_t>(static_cast<std::size_t>(__arena_end - __arena_start) &
                                         ~std::size_t{3});
  auto reserve_size = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__arena_reserve));
  *first_block() = {static_cast<std::uint16_t>(room - reserve_size), 0};
  reserve = next_block(first_block());
  *reserve = {reserve_size, 1};
  arena_ready = true;
}
}  // namespace

// The static constructors, then the tail split at blanks into words, as DOS C runtimes do.
void dos_start_up() {
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  dos_argv[dos_argc++] = program_name;
  std::size_t length = keldra::host::dos::dos_psp[0x80];
  if (length > 127) length = 127;
  for (std::size_t i = 0; i < length; ++i)
    tail_words[i] = static_cast<char>(keldra::host::dos::dos_psp[0x81 + i]);
  bool in_word = false;
  for (std::size_t i = 0; i < length && tail_words[i] != '\r'; ++i) {
    if (tail_words[i] == ' ') {
      tail_words[i] = '\0';
      in_word = false;
    } else if (!in_word && dos_argc < 11) {
      dos_argv[dos_argc++] = tail_words + i;
      in_word = true;
    }
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (tail_words[i] == '\r') tail_words[i] = '\0';
  }
}

void* malloc(std::size_t size) {
  if (!arena_ready) prepare_arena();
  if (size > 0xFFF0) return nullptr;
  auto wanted = static_cast<std::uint16_t>((size + sizeof(Block) + 3) & ~std::size_t{3});
  for (Block* block = first_block(); in_arena(block) && block->size != 0;
       block = next_block(block)) {
    if (block->used) continue;
    // Free neighbours join this block first.
    for (Block* next = next_block(block); in_arena(next) && next->size != 0 && !next->used;
         next = next_block(block))
      block->size = static_cast<std::uint16_t>(block->size + next->size);
    if (block->size < wanted) continue;
    if (block->size - wanted >= static_cast<int>(2 * sizeof(Block))) {
      Block* rest = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(block) + wanted);
      *rest = {static_cast<std::uint16_t>(block->size - wanted), 0};
      block->size = wanted;
    }
    block->used = 1;
    return block + 1;
  }
  return nullptr;
}

void free(void* pointer) {
  if (pointer != nullptr) (static_cast<Block*>(pointer) - 1)->used = 0;
}

void* memcpy(void* to, const void* from, std::size_t size) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (size-- > 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t size) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (size-- > 0) *d++ = *s++;
  } else {
    while (size-- > 0) d[size] = s[size];
  }
  return to;
}

void* memset(void* to, int byte, std::size_t size) {
  auto* d = static_cast<unsigned char*>(to);
  while (size-- > 0) *d++ = static_cast<unsigned char>(byte);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; size > 0; --size, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int byte, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (; size > 0; --size, ++p) {
    if (*p == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

std::size_t strnlen(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

[[noreturn]] void exit(int status) {
  // Every stop ends here: a batch file that was not put in place goes.
  keldra::host::dos::drop_files_apart();
  asm volatile("movb $0x4C, %%ah\n\tint $0x21" : : "a"(status & 0xFF));
  __builtin_unreachable();
}

[[noreturn]] void abort() {
  exit(0);
}

// 64-bit division, which the 386 has no instruction for: bit by bit. The compiler calls
// these by their names, and the C++ library's start and end the two after them.
// NOLINTBEGIN(bugprone-reserved-identifier)
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* rest) {
  std::uint64_t q = 0;
  std::uint64_t r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= std::uint64_t{1} << bit;
    }
  }
  if (rest != nullptr) *rest = r;
  return q;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
  return __udivmoddi4(n, d, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r = 0;
  __udivmoddi4(n, d, &r);
  return r;
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
  bool negative = (n < 0) != (d < 0);
  std::uint64_t q = __udivmoddi4(n < 0 ? 0 - static_cast<std::uint64_t>(n) : n,
                                 d < 0 ? 0 - static_cast<std::uint64_t>(d) : d, nullptr);
  return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  std::uint64_t r = 0;
  __udivmoddi4(n < 0 ? 0 - static_cast<std::uint64_t>(n) : n,
               d < 0 ? 0 - static_cast<std::uint64_t>(d) : d, &r);
  return n < 0 ? -static_cast<std::int64_t>(r) : static_cast<std::int64_t>(r);
}

// Static objects are never destroyed: the process ends through int 21h, 4Ch.
int __cxa_atexit(void (*)(void*), void*, void*) {
  return 0;
}
void* __dso_handle = nullptr;

[[noreturn]] void __cxa_pure_virtual() {
  abort();
}
// NOLINTEND(bugprone-reserved-identifier)

}  // extern "C"

namespace {

[[noreturn]] void stop_run(std::string_view message, keldra::Location where) {
  // The part held back is free from now on, for the error stop's report.
  if (reserve != nullptr) reserve->used = 0;
  reserve = nullptr;
  keldra::fail(message, where);
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = malloc(size);
  if (p == nullptr) stop_run(keldra::message::out_of_string_space, text_memory_full);
  return p;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  free(p);
}

// The C++ library's own hooks for its failures, which it leaves to the runtime to define.
// NOLINTBEGIN(cert-dcl58-cpp,cert-dcl50-cpp,bugprone-reserved-identifier)
namespace std {
void __throw_bad_alloc() {
  stop_run(keldra::message::out_of_memory);
}
void __throw_bad_array_new_length() {
  stop_run(keldra::message::out_of_memory);
}
void __throw_length_error(const char*) {
  stop_run(keldra::message::out_of_string_space);
}
void __throw_logic_error(const char*) {
  stop_run(keldra::message::illegal_function_call);
}
void __throw_out_of_range(const char*) {
  stop_run(keldra::message::illegal_function_call);
}
void __throw_out_of_range_fmt(const char*, ...) {
  stop_run(keldra::message::illegal_function_call);
}
void __throw_bad_function_call() {
  stop_run(keldra::message::illegal_function_call);
}
}  // namespace std
// NOLINTEND(cert-dcl58-cpp,cert-dcl50-cpp,bugprone-reserved-identifier)
