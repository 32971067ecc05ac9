#include "bl_config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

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
  return RTrim(LTrim(text));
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
  if (key.empty() || key.find(KEY_VALUE_DELIMITER) != std::string::npos ||
      key.find_first_of(LINE_BREAK_CHARS) != std::string::npos ||
      value.find_first_of(LINE_BREAK_CHARS) != std::string::npos) {
    return false;
  }
  try {
    BlAutoLocker locker(&_mutex);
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
  if (_config_path.empty()) {
    return false;
  }
  try {
    std::ifstream in(_config_path.c_str(), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
      return false;
    }
    // No length limit: stopping at a long line would drop every later entry, and the next
    // save would then delete them from the file.
    std::string line;
    while (std::getline(in, line)) {
      size_t delimiter = line.find(KEY_VALUE_DELIMITER);
      if (delimiter == std::string::npos) {
        continue;
      }
      // emplace keeps an existing entry, so the first occurrence of a key wins.
      _kv_map.emplace(Trim(line.substr(0, delimiter)), Trim(line.substr(delimiter + 1)));
    }
    // A read error (or a directory) leaves a partial map that a save would write back.
    if (in.bad()) {
      _kv_map.clear();
      return false;
    }
    return true;
  } catch (...) {
    _kv_map.clear();
    return false;
  }
}

bool BlConfigFile::WriteLocked() {
  bool written = false;
  try {
    if (!_config_path.empty()) {
      std::string content;
      for (BlKVMap::const_iterator it = _kv_map.begin(); it != _kv_map.end(); ++it) {
        content += it->first;
        content += WRITTEN_DELIMITER;
        content += it->second;
        content += LINE_END;
      }
      std::string temp_name = _config_path + TEMP_FILE_SUFFIX;
      std::vector<char> temp_path(temp_name.begin(), temp_name.end());
      temp_path.push_back('\0');

      // Nothing below throws, so a created temporary file is always either renamed or removed.
      int fd = mkostemp(temp_path.data(), O_CLOEXEC);
      if (fd >= 0) {
        bool ok = fchmod(fd, CONFIG_FILE_MODE) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(temp_path.data(), _config_path.c_str()) == 0;
        if (!ok) {
          unlink(temp_path.data());
        }
        written = ok;
      }
    }
  } catch (...) {
    written = false;
  }
  if (!written) {
    BL_TRACE("Open Config file failed: %s", _config_path.c_str());
  }
  return written;
}

}  // namespace bl
