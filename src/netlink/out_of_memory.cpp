// The failure of a listing that ran out of memory.
#include <new>

#include "failure.h"

namespace ifreport {

namespace {

// The failure's text made ahead, for the time when it cannot be made: by
// each listing, at its start. Not before main: an allocation that fails there
// ends the program, since no one can catch it.
std::string& reservedText() noexcept {
  static std::string text;
  return text;
}

}  // namespace

void keepOutOfMemoryReserve() {
  if (reservedText().empty()) reservedText() = kOutOfMemoryFailureText;
}

Failure outOfMemoryFailure() noexcept {
  try {
    return Failure{std::string(kOutOfMemoryFailureText)};
  } catch (const std::bad_alloc&) {
    // Taken, not copied: a copy would need memory too. Once taken, and not
    // made again since, there is none, and the failure's message is the
    // fixed text.
    Failure failure;
    failure.text.swap(reservedText());
    return failure;
  }
}

}  // namespace ifreport
