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

#include <cstdint>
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
  // empty; that is not reported, but after an unreadable one SaveConfig refuses to save.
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

  // The keys of the shared configuration file. Every getter reads the loaded copy only and
  // applies its key's rule in this order: the key has no line ("missing"), its line has
  // nothing after "=" ("empty"), otherwise the stored value. Numbers are the leading decimal
  // integer of the value (none reads as 0; "3307x" reads 3307); "flag" means a number other
  // than 0 ("true" and "yes" read as false). Setters change the loaded copy only; the file
  // changes with SaveConfig. A setter returns false, leaving the copy unchanged, for a value
  // holding CR or LF: the file holds one "key = value" line per key, and such a value would
  // add lines (keys) of its own.

  // `server_ip`: missing or empty gives GetBackupdIP().
  std::string GetServerIP();
  // The storage daemon runs beside the server: both return GetServerIP().
  std::string GetStorageServerIP();
  std::string GetStoragedIP();
  // An address holding ":" is an IPv6 address and goes to SetServerIPV6, `server_ip` staying
  // as it was; any other address sets `server_ip`.
  bool SetServerIP(const std::string& ip);
  // `server_ipv6`: missing or empty gives "::".
  std::string GetServerIPv6();
  bool SetServerIPV6(const std::string& ip);
  // `enable_ipv6`: true only for the number 1.
  bool IsEnableIPv6();
  // `http_timeout` in seconds: missing or empty gives 120.
  int GetHttpTimtout();
  // `dedup_update_time` in seconds: missing or empty gives 43200.
  int GetDedupUpdateTime();
  // `storage_path_old`: missing gives "".
  std::string GetStoragePathOld();
  // `storage_path` and `log_path`: written here, read by no getter of this class.
  bool SetStoragePath(const std::string& path);
  bool SetLogPath(const std::string& path);
  // `log_reserve_days`: missing gives 10, empty gives 0. The setter stores the decimal text.
  int GetLogReserveDays();
  bool SetLogReserveDays(int days);
  // `dedup_path`: missing gives "".
  std::string GetDedupPath();
  bool SetDedupPath(const std::string& path);
  // `check_storaged`, a flag: missing or empty gives true. The setter stores "1" or "0".
  bool CheckStoraged();
  bool SetCheckStoraged(bool check);
  // `db_username` and `db_password`, stored encrypted (bl::BlAES, one line of Base64 text
  // under the installation's passphrase). The getters return the plain text, "" when the key
  // is missing or empty or the value does not decrypt, and never log it. The setters store
  // the encrypted text; false, the copy unchanged, when encryption fails (for instance when
  // no passphrase is configured).
  std::string GetDbUserName();
  bool SetDbUserName(const std::string& name);
  std::string GetDbPassword();
  bool SetDbPassword(const std::string& password);
  // `db_name`: missing or empty gives "qv_db".
  std::string GetDbName();
  // `db_port`: missing, empty or below 1 gives 3306.
  int GetDbPort();
  // `control_server_ip`: missing or empty gives "0.0.0.0". The database runs on the control
  // server, so GetDbServerName() is the same address.
  std::string GetControlServerIP();
  std::string GetDbServerName();
  bool SetControlServerIP(const std::string& ip);
  // `control_server_socket_file`: missing or empty gives
  // "/opt/tarnvik/velmora_controlserver/controlserverd.sock".
  std::string GetControlServerUnixSocketPath();
  // Ports of the product's services; missing, empty or below 1 gives the default.
  int GetControlServerPort();     // `control_server_port`, 9003
  int GetPlatServerPort();        // `plat_server_port`, 9527
  int GetVmServerPort();          // `vm_server_port`, 52222
  int GetOsControlServerPort();   // `os_control_server_port`, 53888
  int GetOsDataServerPort();      // `os_data_server_port`, 53666
  int GetHaServerPort();          // `ha_server_port`, 8890
  int GetCdpControlServerPort();  // `cdp_control_server_port`, 9001
  int GetCdpDataServerPort();     // `cdp_data_server_port`, 9002
  // `vm_enable_unix_socket`: missing gives true, empty false, otherwise true above 0.
  bool CheckVmEnableUnixSocket();
  // `enable_crypto`: missing gives true, empty false, otherwise true only for 1. The setter
  // stores "1" or "0".
  bool IsCryptoEnabled();
  bool SetCryptoEnabled(bool enabled);
  // `enable_strategy`: true only for 1.
  bool IsStrategyEnabled();
  // `https`, a flag: missing or empty gives false. The setter stores "1" or "0".
  bool IsHttpsEnable();
  bool SetHttpsEnable(bool enabled);
  // `backupd_port` and `storaged_port`: missing or empty gives 50305 and 50306; any stored
  // number is returned as it is.
  int GetBackupdPort();
  int GetStoragedPort();
  // `storage_server_ip`: written here, read by no getter of this class.
  bool SetStorageServerIP(const std::string& ip);
  // `log_level` of this file (not the daemon's XML log level): missing or empty gives 1.
  int GetLogLevel();
  // `user_group`: missing gives "".
  std::string GetUserGroup();

  // Saves the keys this object set since its load into GetConfigFilePath() (or the path last
  // given to InitConfig), as bl::BlConfigFile::WriteToConfig does: under a lock all writers
  // take, the file is read again and only those keys are changed, so keys that other
  // processes or objects saved meanwhile survive. One "key = value" line per key in ascending
  // byte order, keys no getter knows included, the file replaced in one step with mode 0640
  // (through a symbolic link at the path, to its target). The copy then holds what was
  // written. True on success; false, traced "save config file failed", when the file cannot be
  // written, or when the load or the new reading found a file that cannot be read (not a
  // regular file, larger than 16 MiB, a read error): the old file and the copy then stay as
  // they were. A missing file is created.
  bool SaveConfig();

  // Storage root, storage paths, host identity and address queries.
  //
  // Storage layout: a storage's files lie in a directory named by its storage uuid directly
  // under the storage root, so a path under the root reads <root><storage uuid>/<rest>.
  // The storage root and the host identity are cached class-wide once known (shared by all
  // objects, guarded by one mutex, never cleared while the process runs): a later change of
  // the storage daemon's mount path or of the hostid file is seen only after a restart.

  // The storage root, ending in "/". Without `check_storaged` it is
  // "/var/lib/velmora3/storaged/data/" at once. Otherwise it is asked of the storage daemon
  // (QvStoragedProxy::StorageGetMountPath, the daemon's address from this configuration) up
  // to 11 times, each empty answer traced "StorageGetMountPath empty" and followed by a pause
  // of 3 s (PauseBeforeMountPathRetry): the caller may block for 33 s plus the requests. An
  // empty result (daemon down or answering nothing) is not cached: the next call asks again.
  std::string GetStoragePath();
  // `old_storage_path` moved to the storage `storage_uuid`: the root, `storage_uuid`, then
  // the part of the old path below its storage uuid. Empty when the root is empty or the old
  // path is not below a storage uuid under the root (SplitStoragePath).
  std::string GetNewStoragePath(const std::string& old_storage_path,
                                const std::string& storage_uuid);
  // The part of `path` below its storage uuid, starting with "/"; empty as for
  // GetNewStoragePath. Builds a QvServerConfig of its own for the root.
  static std::string GetPoolRelativePath(const std::string& path);
  // The storage uuid of `path`; empty as for GetNewStoragePath. Builds a QvServerConfig of its
  // own for the root.
  static std::string GetStorageUuidByPath(const std::string& path);
  // Splits `path` below `root`: true with `*storage_uuid` set to the component right under
  // the root and `*relative_path` to the rest of the path from the "/" after it. False,
  // outputs unchanged, when `root` is empty, `path` does not begin with `root` (a "/" appended
  // to it unless it ends in one), or nothing follows the storage uuid, or the uuid is empty.
  // Either pointer may be null. Pure text; no file-system access.
  static bool SplitStoragePath(const std::string& root, const std::string& path,
                               std::string* storage_uuid, std::string* relative_path);

  // The host identity: the first line of "/etc/opt/<vendor>/hostid" (vendor from
  // GetProductInfo), up to the first LF, CR or NUL of its first 256 bytes. A missing file is
  // created empty (mode 0640). Empty when the file cannot be opened (traced "Open file
  // failed:<path>") or holds no identity; only a non-empty identity is cached.
  std::string GetServerUuid();

  // True for "127.0.0.1" and "0.0.0.0" without looking further, and for a text equal to an
  // address of one of this host's interfaces (bl::NetWorkMgt::ScanAllNetWorkInfo, whose
  // result is not looked at: what could be scanned counts). Exact text comparison.
  static bool IsLocalIp(const std::string& ip);
  // IsLocalIp(GetControlServerIP()): true when no control server is configured.
  bool IsOnControlServer();

  // The Unix socket of the VM service of a platform (`vm_sub_type`, a QvVmType): the key of
  // that platform (several platforms share one service) read from this configuration, its
  // default "/var/lib/velmora_vmserver/<service>.sock" when missing or empty. Empty for
  // UNKNOWN_VM_TYPE and values outside QvVmType, without reading any key.
  std::string GetVmSockPath(int vm_sub_type);
  // The last component of GetVmSockPath(vm_sub_type) up to its first "." ("vmware_serverd");
  // the whole component when it holds none; empty for an empty socket path.
  std::string GetVmServiceName(int vm_sub_type);

  // Bytes of disk space used by the tree at `path` as "du -s" counts them (allocated 1 KiB
  // blocks, hard links once, symbolic links not followed), times 1024. du runs without a
  // shell, the path handed to it as one argument. 0 when the size cannot be obtained (a
  // missing path, du not runnable or printing no number). Blocks for the walk of the tree.
  static int64_t DirectoryGetSize(const std::string& path);

 protected:
  // The pause between two questions for the storage root. Waits `milliseconds`; tests
  // override it so that the retries need not sleep.
  virtual void PauseBeforeMountPathRetry(int milliseconds);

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
