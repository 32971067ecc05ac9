// BlThread over POSIX threads.
#include <sched.h>
#include <time.h>

#include <cstdio>

#include "bl_thread.h"

namespace bl {

namespace {
const long NSEC_PER_SEC = 1000000000L;  // nanoseconds in a second
const long NSEC_PER_MSEC = 1000000L;    // nanoseconds in a millisecond
}  // namespace

BlThread::BlThread() : _retval(0), _joinable(true), _stop_flag(false), _thread(0) {}

BlThread::~BlThread() {
  JoinThread();
}

bool BlThread::StartThread() {
  _stop_flag.store(false);
  THREAD_T tid = 0;
  int rc = pthread_create(&tid, nullptr, StartRoutine, this);
  if (rc != 0) {
    printf("errno%d\n", rc);
    return false;
  }
  _thread = tid;
  return true;
}

void* BlThread::StartRoutine(void* param) {
  static_cast<BlThread*>(param)->Run();
  return nullptr;
}

long BlThread::GetCurrentID() {
  return static_cast<long>(pthread_self());
}

bool BlThread::JoinThread() {
  if (_thread == 0) {
    return true;
  }
  if (!_joinable) {
    return false;
  }
  void* retval = nullptr;
  if (pthread_join(_thread, &retval) != 0) {
    return false;
  }
  _retval = reinterpret_cast<long>(retval);
  _thread = 0;
  return true;
}

bool BlThread::TimedJoinThread(unsigned int seconds, unsigned int milliseconds) {
  if (_thread == 0) {
    return true;
  }
  // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline.
  struct timespec deadline;
  if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) {
    return false;
  }
  // 64-bit so that a large millisecond count cannot overflow before the carry.
  int64_t nsec =
      static_cast<int64_t>(deadline.tv_nsec) + static_cast<int64_t>(milliseconds) * NSEC_PER_MSEC;
  deadline.tv_sec += static_cast<time_t>(seconds) + static_cast<time_t>(nsec / NSEC_PER_SEC);
  deadline.tv_nsec = static_cast<long>(nsec % NSEC_PER_SEC);
  if (pthread_timedjoin_np(_thread, nullptr, &deadline) != 0) {
    return false;
  }
  _thread = 0;
  return true;
}

bool BlThread::DetachThread() {
  if (_thread == 0) {
    return false;
  }
  if (pthread_detach(_thread) != 0) {
    return false;
  }
  _thread = 0;
  return true;
}

bool BlThread::CancelThread() {
  // Deliberately no pthread_cancel: Run may hold locks or resources, so it is left to finish.
  return DetachThread();
}

bool BlThread::BindCpu(int cpunum) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // An out-of-range number leaves the set empty; the kernel then refuses the call.
  if (cpunum >= 0 && cpunum < CPU_SETSIZE) {
    CPU_SET(cpunum, &cpus);
  }
  return pthread_setaffinity_np(pthread_self(), sizeof(cpus), &cpus) == 0;
}

void BlThread::StopThread() {
  _stop_flag.store(true);
}

}  // namespace bl
