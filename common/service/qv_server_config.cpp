#include "qv_server_config.h"

#include <cctype>
#include <limits>
#include <vector>

#include "bl_aes.h"
#include "bl_data_file.h"
#include "bl_directory.h"
#include "bl_file.h"
#include "bl_function.h"
#include "bl_mutex.h"
#include "bl_network.h"
#include "bl_network_mgt.h"
#include "qv_common_define.h"
#include "qv_log.h"
#include "qv_storaged_proxy.h"

namespace {

// The installation tree starts after the first occurrence of this text and one separator.
const char* const INSTALL_ROOT_MARK = "opt";
const std::string::size_type INSTALL_ROOT_SKIP = 4;  // "opt" and the separator after it
// Roots under which a module's relative path is placed.
const char* const CONFIG_ROOT = "/etc/opt/";
const char* const LOG_ROOT = "/var/log/";
// Separates product and module in a module folder ("velmora_vmserver").
const char MODULE_SEPARATOR = '_';
// Shared key=value configuration, one level above the module's configuration directory.
const char* const SERVER_CONFIG_FILE = "cd_server.conf";
// Library layout under the installation root.
const char* const LIB_ROOT = "/opt/";
const char* const LIB_SUFFIX = "_lib/";
const char* const COMMON_LIB_DIR = "common/";
// The storage daemon's defaults file is "/etc/default/<product>-storaged".
const char* const DEFAULTS_DIR = "/etc/default/";
const char* const STORAGED_DEFAULTS_SUFFIX = "-storaged";
const char* const BACKUPD_HOST_KEY = "BACKUPD_HOST";
// The product "velmora" ships its storage daemon under the name "velmora3".
const char* const RENAMED_PRODUCT = "velmora";
const char* const RENAMED_PRODUCT_STORAGED = "velmora3";
const char* const UNKNOWN_BACKUPD_IP = "0.0.0.0";
const char* const UNKNOWN_MODULE_NAME = "Unknown";

// UpdateConfig method that writes the map to the file (1 would reload it instead).
const int UPDATE_METHOD_WRITE = 2;
// What the switch setters store.
const char* const SWITCH_ON = "1";
const char* const SWITCH_OFF = "0";
// The one number that turns the strict switches (enable_ipv6, enable_crypto,
// enable_strategy) on; "2" leaves them off.
const int STRICT_SWITCH_ON = 1;
// Ports below this are taken as "not configured".
const int MIN_PORT = 1;

// A text key with the value that a missing or empty line gives.
struct TextKey {
  const char* key;
  const char* fallback;
};
const TextKey SERVER_IPV6 = {"server_ipv6", "::"};
const TextKey STORAGE_PATH_OLD = {"storage_path_old", ""};
const TextKey DEDUP_PATH = {"dedup_path", ""};
const TextKey DB_NAME = {"db_name", "qv_db"};
const TextKey CONTROL_SERVER_IP = {"control_server_ip", "0.0.0.0"};
const TextKey CONTROL_SERVER_SOCKET = {"control_server_socket_file",
                                       "/opt/tarnvik/velmora_controlserver/controlserverd.sock"};
const TextKey USER_GROUP = {"user_group", ""};

// A number key with the values that a missing line and a line with an empty value give.
struct NumberKey {
  const char* key;
  int missing;
  int empty;
};
const NumberKey ENABLE_IPV6 = {"enable_ipv6", 0, 0};
const NumberKey HTTP_TIMEOUT = {"http_timeout", 120, 120};
const NumberKey DEDUP_UPDATE_TIME = {"dedup_update_time", 43200, 43200};
const NumberKey LOG_RESERVE_DAYS = {"log_reserve_days", 10, 0};
const NumberKey CHECK_STORAGED = {"check_storaged", 1, 1};
const NumberKey DB_PORT = {"db_port", 3306, 3306};
const NumberKey CONTROL_SERVER_PORT = {"control_server_port", 9003, 9003};
const NumberKey PLAT_SERVER_PORT = {"plat_server_port", 9527, 9527};
const NumberKey VM_SERVER_PORT = {"vm_server_port", 52222, 52222};
const NumberKey OS_CONTROL_SERVER_PORT = {"os_control_server_port", 53888, 53888};
const NumberKey OS_DATA_SERVER_PORT = {"os_data_server_port", 53666, 53666};
const NumberKey HA_SERVER_PORT = {"ha_server_port", 8890, 8890};
const NumberKey CDP_CONTROL_SERVER_PORT = {"cdp_control_server_port", 9001, 9001};
const NumberKey CDP_DATA_SERVER_PORT = {"cdp_data_server_port", 9002, 9002};
const NumberKey VM_ENABLE_UNIX_SOCKET = {"vm_enable_unix_socket", 1, 0};
const NumberKey ENABLE_CRYPTO = {"enable_crypto", 1, 0};
const NumberKey ENABLE_STRATEGY = {"enable_strategy", 0, 0};
const NumberKey HTTPS = {"https", 0, 0};
const NumberKey BACKUPD_PORT = {"backupd_port", 50305, 50305};
const NumberKey STORAGED_PORT = {"storaged_port", 50306, 50306};
const NumberKey LOG_LEVEL = {"log_level", 1, 1};

// Keys that only setters touch.
const char* const SERVER_IP_KEY = "server_ip";
const char* const STORAGE_PATH_KEY = "storage_path";
const char* const LOG_PATH_KEY = "log_path";
const char* const STORAGE_SERVER_IP_KEY = "storage_server_ip";
// Credentials, stored encrypted.
const char* const DB_USERNAME_KEY = "db_username";
const char* const DB_PASSWORD_KEY = "db_password";

// The value of a text key, or its fallback when the key is missing or empty.
std::string ReadText(bl::BlConfigFile& file, const TextKey& key) {
  std::string value;
  if (!file.GetValueAsString(key.key, &value) || value.empty()) return key.fallback;
  return value;
}

// The leading number of a key's value, or the key's value for a missing or empty line.
int ReadNumber(bl::BlConfigFile& file, const NumberKey& key) {
  std::string value;
  if (!file.GetValueAsString(key.key, &value)) return key.missing;
  if (value.empty()) return key.empty;
  return bl::BlUtil::BlStringToNum<int>(value);
}

// A port: the key's number, its default when that is below MIN_PORT.
int ReadPort(bl::BlConfigFile& file, const NumberKey& key) {
  int port = ReadNumber(file, key);
  return port < MIN_PORT ? key.missing : port;
}

const char* SwitchText(bool on) {
  return on ? SWITCH_ON : SWITCH_OFF;
}

// The plain text of an encrypted key; "" when it is missing or empty or does not decrypt.
// The value is never logged.
std::string ReadSecret(bl::BlConfigFile& file, const char* key) {
  std::string stored;
  if (!file.GetValueAsString(key, &stored) || stored.empty()) return "";
  bl::BlAES aes;
  return aes.Decrypt(stored);
}

// Stores `plain` encrypted (one line of Base64) under `key`. False, the copy unchanged, when
// encryption fails.
bool WriteSecret(bl::BlConfigFile& file, const char* key, const std::string& plain) {
  bl::BlAES aes;
  std::string stored = aes.Encrypt(plain);
  if (stored.empty()) return false;
  return file.SetKeyValue(key, stored);
}

// Directory names of the module types, indexed by type; 0 is not a module of its own.
const char* const MODULE_NAMES[] = {
    UNKNOWN_MODULE_NAME,  // QV_MT_UNKOWN
    "seserver",           // QV_MT_PLAT
    "vmserver",           // QV_MT_VM
    "osserver",           // QV_MT_OS
    "velmora",            // QV_MT_DB
    "sondrel",            // QV_MT_FILE
    "cdpcontrolserver",   // QV_MT_RTB
    "haserver",           // QV_MT_HA
    "cdpcontrolserver",   // QV_MT_CDP
    "cdpcontrolserver",   // QV_MT_SFB
    "cdpcontrolserver",   // QV_MT_VOL
    "bfsserver",          // QV_MT_BFS
};
static_assert(sizeof(MODULE_NAMES) / sizeof(MODULE_NAMES[0]) == QV_MT_BFS + 1,
              "one directory name per module type");

// The Unix sockets of the platforms' VM services. Several platforms share one service.
const TextKey VMWARE_SOCK = {"vm_vmware_sock_path",
                             "/var/lib/velmora_vmserver/vmware_serverd.sock"};
const TextKey XEN_SOCK = {"vm_xen_sock_path", "/var/lib/velmora_vmserver/xen_serverd.sock"};
const TextKey KVM_SOCK = {"vm_kvm_sock_path", "/var/lib/velmora_vmserver/kvm_serverd.sock"};
const TextKey HYPERV_SOCK = {"vm_hyperv_sock_path",
                             "/var/lib/velmora_vmserver/hyperv_serverd.sock"};
const TextKey CITRIX_SOCK = {"vm_citrix_sock_path",
                             "/var/lib/velmora_vmserver/citrix_serverd.sock"};
const TextKey FUSIONSPHERE_SOCK = {"vm_fusionsphere_sock_path",
                                   "/var/lib/velmora_vmserver/fusionsphere_serverd.sock"};
const TextKey H3C_SOCK = {"vm_h3c_sock_path", "/var/lib/velmora_vmserver/h3c_serverd.sock"};
const TextKey OPENSTACK_SOCK = {"vm_openstack_sock_path",
                                "/var/lib/velmora_vmserver/openstack_serverd.sock"};
const TextKey TSTACK_SOCK = {"vm_tstack_sock_path",
                             "/var/lib/velmora_vmserver/tstack_serverd.sock"};
const TextKey CNWARE_SOCK = {"vm_cnware_sock_path",
                             "/var/lib/velmora_vmserver/cnware_serverd.sock"};
const TextKey FUSIONCLOUD_SOCK = {"vm_fusioncloud_sock_path",
                                  "/var/lib/velmora_vmserver/fusioncloud_serverd.sock"};
const TextKey RHEV_SOCK = {"rhev_sock_path", "/var/lib/velmora_vmserver/rhev_serverd.sock"};
const TextKey INCLOUDSPHERE_SOCK = {"incloudsphere_sock_path",
                                    "/var/lib/velmora_vmserver/incloudsphere_serverd.sock"};
const TextKey SMARTX_SOCK = {"smartx_sock_path", "/var/lib/velmora_vmserver/smartx_serverd.sock"};
const TextKey ZSTACK_SOCK = {"zstack_sock_path", "/var/lib/velmora_vmserver/zstack_serverd.sock"};

// The socket key of each platform, indexed by QvVmType; UNKNOWN_VM_TYPE has none.
const TextKey* const VM_SOCK_KEYS[] = {
    nullptr,              // UNKNOWN_VM_TYPE
    &VMWARE_SOCK,         // VMWARE
    &XEN_SOCK,            // XEN
    &KVM_SOCK,            // KVM
    &HYPERV_SOCK,         // HYPER_V
    &CITRIX_SOCK,         // CITRIX
    &FUSIONSPHERE_SOCK,   // FUSION_SPHERE
    &H3C_SOCK,            // H3C_CAS
    &OPENSTACK_SOCK,      // OPENSTACK
    &CNWARE_SOCK,         // CNWARE
    &FUSIONCLOUD_SOCK,    // FUSION_CLOUD
    &RHEV_SOCK,           // RHEV
    &TSTACK_SOCK,         // TSTACK
    &OPENSTACK_SOCK,      // WOCLOUD
    &OPENSTACK_SOCK,      // EASYSTACK
    &ZSTACK_SOCK,         // STACKCUBE
    &INCLOUDSPHERE_SOCK,  // INCLOUD_SPHERE
    &RHEV_SOCK,           // SVMMS
    &OPENSTACK_SOCK,      // VARNO_TELECOM
    &SMARTX_SOCK,         // SMARTX
    &ZSTACK_SOCK,         // ALIYUN
    &ZSTACK_SOCK,         // IROS
    &ZSTACK_SOCK,         // ZSTACK
};
static_assert(sizeof(VM_SOCK_KEYS) / sizeof(VM_SOCK_KEYS[0]) == ZSTACK + 1,
              "one socket key per platform");
// A service is named by its socket file's name up to this character.
const char SERVICE_NAME_END = '.';

// Addresses that always stand for this host.
const char* const LOOPBACK_IP = "127.0.0.1";
const char* const ANY_IP = "0.0.0.0";

// The host identity file, "/etc/opt/<vendor>/hostid", and how much of it is read.
const char* const HOSTID_DIR = "/etc/opt/";
const char* const HOSTID_FILE = "/hostid";
const int64_t HOSTID_READ_BYTES = 256;
// The identity ends at the first of these.
const char* const HOSTID_LINE_END = "\n\r";

// du reports whole blocks of this many bytes ("-k" pins the unit whatever the environment
// says).
const int64_t DU_BLOCK_BYTES = 1024;

// The storage root when no storage daemon runs beside the server.
const char* const DEFAULT_STORAGE_ROOT = "/var/lib/velmora3/storaged/data/";
// How often the storage daemon is asked for the storage root, and the pause after each empty
// answer.
const int MOUNT_PATH_ATTEMPTS = 11;
const int MOUNT_PATH_RETRY_PAUSE_MS = 3000;

// Guards the two class-wide caches.
bl::BlMutex g_cache_mutex;

}  // namespace

std::string QvGetModuleName(int module_type) {
  if (module_type <= QV_MT_UNKOWN || module_type > QV_MT_BFS) return UNKNOWN_MODULE_NAME;
  return MODULE_NAMES[module_type];
}

std::string QvServerConfig::_local_storage_path;
std::string QvServerConfig::_server_uuid;

QvServerConfig::QvServerConfig() {
  std::string path = GetConfigFilePath();
  // The base copies the path before it returns; a missing file just leaves the map empty.
  InitConfig(const_cast<char*>(path.c_str()));
}

QvServerConfig::~QvServerConfig() {
  UnInitConfig(nullptr);
}

std::string QvServerConfig::GetInstallPath(int module_type) {
  // The executable's directory, not the working directory: a daemon started from anywhere
  // must find the same tree.
  std::string install = bl::BlDirectory::BlAppendBackSlash(bl::BlDirectory::BlDirGetCurrent());
  return _GetModulePath(install, module_type);
}

std::string QvServerConfig::GetConfigPath(int module_type) {
  return _GetModulePath(CONFIG_ROOT + _GetRelativePath(), module_type);
}

std::string QvServerConfig::GetLogPath(int module_type) {
  return _GetModulePath(_GetDefaultLogPath(), module_type);
}

std::string QvServerConfig::GetConfigFilePath() {
  std::string parent = bl::BlDirectory::BlGetParentPath(GetConfigPath(QV_MT_UNKOWN));
  return bl::BlDirectory::BlAppendBackSlash(parent) + SERVER_CONFIG_FILE;
}

bool QvServerConfig::GetProductInfo(std::string* vendor, std::string* product,
                                    std::string* module) {
  std::string full = GetInstallPath(QV_MT_UNKOWN);
  std::string folder = bl::BlDirectory::BlGetCurrentPath(full);
  std::string::size_type sep = folder.find(MODULE_SEPARATOR);
  if (sep == std::string::npos) return false;
  if (product != nullptr) *product = folder.substr(0, sep);
  if (module != nullptr) *module = folder.substr(sep + 1);
  if (vendor != nullptr) {
    *vendor = bl::BlDirectory::BlGetCurrentPath(bl::BlDirectory::BlGetParentPath(full));
  }
  return true;
}

std::string QvServerConfig::GetModuleLibPath() {
  std::string vendor, product, module;
  GetProductInfo(&vendor, &product, &module);
  return LIB_ROOT + vendor + "/" + product + LIB_SUFFIX + module + "/";
}

std::string QvServerConfig::GetCommonLibPath() {
  std::string vendor, product;
  GetProductInfo(&vendor, &product, nullptr);
  return LIB_ROOT + vendor + "/" + product + LIB_SUFFIX + COMMON_LIB_DIR;
}

std::string QvServerConfig::GetBackupdIP() {
  std::string product;
  GetProductInfo(nullptr, &product, nullptr);
  if (product == RENAMED_PRODUCT) product = RENAMED_PRODUCT_STORAGED;
  // The product is one folder name of our own installation path, so it cannot leave
  // DEFAULTS_DIR; the path is only opened, never handed to a shell.
  std::string file = DEFAULTS_DIR + product + STORAGED_DEFAULTS_SUFFIX;
  if (!bl::BlFile::BlFileIsExist(file)) {
    QV_TRACE("BlFileIsExist failed:%s", file.c_str());
    return UNKNOWN_BACKUPD_IP;
  }
  bl::BlConfigFile defaults;
  if (!defaults.InitConfig(const_cast<char*>(file.c_str()))) {
    QV_TRACE("InitConfig failed:%s", file.c_str());
    return UNKNOWN_BACKUPD_IP;
  }
  std::string host;
  if (!defaults.GetValueAsString(BACKUPD_HOST_KEY, &host) || host.empty()) {
    return UNKNOWN_BACKUPD_IP;
  }
  return host;
}

std::string QvServerConfig::_GetRelativePath() {
  std::string install = GetInstallPath(QV_MT_UNKOWN);
  std::string::size_type pos = install.find(INSTALL_ROOT_MARK);
  if (pos == std::string::npos || pos + INSTALL_ROOT_SKIP > install.size()) return "";
  return install.substr(pos + INSTALL_ROOT_SKIP);
}

std::string QvServerConfig::_GetModulePath(const std::string& current_path, int module_type) {
  if (module_type == QV_MT_UNKOWN) return current_path;
  std::string::size_type sep = current_path.rfind(MODULE_SEPARATOR);
  if (sep == std::string::npos) return "";
  return current_path.substr(0, sep + 1) + QvGetModuleName(module_type) + "/";
}

std::string QvServerConfig::_GetDefaultLogPath() {
  return LOG_ROOT + _GetRelativePath();
}

std::string QvServerConfig::GetServerIP() {
  std::string ip;
  if (!GetValueAsString(SERVER_IP_KEY, &ip) || ip.empty()) return GetBackupdIP();
  return ip;
}

std::string QvServerConfig::GetStorageServerIP() {
  return GetServerIP();
}

std::string QvServerConfig::GetStoragedIP() {
  return GetServerIP();
}

bool QvServerConfig::SetServerIP(const std::string& ip) {
  if (bl::BlNetwork::IsIPv6(ip)) return SetServerIPV6(ip);
  return SetKeyValue(SERVER_IP_KEY, ip);
}

std::string QvServerConfig::GetServerIPv6() {
  return ReadText(*this, SERVER_IPV6);
}

bool QvServerConfig::SetServerIPV6(const std::string& ip) {
  return SetKeyValue(SERVER_IPV6.key, ip);
}

bool QvServerConfig::IsEnableIPv6() {
  return ReadNumber(*this, ENABLE_IPV6) == STRICT_SWITCH_ON;
}

int QvServerConfig::GetHttpTimtout() {
  return ReadNumber(*this, HTTP_TIMEOUT);
}

int QvServerConfig::GetDedupUpdateTime() {
  return ReadNumber(*this, DEDUP_UPDATE_TIME);
}

std::string QvServerConfig::GetStoragePathOld() {
  return ReadText(*this, STORAGE_PATH_OLD);
}

bool QvServerConfig::SetStoragePath(const std::string& path) {
  return SetKeyValue(STORAGE_PATH_KEY, path);
}

bool QvServerConfig::SetLogPath(const std::string& path) {
  return SetKeyValue(LOG_PATH_KEY, path);
}

int QvServerConfig::GetLogReserveDays() {
  return ReadNumber(*this, LOG_RESERVE_DAYS);
}

bool QvServerConfig::SetLogReserveDays(int days) {
  return SetKeyValue(LOG_RESERVE_DAYS.key, bl::BlUtil::BlNumToString(days));
}

std::string QvServerConfig::GetDedupPath() {
  return ReadText(*this, DEDUP_PATH);
}

bool QvServerConfig::SetDedupPath(const std::string& path) {
  return SetKeyValue(DEDUP_PATH.key, path);
}

bool QvServerConfig::CheckStoraged() {
  return ReadNumber(*this, CHECK_STORAGED) != 0;
}

bool QvServerConfig::SetCheckStoraged(bool check) {
  return SetKeyValue(CHECK_STORAGED.key, SwitchText(check));
}

std::string QvServerConfig::GetDbUserName() {
  return ReadSecret(*this, DB_USERNAME_KEY);
}

bool QvServerConfig::SetDbUserName(const std::string& name) {
  return WriteSecret(*this, DB_USERNAME_KEY, name);
}

std::string QvServerConfig::GetDbPassword() {
  return ReadSecret(*this, DB_PASSWORD_KEY);
}

bool QvServerConfig::SetDbPassword(const std::string& password) {
  return WriteSecret(*this, DB_PASSWORD_KEY, password);
}

std::string QvServerConfig::GetDbName() {
  return ReadText(*this, DB_NAME);
}

int QvServerConfig::GetDbPort() {
  return ReadPort(*this, DB_PORT);
}

std::string QvServerConfig::GetControlServerIP() {
  return ReadText(*this, CONTROL_SERVER_IP);
}

std::string QvServerConfig::GetDbServerName() {
  return GetControlServerIP();
}

bool QvServerConfig::SetControlServerIP(const std::string& ip) {
  return SetKeyValue(CONTROL_SERVER_IP.key, ip);
}

std::string QvServerConfig::GetControlServerUnixSocketPath() {
  return ReadText(*this, CONTROL_SERVER_SOCKET);
}

int QvServerConfig::GetControlServerPort() {
  return ReadPort(*this, CONTROL_SERVER_PORT);
}

int QvServerConfig::GetPlatServerPort() {
  return ReadPort(*this, PLAT_SERVER_PORT);
}

int QvServerConfig::GetVmServerPort() {
  return ReadPort(*this, VM_SERVER_PORT);
}

int QvServerConfig::GetOsControlServerPort() {
  return ReadPort(*this, OS_CONTROL_SERVER_PORT);
}

int QvServerConfig::GetOsDataServerPort() {
  return ReadPort(*this, OS_DATA_SERVER_PORT);
}

int QvServerConfig::GetHaServerPort() {
  return ReadPort(*this, HA_SERVER_PORT);
}

int QvServerConfig::GetCdpControlServerPort() {
  return ReadPort(*this, CDP_CONTROL_SERVER_PORT);
}

int QvServerConfig::GetCdpDataServerPort() {
  return ReadPort(*this, CDP_DATA_SERVER_PORT);
}

bool QvServerConfig::CheckVmEnableUnixSocket() {
  return ReadNumber(*this, VM_ENABLE_UNIX_SOCKET) > 0;
}

bool QvServerConfig::IsCryptoEnabled() {
  return ReadNumber(*this, ENABLE_CRYPTO) == STRICT_SWITCH_ON;
}

bool QvServerConfig::SetCryptoEnabled(bool enabled) {
  return SetKeyValue(ENABLE_CRYPTO.key, SwitchText(enabled));
}

bool QvServerConfig::IsStrategyEnabled() {
  return ReadNumber(*this, ENABLE_STRATEGY) == STRICT_SWITCH_ON;
}

bool QvServerConfig::IsHttpsEnable() {
  return ReadNumber(*this, HTTPS) != 0;
}

bool QvServerConfig::SetHttpsEnable(bool enabled) {
  return SetKeyValue(HTTPS.key, SwitchText(enabled));
}

int QvServerConfig::GetBackupdPort() {
  return ReadNumber(*this, BACKUPD_PORT);
}

int QvServerConfig::GetStoragedPort() {
  return ReadNumber(*this, STORAGED_PORT);
}

bool QvServerConfig::SetStorageServerIP(const std::string& ip) {
  return SetKeyValue(STORAGE_SERVER_IP_KEY, ip);
}

int QvServerConfig::GetLogLevel() {
  return ReadNumber(*this, LOG_LEVEL);
}

std::string QvServerConfig::GetUserGroup() {
  return ReadText(*this, USER_GROUP);
}

bool QvServerConfig::SaveConfig() {
  if (!UpdateConfig(UPDATE_METHOD_WRITE)) {
    QV_TRACE("save config file failed");
    return false;
  }
  return true;
}

std::string QvServerConfig::GetStoragePath() {
  {
    bl::BlAutoLocker lock(&g_cache_mutex);
    if (!_local_storage_path.empty()) return _local_storage_path;
  }
  std::string root;
  if (!CheckStoraged()) {
    root = DEFAULT_STORAGE_ROOT;
  } else {
    // The daemon may still be starting: give it about half a minute. The lock is not held
    // meanwhile, so other threads are not stalled behind the requests.
    QvStoragedProxy storaged("");
    for (int attempt = 0; attempt < MOUNT_PATH_ATTEMPTS && root.empty(); ++attempt) {
      root = storaged.StorageGetMountPath();
      if (root.empty()) {
        QV_TRACE("StorageGetMountPath empty");
        PauseBeforeMountPathRetry(MOUNT_PATH_RETRY_PAUSE_MS);
      }
    }
    if (root.empty()) return "";
  }
  bl::BlAutoLocker lock(&g_cache_mutex);
  // The first root found stays, also when another thread found one meanwhile.
  if (_local_storage_path.empty()) _local_storage_path = root;
  return _local_storage_path;
}

std::string QvServerConfig::GetNewStoragePath(const std::string& old_storage_path,
                                              const std::string& storage_uuid) {
  std::string root = GetStoragePath();
  std::string rest;
  if (!SplitStoragePath(root, old_storage_path, nullptr, &rest)) return "";
  return bl::BlDirectory::BlAppendBackSlash(root) + storage_uuid + rest;
}

std::string QvServerConfig::GetPoolRelativePath(const std::string& path) {
  std::string rest;
  if (!SplitStoragePath(QvServerConfig().GetStoragePath(), path, nullptr, &rest)) return "";
  return rest;
}

std::string QvServerConfig::GetStorageUuidByPath(const std::string& path) {
  std::string uuid;
  if (!SplitStoragePath(QvServerConfig().GetStoragePath(), path, &uuid, nullptr)) return "";
  return uuid;
}

bool QvServerConfig::SplitStoragePath(const std::string& root, const std::string& path,
                                      std::string* storage_uuid, std::string* relative_path) {
  // An empty root would put every path "under" it; a root without its separator would take
  // "/data2/..." for a storage of "/data".
  if (root.empty()) return false;
  std::string prefix = bl::BlDirectory::BlAppendBackSlash(root);
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  std::string::size_type uuid_end = path.find('/', prefix.size());
  if (uuid_end == std::string::npos || uuid_end == prefix.size()) return false;
  if (storage_uuid != nullptr) *storage_uuid = path.substr(prefix.size(), uuid_end - prefix.size());
  if (relative_path != nullptr) *relative_path = path.substr(uuid_end);
  return true;
}

std::string QvServerConfig::GetServerUuid() {
  {
    bl::BlAutoLocker lock(&g_cache_mutex);
    if (!_server_uuid.empty()) return _server_uuid;
  }
  std::string vendor;
  GetProductInfo(&vendor, nullptr, nullptr);
  std::string path = HOSTID_DIR + vendor + HOSTID_FILE;

  bl::BlDataFile file;
  if (!file.Open(path, false, false, false)) {
    QV_TRACE("Open file failed:%s", path.c_str());
    return "";
  }
  char buf[HOSTID_READ_BYTES];
  int64_t got = 0;
  bool read_ok = file.Read(buf, 0, HOSTID_READ_BYTES, &got);
  file.Close();
  if (!read_ok || got <= 0) return "";

  std::string text(buf, static_cast<std::string::size_type>(got));
  std::string::size_type end = text.find_first_of(std::string(HOSTID_LINE_END) + '\0');
  std::string uuid = text.substr(0, end);
  if (uuid.empty()) return "";

  bl::BlAutoLocker lock(&g_cache_mutex);
  if (_server_uuid.empty()) _server_uuid = uuid;
  return _server_uuid;
}

bool QvServerConfig::IsLocalIp(const std::string& ip) {
  if (ip == LOOPBACK_IP || ip == ANY_IP) return true;
  std::vector<bl::BlNicInfo> nics;
  bl::NetWorkMgt::ScanAllNetWorkInfo(nics);
  for (const bl::BlNicInfo& nic : nics) {
    for (const bl::IPInfo& address : nic.ipinfo_list) {
      if (address.ip == ip) return true;
    }
  }
  return false;
}

bool QvServerConfig::IsOnControlServer() {
  return IsLocalIp(GetControlServerIP());
}

std::string QvServerConfig::GetVmSockPath(int vm_sub_type) {
  if (vm_sub_type <= UNKNOWN_VM_TYPE || vm_sub_type > ZSTACK) return "";
  return ReadText(*this, *VM_SOCK_KEYS[vm_sub_type]);
}

std::string QvServerConfig::GetVmServiceName(int vm_sub_type) {
  std::string sock = GetVmSockPath(vm_sub_type);
  if (sock.empty()) return "";
  std::string name = bl::BlDirectory::BlGetCurrentPath(sock);
  return name.substr(0, name.find(SERVICE_NAME_END));
}

int64_t QvServerConfig::DirectoryGetSize(const std::string& path) {
  // "--" ends the options, so a path starting with "-" is still a path.
  std::string out;
  if (bl::BlFunction::ExeProgram({"du", "-s", "-k", "--", path}, &out, false) < 0) return 0;
  // du prints "<blocks>\t<path>"; it may end with an error status after printing a total
  // (an unreadable entry inside the tree), and then the total still stands.
  std::string::size_type digits = 0;
  while (digits < out.size() && isdigit(static_cast<unsigned char>(out[digits]))) ++digits;
  if (digits == 0) return 0;
  int64_t blocks = bl::BlUtil::BlStringToNum<int64_t>(out.substr(0, digits));
  if (blocks > std::numeric_limits<int64_t>::max() / DU_BLOCK_BYTES) return 0;
  return blocks * DU_BLOCK_BYTES;
}

void QvServerConfig::PauseBeforeMountPathRetry(int milliseconds) {
  bl::BlFunction::BlMSleep(milliseconds);
}
