#include "bl_config_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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
// The lock every save takes, a file beside the configuration file (see SaveLock). It holds
// nothing, and gets the configuration's mode so it opens for whoever may read the file.
const char* const LOCK_FILE_SUFFIX = ".lock";
const mode_t LOCK_FILE_MODE = CONFIG_FILE_MODE;
// How the lock file is opened: never through a link at it, never blocking on a FIFO.
const int LOCK_OPEN_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Tries at creating the lock file or opening the one there: one that another saver made is
// found by O_EXCL, and one removed before it was opened is made again.
const int LOCK_OPEN_TRIES = 3;
// How long a save waits for the lock before it is refused. A save holds the lock for a read, a
// write and an fsync of a few kilobytes.
const std::chrono::seconds LOCK_WAIT(5);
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

// Opens the lock file that stands at `lock_path`: read-write, or read-only when writing is
// refused (flock needs no write access, and a lock file another user made, mode 0640, is
// readable for the group). -1 with errno set on failure.
int OpenExistingLock(const std::string& lock_path) {
  int fd = open(lock_path.c_str(), O_RDWR | LOCK_OPEN_FLAGS);
  if (fd < 0 && errno == EACCES) fd = open(lock_path.c_str(), O_RDONLY | LOCK_OPEN_FLAGS);
  return fd;
}

// Creates the lock file, with `*created` set, or opens the one there. -1 with errno set on
// failure.
int CreateOrOpenLock(const std::string& lock_path, bool* created) {
  for (int tries = 1;; ++tries) {
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | LOCK_OPEN_FLAGS, LOCK_FILE_MODE);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenExistingLock(lock_path);
    if (fd >= 0 || errno != ENOENT || tries == LOCK_OPEN_TRIES) return fd;
  }
}

// A lock file of this process's user that lacks bits of LOCK_FILE_MODE, as saves under a
// narrow umask once left it: the file's group could not open it.
bool IsOwnNarrowLock(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & LOCK_FILE_MODE) != LOCK_FILE_MODE;
}

// An exclusive flock on "<file>.lock", a file of this class's own beside the configuration
// file, held while the object lives; every writer of this class takes it, in this process or
// another. Not the configuration file: a save renames a new file over it, and a lock on the
// old inode would not stop a writer that opened the new one. Not the folder: other programs
// lock folders too, and opening one needs read permission, which a save does not otherwise
// need. The lock file stays after the save: removing it would race with a writer that has
// just opened it.
class SaveLock {
 public:
  SaveLock() : _fd(-1) {}
  ~SaveLock() {
    if (_fd >= 0) close(_fd);  // releases the lock
  }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

  // Takes the lock of `file`, waiting at most LOCK_WAIT. False, with `*cause` set, when the
  // lock file cannot be opened, is no regular file, or stays locked that long.
  bool Take(const std::string& file, std::string* cause) {
    const std::string lock_path = file + LOCK_FILE_SUFFIX;
    if (!Open(lock_path, cause)) return false;
    const int err = BlFlockWithin(_fd, LOCK_WAIT);
    if (err == EWOULDBLOCK) {
      *cause = "the lock " + lock_path + " is busy";
    } else if (err != 0) {
      *cause = FailedCall("flock " + lock_path, err);
    }
    return err == 0;
  }

 private:
  // Opens or creates the lock file, which gets LOCK_FILE_MODE whatever the umask: when this
  // save made it, or when it is this user's and lacks bits of that mode. Another user's lock
  // file keeps its mode. A failed fchmod refuses nothing: the lock still works for this user.
  bool Open(const std::string& lock_path, std::string* cause) {
    bool created = false;
    _fd = CreateOrOpenLock(lock_path, &created);
    if (_fd < 0) {
      *cause = FailedCall("open " + lock_path, errno);
      return false;
    }
    struct stat st;
    if (fstat(_fd, &st) != 0) {
      *cause = FailedCall("fstat " + lock_path, errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      *cause = "the lock " + lock_path + " is not a regular file";
      return false;
    }
    // Unchecked: the mode matters to other users only, the lock works for this one.
    if (created || IsOwnNarrowLock(st)) fchmod(_fd, LOCK_FILE_MODE);
    return true;
  }

  int _fd;
};

// Gives the new file `fd` its mode and `content`, synced to disk. Null on success, otherwise
// the step that failed, with errno telling why.
const char* FillNewFile(int fd, const std::string& content) {
  if (fchmod(fd, CONFIG_FILE_MODE) != 0) return "fchmod ";
  if (!WriteAll(fd, content)) return "write ";
  if (fsync(fd) != 0) return "fsync ";
  return nullptr;
}

// Replaces the file `target` with `content` through a new file beside it that is synced and
// renamed over it. False, with `*cause` set and the new file removed, when any step fails.
bool ReplaceFile(const std::string& target, const std::string& content, std::string* cause) {
  std::string temp_name = target + TEMP_FILE_SUFFIX;
  std::vector<char> temp_path(temp_name.begin(), temp_name.end());
  temp_path.push_back('\0');
  // Nothing below throws, so a created temporary file is always either renamed or removed.
  int fd = mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) {
    *cause = FailedCall("mkostemp " + temp_name, errno);
    return false;
  }
  const char* step = FillNewFile(fd, content);
  int error = errno;
  if (close(fd) != 0 && step == nullptr) {
    step = "close ";
    error = errno;
  }
  if (step == nullptr && rename(temp_path.data(), target.c_str()) != 0) {
    step = "rename ";
    error = errno;
  }
  if (step == nullptr) return true;
  *cause = FailedCall(step + std::string(temp_path.data()), error);
  unlink(temp_path.data());
  return false;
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
    SaveLock lock;
    if (_config_path.empty() || !ResolveLinks(_config_path, &target, &cause) ||
        !lock.Take(target, &cause)) {
      BL_TRACE("Open Config file failed: %s, %s", _config_path.c_str(), cause.c_str());
      return false;
    }
    // Under the lock: the file as the last writer left it, with this object's changes on top.
    std::string current;
    // The target is no link (ResolveLinks): one found there now was put there since, by
    // someone else, and is not followed.
    int error = 0;
    BlConfigReadResult read = BlReadConfigText(target, &current, false, &error);
    if (read == BL_CONFIG_READ_FAILED) {
      BL_TRACE("Config file cannot be read again, save refused: %s, %s", _config_path.c_str(),
               FailedCall("read " + target, error).c_str());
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
