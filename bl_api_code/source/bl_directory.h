// Path helpers, directory existence and creation, and the executable's directory.
#ifndef BL_DIRECTORY_H
#define BL_DIRECTORY_H

#include <string>

namespace bl {

// All operations are static and stateless; any thread may call. "/" separates components;
// several helpers also accept "\\" at the end of a path or as the separator of a path without
// "/". None of them writes a log line.
class BlDirectory {
 public:
  // Pure text helpers.
  // Appends "/" unless the text is empty or already ends in "/" or "\\".
  static std::string BlAppendBackSlash(const std::string& dir_path);
  // Removes one trailing "/" or "\\"; empty stays empty.
  static std::string BlRemoveBackSlash(const std::string& dir_path);
  // Text before the last separator (after removing one trailing separator); empty when none.
  static std::string BlGetParentPath(const std::string& path);
  // Last component (after removing one trailing separator); the whole text when none.
  static std::string BlGetCurrentPath(const std::string& path);
  // Always true.
  static bool BlDirPathIsValid(const std::string& path);

  // File-system operations.
  // True when the path exists and is a directory (links followed).
  static bool BlDirIsExist(const std::string& dir_path);
  // Creates the directory and its missing parents (mode 0750 less the umask). When a component
  // cannot be created, runs "mkdir -p -- <path>" (no shell) and answers whether the directory
  // exists afterwards. False for an empty path.
  static bool BlDirCreate(const std::string& create_path);
  // Directory of the running executable without a trailing "/" ("/" for the root); empty when
  // "/proc/self/exe" cannot be read or its target is 1024 bytes or longer.
  static std::string BlDirGetCurrent();
};

}  // namespace bl

#endif  // BL_DIRECTORY_H
