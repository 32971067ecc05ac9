// BlSysInfo on Linux.
#include <unistd.h>

#include <cstdio>

#include "bl_sys_info.h"

namespace bl {

namespace {

const size_t PROGRAM_PATH_BUF_SIZE = 256;  // targets of this length or more are refused

}  // namespace

std::string BlSysInfo::GetProgramName() {
  char link[64];
  snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(getpid()));
  char target[PROGRAM_PATH_BUF_SIZE] = {0};
  ssize_t len = readlink(link, target, sizeof(target));
  if (len < 0 || static_cast<size_t>(len) >= sizeof(target)) {
    printf("Current System Not Surport Proc.\n");
    return "";
  }
  std::string path(target, static_cast<size_t>(len));
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) {
    printf("Get task fail.\n");
    return "";
  }
  return name;
}

}  // namespace bl
