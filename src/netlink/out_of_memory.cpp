// The failure of a listing that ran out of memory.
#include <cerrno>
#include <new>

#include "internal.h"

namespace ifreport {

namespace {

std::string textOrNothing() noexcept {
  try {
    return routeFailure(kStepExchange, ENOMEM).text;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The failure's text made ahead, for the time when it cannot be made: first
// before main, while memory is surely there, and again by each listing after
// one that took it.
std::string& reservedText() noexcept {
  static std::string text = textOrNothing();
  return text;
}
[[maybe_unused]] const bool kReservedAtStart = !reservedText().empty();

}  // namespace

void keepOutOfMemoryReserve() {
  if (reservedText().empty()) reservedText() = routeFailure(kStepExchange, ENOMEM).text;
}

Failure outOfMemoryFailure() noexcept {
  try {
    return routeFailure(kStepExchange, ENOMEM);
  } catch (const std::bad_alloc&) {
    // Taken, not copied: a copy would need memory too.
    Failure failure;
    failure.text.swap(reservedText());
    return failure;
  }
}

}  // namespace ifreport
