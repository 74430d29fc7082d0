/*
 * Runs the report binary in a namespace built by a set-up script and checks its result;
 * separately, reads receive sizes out of strace lines.
 */
#include "kernel_fixtures.h"

#include <gtest/gtest.h>

namespace ifreport::testing_support {

const std::string kLongAddressDump =
    "ip link set lo up\n"
    "ip link add br0 address 02:00:00:00:00:10 type bridge\n"
    "i=1; while [ $i -le 300 ]; do\n"
    "  echo \"addr add 10.9.$((i / 250)).$((i % 250))/16 dev br0\"; i=$((i + 1))\n"
    "done | ip -batch -";

std::optional<Receive> receiveIn(const std::string& line) {
  // Searched from the end, since the printed buffer earlier in the line could hold similar text.
  const std::size_t flags = line.rfind(", MSG_TRUNC");
  const std::size_t equals = line.rfind("= ");
  if (line.find("recvfrom(") == std::string::npos || flags == std::string::npos ||
      equals == std::string::npos || line.compare(equals, 3, "= -") == 0) {
    return std::nullopt;
  }
  // For "..., 16, MSG_TRUNC" this is the index of the 1.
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
  // EXPECT, not ASSERT: a wrong status still lets both outputs be compared.
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
}

}  // namespace ifreport::testing_support
