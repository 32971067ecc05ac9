// Taking an exclusive flock without waiting for ever: a lock file that another process holds
// and never releases (a writer stopped or hung midway) must not stop every later caller.
// Shared by the configuration saves (BlConfigFile) and the address removals (BlNetworkMgt).
#ifndef BL_LOCK_WAIT_H
#define BL_LOCK_WAIT_H

#include <chrono>

namespace bl {

// Takes an exclusive flock on the open file `fd`, trying again every few milliseconds while
// another holder has it, for at most `wait`. 0 once taken; EWOULDBLOCK when it stayed busy that
// long; otherwise flock's errno. Signals do not cut the wait short. Any thread may call.
int BlFlockWithin(int fd, std::chrono::milliseconds wait);

}  // namespace bl

#endif  // BL_LOCK_WAIT_H
