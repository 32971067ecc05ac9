// Base class for an object that runs its own Run() on a thread of its own.
#ifndef BL_THREAD_H
#define BL_THREAD_H

#include <atomic>

#include "bl_type_define.h"

namespace bl {

// Start, join, timed join and detach of one object are called by one controlling thread;
// StopThread may be called from any thread. A derived class whose Run uses its own members must
// stop and join the thread in its own destructor, before those members are destroyed.
class BlThread {
 public:
  BlThread();
  // Joins a still-attached thread (waits for Run to return).
  virtual ~BlThread();

  // Clears the stop flag and starts a thread running Run(). False (with "errno<n>" on standard
  // output) when the thread cannot be created.
  bool StartThread();

  // The calling thread's POSIX thread id.
  static long GetCurrentID();

  // True at once when no thread is attached. False when the object is not joinable or the join
  // fails (the handle is kept); otherwise waits, stores the exit value and detaches the handle.
  bool JoinThread();

  // Waits at most `seconds` + `milliseconds` for the thread to end. True at once when no thread
  // is attached; false on time-out or failure (the handle is kept, so JoinThread can follow).
  bool TimedJoinThread(unsigned int seconds, unsigned int milliseconds);

  // False when no thread is attached or the detach fails; otherwise detaches it (it runs on).
  bool DetachThread();
  // Same as DetachThread: the thread is not interrupted.
  bool CancelThread();

  // Binds the calling thread to processor `cpunum` (0..1023). True when the affinity call
  // succeeds; numbers outside that range give an empty set, which the system refuses.
  bool BindCpu(int cpunum);

  // Raises the stop flag; Run() is expected to watch IsStopped() and return.
  virtual void StopThread();

 protected:
  // The work of the thread; its result is discarded.
  virtual bool Run() = 0;
  static void* StartRoutine(void* param);
  bool IsStopped() const { return _stop_flag.load(); }

  long _retval;
  bool _joinable;
  std::atomic<bool> _stop_flag;
  THREAD_T _thread;

 private:
  BlThread(const BlThread&);
  BlThread& operator=(const BlThread&);
};

}  // namespace bl

#endif  // BL_THREAD_H
