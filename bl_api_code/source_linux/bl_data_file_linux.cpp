// BlDataFile on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bl_data_file.h"
#include "bl_file.h"
#include "bl_log_manager.h"

namespace bl {

namespace {

// Marks an object with no descriptor; Close resets _fd to it and IsOpen tests against it.
const HANDLE_T NO_FILE = -1;
const mode_t NEW_FILE_MODE = 0640;

// The parameter check shared by reads and writes.
bool GoodParams(const void* data, int64_t offset, int64_t length, const int64_t* real_ret) {
  // A zero length is refused, so an empty read or write returns false rather than true with
  // nothing moved.
  if (data != nullptr && offset >= 0 && length > 0 && real_ret != nullptr) return true;
  BL_TRACE("bad param");
  return false;
}

bool Seek(HANDLE_T fd, int64_t offset) {
  // lseek moves the descriptor's shared file position, which the following read or write uses, so
  // two unlocked calls on one object can interleave and transfer at the wrong offset.
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
  BL_TRACE("failed to lseek offset = %lld", static_cast<long long>(offset));
  return false;
}

}  // namespace

BlDataFile::BlDataFile() : _fd(NO_FILE), _total_size(0), _is_exclusive(false) {}

BlDataFile::~BlDataFile() {
  Close();
}

bool BlDataFile::Open(const std::string& file, bool is_read, bool is_share, bool is_direct_io) {
  if (file.empty()) return false;
  // Reopening closes the earlier descriptor first, so the object never holds two.
  if (IsOpen()) Close();
  _volume_name = file;
  // A missing file is created empty, also for reading, but only through BlFileCreate, which
  // does not follow a final link: a dangling link's target never appears.
  if (!BlFile::BlFileIsExist(file) && !BlFile::BlFileCreate(file)) {
    BL_TRACE("create file failed: volume name = %s", file.c_str());
    return false;
  }
  int flags = (is_read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  // With O_DIRECT the buffer address, offset and length generally have to meet the device's
  // alignment, or read and write fail with EINVAL.
  if (is_direct_io) flags |= O_DIRECT;
  int fd = open(file.c_str(), flags, NEW_FILE_MODE);
  if (fd < 0) {
    BL_TRACE("Open failed: volume name = %s", file.c_str());
    return false;
  }
  _fd = fd;
  // Cached at open; GetFileLength reads it again from the path.
  _total_size = BlFile::BlFileGetSize(file);
  // is_share true makes Read and Write take _mutex around their seek and transfer.
  _is_exclusive = is_share;
  return true;
}

bool BlDataFile::Close() {
  // Closing a closed object does nothing and still returns true, which lets the destructor call it
  // unconditionally.
  if (_fd != NO_FILE) {
    close(_fd);
    _fd = NO_FILE;
    _volume_name.clear();
    _total_size = 0;
  }
  return true;
}

bool BlDataFile::IsOpen() const {
  return _fd != NO_FILE && !_volume_name.empty();
}

std::string BlDataFile::GetFilePath() {
  return _volume_name;
}

int64_t BlDataFile::GetFileLength() {
  _total_size = BlFile::BlFileGetSize(_volume_name);
  return _total_size;
}

bool BlDataFile::Read(char* data, int64_t offset, int64_t length, int64_t* read_ret) {
  if (!_is_exclusive) return _DoRead(data, offset, length, read_ret);
  BlAutoLocker locker(&_mutex);
  return _DoRead(data, offset, length, read_ret);
}

bool BlDataFile::Write(const char* data, int64_t offset, int64_t length, int64_t* write_ret) {
  if (!_is_exclusive) return _DoWrite(data, offset, length, write_ret);
  BlAutoLocker locker(&_mutex);
  return _DoWrite(data, offset, length, write_ret);
}

bool BlDataFile::_DoRead(char* data, int64_t offset, int64_t length, int64_t* real_ret) {
  if (!GoodParams(data, offset, length, real_ret) || !Seek(_fd, offset)) return false;
  int64_t done = 0;
  // read may return fewer bytes than asked, so it is repeated from where it stopped.
  while (done < length) {
    ssize_t n = read(_fd, data + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      BL_TRACE("failed to read offset =%lld, read_len =%d", static_cast<long long>(offset),
               static_cast<int>(length));
      return false;
    }
    // Reading past the end is not a failure: for a 100-byte file, offset 90 and length 20 give
    // *real_ret 10 and true.
    if (n == 0) break;  // end of file
    done += n;
  }
  *real_ret = done;
  return true;
}

bool BlDataFile::_DoWrite(const char* data, int64_t offset, int64_t length, int64_t* real_ret) {
  if (!GoodParams(data, offset, length, real_ret) || !Seek(_fd, offset)) return false;
  *real_ret = 0;
  int64_t done = 0;
  while (done < length) {
    ssize_t n = write(_fd, data + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) {
      BL_TRACE("write operation was interrupted");
      continue;
    }
    // A write that accepts nothing would repeat forever: a failure like any other.
    if (n <= 0) {
      BL_TRACE("failed to write offset =%lld, read_len =%d", static_cast<long long>(offset),
               static_cast<int>(length));
      return false;
    }
    // A partial write continues with the remaining bytes, starting at data + done.
    done += n;
  }
  *real_ret = done;
  return true;
}

}  // namespace bl
