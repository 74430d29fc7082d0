// What the tests that meet the kernel share: a namespace set-up, the reading
// of strace's receive lines, the check of a clean report, the tally of runs
// on a busy link, and the reading of a sweep's runs.
#pragma once

#include <optional>
#include <set>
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

// An interface's address line when its addresses kept changing under every
// reading.
extern const std::string kAddressesKeptChanging;

// The reports of runs one after another, each followed by a line "--", as
// they show one interface: how many listed its addresses and how many gave
// the failure line instead. wrong says, run by run, what was amiss: a stable
// address not shown exactly once in a listing, or a line that is neither
// stable nor one of those that may come and go; empty when nothing was.
struct BusyRuns {
  int whole = 0;
  int failed = 0;
  std::string wrong;
};
BusyRuns tallyBusyRuns(const std::string& output, const std::string& interface,
                       const std::set<std::string>& stable, const std::string& failure,
                       const std::set<std::string>& comingAndGoing = {});

// One run of a sweep script: the point of the sweep it ran at, its status as
// the shell gives it, and what it wrote.
struct SweepRun {
  long at = 0;
  int status = 0;
  std::string out;
  std::string err;
};
// The runs of a sweep, each written as a line "@@ AT STATUS OUT-BYTES
// ERR-BYTES" followed by those bytes.
std::vector<SweepRun> sweepRuns(const std::string& written);

}  // namespace ifreport::testing_support
