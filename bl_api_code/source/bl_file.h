// Operations on one file.
#ifndef BL_FILE_H
#define BL_FILE_H

#include <string>

// What BlGetFileType reports; a FIFO, like a path that cannot be examined, gives UNKOWN.
enum BL_FILE_TYPE {
  BL_FILE_TYPE_UNKOWN = 0,
  BL_FILE_TYPE_DIRENT = 1,
  BL_FILE_TYPE_FILE = 2,
  BL_FILE_TYPE_LINK = 3,
  BL_FILE_TYPE_BLOCK = 4,
  BL_FILE_TYPE_CHAR = 5,
  BL_FILE_TYPE_SOCK = 6,
};

namespace bl {

// Static and stateless; any thread may call.
class BlFile {
 public:
  // True when the path exists (links followed, so a dangling link counts as absent).
  static bool BlFileIsExist(const std::string& path);
  // Opens the file for appending, creating it when missing (content kept), and sets its
  // permission bits to 0640. True when it could be opened. A final symbolic link is not
  // followed: a path that is a link gives false and neither the link nor its target changes.
  static bool BlFileCreate(const std::string& path);
  // Removes the name (a link itself, never its target). True on success.
  static bool BlFileUnlink(const std::string& path);
  // Removes a file, link or empty directory. False, traced as
  // "remove file <path> failed with error <errno>", on failure.
  static bool BlFileDelete(const std::string& path);
  // Size in bytes (links followed); -1 when the path cannot be examined.
  static long long BlFileGetSize(const std::string& path);
  // A BL_FILE_TYPE value for the path itself (a final link is not followed). When the path
  // cannot be examined, prints "failed to stat <path>,err(<reason>)" to standard output (no
  // newline) and returns BL_FILE_TYPE_UNKOWN.
  static int BlGetFileType(const std::string& path);
};

}  // namespace bl

#endif  // BL_FILE_H
