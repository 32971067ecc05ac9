// BlProcess on Linux.
#include <unistd.h>

#include <cstdio>

#include "bl_process.h"
#include "bl_sys_info.h"

namespace bl {

namespace {

const size_t EXE_PATH_BUF_SIZE = 1024;  // "/proc/self/exe" targets must fit below this

}  // namespace

int BlProcess::GetCurrentID() { return static_cast<int>(getpid()); }

std::string BlProcess::GetCurrentName() { return BlSysInfo::GetProgramName(); }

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

}  // namespace bl
