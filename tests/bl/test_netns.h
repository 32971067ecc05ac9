// Network tests run inside a network namespace of their own, so nothing they do reaches the
// machine's interfaces. A test calls ENTER_TEST_NETNS with the "ip" commands that build its
// namespace; the outer run creates the namespace, runs them, runs the same test again inside
// the namespace ("ip netns exec", which also gives it a /sys of the namespace), checks that run
// passed, and deletes the namespace. The statements after the macro run only inside.
#ifndef TESTS_BL_TEST_NETNS_H
#define TESTS_BL_TEST_NETNS_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bl_function.h"

enum NetnsOutcome { NETNS_INSIDE, NETNS_OUTER_DONE, NETNS_REFUSED };

const char TEST_NETNS_ENV[] = "BL_TEST_NETNS";

inline std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Runs `args` and returns its exit code, with its output in `*output`.
inline int RunForTest(const std::vector<std::string>& args, std::string* output) {
  output->clear();
  return bl::BlFunction::ExeProgram(args, output, true);
}

// See the file comment. `ip_commands` are "ip" arguments run in the namespace ("link add ...").
// `*refusal` receives the kernel's answer when namespaces are refused.
inline NetnsOutcome RunInTestNetns(const std::vector<std::string>& ip_commands,
                                   std::string* refusal) {
  if (getenv(TEST_NETNS_ENV)) return NETNS_INSIDE;
  std::string ns = "bl_test_" + std::to_string(getpid());
  std::string output;
  if (RunForTest({"ip", "netns", "add", ns}, &output) != 0) {
    *refusal = output;
    return NETNS_REFUSED;
  }
  bool setup_ok = true;
  for (const std::string& command : ip_commands) {
    std::vector<std::string> args = {"ip", "-n", ns};
    for (const std::string& word : SplitWords(command)) args.push_back(word);
    if (RunForTest(args, &output) != 0) {
      ADD_FAILURE() << "ip " << command << ": " << output;
      setup_ok = false;
      break;
    }
  }
  if (setup_ok) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096] = {0};
    ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    EXPECT_GT(len, 0);
    setenv(TEST_NETNS_ENV, ns.c_str(), 1);
    int rc = RunForTest({"ip", "netns", "exec", ns, self, filter}, &output);
    unsetenv(TEST_NETNS_ENV);
    // A filter that matched nothing would pass too: the inner run must show its one test.
    EXPECT_TRUE(rc == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos)
        << "run inside namespace " << ns << " (exit " << rc << "):\n"
        << output;
  }
  RunForTest({"ip", "netns", "del", ns}, &output);
  return NETNS_OUTER_DONE;
}

#define ENTER_TEST_NETNS(...)                                                        \
  do {                                                                               \
    std::string netns_refusal;                                                       \
    NetnsOutcome netns_outcome = RunInTestNetns({__VA_ARGS__}, &netns_refusal);      \
    if (netns_outcome == NETNS_REFUSED) {                                            \
      GTEST_SKIP() << "network namespaces refused by the kernel: " << netns_refusal; \
    }                                                                                \
    if (netns_outcome == NETNS_OUTER_DONE) return;                                   \
  } while (0)

#endif  // TESTS_BL_TEST_NETNS_H
