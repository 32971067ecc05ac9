// BlFile on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bl_file.h"
#include "bl_log_manager.h"

namespace bl {

namespace {

const mode_t NEW_FILE_MODE = 0640;  // files we create are not world-readable
const size_t ERROR_TEXT_SIZE = 256;

}  // namespace

bool BlFile::BlFileIsExist(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool BlFile::BlFileCreate(const std::string& path) {
  // A final link is not followed: through a link to a file the mode of that file would change,
  // through a dangling one a file would appear wherever the link points.
  int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) return false;
  fchmod(fd, NEW_FILE_MODE);  // the mode given to open is narrowed by the umask
  close(fd);
  return true;
}

bool BlFile::BlFileUnlink(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool BlFile::BlFileDelete(const std::string& path) {
  if (remove(path.c_str()) == 0) return true;
  BL_TRACE("remove file %s failed with error %d", path.c_str(), errno);
  return false;
}

long long BlFile::BlFileGetSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

int BlFile::BlGetFileType(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    char buf[ERROR_TEXT_SIZE];
    printf("failed to stat %s,err(%s)", path.c_str(), strerror_r(errno, buf, sizeof(buf)));
    return BL_FILE_TYPE_UNKOWN;
  }
  if (S_ISDIR(st.st_mode)) return BL_FILE_TYPE_DIRENT;
  if (S_ISREG(st.st_mode)) return BL_FILE_TYPE_FILE;
  if (S_ISLNK(st.st_mode)) return BL_FILE_TYPE_LINK;
  if (S_ISBLK(st.st_mode)) return BL_FILE_TYPE_BLOCK;
  if (S_ISCHR(st.st_mode)) return BL_FILE_TYPE_CHAR;
  if (S_ISSOCK(st.st_mode)) return BL_FILE_TYPE_SOCK;
  return BL_FILE_TYPE_UNKOWN;
}

}  // namespace bl
