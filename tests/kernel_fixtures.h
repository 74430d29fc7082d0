// What the tests that meet the kernel share: a namespace set-up, the reading
// of strace's receive lines, and the check of a clean report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace ifreport::testing_support {

// lo up, and br0 with 300 addresses: an address dump of several datagrams.
extern const std::string kLongAddressDump;

// One receive of a trace line such as
// "recvfrom(3, [...]..., 16, MSG_TRUNC, {...}, [12]) = 6936": how much it
// asked for and how long the datagram was. Nothing for other lines and for
// a receive that failed.
struct Receive {
  unsigned long asked = 0;
  unsigned long length = 0;
};
std::optional<Receive> receiveIn(const std::string& line);

// The program's report of a namespace built by setup, with the base
// environment and these variables besides.
ProcessResult runReportInNamespace(const std::string& setup,
                                   std::vector<std::string> environment = {});

// Status 0, nothing on standard error, and exactly the expected report.
void expectCleanReport(const ProcessResult& result, const std::string& expected);

}  // namespace ifreport::testing_support
