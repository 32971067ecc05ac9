#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bl_config_reader.h"

namespace bl {

namespace {

// One read of this many bytes at a time.
const size_t READ_CHUNK = 64 * 1024;

// Closes the descriptor on every path out of the reader.
class FdCloser {
 public:
  explicit FdCloser(int fd) : _fd(fd) {}
  ~FdCloser() { close(_fd); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int _fd;
};

}  // namespace

BlConfigReadResult BlReadConfigText(const std::string& path, std::string* content,
                                    bool follow_final_link) {
  content->clear();
  if (path.empty()) return BL_CONFIG_READ_MISSING;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes
  // nothing for the regular files read below.
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_final_link ? 0 : O_NOFOLLOW);
  int fd = open(path.c_str(), flags);
  if (fd < 0) return errno == ENOENT ? BL_CONFIG_READ_MISSING : BL_CONFIG_READ_FAILED;
  FdCloser closer(fd);

  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > BL_CONFIG_MAX_BYTES) {
    return BL_CONFIG_READ_FAILED;
  }
  try {
    content->reserve(static_cast<size_t>(st.st_size));
    char buf[READ_CHUNK];
    // The size is checked again while reading: the file may grow after fstat, and some
    // regular files (under /proc) report a size of 0.
    for (;;) {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n < 0) {
        if (errno == EINTR) continue;
        content->clear();
        return BL_CONFIG_READ_FAILED;
      }
      if (n == 0) return BL_CONFIG_READ_OK;
      if (content->size() + static_cast<size_t>(n) > BL_CONFIG_MAX_BYTES) {
        content->clear();
        return BL_CONFIG_READ_FAILED;
      }
      content->append(buf, static_cast<size_t>(n));
    }
  } catch (...) {
    content->clear();
    return BL_CONFIG_READ_FAILED;
  }
}

}  // namespace bl
