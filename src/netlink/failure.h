// Inside netlink/: the failures a listing gives, "route ip+net: STEP: CAUSE",
// and the one it gives when memory runs out.
#pragma once

#include <string_view>

#include "netlink.h"

namespace ifreport {

// Step words of a failure.
inline constexpr std::string_view kStepExchange = "netlinkrib";
inline constexpr std::string_view kStepAttributes = "parsenetlinkrouteattr";

// The lower-case text for an error number; "errno N" where there is none.
std::string systemErrorText(int errorNumber);
Failure routeFailure(std::string_view step, std::string_view cause);
Failure routeFailure(std::string_view step, int errorNumber);

// A listing that runs out of memory fails with kOutOfMemoryFailureText, the
// system's text for ENOMEM at the exchange's step. keepOutOfMemoryReserve
// makes a copy ahead, at the start of each listing, and may throw
// std::bad_alloc; outOfMemoryFailure makes it afresh, or hands over the copy
// made ahead when memory is short even for that, or, when that is gone too,
// leaves the failure to its fixed message: it cannot fail.
void keepOutOfMemoryReserve();
Failure outOfMemoryFailure() noexcept;

}  // namespace ifreport
