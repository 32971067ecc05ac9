#include "qv_vm_function.h"

#include <sys/statfs.h>
#include <time.h>

#include "bl_function.h"
#include "qv_common_error.h"

namespace {

// QvWaitForObject's "wait without limit".
const int WAIT_FOREVER_MS = -1;

const int64_t NSEC_PER_SEC = 1000000000;
const int64_t NSEC_PER_MSEC = 1000000;

}  // namespace

QvThreadHandle QvVmFunction::QvCreateThread(QvThreadFunc start_func, void* thread_param) {
  QvThreadHandle handle;
  if (start_func == nullptr || pthread_create(&handle, nullptr, start_func, thread_param) != 0) {
    return QV_INVALID_THREAD_HANDLE;
  }
  return handle;
}

int QvVmFunction::QvWaitForObject(QvThreadHandle wait_object, int milli_seconds, long seconds) {
  if (milli_seconds == WAIT_FOREVER_MS) {
    return pthread_join(wait_object, nullptr) == 0 ? 0 : -1;
  }
  timespec deadline;
  if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) return -1;
  // Whole nanoseconds in 64 bits, then split again: brings tv_nsec into [0, 1 s) whatever the
  // signs and sizes of the two parts.
  int64_t nsec =
      static_cast<int64_t>(deadline.tv_nsec) + static_cast<int64_t>(milli_seconds) * NSEC_PER_MSEC;
  int64_t sec = static_cast<int64_t>(deadline.tv_sec) + seconds + nsec / NSEC_PER_SEC;
  nsec %= NSEC_PER_SEC;
  if (nsec < 0) {
    nsec += NSEC_PER_SEC;
    --sec;
  }
  deadline.tv_sec = static_cast<time_t>(sec);
  deadline.tv_nsec = static_cast<long>(nsec);
  return pthread_timedjoin_np(wait_object, nullptr, &deadline) == 0 ? 0 : -1;
}

uint64_t QvVmFunction::QvGetVolumeRemainSize(char* dev_path) {
  struct statfs info;
  if (dev_path == nullptr || statfs(dev_path, &info) != 0) return QV_INVALID_VOLUME_SIZE;
  return static_cast<uint64_t>(info.f_bsize) * static_cast<uint64_t>(info.f_bfree);
}

int32_t DoShellExec(const char* cmd, std::vector<std::string>& resvec) {
  resvec.clear();
  // The foundation's line runner reads the output in the pieces described in the header; its
  // exit code is of no interest here, only whether the command ran at all.
  if (cmd == nullptr || bl::BlFunction::ExeSystem2(cmd, resvec) == -1) {
    resvec.clear();
    return -1;
  }
  return static_cast<int32_t>(resvec.size());
}
