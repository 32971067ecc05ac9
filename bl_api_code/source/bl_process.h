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
  // Takes the single-instance pid file "/var/run/<program name>.pid" (created with mode 0644).
  // False when this process now holds it: the file then holds our id in decimal and "\n" and
  // stays open and write-locked until the process ends. True (do not run) when another process
  // holds the lock or the file cannot be opened or locked; the reason is traced.
  // The lock is a POSIX record lock: closing ANY descriptor of the pid file in this process
  // drops it, so nothing else in the process may open and close that file.
  static bool IsAlreadyRunning();
};

// Asks for a non-blocking exclusive write lock on the whole of the open file `fd` (a record lock
// that the process holds until it closes the file or ends). 0 when granted, -1 when refused or
// failed, with errno telling which (EACCES or EAGAIN: another process holds a lock).
int LockFile(int fd);

}  // namespace bl

#endif  // BL_PROCESS_H
