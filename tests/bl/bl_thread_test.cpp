#include "bl_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const auto POLL = std::chrono::milliseconds(1);

// What LoopThread's Run has done, kept outside the object so that a detached thread can be
// watched without touching the object's own members.
struct Progress {
  std::atomic<int> runs{0};
  std::atomic<int> finished{0};
  std::atomic<long> thread_id{0};
};

// Runs until its stop flag is raised.
class LoopThread : public bl::BlThread {
 public:
  explicit LoopThread(Progress* progress) : _progress(progress) {}
  ~LoopThread() override {
    StopThread();
    JoinThread();
  }

  bool Attached() const { return _thread != 0; }
  void SetJoinable(bool joinable) { _joinable = joinable; }

 protected:
  bool Run() override {
    _progress->thread_id = GetCurrentID();
    ++_progress->runs;
    while (!IsStopped()) std::this_thread::sleep_for(POLL);
    ++_progress->finished;
    return true;
  }

 private:
  Progress* _progress;
};

// Waits (bounded) until `cond` holds; the bound only guards against a hung test.
template <class Cond>
bool WaitFor(Cond cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(POLL);
  }
  return true;
}

TEST(BlThreadTest, NeverStartedObject) {
  Progress progress;
  LoopThread thread(&progress);
  EXPECT_TRUE(thread.JoinThread());
  EXPECT_TRUE(thread.TimedJoinThread(0, 0));
  EXPECT_FALSE(thread.DetachThread());
  EXPECT_FALSE(thread.CancelThread());
  EXPECT_EQ(0, progress.runs);
}

TEST(BlThreadTest, StopThreadEndsRunAndJoinReleasesHandle) {
  Progress progress;
  LoopThread thread(&progress);
  // The second round joins with TimedJoinThread, and needs StartThread to clear the flag that
  // the first StopThread left raised.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(thread.StartThread());
    ASSERT_TRUE(WaitFor([&] { return progress.runs == round; }));
    EXPECT_NE(bl::BlThread::GetCurrentID(), progress.thread_id.load());
    EXPECT_FALSE(thread.TimedJoinThread(0, 20)) << "Run ended before StopThread";
    thread.StopThread();
    EXPECT_TRUE(round == 1 ? thread.JoinThread() : thread.TimedJoinThread(10, 0));
    EXPECT_EQ(round, progress.finished);
    EXPECT_FALSE(thread.Attached());
  }
}

// Raises the stop flag of `thread` after `delay` unless destroyed first, so that a join that
// fails to time out ends (and fails the test) instead of hanging it.
class StopWatchdog {
 public:
  StopWatchdog(bl::BlThread* thread, std::chrono::seconds delay)
      : _worker([this, thread, delay] {
          std::unique_lock<std::mutex> lock(_mutex);
          if (!_cv.wait_for(lock, delay, [this] { return _cancelled; })) thread->StopThread();
        }) {}
  ~StopWatchdog() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _cancelled = true;
    }
    _cv.notify_all();
    _worker.join();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  bool _cancelled = false;
  std::thread _worker;  // last, so that it starts after the members it uses
};

TEST(BlThreadTest, TimedJoinTimesOutAndKeepsHandle) {
  Progress progress;
  LoopThread thread(&progress);
  ASSERT_TRUE(thread.StartThread());
  StopWatchdog watchdog(&thread, std::chrono::seconds(5));

  // 1000 ms lands in the nanosecond field whatever the current time, so it must be carried
  // into the seconds; an uncarried deadline is invalid and the join would never time out.
  for (unsigned int msec : {200u, 1000u}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread.TimedJoinThread(0, msec)) << msec;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(msec) * 9 / 10)
        << msec;
    EXPECT_TRUE(thread.Attached()) << msec;
    EXPECT_EQ(0, progress.finished) << msec;
  }

  thread.StopThread();
  EXPECT_TRUE(thread.JoinThread());
  EXPECT_EQ(1, progress.finished);
}

TEST(BlThreadTest, NotJoinableKeepsHandle) {
  Progress progress;
  LoopThread thread(&progress);
  ASSERT_TRUE(thread.StartThread());
  thread.SetJoinable(false);
  EXPECT_FALSE(thread.JoinThread());
  EXPECT_TRUE(thread.Attached());
  thread.SetJoinable(true);
  thread.StopThread();
  EXPECT_TRUE(thread.JoinThread());
}

TEST(BlThreadTest, DetachAndCancelLeaveThreadRunning) {
  struct Case {
    const char* name;
    bool (bl::BlThread::*release)();
  };
  const Case CASES[] = {{"DetachThread", &bl::BlThread::DetachThread},
                        {"CancelThread", &bl::BlThread::CancelThread}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Progress progress;
    LoopThread thread(&progress);
    ASSERT_TRUE(thread.StartThread());
    ASSERT_TRUE(WaitFor([&] { return progress.runs == 1; }));

    EXPECT_TRUE((thread.*c.release)());
    EXPECT_FALSE(thread.Attached());
    EXPECT_FALSE((thread.*c.release)()) << "released twice";
    EXPECT_TRUE(thread.JoinThread());
    EXPECT_EQ(0, progress.finished) << "the thread was interrupted";

    // The detached thread still reads this object's flag; let it end before the object goes.
    thread.StopThread();
    EXPECT_TRUE(WaitFor([&] { return progress.finished == 1; }));
  }
}

// Run of SlowEnd reads only these, so it stays valid while the base destructor waits.
std::atomic<bool> g_slow_end_started{false};
std::atomic<bool> g_slow_end_go{false};
std::atomic<bool> g_slow_end_done{false};

TEST(BlThreadTest, DestructorJoinsRunningThread) {
  struct SlowEnd : bl::BlThread {
    bool Run() override {
      g_slow_end_started = true;
      while (!g_slow_end_go) std::this_thread::sleep_for(POLL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      g_slow_end_done = true;
      return true;
    }
  };
  g_slow_end_started = false;
  g_slow_end_go = false;
  g_slow_end_done = false;
  {
    SlowEnd thread;
    ASSERT_TRUE(thread.StartThread());
    // Run must be entered before destruction begins, or the call would find no Run to dispatch.
    ASSERT_TRUE(WaitFor([] { return g_slow_end_started.load(); }));
    g_slow_end_go = true;
  }
  EXPECT_TRUE(g_slow_end_done);
}

// Processor set of the calling thread.
cpu_set_t CurrentAffinity() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  EXPECT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(cpus), &cpus));
  return cpus;
}

int FirstCpu(const cpu_set_t& cpus) {
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &cpus)) return i;
  }
  return -1;
}

TEST(BlThreadTest, BindCpuRejectsOutOfRangeNumbers) {
  Progress progress;
  LoopThread thread(&progress);
  const cpu_set_t before = CurrentAffinity();
  for (int cpu : {-1, CPU_SETSIZE, INT_MIN, INT_MAX}) {
    EXPECT_FALSE(thread.BindCpu(cpu)) << cpu;
    cpu_set_t after = CurrentAffinity();
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << cpu;
  }
}

TEST(BlThreadTest, BindCpuBindsOnlyTheCallingThread) {
  // Called from Run, it binds the object's own thread; the test thread keeps its set.
  struct Binder : bl::BlThread {
    int cpu = -1;
    bool bound = false;
    cpu_set_t seen;
    bool Run() override {
      bound = BindCpu(cpu);
      seen = CurrentAffinity();
      return bound;
    }
  };
  const cpu_set_t before = CurrentAffinity();
  Binder binder;
  binder.cpu = FirstCpu(before);  // CPU 0 unless the test runs restricted
  ASSERT_GE(binder.cpu, 0);
  ASSERT_TRUE(binder.StartThread());
  ASSERT_TRUE(binder.JoinThread());

  EXPECT_TRUE(binder.bound);
  EXPECT_EQ(1, CPU_COUNT(&binder.seen));
  EXPECT_TRUE(CPU_ISSET(binder.cpu, &binder.seen));
  cpu_set_t after = CurrentAffinity();
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
