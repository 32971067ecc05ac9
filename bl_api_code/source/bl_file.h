// Operations on one file.
#ifndef BL_FILE_H
#define BL_FILE_H

#include <string>

namespace bl {

// Static and stateless; any thread may call.
class BlFile {
 public:
  // True when the path exists (links followed, so a dangling link counts as absent).
  static bool BlFileIsExist(const std::string& path);
};

}  // namespace bl

#endif  // BL_FILE_H
