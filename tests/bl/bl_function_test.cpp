#include "bl_function.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "bl_file.h"
#include "test_temp_dir.h"

namespace {

const size_t MIB = bl::BlFunction::kSHELL_OUTPUT_BUFFER;

// A shell command printing `bytes` letters x.
std::string PrintBytes(size_t bytes) {
  return "head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' x";
}

TEST(BlFunctionTest, ExeSystem2ReportsExitCodeOrRawSignalStatus) {
  struct Case {
    std::string cmd;
    int want;
  };
  const std::vector<Case> cases = {
      {"true", 0},
      {"exit 3", 3},
      {"kill -9 $$", 9},  // the shell itself ended by signal 9: the raw status
      {"", -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(c.want, bl::BlFunction::ExeSystem2(c.cmd, lines)) << c.cmd;
  }
  std::vector<std::string> lines;
  EXPECT_TRUE(bl::BlFunction::ExeSystem("true", lines));
  EXPECT_FALSE(bl::BlFunction::ExeSystem("printf 'a\\n'; exit 1", lines));
  EXPECT_FALSE(bl::BlFunction::ExeSystem("", lines));
  EXPECT_EQ(std::vector<std::string>{"a"}, lines);  // read although the command failed
}

TEST(BlFunctionTest, LineRunnersAppendLinesAndCutLongOnesInPieces) {
  std::vector<std::string> lines = {"kept"};
  // A 1500-character line, an empty line, and a last line without a newline.
  ASSERT_EQ(0, bl::BlFunction::ExeSystem2(PrintBytes(1500) + "; printf '\\n\\nend'", lines));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("kept", lines[0]);
  EXPECT_EQ(std::string(1023, 'x'), lines[1]);
  EXPECT_EQ(std::string(1500 - 1023, 'x'), lines[2]);
  EXPECT_EQ("", lines[3]);
  EXPECT_EQ("end", lines[4]);
}

TEST(BlFunctionTest, ExeSystemCmdKeepsAtMostOneMebibyteAndIgnoresExitStatus) {
  struct Case {
    std::string cmd;
    bool want;
    size_t want_size;
  };
  const std::vector<Case> cases = {
      {"exit 1", true, 0},                   // failed, but all of its (empty) output read
      {PrintBytes(MIB - 1), true, MIB - 1},  // fits
      {PrintBytes(MIB), false, MIB},         // 1 MiB or more: false, the first 1 MiB kept
      {PrintBytes(2 * MIB), false, MIB},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_EQ(c.want, bl::BlFunction::ExeSystem(c.cmd, &out)) << c.cmd;
    EXPECT_EQ(c.want_size, out.size()) << c.cmd;
    EXPECT_EQ(std::string::npos, out.find_first_not_of('x')) << c.cmd;
  }
  std::string out;
  EXPECT_FALSE(bl::BlFunction::ExeSystem("", &out));
  EXPECT_FALSE(bl::BlFunction::ExeSystem("true", nullptr));
}

TEST(BlFunctionTest, StandardErrorIsJoinedOnlyWhenAsked) {
  // " 2>&1" is appended to the line, so it joins the last command's errors.
  const std::string cmd = "sh -c 'echo out; echo err >&2'";
  std::string out;
  ASSERT_TRUE(bl::BlFunction::ExeCmd(cmd, &out));
  EXPECT_EQ("out\nerr\n", out);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(bl::BlFunction::ExeSystem(cmd, &out));
  EXPECT_EQ("err\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("out\n", out);

  // A command that redirects its errors itself runs unchanged: an appended "2>&1" would turn
  // the discarded complaint into output.
  ASSERT_TRUE(bl::BlFunction::ExeCmd("ls /nonexistent/bl_function_test 2>/dev/null", &out));
  EXPECT_EQ("", out);
}

TEST(BlFunctionTest, ExeProgramPassesArgumentsAsDataWithoutShell) {
  TestTempDir dir;
  const std::string marker = dir / "ran";
  const std::vector<std::string> tricky = {
      "two words",
      "'single'",
      "\"double\"",
      "; touch " + marker,
      "$(touch " + marker + ")",
      "`touch " + marker + "`",
      "a|b&c>d",
      "*",
  };
  std::vector<std::string> args = {"printf", "[%s]\\n"};
  args.insert(args.end(), tricky.begin(), tricky.end());
  std::string out;
  ASSERT_EQ(0, bl::BlFunction::ExeProgram(args, &out, false));
  std::string want;
  for (const std::string& arg : tricky) want += "[" + arg + "]\n";
  EXPECT_EQ(want, out);
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(marker));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(dir / "d"));
}

TEST(BlFunctionTest, ExeProgramResults) {
  struct Case {
    std::vector<std::string> args;
    bool with_error;
    int want;
    std::string want_out;
  };
  const std::vector<Case> cases = {
      {{"sh", "-c", "echo hi; exit 7"}, false, 7, "hi\n"},
      {{"sh", "-c", "echo err >&2"}, true, 0, "err\n"},
      {{"sh", "-c", "kill -9 $$"}, false, -1, ""},
      {{"/nonexistent/program"}, false, -1, ""},
      {{"no_such_program_bl_test"}, false, -1, ""},
      {{}, false, -1, ""},
      // A zero byte would cut the argument: nothing runs rather than "echo cut" or "echo".
      {{"echo", std::string("cut\0here", 8)}, false, -1, ""},
      {{std::string("echo\0x", 6), "hi"}, false, -1, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    std::string where = c.args.empty() ? "(no args)" : c.args.back();
    EXPECT_EQ(c.want, bl::BlFunction::ExeProgram(c.args, &out, c.with_error)) << where;
    EXPECT_EQ(c.want_out, out) << where;
  }
}

// The daemon reaps stray children on SIGCHLD with waitpid(0, ...): a runner's child must stay
// out of that reach, or the runner loses its exit status to the reaper.
TEST(BlFunctionTest, RunnersKeepTheirStatusBesideAProcessGroupReaper) {
  struct sigaction reaper = {};
  reaper.sa_handler = [](int) {
    int saved_errno = errno;
    while (waitpid(0, nullptr, WNOHANG) > 0) {
    }
    errno = saved_errno;
  };
  sigemptyset(&reaper.sa_mask);
  reaper.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  struct sigaction old;
  ASSERT_EQ(0, sigaction(SIGCHLD, &reaper, &old));
  int kept = 0;
  const int RUNS = 40;
  for (int i = 0; i < RUNS; ++i) {
    std::vector<std::string> lines;
    if (bl::BlFunction::ExeProgram({"sh", "-c", "exit 3"}, nullptr, false) == 3 &&
        bl::BlFunction::ExeSystem2("exit 4", lines) == 4) {
      ++kept;
    }
  }
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(RUNS, kept);
}

TEST(BlFunctionTest, ExeProgramKeepsAtMostOneMebibyteOrDiscards) {
  std::string out;
  EXPECT_EQ(
      0, bl::BlFunction::ExeProgram({"head", "-c", std::to_string(MIB), "/dev/zero"}, &out, false));
  EXPECT_EQ(std::string(MIB, '\0'), out);  // every byte, zero bytes included
  EXPECT_EQ(-1, bl::BlFunction::ExeProgram({"head", "-c", std::to_string(2 * MIB), "/dev/zero"},
                                           &out, false));
  EXPECT_EQ(MIB, out.size());

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, bl::BlFunction::ExeProgram({"echo", "discarded"}, nullptr, false));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(BlFunctionTest, MSleepWaitsAtLeastTheGivenTime) {
  const int wait_ms = 150;
  auto start = std::chrono::steady_clock::now();
  bl::BlFunction::BlMSleep(wait_ms);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), wait_ms);
  bl::BlFunction::BlMSleep(-5);  // returns at once
}

}  // namespace
