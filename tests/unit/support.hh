// Helpers that several unit tests share.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "shared/failure.hh"

namespace keldra {

// The whole Failure that `body` throws, message and location; an empty one when none.
template <class Body>
Failure failure_in(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure{};
}

// The message of the Failure that `body` throws, or "" when it throws none.
template <class Body>
std::string failure_of(Body&& body) {
  return std::string(failure_in(std::forward<Body>(body)).message);
}

inline std::ostream& operator<<(std::ostream& out, Location where) {
  return out << std::hex << where.segment << ':' << where.offset << std::dec;
}

// A pseudo-terminal pair: the program's side (slave) and the emulator's side (master).
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // Types `bytes` on the terminal's keyboard.
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program sent to the terminal so far.
  std::string sent() const {
    std::string out;
    char buf[256];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

}  // namespace keldra
