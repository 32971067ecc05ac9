// Facts about the host and the running program.
#ifndef BL_SYS_INFO_H
#define BL_SYS_INFO_H

#include <string>

namespace bl {

// Static operations; the class is never instantiated. Any thread may call.
class BlSysInfo {
 public:
  // File name of the running executable (last component of "/proc/<pid>/exe"). Empty, with
  // "Current System Not Surport Proc." on standard output, when the link cannot be read or its
  // target has 256 bytes or more; empty, with "Get task fail.", when the name is empty.
  static std::string GetProgramName();
};

}  // namespace bl

#endif  // BL_SYS_INFO_H
