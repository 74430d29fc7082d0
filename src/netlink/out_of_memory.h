// A listing that runs out of memory fails like one whose socket could not be
// made.
#pragma once

#include <new>

#include "netlink.h"

namespace ifreport {

// The listing's result, or the failure for memory when it throws
// std::bad_alloc, which stops here. What the listing had built is freed on
// the way. The failure holds no text, which would need memory; its message is
// the fixed kOutOfMemoryFailureText.
template <typename Listing>
auto outOfMemoryAsFailure(const Listing& listing) noexcept -> decltype(listing()) {
  try {
    return listing();
  } catch (const std::bad_alloc&) {
    return Failure{};
  }
}

}  // namespace ifreport
