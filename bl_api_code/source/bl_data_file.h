// A file opened once and then read and written at explicit offsets.
#ifndef BL_DATA_FILE_H
#define BL_DATA_FILE_H

#include <cstdint>
#include <string>

#include "bl_mutex.h"
#include "bl_type_define.h"

namespace bl {

// Open and Close are called by the owning thread. Read and Write position and then transfer:
// an object opened with `is_share` serialises them under its mutex, so several threads may read
// and write through it at once; otherwise one thread at a time. Not copyable.
class BlDataFile {
 public:
  BlDataFile();
  // Closes the file.
  virtual ~BlDataFile();

  // Opens `file` (closing a file already open): read-only with `is_read`, otherwise read-write;
  // with direct I/O (bypassing the page cache; the caller then aligns buffers, offsets and
  // lengths) when `is_direct_io`. A missing file is first created empty with mode 0640, also
  // for reading (BlFileCreate: never through a final link, so a dangling link fails and its
  // target does not appear). False for an empty path, when creation fails ("create file
  // failed: volume name = <path>") or the open fails ("Open failed: volume name = <path>").
  bool Open(const std::string& file, bool is_read, bool is_share, bool is_direct_io);
  // Closes the file when one is open; always true.
  bool Close();
  bool IsOpen() const;
  // Path of the open file; empty when closed.
  std::string GetFilePath();
  // Measures the file's size again: bytes, or -1 when it cannot be read.
  int64_t GetFileLength();

  // Reads up to `length` bytes at `offset` into `data`. True with `*read_ret` = bytes read,
  // fewer than `length` only where the file ends. False with "bad param" for a null `data` or
  // `read_ret`, a negative `offset` or a `length` of 0 or less; false (traced) when the file
  // cannot be positioned or read.
  bool Read(char* data, int64_t offset, int64_t length, int64_t* read_ret);
  // Writes all `length` bytes of `data` at `offset`. True with `*write_ret` = `length`. The same
  // "bad param" checks as Read; false (traced) when the file cannot be positioned or written.
  bool Write(const char* data, int64_t offset, int64_t length, int64_t* write_ret);

 private:
  BlDataFile(const BlDataFile&);
  BlDataFile& operator=(const BlDataFile&);

  bool _DoRead(char* data, int64_t offset, int64_t length, int64_t* real_ret);
  bool _DoWrite(const char* data, int64_t offset, int64_t length, int64_t* real_ret);

  // Open descriptor; -1 when no file is open (0 is a real descriptor).
  HANDLE_T _fd;
  // Size in bytes as last measured; 0 when closed, -1 when it could not be read.
  int64_t _total_size;
  std::string _volume_name;
  bool _is_exclusive;
  BlMutex _mutex;
};

}  // namespace bl

#endif  // BL_DATA_FILE_H
