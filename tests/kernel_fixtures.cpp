/*
 * Runs the report program inside a prepared namespace and turns the text that such runs leave
 * behind into values a test can compare. A process result goes from the run straight to the
 * clean-report check, while the three parsers take plain strings and work on their own. Nothing is
 * kept between calls.
 */
#include "kernel_fixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ifreport::testing_support {

const std::string kLongAddressDump =
    "ip link set lo up\n"
    "ip link add br0 address 02:00:00:00:00:10 type bridge\n"
    "i=1; while [ $i -le 300 ]; do\n"
    "  echo \"addr add 10.9.$((i / 250)).$((i % 250))/16 dev br0\"; i=$((i + 1))\n"
    "done | ip -batch -";

std::optional<Receive> receiveIn(const std::string& line) {
  const std::size_t flags = line.rfind(", MSG_TRUNC");
  const std::size_t equals = line.rfind("= ");
  if (line.find("recvfrom(") == std::string::npos || flags == std::string::npos ||
      equals == std::string::npos || line.compare(equals, 3, "= -") == 0) {
    return std::nullopt;
  }
  // The search starts before the comma that flags points at, so it finds the space in front of the
  // size: "16" in ", 16, MSG_TRUNC".
  const std::size_t asked = line.rfind(' ', flags - 1) + 1;
  return Receive{std::stoul(line.substr(asked, flags - asked)),
                 std::stoul(line.substr(equals + 2))};
}

ProcessResult runReportInNamespace(const std::string& setup, std::vector<std::string> environment) {
  ProcessOptions options;
  options.argv = inNamespace(setup, {reportBinary()});
  options.environment = baseEnvironment(std::move(environment));
  return runProcess(options);
}

void expectCleanReport(const ProcessResult& result, const std::string& expected) {
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
}

const std::string kAddressesKeptChanging =
    "  Error getting addresses: route ip+net: netlinkrib: resource temporarily unavailable";

BusyRuns tallyBusyRuns(const std::string& output, const std::string& interface,
                       const std::set<std::string>& stable, const std::string& failure,
                       const std::set<std::string>& comingAndGoing) {
  BusyRuns runs;
  std::istringstream lines(output);
  std::string line;
  std::multiset<std::string> shown;
  std::string odd;
  bool inInterface = false;
  bool runFailed = false;
  while (std::getline(lines, line)) {
    if (line == "--") {
      std::string wrong;
      // A failed run lists no addresses to count, but its unexpected lines are still reported
      // below.
      if (runFailed) {
        ++runs.failed;
      } else {
        ++runs.whole;
        for (const std::string& address : stable) {
          const std::size_t count = shown.count(address);
          if (count != 1) wrong += address + " (" + std::to_string(count) + " times)";
        }
      }
      wrong += odd;
      if (!wrong.empty()) {
        runs.wrong += "run " + std::to_string(runs.whole + runs.failed) + ":" + wrong + "\n";
      }
      shown.clear();
      odd.clear();
      runFailed = false;
      continue;
    }
    if (line.empty() || line[0] != ' ') {
      // The added space keeps "x0" from matching a header for "x01"; an empty line ends the
      // interface's block.
      inInterface = line.rfind(interface + " ", 0) == 0;
      continue;
    }
    if (!inInterface) continue;
    if (line == failure) {
      runFailed = true;
    } else if (stable.count(line) != 0) {
      shown.insert(line);
    } else if (comingAndGoing.count(line) == 0) {
      odd += " unexpected \"" + line + "\"";
    }
  }
  return runs;
}

std::vector<SweepRun> sweepRuns(const std::string& written) {
  std::vector<SweepRun> runs;
  std::size_t at = 0;
  while (at < written.size()) {
    const std::size_t end = written.find('\n', at);
    // Anything but a complete header line ends the reading, and the runs read so far are returned.
    if (end == std::string::npos || written.compare(at, 3, "@@ ") != 0) break;
    std::istringstream fields(written.substr(at + 3, end - at - 3));
    SweepRun run;
    std::size_t outBytes = 0;
    std::size_t errBytes = 0;
    fields >> run.at >> run.status >> outBytes >> errBytes;
    // Output is cut by byte count, so it may itself hold newlines or "@@ ". With "@@ 5 0 3
    // 2\nabcde", out is "abc", err is "de" and the next header is sought at 16.
    run.out = written.substr(end + 1, outBytes);
    run.err = written.substr(end + 1 + outBytes, errBytes);
    at = end + 1 + outBytes + errBytes;
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace ifreport::testing_support
