// A flat "key = value" text file held in memory as an ordered map.
//
// File format: one entry per line; a line is split at its first "=", key and value trimmed of
// " \t\n\r" at both ends; lines without "=" are skipped (no comments, no sections); the first
// occurrence of a key counts. Lines of any length are read. Written back as "key = value\n"
// per entry in ascending byte order of the keys, mode 0640.
//
// Thread rules: every operation that touches the map or the path holds the object's mutex for
// its whole length, so one object may be shared between threads. The mutex is not recursive:
// a derived class must not call these operations while it holds `_mutex` itself.
#ifndef BL_CONFIG_FILE_H
#define BL_CONFIG_FILE_H

#include <map>
#include <string>

#include "bl_mutex.h"
#include "bl_util.h"

namespace bl {

// Key to value, keys ordered byte-wise.
typedef std::map<std::string, std::string> BlKVMap;

class BlConfigFile {
 public:
  // Empty map and path; reads nothing.
  BlConfigFile();
  virtual ~BlConfigFile();

  BlConfigFile(const BlConfigFile&) = delete;
  BlConfigFile& operator=(const BlConfigFile&) = delete;

  // `context` is a NUL-terminated path, or null for GetDefaultPath(). Stores the path and
  // returns InitFromConfig()'s result.
  bool InitConfig(void* context);
  // Nothing to release; always true.
  bool UnInitConfig(void* context);

  // Empties the map, then loads it from the stored path. False, with the map left empty, when
  // the path is empty, the file cannot be opened or a read fails part way (a directory, an
  // I/O error). True otherwise, also for a file without a single entry.
  bool InitFromConfig();

  // "./conf/config.xml", relative to the working directory. Takes no lock.
  std::string GetDefaultPath();

  // `text` without the characters " \t\n\r" at its start, its end, or both ends. Text made
  // only of them becomes empty. These touch no state and take no lock.
  std::string LTrim(const std::string& text);
  std::string RTrim(const std::string& text);
  std::string Trim(const std::string& text);

  // True with `*value` set to the key's value trimmed (empty when the stored value is empty).
  // False when `value` is null or the key is missing; `*value` is then unchanged.
  bool GetValueAsString(const std::string& key, std::string* value);

  // True with `*value` set to BlUtil::BlStringToNum<T> of the trimmed value, also when that
  // value holds no number (`*value` is then 0). False when `value` is null or the key is
  // missing; `*value` is then unchanged. Used with T = int.
  template <typename T>
  bool GetValueAsNum(const std::string& key, T* value);

  // Inserts the key or replaces its value in memory, as given (not trimmed); nothing is
  // written. False, with the map unchanged, when the key is empty or holds "=", CR or LF, or
  // the value holds CR or LF: such an entry would not read back as one line of the file.
  bool SetKeyValue(const std::string& key, const std::string& value);

  // 1 reloads the file (InitFromConfig); any other method writes the map (WriteToConfig).
  // Returns that operation's result.
  bool UpdateConfig(int updateMethod);

  // Replaces the file at the stored path with the map's entries in one rename: the entries
  // go to a new file beside it, which is synced and then renamed over the path, so readers
  // see the old or the new content, never a part. The file ends with mode 0640 and the
  // writing process's owner. False on any failure (traced "Open Config file failed: <path>");
  // the old file is then unchanged and no temporary file is left.
  bool WriteToConfig();

 protected:
  // Guards `_kv_map` and `_config_path`.
  BlMutex _mutex;
  BlKVMap _kv_map;
  std::string _config_path;

 private:
  // The bodies of the operations above. REQUIRES: `_mutex` held by the caller.
  bool LoadLocked();
  bool WriteLocked();
  bool FindTrimmedLocked(const std::string& key, std::string* value);
};

template <typename T>
bool BlConfigFile::GetValueAsNum(const std::string& key, T* value) {
  if (value == nullptr) {
    return false;
  }
  try {
    BlAutoLocker locker(&_mutex);
    std::string text;
    if (!FindTrimmedLocked(key, &text)) {
      return false;
    }
    *value = BlUtil::BlStringToNum<T>(text);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace bl

#endif  // BL_CONFIG_FILE_H
