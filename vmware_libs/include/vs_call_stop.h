// When the vSphere library's long waits must give up: the process is closing, or the caller of
// the request that the current thread serves has gone.
//
// The process entry calls VsRequestStop() once, at its close signal, with the time by which
// every blocking network wait (SOAP send and receive, TLS handshakes, connects) must have ended.
// Request handlers install a VsCallCancel for their thread with a VsCallScope; the library's
// waits poll VsCallStopping() between steps and end as failures when it says so.
//
// Which wait honours what:
// - task waits end at the next poll once the process closes or the call is cancelled: a task
//   can run for hours and nobody is left to hear its outcome;
// - network waits honour the close only, and only once the close's network deadline has passed:
//   up to then a request that is still running (a stream in its close grace, a handler that
//   logs out after a cut-short task wait) can still finish its exchange with a live server.
//
// Header-only so that the service library, which does not link the vSphere library, can
// install its handlers' checks. Thread-safe throughout.
#ifndef VS_CALL_STOP_H
#define VS_CALL_STOP_H

#include <atomic>
#include <chrono>

// A request's test for "its caller has gone" (cancelled, disconnected, deadline passed).
class VsCallCancel {
 public:
  virtual ~VsCallCancel() = default;
  // True once the request is cancelled. Called by the thread that serves the request.
  virtual bool IsCancelled() const = 0;
};

namespace vs_call_stop_state {
using Clock = std::chrono::steady_clock;
// The close's network deadline in Clock ticks since its epoch; 0 while the process runs.
inline std::atomic<Clock::rep> close_io_deadline{0};
// The check of the request this thread serves; null outside a request.
inline thread_local const VsCallCancel* call_cancel = nullptr;
}  // namespace vs_call_stop_state

// Marks the process as closing; network waits end by `io_deadline` at the latest. Only the
// first call counts. Any thread may call (the process entry does, once).
inline void VsRequestStop(std::chrono::steady_clock::time_point io_deadline) {
  using vs_call_stop_state::close_io_deadline;
  std::chrono::steady_clock::rep none = 0;
  std::chrono::steady_clock::rep when = io_deadline.time_since_epoch().count();
  close_io_deadline.compare_exchange_strong(none, when != 0 ? when : 1);
}

// True once VsRequestStop has been called.
inline bool VsStopRequested() {
  return vs_call_stop_state::close_io_deadline.load() != 0;
}

// The close's network deadline, or the latest representable time while the process runs.
inline std::chrono::steady_clock::time_point VsStopIoDeadline() {
  using Clock = std::chrono::steady_clock;
  Clock::rep when = vs_call_stop_state::close_io_deadline.load();
  return when == 0 ? Clock::time_point::max() : Clock::time_point(Clock::duration(when));
}

// True when the process is closing or the current thread's request has been cancelled.
inline bool VsCallStopping() {
  const VsCallCancel* cancel = vs_call_stop_state::call_cancel;
  return VsStopRequested() || (cancel != nullptr && cancel->IsCancelled());
}

// Installs `cancel` (borrowed: it must outlive the scope) as the current thread's request check
// for the scope's life, then puts back whatever was installed before. Not copyable; create and
// destroy it on the same thread.
class VsCallScope {
 public:
  explicit VsCallScope(const VsCallCancel* cancel) : _outer(vs_call_stop_state::call_cancel) {
    vs_call_stop_state::call_cancel = cancel;
  }
  ~VsCallScope() { vs_call_stop_state::call_cancel = _outer; }
  VsCallScope(const VsCallScope&) = delete;
  VsCallScope& operator=(const VsCallScope&) = delete;

 private:
  const VsCallCancel* _outer;
};

#endif  // VS_CALL_STOP_H
