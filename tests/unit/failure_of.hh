// The failure a test body ends in: what the host-neutral unit tests share.
#pragma once

#include <string>

#include "shared/failure.hh"

namespace keldra {

// The message of the Failure that `body` throws, or "" when it throws none.
template <class Body>
std::string failure_of(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return std::string(failure.message);
  }
  return "";
}

}  // namespace keldra
