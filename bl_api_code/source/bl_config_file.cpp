#include "bl_config_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bl_config_reader.h"
#include "bl_lock_wait.h"
#include "bl_log_manager.h"

namespace bl {

namespace {

// Characters trimmed from both ends of keys, values and lookups.
const char* const TRIM_CHARS = " \t\n\r";
// Splits a line into key and value; its first occurrence counts.
const char KEY_VALUE_DELIMITER = '=';
// What a written line puts between key and value.
const char* const WRITTEN_DELIMITER = " = ";
const char LINE_END = '\n';
// Characters a key or value set in memory must not hold, or the written line would not read
// back as the same single entry.
const char* const LINE_BREAK_CHARS = "\r\n";
// Permission bits of a written configuration file (it may hold encrypted passwords).
const mode_t CONFIG_FILE_MODE = 0640;
// mkostemp's template suffix: keeps the new file in the target's directory, so the final
// rename never crosses file systems.
const char* const TEMP_FILE_SUFFIX = ".XXXXXX";
// How a save opens the configuration file, to lock it and read it: never through a link at it,
// never blocking on a FIFO. Read-write where the saver may write it, as NFS emulates flock with
// byte-range locks, whose exclusive kind needs a descriptor open for writing (EBADF otherwise);
// read-only where it may not (EACCES, EROFS), for a file of another user that the group may read.
const int LOCK_OPEN_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// How long a save waits for the lock before it is refused, in all: also across files that other
// saves renamed over the path meanwhile. A save holds the lock for a read, a write and the syncs
// of a few kilobytes.
const std::chrono::seconds LOCK_WAIT(5);
// How the folder is opened for its sync after the rename.
const int FOLDER_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// UpdateConfig method that reloads; every other method writes.
const int UPDATE_METHOD_RELOAD = 1;
// Default configuration file, relative to the working directory.
const char* const DEFAULT_CONFIG_DIR = "./conf/";
const char* const DEFAULT_CONFIG_NAME = "config.xml";

// Writes all of `data`, resuming after partial writes and interrupted calls.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Links followed from the configuration path to the file it names, as many as the kernel
// follows in one path lookup; more means a loop.
const int MAX_LINK_HOPS = 40;

// `text` without TRIM_CHARS at both ends.
std::string TrimmedText(const std::string& text) {
  size_t first = text.find_first_not_of(TRIM_CHARS);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(TRIM_CHARS) - first + 1);
}

// Adds the entries of the file text `content` to `*map`; the first occurrence of a key wins.
// Throws only on allocation failure.
void ParseEntries(const std::string& content, BlKVMap* map) {
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find(LINE_END, start);
    if (end == std::string::npos) end = content.size();
    size_t delimiter = content.find(KEY_VALUE_DELIMITER, start);
    if (delimiter < end) {
      // emplace keeps an existing entry, so the first occurrence of a key wins.
      map->emplace(TrimmedText(content.substr(start, delimiter - start)),
                   TrimmedText(content.substr(delimiter + 1, end - delimiter - 1)));
    }
    start = end + 1;
  }
}

// "<step> errno = <n>": the cause a refused save's trace names.
std::string FailedCall(const std::string& step, int error) {
  return step + " errno = " + std::to_string(error);
}

// The file that `path` names: links at the last component followed (relative ones from the
// link's directory) until something that is no link, or nothing, stands there. A save
// replaces that file, so a link at the configuration path keeps leading to it. Only links
// owned by root or by this process's user are followed, the rule the kernel applies in sticky
// folders: a link another user planted in a shared folder must not steer a root save onto a
// file of root's. Only these links, at the last component of the path and of each link's
// target, are examined; links among the folders on the way are resolved by the kernel in
// each lookup, as in any path (fs.protected_symlinks guards only a last component). False, with
// `*cause` set, for a link not owned so, a loop, an unreadable link or a path that cannot be
// examined.
bool ResolveLinks(const std::string& path, std::string* target, std::string* cause) {
  std::string current = path;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        *cause = FailedCall("lstat " + current, errno);
        return false;
      }
      *target = current;  // a new file is made here
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
      *cause = "the link " + current + " is not owned by root or this user";
      return false;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(current.c_str(), link, sizeof(link));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(link)) {
      *cause = FailedCall("readlink " + current, n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    std::string next(link, static_cast<size_t>(n));
    size_t slash = current.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    current = next;
  }
  *cause = FailedCall("following links from " + path, ELOOP);
  return false;
}

// Owns an open descriptor and closes it when it goes or holds another.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : _fd(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return _fd; }
  // Closes the descriptor held, if any, and holds `fd`.
  void Reset(int fd) {
    if (_fd >= 0) close(_fd);
    _fd = fd;
  }
  // Closes the descriptor held: close's result, 0 when none was held.
  int Close() {
    const int fd = _fd;
    _fd = -1;
    return fd >= 0 ? close(fd) : 0;
  }

 private:
  int _fd;
};

// How taking a save's lock ended.
enum LockResult {
  LOCK_TAKEN,
  LOCK_UNREADABLE,  // what stands at the path is not read as a configuration file
  LOCK_FAILED,      // another step failed, or the lock stayed busy
  LOCK_REPLACED,    // the path names another file, or none, since it was opened: try again
};

// LOCK_UNREADABLE, with the cause that a failed read of `target` with `error` gives.
LockResult Unreadable(const std::string& target, int error, std::string* cause) {
  *cause = FailedCall("read " + target, error);
  return LOCK_UNREADABLE;
}

// An exclusive flock on the configuration file itself, held while the object lives; every writer
// of this class takes it, in this process or another. A save replaces the file by a rename, so
// the lock belongs to the file that the path names when it is taken: a writer that waited on the
// file a save has just replaced finds, once it has that lock, that the path names another file,
// and locks that one. No lock file of its own beside the configuration: whoever may write the
// folder can remove such a file, which lets a second save in while one holds the lock, or put a
// hard link to another file there, which saves would then open and change. Not the folder: other
// programs lock folders too, and opening one needs read permission, which a save does not
// otherwise need.
// A file removed while a save holds its lock is the remover's loss: the next save makes a new
// one, empty, and locks that.
class SaveLock {
 public:
  SaveLock() = default;
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

  // Locks the file `target`, made empty first when missing, waiting at most LOCK_WAIT in all.
  // LOCK_TAKEN once the lock is held on the file the path names then, which Fd() reads.
  // Otherwise `*cause` is set: LOCK_UNREADABLE, "read <target> errno = <n>", when what stands
  // there is not read as a configuration file (BlReadConfigText's errno: the open's, EISDIR,
  // EINVAL, EFBIG, and ELOOP for a link, which is never followed), LOCK_FAILED for the rest.
  LockResult Take(const std::string& target, std::string* cause) {
    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + LOCK_WAIT;
    for (;;) {
      const LockResult result = TakeOnce(target, deadline, cause);
      if (result != LOCK_REPLACED) return result;
      // Saves replace the file once per turn; only someone removing it over and over, or
      // renaming files over it, keeps this going.
      if (std::chrono::steady_clock::now() >= deadline) {
        *cause = target + " was replaced again and again while the save waited for its lock";
        return LOCK_FAILED;
      }
    }
  }

  int Fd() const { return _file.Get(); }

 private:
  // One turn of Take: opens the file (or makes it), checks its kind, locks it within what is
  // left until `deadline`, and checks that the path still names it.
  LockResult TakeOnce(const std::string& target, std::chrono::steady_clock::time_point deadline,
                      std::string* cause) {
    _file.Reset(open(target.c_str(), O_RDWR | LOCK_OPEN_FLAGS));
    // Refused writing (a member of the file's group, a read-only file system): read-only.
    if (_file.Get() < 0 && (errno == EACCES || errno == EROFS)) {
      _file.Reset(open(target.c_str(), O_RDONLY | LOCK_OPEN_FLAGS));
    }
    if (_file.Get() < 0 && errno != ENOENT) return Unreadable(target, errno, cause);
    if (_file.Get() < 0) {
      // Missing: made empty, so that there is a file to lock, with CONFIG_FILE_MODE whatever the
      // umask, so that the file's group can open it while this save holds it. One that another
      // save made first is locked on the next turn.
      _file.Reset(
          open(target.c_str(), O_RDWR | LOCK_OPEN_FLAGS | O_CREAT | O_EXCL, CONFIG_FILE_MODE));
      if (_file.Get() < 0) {
        if (errno == EEXIST) return LOCK_REPLACED;
        *cause = FailedCall("open " + target, errno);
        return LOCK_FAILED;
      }
      if (fchmod(_file.Get(), CONFIG_FILE_MODE) != 0) {
        *cause = FailedCall("fchmod " + target, errno);
        return LOCK_FAILED;
      }
    }
    struct stat locked;
    const int kind_error = BlConfigFileError(_file.Get(), &locked);
    if (kind_error != 0) return Unreadable(target, kind_error, cause);
    const std::chrono::steady_clock::duration left = std::max(
        deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    const int err =
        BlFlockWithin(_file.Get(), std::chrono::duration_cast<std::chrono::milliseconds>(left));
    if (err == EWOULDBLOCK) {
      *cause = "the lock on " + target + " is busy";
      return LOCK_FAILED;
    }
    if (err != 0) {
      *cause = FailedCall("flock " + target, err);
      return LOCK_FAILED;
    }
    // A save that had the lock before may have renamed a new file over the one locked here, or
    // someone removed it: no later save would take this lock.
    struct stat now;
    if (lstat(target.c_str(), &now) != 0) {
      if (errno == ENOENT) return LOCK_REPLACED;
      *cause = FailedCall("lstat " + target, errno);
      return LOCK_FAILED;
    }
    // The target is no link (ResolveLinks): one there now was put where the file stood, by
    // someone else, and is not followed.
    if (S_ISLNK(now.st_mode)) return Unreadable(target, ELOOP, cause);
    return now.st_dev == locked.st_dev && now.st_ino == locked.st_ino ? LOCK_TAKEN : LOCK_REPLACED;
  }

  Descriptor _file;
};

// Gives the new file `fd` its mode and `content`, synced to disk. Null on success, otherwise
// the step that failed, with errno telling why.
const char* FillNewFile(int fd, const std::string& content) {
  if (fchmod(fd, CONFIG_FILE_MODE) != 0) return "fchmod ";
  if (!WriteAll(fd, content)) return "write ";
  if (fsync(fd) != 0) return "fsync ";
  return nullptr;
}

// The folder holding `file`: what comes before its last slash, "/" for a file at the root, "."
// for a bare name.
std::string FolderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Makes the rename into `folder` last through a crash: fsync on the folder, `folder_fd`, or,
// when it could not be opened (-1) or its file system does not sync folders (EINVAL), syncfs on
// the file system of `file_fd`, the new file now at `target`. False, with `*cause` set, when the
// sync fails.
bool SyncFolder(const std::string& folder, int folder_fd, const std::string& target, int file_fd,
                std::string* cause) {
  if (folder_fd >= 0) {
    if (fsync(folder_fd) == 0) return true;
    if (errno != EINVAL) {
      *cause = FailedCall("fsync " + folder, errno);
      return false;
    }
  }
  if (syncfs(file_fd) == 0) return true;
  *cause = FailedCall("syncfs " + target, errno);
  return false;
}

// Replaces the file `target` with `content` through a new file beside it that is synced and
// renamed over it, then syncs the folder. False, with `*cause` set, when any step fails: before
// the rename the new file is removed and `target` is as it was; a failed sync after the rename
// leaves the new content in place, not known to last through a crash.
bool ReplaceFile(const std::string& target, const std::string& content, std::string* cause) {
  // Opened before anything changes. Reading the folder is a right a save does not otherwise need:
  // without it (EACCES) SyncFolder syncs the new file's whole file system.
  const std::string folder = FolderOf(target);
  Descriptor folder_fd(open(folder.c_str(), FOLDER_OPEN_FLAGS));
  if (folder_fd.Get() < 0 && errno != EACCES) {
    *cause = FailedCall("open " + folder, errno);
    return false;
  }
  std::string temp_name = target + TEMP_FILE_SUFFIX;
  std::vector<char> temp_path(temp_name.begin(), temp_name.end());
  temp_path.push_back('\0');
  // Nothing below throws, so a created temporary file is always either renamed or removed. It
  // stays open across the rename, for syncfs.
  Descriptor file(mkostemp(temp_path.data(), O_CLOEXEC));
  if (file.Get() < 0) {
    *cause = FailedCall("mkostemp " + temp_name, errno);
    return false;
  }
  const char* step = FillNewFile(file.Get(), content);
  if (step == nullptr && rename(temp_path.data(), target.c_str()) != 0) step = "rename ";
  if (step != nullptr) {
    const int error = errno;
    *cause = FailedCall(step + std::string(temp_path.data()), error);
    unlink(temp_path.data());
    return false;
  }
  if (!SyncFolder(folder, folder_fd.Get(), target, file.Get(), cause)) return false;
  if (file.Close() != 0) {
    *cause = FailedCall("close " + target, errno);
    return false;
  }
  return true;
}

}  // namespace

BlConfigFile::BlConfigFile() {}

BlConfigFile::~BlConfigFile() {}

bool BlConfigFile::InitConfig(void* context) {
  try {
    BlAutoLocker locker(&_mutex);
    _config_path = context == nullptr ? GetDefaultPath() : static_cast<const char*>(context);
    return LoadLocked();
  } catch (...) {
    return false;
  }
}

bool BlConfigFile::UnInitConfig(void* /*context*/) {
  return true;
}

bool BlConfigFile::InitFromConfig() {
  try {
    BlAutoLocker locker(&_mutex);
    return LoadLocked();
  } catch (...) {
    return false;
  }
}

std::string BlConfigFile::GetDefaultPath() {
  try {
    return std::string(DEFAULT_CONFIG_DIR) + DEFAULT_CONFIG_NAME;
  } catch (...) {
    return std::string();
  }
}

std::string BlConfigFile::LTrim(const std::string& text) {
  try {
    size_t first = text.find_first_not_of(TRIM_CHARS);
    return first == std::string::npos ? std::string() : text.substr(first);
  } catch (...) {
    return std::string();
  }
}

std::string BlConfigFile::RTrim(const std::string& text) {
  try {
    size_t last = text.find_last_not_of(TRIM_CHARS);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
  } catch (...) {
    return std::string();
  }
}

std::string BlConfigFile::Trim(const std::string& text) {
  try {
    return TrimmedText(text);
  } catch (...) {
    return std::string();
  }
}

bool BlConfigFile::GetValueAsString(const std::string& key, std::string* value) {
  if (value == nullptr) {
    return false;
  }
  try {
    BlAutoLocker locker(&_mutex);
    return FindTrimmedLocked(key, value);
  } catch (...) {
    return false;
  }
}

bool BlConfigFile::SetKeyValue(const std::string& key, const std::string& value) {
  // A key with blanks at its ends would be written as such and read back trimmed, as
  // another key; the key it then equals could be overridden by it.
  if (key.empty() || key.find(KEY_VALUE_DELIMITER) != std::string::npos ||
      key.find_first_of(LINE_BREAK_CHARS) != std::string::npos ||
      value.find_first_of(LINE_BREAK_CHARS) != std::string::npos || Trim(key) != key) {
    return false;
  }
  try {
    BlAutoLocker locker(&_mutex);
    _set_since_load[key] = value;
    _kv_map[key] = value;
    return true;
  } catch (...) {
    return false;
  }
}

bool BlConfigFile::UpdateConfig(int updateMethod) {
  try {
    BlAutoLocker locker(&_mutex);
    return updateMethod == UPDATE_METHOD_RELOAD ? LoadLocked() : WriteLocked();
  } catch (...) {
    return false;
  }
}

bool BlConfigFile::WriteToConfig() {
  try {
    BlAutoLocker locker(&_mutex);
    return WriteLocked();
  } catch (...) {
    return false;
  }
}

bool BlConfigFile::FindTrimmedLocked(const std::string& key, std::string* value) {
  BlKVMap::const_iterator it = _kv_map.find(key);
  if (it == _kv_map.end()) {
    return false;
  }
  *value = Trim(it->second);
  return true;
}

bool BlConfigFile::LoadLocked() {
  _kv_map.clear();
  _set_since_load.clear();
  _load_error = 0;
  if (_config_path.empty()) {
    return false;
  }
  std::string content;
  int error = 0;
  BlConfigReadResult read = BlReadConfigText(_config_path, &content, true, &error);
  if (read != BL_CONFIG_READ_OK) {
    // A missing file is a fresh configuration; anything else hides keys that a save must
    // not drop.
    if (read != BL_CONFIG_READ_MISSING) _load_error = error;
    return false;
  }
  try {
    ParseEntries(content, &_kv_map);
    return true;
  } catch (...) {
    _kv_map.clear();
    _load_error = ENOMEM;
    return false;
  }
}

bool BlConfigFile::WriteLocked() {
  if (_load_error != 0) {
    BL_TRACE("Config file was not loaded, save refused: %s, %s", _config_path.c_str(),
             FailedCall("the last load", _load_error).c_str());
    return false;
  }
  try {
    std::string target;
    std::string cause = "the path is empty";
    if (_config_path.empty() || !ResolveLinks(_config_path, &target, &cause)) {
      BL_TRACE("Open Config file failed: %s, %s", _config_path.c_str(), cause.c_str());
      return false;
    }
    SaveLock lock;
    LockResult locked = lock.Take(target, &cause);
    // Under the lock: the file as the last writer left it, with this object's changes on top.
    std::string current;
    int error = 0;
    if (locked == LOCK_TAKEN &&
        BlReadOpenConfigText(lock.Fd(), &current, &error) != BL_CONFIG_READ_OK) {
      locked = Unreadable(target, error, &cause);
    }
    if (locked == LOCK_UNREADABLE) {
      BL_TRACE("Config file cannot be read again, save refused: %s, %s", _config_path.c_str(),
               cause.c_str());
      return false;
    }
    if (locked != LOCK_TAKEN) {
      BL_TRACE("Open Config file failed: %s, %s", _config_path.c_str(), cause.c_str());
      return false;
    }
    BlKVMap merged;
    ParseEntries(current, &merged);
    for (BlKVMap::const_iterator it = _set_since_load.begin(); it != _set_since_load.end(); ++it) {
      merged[it->first] = it->second;
    }
    std::string content;
    for (BlKVMap::const_iterator it = merged.begin(); it != merged.end(); ++it) {
      content += it->first;
      content += WRITTEN_DELIMITER;
      content += it->second;
      content += LINE_END;
    }
    if (!ReplaceFile(target, content, &cause)) {
      BL_TRACE("Open Config file failed: %s, %s", _config_path.c_str(), cause.c_str());
      return false;
    }
    _kv_map.swap(merged);
    _set_since_load.clear();
    return true;
  } catch (...) {
    BL_TRACE("Open Config file failed: %s, out of memory", _config_path.c_str());
    return false;
  }
}

}  // namespace bl
