#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "bl_lock_wait.h"

namespace bl {

namespace {
// How often a busy lock is tried again. Its holders keep it for a few small writes.
const std::chrono::milliseconds RETRY_INTERVAL(10);
}  // namespace

int BlFlockWithin(int fd, std::chrono::milliseconds wait) {
  const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + wait;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(RETRY_INTERVAL);
  }
  return 0;
}

}  // namespace bl
