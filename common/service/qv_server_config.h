// The server configuration of a product module: where the module is installed, where its
// configuration and logs live, and its shared key=value configuration file "cd_server.conf".
//
// Directory layout: every module takes the directory of its own executable as its
// installation directory, and the text after the first "opt" and one separator of that path
// as its relative path (/opt/<vendor>/<product>_<module>/ gives <vendor>/<product>_<module>/).
// Configuration lives under "/etc/opt/" + relative path, logs under "/var/log/" + relative
// path. Sibling modules share the vendor directory and differ only in the text after the last
// "_" of their folder, so a module type names a sibling's directories. For an executable
// installed as /opt/tarnvik/velmora_vmserver/vmserverd:
//   GetInstallPath(0)   /opt/tarnvik/velmora_vmserver/
//   GetInstallPath(3)   /opt/tarnvik/velmora_osserver/
//   GetConfigPath(0)    /etc/opt/tarnvik/velmora_vmserver/
//   GetLogPath(0)       /var/log/tarnvik/velmora_vmserver/
//   GetConfigFilePath() /etc/opt/tarnvik/cd_server.conf
//
// No path operation reports an error: when the executable's path cannot be read, holds no
// "opt", or holds no "_" where a sibling is asked for, the results are shorter or empty
// ("/etc/opt/", "/var/log/", ""). Path operations only read "/proc/self/exe" and build new
// strings, so any thread may call them on its own object.
#ifndef QV_SERVER_CONFIG_H
#define QV_SERVER_CONFIG_H

#include <string>

#include "bl_config_file.h"

// The product's module types, passed around as int. Also the directory name a module type
// stands for (QvGetModuleName). 0 has a second meaning in the path operations: this module.
enum QV_MODULE_TYPE {
  QV_MT_UNKOWN = 0,
  QV_MT_PLAT = 1,
  QV_MT_VM = 2,
  QV_MT_OS = 3,
  QV_MT_DB = 4,
  QV_MT_FILE = 5,
  QV_MT_RTB = 6,
  QV_MT_HA = 7,
  QV_MT_CDP = 8,
  QV_MT_SFB = 9,
  QV_MT_VOL = 10,
  QV_MT_BFS = 11
};

// The directory name of a module type: 1 "seserver", 2 "vmserver", 3 "osserver", 4 "velmora",
// 5 "sondrel", 6/8/9/10 "cdpcontrolserver", 7 "haserver", 11 "bfsserver"; "Unknown" for 0
// and every other value.
std::string QvGetModuleName(int module_type);

// Short-lived by design: construct one where a value is needed (construction reads the
// configuration file again), ask it, drop it. One object per thread; see bl::BlConfigFile for
// the map's own locking.
class QvServerConfig : public bl::BlConfigFile {
 public:
  // Loads GetConfigFilePath() into the key map. A missing or unreadable file leaves the map
  // empty; that is not reported.
  QvServerConfig();
  // Writes nothing back.
  ~QvServerConfig() override;

  // The installation directory of this module (`module_type` 0) or of the sibling module of
  // that type, with a trailing "/"; empty when the executable's path cannot be read or, for a
  // sibling, holds no "_".
  std::string GetInstallPath(int module_type);
  // "/etc/opt/" + relative path, then the sibling substitution for a non-zero type.
  std::string GetConfigPath(int module_type);
  // "/var/log/" + relative path, then the sibling substitution for a non-zero type.
  std::string GetLogPath(int module_type);
  // "cd_server.conf" in the parent directory of GetConfigPath(0).
  std::string GetConfigFilePath();

  // Splits the installation folder "<product>_<module>" and its parent "<vendor>". True with
  // every non-null pointer set; false, leaving all three unchanged, when the folder holds no
  // "_". The module part is everything after the first "_".
  bool GetProductInfo(std::string* vendor, std::string* product, std::string* module);
  // "/opt/<vendor>/<product>_lib/<module>/"; the parts are empty when GetProductInfo fails.
  std::string GetModuleLibPath();
  // "/opt/<vendor>/<product>_lib/common/"; the parts are empty when GetProductInfo fails.
  std::string GetCommonLibPath();
  // BACKUPD_HOST of the storage daemon's defaults file "/etc/default/<product>-storaged"
  // (product "velmora" is looked up as "velmora3"). "0.0.0.0" when the file is missing or
  // unreadable (both traced) or the key is missing or empty.
  std::string GetBackupdIP();

 private:
  // Text of GetInstallPath(0) after the first "opt" and the one character after it; empty
  // when there is no "opt".
  std::string _GetRelativePath();
  // `current_path` for module type 0; otherwise the text up to and including its last "_",
  // the module's directory name and "/"; empty when there is no "_".
  std::string _GetModulePath(const std::string& current_path, int module_type);
  // "/var/log/" + _GetRelativePath().
  std::string _GetDefaultLogPath();

  // Class-wide caches of the storage root and of the host identity, shared by all objects;
  // empty until first filled.
  static std::string _local_storage_path;
  static std::string _server_uuid;
};

#endif  // QV_SERVER_CONFIG_H
