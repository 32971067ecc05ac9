// Tests of calls that read or write fixed system paths (the disk lister "/usr/bin/bl_lsblk",
// "/proc/net/dev", the pid file folder "/var/run/") run in a child process with a mount
// namespace of its own, in which test files or folders are bind-mounted over those paths.
// Nothing outside the child sees the change, so tests that run at the same time keep the real
// files. Needs root (CAP_SYS_ADMIN); refused otherwise.
#ifndef TESTS_BL_TEST_MOUNTNS_H
#define TESTS_BL_TEST_MOUNTNS_H

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Exit code of the child when the namespace or a bind mount was refused.
const int MOUNTNS_REFUSED = 77;

// Moves the calling process into a mount namespace of its own and shows, for each {file, path}
// of `binds`, `file` (a file or a folder) at `path`. False when the kernel refused a step. Meant
// for a forked child only: the process keeps the namespace until it ends. Allocates nothing, so
// a child forked from a process with threads may call it before it runs a program.
inline bool ShowFilesOver(const std::vector<std::pair<std::string, std::string>>& binds) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Private, so the bind mounts below never reach the parent's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const auto& bind : binds) {
    if (mount(bind.first.c_str(), bind.second.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return false;
    }
  }
  return true;
}

// Runs `body` in a forked child in which each {file, path} of `binds` shows `file` at `path`.
// Returns the child's exit code: `body`'s result, MOUNTNS_REFUSED when the set-up was refused,
// or -1 when the child did not exit normally. `body` reports its findings on standard error.
inline int RunWithFilesOver(const std::vector<std::pair<std::string, std::string>>& binds,
                            const std::function<int()>& body) {
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!ShowFilesOver(binds)) _exit(MOUNTNS_REFUSED);
    int rc = body();
    fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#define SKIP_IF_MOUNTNS_REFUSED(rc) \
  if ((rc) == MOUNTNS_REFUSED) GTEST_SKIP() << "mount namespaces need root here"

#endif  // TESTS_BL_TEST_MOUNTNS_H
