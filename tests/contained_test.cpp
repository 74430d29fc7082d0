// What a test starts in a namespace ends with it: what a command leaves
// running ends when the command does, and everything ends when the test
// process is killed, as ctest kills a test at its timeout.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace ifreport {
namespace {

using testing_support::baseEnvironment;
using testing_support::inNamespace;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;

// A sleep that no other test starts: its duration names this test process
// (the one that ran first, for those it forks).
const std::string& sleepArgument() {
  static const std::string argument = "600." + std::to_string(getpid());
  return argument;
}

// The processes, as this process sees them, whose command line is
// `sleep sleepArgument()`.
std::vector<pid_t> leftSleeps() {
  const std::string wanted = std::string("sleep") + '\0' + sleepArgument() + '\0';
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::ostringstream cmdline;
    cmdline << file.rdbuf();
    if (cmdline.str() == wanted) found.push_back(std::stoi(entry->d_name));
  }
  closedir(proc);
  return found;
}

// Whether the sleeps end within a few seconds; those left are killed here.
bool sleepsEndSoon() {
  for (int i = 0; i < 300 && !leftSleeps().empty(); ++i)
    usleep(10000);
  const std::vector<pid_t> left = leftSleeps();
  for (const pid_t pid : left)
    kill(pid, SIGKILL);
  return left.empty();
}

// Starts the sleep in the background, with none of the run's output, then
// runs `then`.
ProcessOptions leavingASleep(const std::string& then) {
  ProcessOptions options;
  options.argv = inNamespace(
      ":", {"sh", "-c", "sleep \"$0\" >/dev/null 2>&1 &\nexec $1", sleepArgument(), then});
  options.environment = baseEnvironment();
  return options;
}

TEST(ContainedTest, WhatACommandLeavesRunningEndsWithIt) {
  REQUIRE_NAMESPACES();
  const ProcessResult result = runProcess(leavingASleep("true"));
  ASSERT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_TRUE(leftSleeps().empty()) << "the sleep outlived the command";
  sleepsEndSoon();
}

TEST(ContainedTest, EverythingEndsWhenTheTestProcessIsKilled) {
  REQUIRE_NAMESPACES();
  sleepArgument();
  // As a test process would, it runs the command and waits for it.
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    runProcess(leavingASleep("sleep " + sleepArgument()));
    _exit(0);
  }
  // Both sleeps, the one left behind and the command.
  for (int i = 0; i < 3000 && leftSleeps().size() < 2; ++i)
    usleep(10000);
  const std::size_t started = leftSleeps().size();
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  EXPECT_EQ(started, 2u) << "the command did not start both sleeps";
  EXPECT_TRUE(sleepsEndSoon()) << "a sleep outlived the test process";
}

}  // namespace
}  // namespace ifreport
