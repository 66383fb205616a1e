// The failure a test body ends in: what the host-neutral unit tests share.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "base/failure.hh"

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

}  // namespace keldra
