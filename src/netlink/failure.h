// Inside netlink/: the failures a listing gives, "route ip+net: STEP: CAUSE".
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

}  // namespace ifreport
