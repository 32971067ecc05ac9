#include "qv_server_config.h"

#include "bl_directory.h"
#include "bl_file.h"
#include "qv_log.h"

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

QvServerConfig::~QvServerConfig() { UnInitConfig(nullptr); }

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

std::string QvServerConfig::_GetDefaultLogPath() { return LOG_ROOT + _GetRelativePath(); }
