// What a test starts in a namespace ends with it: what a command leaves
// running ends when the command does, and everything ends when the test
// process is killed, as ctest kills a test at its timeout.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "process.h"

namespace ifreport {
namespace {

using testing_support::baseEnvironment;
using testing_support::inNamespace;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempFile;

// Starts a sleep in the background, with nothing of the run's output, and
// writes its process ID as the test process sees it to the file "$1"
// (/proc belongs to the outer PID namespace). Then runs "$2".
constexpr const char* kLeaveASleep =
    "pid=$(sh -c 'read -r pid rest </proc/self/stat; echo \"$pid\"; "
    "exec sleep 600 >/dev/null 2>&1' &)\n"
    "echo \"$pid\" >\"$1\"\n"
    "exec $2";

ProcessOptions leavingASleep(const TempFile& pidFile, const std::string& then) {
  ProcessOptions options;
  options.argv = inNamespace(":", {"sh", "-c", kLeaveASleep, "sh", pidFile.path(), then});
  options.environment = baseEnvironment();
  return options;
}

bool alive(pid_t pid) {
  return kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether pid has ended within a few seconds; else it is killed here.
bool endsSoon(pid_t pid) {
  for (int i = 0; i < 300 && alive(pid); ++i)
    usleep(10000);
  if (!alive(pid)) return true;
  kill(pid, SIGKILL);
  return false;
}

TEST(ContainedTest, WhatACommandLeavesRunningEndsWithIt) {
  REQUIRE_NAMESPACES();
  TempFile pidFile;
  const ProcessResult result = runProcess(leavingASleep(pidFile, "true"));
  ASSERT_EQ(result.exitCode, 0) << result.describe();
  const pid_t sleep = std::stoi(pidFile.contents());
  EXPECT_FALSE(alive(sleep)) << "the sleep outlived the command";
  endsSoon(sleep);
}

TEST(ContainedTest, EverythingEndsWhenTheTestProcessIsKilled) {
  REQUIRE_NAMESPACES();
  TempFile pidFile;
  // As a test process would, it runs the command and waits for it.
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    runProcess(leavingASleep(pidFile, "sleep 600"));
    _exit(0);
  }
  std::string written;
  for (int i = 0; i < 3000 && (written = pidFile.contents()).empty(); ++i)
    usleep(10000);
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  ASSERT_FALSE(written.empty()) << "the command never started its sleep";
  EXPECT_TRUE(endsSoon(std::stoi(written))) << "the sleep outlived the test process";
}

}  // namespace
}  // namespace ifreport
