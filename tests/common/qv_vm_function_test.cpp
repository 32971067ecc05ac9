// Tests of the thread, volume and shell helpers of the VM modules.
#include "qv_vm_function.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A thread routine that runs until its gate opens; the gate counts the runs that ended.
struct Gate {
  // Set by the test thread and polled by the routine; it is atomic because both threads touch it
  // without a lock.
  std::atomic<bool> open{false};
  // Raised by the routine just before it returns, so a value of 1 shows the routine's work is
  // done, though the thread may not yet have exited.
  std::atomic<int> ended{0};
};

// Polls the gate every 5 ms, so it ends at most about 5 ms after the gate opens; `param` must
// point at a Gate that outlives the thread.
void* WaitAtGate(void* param) {
  Gate* gate = static_cast<Gate*>(param);
  while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ++gate->ended;
  return nullptr;
}

TEST(QvVmFunction, WaitWithoutLimitJoinsTheThread) {
  Gate gate;
  QvThreadHandle t = QvVmFunction::QvCreateThread(WaitAtGate, &gate);
  ASSERT_NE(QV_INVALID_THREAD_HANDLE, t);
  // Opens the gate after 100 ms, so the unlimited wait below must block for that long before it
  // can join.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.open = true;
  });
  EXPECT_EQ(0, QvVmFunction::QvWaitForObject(t, -1, 0));
  // Read only after the wait has returned: a wait that came back without joining would still see 0
  // here.
  EXPECT_EQ(1, gate.ended.load()) << "returned only after the thread ended";
  // Joined before `gate` goes out of scope, since the lambda holds a reference to it and
  // destroying a joinable std::thread terminates the process.
  opener.join();
}

TEST(QvVmFunction, TimedOutWaitLeavesTheThreadJoinable) {
  Gate gate;
  QvThreadHandle t = QvVmFunction::QvCreateThread(WaitAtGate, &gate);
  ASSERT_NE(QV_INVALID_THREAD_HANDLE, t);
  // A 100 ms limit with the gate still shut must time out and report -1, leaving the thread
  // running.
  EXPECT_EQ(-1, QvVmFunction::QvWaitForObject(t, 100, 0)) << "the gate is still shut";
  EXPECT_EQ(0, gate.ended.load());
  // Opening the gate and then waiting without limit also keeps the thread from outliving the local
  // `gate` it reads.
  gate.open = true;
  EXPECT_EQ(0, QvVmFunction::QvWaitForObject(t, -1, 0)) << "still joinable after the time-out";
}

TEST(QvVmFunction, MillisecondsOfASecondAndMoreAreCarriedIntoTheDeadline) {
  // 1500 ms with 0 s must be a valid 1.5 s deadline: the thread ends well inside it and is
  // joined (an unnormalised deadline would be refused and read as a failure).
  Gate gate;
  QvThreadHandle t = QvVmFunction::QvCreateThread(WaitAtGate, &gate);
  ASSERT_NE(QV_INVALID_THREAD_HANDLE, t);
  // Opens after 50 ms, well inside the 1.5 s deadline, so a correctly built deadline must end in a
  // join.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.open = true;
  });
  EXPECT_EQ(0, QvVmFunction::QvWaitForObject(t, 1500, 0));
  opener.join();
}

TEST(QvVmFunction, ZeroWaitJoinsAThreadThatHasEnded) {
  Gate gate;
  // Opened before the thread starts, so the routine returns on its first check.
  gate.open = true;
  QvThreadHandle t = QvVmFunction::QvCreateThread(WaitAtGate, &gate);
  ASSERT_NE(QV_INVALID_THREAD_HANDLE, t);
  while (gate.ended.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it leave its routine
  // With the thread already finished, a 0 ms wait must still join it and report 0 rather than a
  // time-out.
  EXPECT_EQ(0, QvVmFunction::QvWaitForObject(t, 0, 0));
}

TEST(QvVmFunction, NoRoutineNoThread) {
  // A null routine must give the invalid handle without starting a thread.
  EXPECT_EQ(QV_INVALID_THREAD_HANDLE, QvVmFunction::QvCreateThread(nullptr, nullptr));
}

TEST(QvVmFunction, VolumeRemainSizeCountsFreeBlocks) {
  QvVmFunction fn;
  char root[] = "/";
  struct statvfs info;
  ASSERT_EQ(0, statvfs(root, &info));
  // Widened to 64 bits before multiplying, so the product of block size and free blocks cannot
  // wrap in a narrower field type.
  const uint64_t before = static_cast<uint64_t>(info.f_bsize) * info.f_bfree;
  const uint64_t got = fn.QvGetVolumeRemainSize(root);
  ASSERT_EQ(0, statvfs(root, &info));
  const uint64_t after = static_cast<uint64_t>(info.f_bsize) * info.f_bfree;
  // Other processes may write meanwhile: the answer lies between two readings around it.
  const uint64_t slack = uint64_t(64) << 20;
  // The slack is 64 MiB (64 << 20 = 67108864 bytes); with readings of 10 GiB and 10 GiB minus 1
  // MiB, any answer from the lower reading minus 64 MiB up to the higher plus 64 MiB passes.
  EXPECT_GE(got + slack, std::min(before, after));
  EXPECT_LE(got, std::max(before, after) + slack);
  EXPECT_NE(QV_INVALID_VOLUME_SIZE, got);

  // A path that does not exist and a null path must both give the invalid size rather than a byte
  // count.
  char missing[] = "/no/such/path/for/qv_vm_function_test";
  EXPECT_EQ(QV_INVALID_VOLUME_SIZE, fn.QvGetVolumeRemainSize(missing));
  EXPECT_EQ(QV_INVALID_VOLUME_SIZE, fn.QvGetVolumeRemainSize(nullptr));
}

TEST(QvDoShellExec, CollectsOutputLineByLine) {
  struct Case {
    const char* name;
    const char* cmd;
    std::vector<std::string> want;
  };
  // The 2000-byte line comes back as separate entries of 1023 and 977 bytes (1023 + 977 = 2000);
  // the exit status and standard error never reach the result.
  const std::vector<Case> cases = {
      {"two lines", "printf 'a\\nb\\n'", {"a", "b"}},
      {"last line without line feed", "printf 'a\\nb'", {"a", "b"}},
      {"empty line kept", "printf 'a\\n\\nb\\n'", {"a", "", "b"}},
      {"long line in pieces of 1023",
       "head -c 2000 /dev/zero | tr '\\000' x",
       {std::string(1023, 'x'), std::string(977, 'x')}},
      {"exit status ignored", "exit 3", {}},
      {"standard error not captured", "echo gone >&2; echo kept", {"kept"}},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that each case also shows the vector is cleared before lines are added;
    // the return value must equal the number of lines.
    std::vector<std::string> lines = {"left over from before"};
    EXPECT_EQ(static_cast<int32_t>(c.want.size()), DoShellExec(c.cmd, lines)) << c.name;
    EXPECT_EQ(c.want, lines) << c.name;
  }
}

TEST(QvDoShellExec, NoCommandNoRun) {
  std::vector<std::string> lines = {"left over"};
  // A null or an empty command returns -1 without running anything, yet still clears the vector.
  EXPECT_EQ(-1, DoShellExec(nullptr, lines));
  EXPECT_TRUE(lines.empty());
  lines = {"left over"};
  EXPECT_EQ(-1, DoShellExec("", lines));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
