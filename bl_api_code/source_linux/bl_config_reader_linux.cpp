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

// Why the file that `st` describes is not read as a configuration file, as an errno; 0 when
// it is read.
int KindError(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > BL_CONFIG_MAX_BYTES) {
    return EFBIG;
  }
  return 0;
}

// The errno of a step after the open: never ENOENT, which tells a missing file only when the
// open gives it (a file that is there but fails later must not pass for a fresh one).
int AfterOpen(int error) {
  return error == ENOENT || error == 0 ? EIO : error;
}

// Appends what `fd` holds to `*content` up to its end. 0 on success, otherwise the errno of the
// failed read, or EFBIG once more than BL_CONFIG_MAX_BYTES bytes came. May throw on allocation.
int ReadToEnd(int fd, std::string* content) {
  char buf[READ_CHUNK];
  // The size is checked again while reading: the file may grow after fstat, and some
  // regular files (under /proc) report a size of 0.
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AfterOpen(errno);
    }
    if (n == 0) return 0;
    if (content->size() + static_cast<size_t>(n) > BL_CONFIG_MAX_BYTES) return EFBIG;
    content->append(buf, static_cast<size_t>(n));
  }
}

// The steps after the open, on the open file `fd`: 0 with the rest of the file in `*content`,
// otherwise the errno of the step that failed (see the header).
int ReadOpenConfig(int fd, std::string* content) {
  struct stat st;
  const int kind_error = BlConfigFileError(fd, &st);
  if (kind_error != 0) return kind_error;
  try {
    content->reserve(static_cast<size_t>(st.st_size));
    return ReadToEnd(fd, content);
  } catch (...) {
    return ENOMEM;
  }
}

// BlReadConfigText's steps: 0 with the whole file in `*content`, otherwise the errno of the step
// that failed (see the header).
int ReadConfig(const std::string& path, std::string* content, bool follow_final_link) {
  if (path.empty()) return ENOENT;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes
  // nothing for the regular files read below.
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_final_link ? 0 : O_NOFOLLOW);
  int fd = open(path.c_str(), flags);
  if (fd < 0) return errno;
  FdCloser closer(fd);
  return ReadOpenConfig(fd, content);
}

// What the readers below return for `failure`, the errno of the steps above (ENOENT only from
// the open), with `*error` set and `*content` emptied after a failure.
BlConfigReadResult Outcome(int failure, std::string* content, int* error) {
  if (error != nullptr) *error = failure;
  if (failure == 0) return BL_CONFIG_READ_OK;
  content->clear();
  return failure == ENOENT ? BL_CONFIG_READ_MISSING : BL_CONFIG_READ_FAILED;
}

}  // namespace

int BlConfigFileError(int fd, struct stat* st) {
  if (fstat(fd, st) != 0) return AfterOpen(errno);
  return KindError(*st);
}

BlConfigReadResult BlReadConfigText(const std::string& path, std::string* content,
                                    bool follow_final_link, int* error) {
  content->clear();
  return Outcome(ReadConfig(path, content, follow_final_link), content, error);
}

BlConfigReadResult BlReadOpenConfigText(int fd, std::string* content, int* error) {
  content->clear();
  return Outcome(ReadOpenConfig(fd, content), content, error);
}

}  // namespace bl
