// The running process: its id, its program's name and directory.
#ifndef BL_PROCESS_H
#define BL_PROCESS_H

#include <string>

namespace bl {

// Static operations; no state. Any thread may call.
class BlProcess {
 public:
  // The process id.
  static int GetCurrentID();
  // The running program's file name (BlSysInfo::GetProgramName); empty when unknown.
  static std::string GetCurrentName();
  // Directory of the running executable with a trailing "/"; empty on failure. Prints the
  // link it read ("/proc/self/exe -> [...]") to standard output.
  static std::string GetImagePath();
};

}  // namespace bl

#endif  // BL_PROCESS_H
