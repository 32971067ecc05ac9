// Small helpers of the VM modules: start a thread and wait for it with an optional time limit,
// free space of a file system, and a shell runner that collects a command's output by lines.
// Every function here is reentrant and keeps no state.
#ifndef QV_VM_FUNCTION_H
#define QV_VM_FUNCTION_H

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

// A POSIX thread id, and the routine a thread runs.
typedef pthread_t QvThreadHandle;
typedef void* (*QvThreadFunc)(void*);

// The handle QvCreateThread returns when no thread could be started (all bits set).
const QvThreadHandle QV_INVALID_THREAD_HANDLE = static_cast<QvThreadHandle>(-1);
// QvGetVolumeRemainSize's failure result (all bits set).
const uint64_t QV_INVALID_VOLUME_SIZE = UINT64_MAX;

class QvVmFunction {
 public:
  // Starts a joinable thread running `start_func(thread_param)`. Its id, or
  // QV_INVALID_THREAD_HANDLE when it cannot be started. The caller joins it with
  // QvWaitForObject or detaches it.
  static QvThreadHandle QvCreateThread(QvThreadFunc start_func, void* thread_param);

  // Waits for the thread to end and joins it. `milli_seconds` -1 waits without limit; otherwise
  // the wait ends `seconds` + `milli_seconds` after the call (wall clock; milliseconds of 1000
  // and more are carried into the seconds). 0 when the thread ended and was joined, -1 on
  // time-out or failure; after a time-out the thread is still joinable and may be waited for
  // again. The thread's exit value is dropped. Blocks the caller for up to the whole wait.
  static int QvWaitForObject(QvThreadHandle wait_object, int milli_seconds, long seconds);

  // Free bytes of the file system that holds `dev_path` (any path on it), the blocks reserved
  // for the superuser included; QV_INVALID_VOLUME_SIZE for a null path or when the file system
  // cannot be asked.
  uint64_t QvGetVolumeRemainSize(char* dev_path);
};

// Runs `cmd` through the shell and replaces `resvec` with its standard output, one entry per
// line without its line feed; a line longer than 1023 characters arrives as several entries.
// Returns the number of entries, or -1 (with `resvec` empty) for a null or empty command and
// when the shell cannot be started. The command's exit status is not looked at and its
// standard error is not captured.
// FIXED COMMAND LINES ONLY: the shell interprets `cmd` as it stands, so it must never hold
// paths, names or any other value that comes from outside; run programs that take such values
// through the foundation's argv runner instead.
int32_t DoShellExec(const char* cmd, std::vector<std::string>& resvec);

#endif  // QV_VM_FUNCTION_H
