// Reading a configuration file whole, safely: whatever stands at a configuration path (a FIFO
// with no writer, a device such as /dev/zero, a huge file) must neither block the reader nor
// make it read without end, because readers run on the daemon's start-up road and on request
// threads. Shared by the key=value files (BlConfigFile) and the XML files (BlMarkup).
#ifndef BL_CONFIG_READER_H
#define BL_CONFIG_READER_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace bl {

// The largest configuration file read, in bytes. Real files hold a few kilobytes.
const size_t BL_CONFIG_MAX_BYTES = size_t(16) << 20;

enum BlConfigReadResult {
  BL_CONFIG_READ_OK = 0,       // the whole file is in `*content`
  BL_CONFIG_READ_MISSING = 1,  // nothing at the path (also a link to nothing)
  BL_CONFIG_READ_FAILED = 2,   // something is there but cannot be read as a configuration file
};

// Reads the file at `path` (links followed, unless `follow_final_link` is false: a link as the
// last component then gives BL_CONFIG_READ_FAILED) into `*content`. The file is opened
// non-blocking and must be a regular file of at most BL_CONFIG_MAX_BYTES bytes; a FIFO, device,
// socket or directory, a larger file, a failed open other than a missing path (permissions, out
// of descriptors) and a read error give BL_CONFIG_READ_FAILED. `*content` is empty unless the
// result is BL_CONFIG_READ_OK. Never blocks on the file's kind; any thread may call.
// `*error`, when `error` is not null, is 0 after BL_CONFIG_READ_OK and otherwise the errno of the
// step that failed, for the caller's trace: ENOENT for a missing file or an empty path, ELOOP for
// a final link not followed, the open's errno for other failed opens (EACCES, EMFILE, ...), EISDIR
// for a directory, EINVAL for a FIFO, device or socket, EFBIG for a file above the bound, the
// errno of a failed fstat or read (EIO in place of ENOENT: only the open tells a missing file),
// ENOMEM when memory runs out.
BlConfigReadResult BlReadConfigText(const std::string& path, std::string* content,
                                    bool follow_final_link = true, int* error = nullptr);

// Whether the open file `fd` is one BlReadConfigText reads: 0 for a regular file of at most
// BL_CONFIG_MAX_BYTES bytes, otherwise the errno BlReadConfigText gives for it (EISDIR, EINVAL,
// EFBIG, or that of a failed fstat, EIO in place of ENOENT). `*st` holds what fstat gave. Reads
// nothing, so it never blocks; any thread may call.
int BlConfigFileError(int fd, struct stat* st);

// BlReadConfigText for a file the caller has opened (non-blocking, as there, so that opening a
// FIFO did not wait): the same checks and errno values after the open, the content read from the
// descriptor's offset to the end of the file. Never BL_CONFIG_READ_MISSING: the file is there.
// `fd` stays open and is the caller's; any thread may call.
BlConfigReadResult BlReadOpenConfigText(int fd, std::string* content, int* error = nullptr);

}  // namespace bl

#endif  // BL_CONFIG_READER_H
