// Runs test code in a forked child that the test can stop. Code under test that blocks (a FIFO
// opened for reading) or reads without end (/dev/zero) must fail its test, not hang the run or
// fill the machine's memory, so the parent kills a child that outlives its time or grows past
// a memory bound. Also gives a test several processes at once (writers of one file).
//
// The child runs `body` and leaves with its result as exit status (0..255); it never returns
// into the test framework, so gtest assertions belong in the parent.
#ifndef TESTS_BL_TEST_BOUNDED_CHILD_H
#define TESTS_BL_TEST_BOUNDED_CHILD_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

class BoundedChild {
 public:
  // Resident memory above which a child counts as reading without end. Far above what a test
  // body needs, also under AddressSanitizer.
  static constexpr long DEFAULT_RSS_LIMIT_KB = 512 * 1024;

  // Forks and runs `body` in the child, its standard error sent to `stderr_path` when that is
  // not empty. Started() tells whether the fork worked.
  explicit BoundedChild(const std::function<int()>& body, const std::string& stderr_path = "") {
    _pid = fork();
    if (_pid != 0) return;
    if (!stderr_path.empty()) {
      int fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) dup2(fd, STDERR_FILENO);
    }
    int code = 255;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code & 0xff);  // no exit handlers: they belong to the parent's test run
  }
  ~BoundedChild() {
    if (_pid > 0 && !_reaped) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
  }
  BoundedChild(const BoundedChild&) = delete;
  BoundedChild& operator=(const BoundedChild&) = delete;

  bool Started() const { return _pid > 0; }

  // Waits for the child's end. "exit <code>" when it left by itself; "timed out" or "memory
  // above the bound" when it was killed for it; "signal <n>" when a signal ended it.
  std::string Wait(std::chrono::milliseconds timeout, long rss_limit_kb = DEFAULT_RSS_LIMIT_KB) {
    if (_pid <= 0) return "not started";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      pid_t done = waitpid(_pid, &status, WNOHANG);
      if (done == _pid) {
        _reaped = true;
        if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
        return "signal " + std::to_string(WTERMSIG(status));
      }
      if (done < 0) return "wait failed";
      std::string why;
      if (ResidentKb() > rss_limit_kb) why = "memory above the bound";
      if (std::chrono::steady_clock::now() > deadline) why = "timed out";
      if (!why.empty()) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _reaped = true;
        return why;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
  }

 private:
  static constexpr int POLL_MS = 5;

  long ResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(_pid) + "/status");
    std::string word;
    while (status >> word) {
      if (word == "VmRSS:") {
        long kb = 0;
        status >> kb;
        return kb;
      }
    }
    return 0;
  }

  pid_t _pid = -1;
  bool _reaped = false;
};

#endif  // TESTS_BL_TEST_BOUNDED_CHILD_H
