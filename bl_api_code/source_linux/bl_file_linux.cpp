// BlFile on Linux.
#include <sys/stat.h>

#include "bl_file.h"

namespace bl {

bool BlFile::BlFileIsExist(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace bl
