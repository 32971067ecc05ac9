#include "bl_config_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "bl_config_reader.h"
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

// The file that `path` names: links at the last component followed (relative ones from the
// link's directory) until something that is no link, or nothing, stands there. A save
// replaces that file, so a link at the configuration path keeps leading to it. False for a
// loop, an unreadable link or a path that cannot be examined.
bool ResolveLinks(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      *target = current;  // a new file is made here
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(current.c_str(), link, sizeof(link));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(link)) return false;
    std::string next(link, static_cast<size_t>(n));
    size_t slash = current.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    current = next;
  }
  return false;
}

// The directory holding `path`.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive flock on the directory of a configuration file, held while the object lives.
// The directory, not the file: a save renames a new file over the old one, and a lock on the
// old file's inode would not stop a writer that opened the new one. Every writer of this
// class takes it, in this process or another; it leaves no file behind.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir)
      : _fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (_fd < 0) return;
    int rc;
    do {
      rc = flock(_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      close(_fd);
      _fd = -1;
    }
  }
  ~DirectoryLock() {
    if (_fd >= 0) close(_fd);  // releases the lock
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool Held() const { return _fd >= 0; }

 private:
  int _fd;
};

// Replaces the file `target` with `content` through a new file beside it that is synced and
// renamed over it. False, the new file removed, when any step fails.
bool ReplaceFile(const std::string& target, const std::string& content) {
  std::string temp_name = target + TEMP_FILE_SUFFIX;
  std::vector<char> temp_path(temp_name.begin(), temp_name.end());
  temp_path.push_back('\0');
  // Nothing below throws, so a created temporary file is always either renamed or removed.
  int fd = mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, CONFIG_FILE_MODE) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp_path.data(), target.c_str()) == 0;
  if (!ok) unlink(temp_path.data());
  return ok;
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
  _load_failed = false;
  if (_config_path.empty()) {
    return false;
  }
  std::string content;
  BlConfigReadResult read = BlReadConfigText(_config_path, &content);
  if (read != BL_CONFIG_READ_OK) {
    // A missing file is a fresh configuration; anything else hides keys that a save must
    // not drop.
    _load_failed = read != BL_CONFIG_READ_MISSING;
    return false;
  }
  try {
    ParseEntries(content, &_kv_map);
    return true;
  } catch (...) {
    _kv_map.clear();
    _load_failed = true;
    return false;
  }
}

bool BlConfigFile::WriteLocked() {
  if (_load_failed) {
    BL_TRACE("Config file was not loaded, save refused: %s", _config_path.c_str());
    return false;
  }
  try {
    std::string target;
    if (_config_path.empty() || !ResolveLinks(_config_path, &target)) {
      BL_TRACE("Open Config file failed: %s", _config_path.c_str());
      return false;
    }
    DirectoryLock lock(DirectoryOf(target));
    if (!lock.Held()) {
      BL_TRACE("Open Config file failed: %s", _config_path.c_str());
      return false;
    }
    // Under the lock: the file as the last writer left it, with this object's changes on top.
    std::string current;
    BlConfigReadResult read = BlReadConfigText(target, &current);
    if (read == BL_CONFIG_READ_FAILED) {
      BL_TRACE("Config file cannot be read again, save refused: %s", _config_path.c_str());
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
    if (!ReplaceFile(target, content)) {
      BL_TRACE("Open Config file failed: %s", _config_path.c_str());
      return false;
    }
    _kv_map.swap(merged);
    _set_since_load.clear();
    return true;
  } catch (...) {
    BL_TRACE("Open Config file failed: %s", _config_path.c_str());
    return false;
  }
}

}  // namespace bl
