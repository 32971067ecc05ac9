// BlProcess on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "bl_log_manager.h"
#include "bl_process.h"
#include "bl_sys_info.h"

namespace bl {

namespace {

const size_t EXE_PATH_BUF_SIZE = 1024;  // "/proc/self/exe" targets must fit below this
const char PID_FILE_DIR[] = "/var/run/";
const char PID_FILE_SUFFIX[] = ".pid";
const mode_t PID_FILE_MODE = 0644;

}  // namespace

int BlProcess::GetCurrentID() {
  return static_cast<int>(getpid());
}

std::string BlProcess::GetCurrentName() {
  return BlSysInfo::GetProgramName();
}

std::string BlProcess::GetImagePath() {
  char buf[EXE_PATH_BUF_SIZE];
  ssize_t len = readlink("/proc/self/exe", buf, sizeof(buf));
  if (len < 0 || static_cast<size_t>(len) >= sizeof(buf)) {
    printf("Failed\n");
    return "";
  }
  std::string path(buf, static_cast<size_t>(len));
  printf("/proc/self/exe -> [%s]\n", path.c_str());
  std::string::size_type pos = path.rfind('/');
  if (pos == std::string::npos) {
    printf("the exe file running path is:%s\n and don't find the \\", path.c_str());
    return "";
  }
  return path.substr(0, pos + 1);
}

bool BlProcess::IsAlreadyRunning() {
  std::string name = GetCurrentName();
  std::string path = PID_FILE_DIR + name + PID_FILE_SUFFIX;
  // Close-on-exec: the lock is the process's own, and programs it starts need not see the file.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, PID_FILE_MODE);
  if (fd < 0) {
    BL_TRACE("can't open %s\n", path.c_str());
    return true;
  }
  if (LockFile(fd) < 0) {
    int lock_errno = errno;
    close(fd);
    errno = lock_errno;  // for "%m"
    if (lock_errno == EACCES || lock_errno == EAGAIN) {
      BL_TRACE("ERROR: the %s already running...\n", name.c_str());
    } else {
      BL_TRACE("ERROR: can't lock %s: %m\n", path.c_str());
    }
    return true;
  }
  std::string pid_text = std::to_string(GetCurrentID()) + "\n";
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, pid_text.data(), pid_text.size(), 0) != static_cast<ssize_t>(pid_text.size())) {
    // We hold the lock, so no other instance runs; a pid file we could not fill only loses its
    // information, not its protection.
    BL_TRACE("can't write %s: %m\n", path.c_str());
  }
  BL_TRACE("SUCESS: the %s begin running...\n", name.c_str());
  return false;  // fd stays open: the lock lasts as long as the process
}

int LockFile(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however it grows
  return fcntl(fd, F_SETLK, &lock) == 0 ? 0 : -1;
}

}  // namespace bl
