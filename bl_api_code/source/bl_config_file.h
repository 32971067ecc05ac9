// A flat "key = value" text file held in memory as an ordered map.
//
// File format: one entry per line; a line is split at its first "=", key and value trimmed of
// " \t\n\r" at both ends; lines without "=" are skipped (no comments, no sections); the first
// occurrence of a key counts. Lines of any length are read; the file itself must be a regular
// file of at most 16 MiB (BlReadConfigText). Written back as "key = value\n" per entry in
// ascending byte order of the keys, mode 0640.
//
// Thread rules: every operation that touches the map or the path holds the object's mutex for
// its whole length, so one object may be shared between threads. The mutex is not recursive:
// a derived class must not call these operations while it holds `_mutex` itself.
//
// Several writers, in one process or many, may save one file at the same time: a save merges
// the keys this object set since its load into the file as it is at that moment (see
// WriteToConfig), so no writer drops the keys another one saved. They take turns through an
// exclusive lock on the configuration file itself; a save waits for it at most 5 s, holding the
// object's mutex meanwhile.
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

  // Empties the map, forgets the keys set since the last load, then loads the map from the
  // stored path. False, with the map left empty, when the path is empty, the file is missing,
  // or it cannot be read (see BlReadConfigText: not a regular file, too large, no permission,
  // out of descriptors, a read error). True otherwise, also for a file without a single
  // entry. After a failure other than a missing file every save is refused until a load
  // succeeds: the object never saw the file's keys.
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

  // Inserts the key or replaces its value in memory, as given (not trimmed), and remembers it
  // for the next save; nothing is written. False, with the map unchanged, when the key is
  // empty, holds "=", CR or LF, or begins or ends with a blank or tab, or the value holds CR
  // or LF: such an entry would not read back as one line of the file, or would read back as
  // another key (a saved "\tserver_ip" reloads as server_ip and overrides it).
  bool SetKeyValue(const std::string& key, const std::string& value);

  // 1 reloads the file (InitFromConfig); any other method saves (WriteToConfig).
  // Returns that operation's result.
  bool UpdateConfig(int updateMethod);

  // Saves the keys set since the last load (SetKeyValue) into the file at the stored path:
  // under an exclusive lock that every writer of this class takes (flock on the configuration
  // file itself; a file missing is first made empty, mode 0640 whatever the umask, so that there
  // is one to lock), the file is read again as it is now, those keys are set in what was read,
  // and the result replaces the file in one rename: the entries go to a new file beside it,
  // which is synced and then renamed over it, and then the folder is synced, so readers see the
  // old or the new content, never a part, and a save that succeeded survives a crash. Keys that
  // other writers saved meanwhile are kept; a key set here wins over theirs. A save waits at most
  // 5 s for the lock in all, also while saves before it replace the file (it then locks the file
  // they left). Locks other programs take on the folder do not delay it; a flock another program
  // holds on the file itself does. A "<file>.lock" beside the file, which earlier builds locked
  // instead, is neither used nor removed. Removing the file while saves run loses what it held:
  // the next save makes a new, empty one and saves into that.
  // When the path is a symbolic link owned by root or by the process's effective user, the
  // file it leads to is replaced (created when missing) and the link stays. The links checked
  // are the one at the path's last component and, in turn, each link it leads to: each must be
  // owned so. A link of another user among them refuses the save, link and file untouched, as
  // does a link put where the file stood while the save waited for its lock. Links among the
  // folders on the way are not checked: the kernel follows them as in any path, another
  // user's too, in a sticky world-writable folder as well (fs.protected_symlinks guards only
  // a path's last component, which is checked here), so the folders that lead to a
  // configuration file must be writable by no one but its owners.
  // The folder holding the file needs write and search permission, not read: the folder is
  // synced through a descriptor opened for reading where the process may read it, and otherwise
  // (or where its file system does not sync folders) the whole file system the file is on is
  // synced (syncfs). The file ends with mode 0640, owned by the writing process's user and
  // group (the folder's group in a setgid folder). On success the map holds exactly what was
  // written and nothing counts as set any more.
  // False, traced, with the map unchanged and the keys still counting as set:
  // - the file unchanged and no temporary file left (a missing file that the save made stays,
  //   empty): when the last load failed other than for a missing file ("Config file was not
  //   loaded, save refused: <path>, the last load errno = <n>"), when the file cannot be read
  //   again now (the same rules as a load, and a link found at the file is not followed; a
  //   missing file is fine: "Config file cannot be read again, save refused: <path>, read <file>
  //   errno = <n>", the errno as BlReadConfigText gives it), or when a link, making the missing
  //   file, the lock, the new file or the rename fails ("Open Config file failed: <path>, " then
  //   the cause: the step with its errno, the link not owned so, or the lock busy);
  // - the file replaced, its new content possibly lost in a crash: when the folder's sync after
  //   the rename fails ("Open Config file failed: <path>, fsync <folder> errno = <n>", or syncfs
  //   <file>). The next save writes the keys again.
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

  // Keys set since the last load with their values: what a save applies to the file as it
  // then is. Guarded by `_mutex`.
  BlKVMap _set_since_load;
  // The errno telling why the last load could not read the file there (see BlReadConfigText),
  // 0 when it read it or found none. Guarded by `_mutex`.
  int _load_error = 0;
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
