#include "qv_config_manage.h"

#include <cstdio>
#include <cstring>

#include "bl_aes.h"
#include "bl_directory.h"
#include "bl_markup.h"
#include "bl_util.h"
#include "qv_log.h"
#include "qv_server_config.h"

namespace {

// The log level lives at a fixed path, independent of where the program is installed.
const char* const LOG_LEVEL_FILE = "/etc/vmware_proxy/vmserverd.xml";
const char* const ROOT_ELEM = "info";
const char* const LOG_LEVEL_ELEM = "log_level";
// Level name used when the file or its element is missing.
const char* const DEFAULT_LEVEL_NAME = "info";

struct LevelName {
  const char* name;
  int level;
};
// Names as the file spells them ("warning", not the log lines' "warn"); "hhhqqq" is the
// hidden level below every ordinary one.
const LevelName LEVEL_NAMES[] = {
    {"trace", BL_LOG_LEVEL_TRACE},  {"debug", BL_LOG_LEVEL_DEBUG}, {"info", BL_LOG_LEVEL_INFO},
    {"warning", BL_LOG_LEVEL_WARN}, {"error", BL_LOG_LEVEL_ERROR}, {"hhhqqq", BL_LOG_LEVEL_SEC},
};
const int UNKNOWN_NAME_LEVEL = BL_LOG_LEVEL_INFO;

// The VM server's files in its configuration directory.
const char* const VM_SERVER_FILE = "vmserverd.xml";
const char* const H3C_FILE = "h3c.xml";
const char* const FUSION_CLOUD_FILE = "fusioncloud.xml";

// A number key with the value used when the file or the key is missing.
struct DefaultedNumber {
  const char* key;
  int fallback;
};
const DefaultedNumber MAX_FUSION_SNAPSHOT_COUNT = {"max_fusion_snapshot_count", 10};
const DefaultedNumber MAX_FUSION_BACKUP_VOL_COUNT = {"max_fusion_backup_vol_count", 10};
const DefaultedNumber MAX_BACKUP_VM_IN_HOST = {"max_backup_vm_in_one_host", 2};
const DefaultedNumber MAX_FUSION_BACKUP_VM_IN_HOST = {"max_fusion_backup_vm_in_one_host", 2};
const DefaultedNumber MAX_INCLOUD_SPHERE_VM_IN_HOST = {"max_incloud_sphere_backup_vm_in_one_host",
                                                       2};
const DefaultedNumber MAX_SMARTX_VM_IN_PROXY = {"max_smartx_backup_vm_in_one_proxy", 2};
const DefaultedNumber MAX_H3C_VM_IN_HOST = {"max_h3c_backup_vm_in_one_host", 2};
const DefaultedNumber MAX_OPENSTACK_VM_IN_PROXY = {"max_openstack_backup_vm_in_one_proxy", 5};
const DefaultedNumber MAX_KVM_VM_IN_HOST = {"max_kvm_backup_vm_in_one_host", 2};
// The RHEV limit has two defaults: one without the file, one without the key.
const DefaultedNumber MAX_RHEV_VM_IN_HOST = {"max_rhev_backup_vm_in_one_host", 5};
const int MAX_RHEV_VM_WITHOUT_FILE = 3;
const char* const RHEV_AGENT_PORT_KEY = "rhev_backup_agent_port";

const char* const CNWARE_TIME_OUT_KEY = "cnware_time_out";
const char* const CNWARE_TIME_OUT_DEFAULT = "1800";  // seconds, as text
const char* const TMP_PATH_KEY = "tmp_path";
const char* const TMP_PATH_DEFAULT = "/vms/vmbackuptmp";
// The port INCLOUD_SPHERE_PORT gives wherever no value is read.
const int INCLOUD_SPHERE_DEFAULT_PORT = 443;
// Flag elements are on only for exactly this text.
const char* const FLAG_ON = "true";

// SOAP time-outs in seconds; -1 leaves the connect time-out to the SOAP library.
const int SOAP_RECV_TIMEOUT_DEFAULT = 180;
const int SOAP_SEND_TIMEOUT_DEFAULT = 180;
const int SOAP_CONNECT_TIMEOUT_DEFAULT = -1;

// Backup retries: the count must lie in 0..MAX, the period must not be negative.
const int RETRY_NUM_DEFAULT = 2;
const int RETRY_NUM_MAX = 10;
const int RETRY_PERIOD_DEFAULT = 300;  // seconds

// A debug line in the name of `func`: the getters share their reading code, and the line
// should name the getter, not the helper.
#define QV_DEBUG_AS(func, ...) \
  CommonLog(BL_LOG_LEVEL_DEBUG, VMWARE_LOG, "", "", __FILE__, __LINE__, func, __VA_ARGS__)

// The path of one of the VM server's files. Logs it in the name of `logged_by`; null logs
// nothing.
std::string ConfigFile(const char* name, const char* logged_by) {
  QvServerConfig config;
  std::string path = config.GetConfigPath(QV_MT_UNKOWN) + name;
  if (logged_by != nullptr) QV_DEBUG_AS(logged_by, "file = %s\r\n", path.c_str());
  return path;
}

int ToInt(const std::string& text) {
  return bl::BlUtil::BlStringToNum<int>(text);
}

// Loads the file and enters its root `info`. False when the file does not load or has
// another root.
bool EnterInfo(bl::BlMarkup& xml, const std::string& path) {
  if (!xml.Load(path)) return false;
  xml.ResetPos();
  if (!xml.FindElem(ROOT_ELEM)) return false;
  xml.IntoElem();
  return true;
}

// After a successful load: enters `info` when the document has that root. Without it
// nothing is entered and later searches look among the top-level elements.
void EnterInfoIfPresent(bl::BlMarkup& xml) {
  xml.FindElem(ROOT_ELEM);
  xml.IntoElem();
}

// Finds the next element `key` at the current level; true with its text in `text`.
bool FindText(bl::BlMarkup& xml, const char* key, std::string* text) {
  if (!xml.FindElem(key)) return false;
  *text = xml.GetData();
  return true;
}

// The strict rule: the text of `key` under the root `info` of the file.
bool ReadStrict(const char* file, const char* logged_by, const char* key, std::string* text) {
  bl::BlMarkup xml;
  if (!EnterInfo(xml, ConfigFile(file, logged_by))) return false;
  if (!FindText(xml, key, text)) return false;
  xml.OutOfElem();
  return true;
}

// The strict rule on "vmserverd.xml" for the getter `caller`.
bool ReadStrictText(const char* caller, const char* key, std::string& value) {
  std::string text;
  if (!ReadStrict(VM_SERVER_FILE, caller, key, &text)) return false;
  value = text;
  return true;
}

bool ReadStrictNumber(const char* caller, const char* key, int& value) {
  std::string text;
  if (!ReadStrict(VM_SERVER_FILE, caller, key, &text)) return false;
  value = ToInt(text);
  return true;
}

bool ReadFlag(const char* caller, const char* key) {
  std::string text;
  return ReadStrict(VM_SERVER_FILE, caller, key, &text) && text == FLAG_ON;
}

// The loose rule of the defaulting getters: loads the file, enters `info` when it is the
// root and looks for `key`. True with its text in `text`; false when the file does not load
// or the key is not found. The path is logged in the name of `logged_by` (null: not logged).
bool ReadLoose(const char* logged_by, const char* key, std::string* text) {
  bl::BlMarkup xml;
  if (!xml.Load(ConfigFile(VM_SERVER_FILE, logged_by))) return false;
  EnterInfoIfPresent(xml);
  bool found = FindText(xml, key, text);
  xml.OutOfElem();
  return found;
}

bool ReadDefaultingNumber(const char* caller, const DefaultedNumber& setting, int& value) {
  std::string text;
  value = ReadLoose(caller, setting.key, &text) ? ToInt(text) : setting.fallback;
  return true;
}

bool ReadFusionCloudParam(const char* caller, bool log_path, const std::string& key_name,
                          int& max_num) {
  std::string text;
  if (!ReadLoose(log_path ? caller : nullptr, key_name.c_str(), &text)) {
    QV_DEBUG_AS(caller, "get config from xml failed, [%s]. \r\n.", key_name.c_str());
    return false;
  }
  max_num = ToInt(text);
  return true;
}

const char* const H3C_USERNAME_KEY = "username";
const char* const H3C_PASSWORD_KEY = "password";

// True with `plain` set to the decrypted `stored` text; false when it does not decrypt to a
// non-empty text (an empty element, a value written under another passphrase, no passphrase).
bool DecryptCredential(const std::string& stored, std::string* plain) {
  bl::BlAES aes;
  *plain = aes.Decrypt(stored);
  return !plain->empty();
}

}  // namespace

int GetLogLevel() {
  return GetLogLevel(LOG_LEVEL_FILE);
}

int GetLogLevel(const std::string& file_path) {
  QV_DEBUG("file = %s\r\n", file_path.c_str());

  std::string name = DEFAULT_LEVEL_NAME;
  bl::BlMarkup xml;
  if (xml.Load(file_path)) {
    EnterInfoIfPresent(xml);
    if (xml.FindElem(LOG_LEVEL_ELEM)) name = xml.GetData();
    xml.OutOfElem();
  }

  for (const LevelName& entry : LEVEL_NAMES) {
    if (name == entry.name) return entry.level;
  }
  return UNKNOWN_NAME_LEVEL;
}

bool GetServerIP(std::string& server_ip) {
  return ReadStrictText(__func__, "server_ip", server_ip);
}

bool GetXEN_PORT(int& port) {
  return ReadStrictNumber(__func__, "XEN_PORT", port);
}

bool GetHYPER_V_PORT(int& port) {
  return ReadStrictNumber(__func__, "HYPER_V_PORT", port);
}

bool GetKVM_PORT(int& port) {
  return ReadStrictNumber(__func__, "KVM_PORT", port);
}

bool GetINCLOUD_SPHERE_PORT(int& port) {
  port = INCLOUD_SPHERE_DEFAULT_PORT;
  return ReadStrictNumber(__func__, "INCLOUD_SPHERE_PORT", port);
}

bool GetH3C_CAS_PORT(int& port) {
  return ReadStrictNumber(__func__, "H3C_CAS_PORT", port);
}

bool GetOPENSTACK_PORT(int& port) {
  return ReadStrictNumber(__func__, "OPENSTACK_PORT", port);
}

bool GetFUSION_SPHERE_PORT(int& port) {
  return ReadStrictNumber(__func__, "FUSION_SPHERE_PORT", port);
}

bool GetSMARTX_PORT(int& port) {
  return ReadStrictNumber(__func__, "SMARTX_PORT", port);
}

bool GetNfsPath(std::string& nfs_path) {
  return ReadStrictText(__func__, "nfs_path", nfs_path);
}

bool GetOpenstackNfsPath(std::string& openstack_nfs_path) {
  return ReadStrictText(__func__, "openstack_nfs_path", openstack_nfs_path);
}

bool GetVmBackupTmpPath(std::string& backup_path_tmp) {
  bl::BlMarkup xml;
  if (!EnterInfo(xml, ConfigFile(VM_SERVER_FILE, __func__))) return false;
  std::string text;
  backup_path_tmp = FindText(xml, TMP_PATH_KEY, &text) ? text : TMP_PATH_DEFAULT;
  xml.OutOfElem();
  return true;
}

bool GetMaxFusionOpenstackVolumeSnapshotCount(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_FUSION_SNAPSHOT_COUNT, max_num);
}

bool GetMaxFusionOpenstackVolumebackupCount(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_FUSION_BACKUP_VOL_COUNT, max_num);
}

bool GetVCAutoUpdateFlag(std::string& flag) {
  return ReadStrictText(__func__, "vc_auto_update", flag);
}

bool GetVCAutoUpdateInterval(int& interval) {
  return ReadStrictNumber(__func__, "vc_auto_update_interval", interval);
}

bool GetMaxRhevBackupVmLimitInHost(int& max_num, int& agent_port) {
  bl::BlMarkup xml;
  if (!xml.Load(ConfigFile(VM_SERVER_FILE, __func__))) {
    max_num = MAX_RHEV_VM_WITHOUT_FILE;
    return true;
  }
  EnterInfoIfPresent(xml);
  std::string text;
  max_num =
      FindText(xml, MAX_RHEV_VM_IN_HOST.key, &text) ? ToInt(text) : MAX_RHEV_VM_IN_HOST.fallback;
  // Searched after the limit's element: a port that stands before it is not seen.
  if (FindText(xml, RHEV_AGENT_PORT_KEY, &text)) {
    agent_port = ToInt(text);
    printf("agent port is %d\n", agent_port);
  }
  xml.OutOfElem();
  return true;
}

bool GetMaxBackupVmLimitInHost(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_BACKUP_VM_IN_HOST, max_num);
}

bool GetMaxFusionBackupVmLimitInHost(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_FUSION_BACKUP_VM_IN_HOST, max_num);
}

bool GetMaxIncloudSphereVmLimitInHost(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_INCLOUD_SPHERE_VM_IN_HOST, max_num);
}

bool GetMaxSmartxBackupLimitInProxy(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_SMARTX_VM_IN_PROXY, max_num);
}

bool GetMaxH3CBackupVmLimitInHost(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_H3C_VM_IN_HOST, max_num);
}

bool GetMaxOpenStackBackupLimitInProxy(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_OPENSTACK_VM_IN_PROXY, max_num);
}

bool GetMaxKVMBackupVmLimitInHost(int& max_num) {
  return ReadDefaultingNumber(__func__, MAX_KVM_VM_IN_HOST, max_num);
}

bool GetCNWareTimeOut(std::string& time) {
  std::string text;
  time = ReadLoose(__func__, CNWARE_TIME_OUT_KEY, &text) ? text : CNWARE_TIME_OUT_DEFAULT;
  return true;
}

bool GetFusionCloudParam(int& max_num, std::string key_name) {
  return ReadFusionCloudParam(__func__, true, key_name, max_num);
}

bool GetFusionCloudParams(int& max_num, std::string key_name) {
  return ReadFusionCloudParam(__func__, false, key_name, max_num);
}

bool GetDswareAgentIPInfo(std::string& agent_ip) {
  bl::BlMarkup xml;
  if (!EnterInfo(xml, ConfigFile(FUSION_CLOUD_FILE, nullptr))) return false;
  std::string text;
  if (!FindText(xml, "dsware_agent_ip", &text)) {
    QV_DEBUG("dsware_agent_ip not configured for fusioncloud\r\n");
    return false;
  }
  agent_ip = text;
  xml.OutOfElem();
  return true;
}

bool GetServerAuthInfo(std::string& username, std::string& passwd) {
  bl::BlMarkup xml;
  if (!EnterInfo(xml, ConfigFile(H3C_FILE, nullptr))) return false;
  std::string text;
  if (!FindText(xml, H3C_USERNAME_KEY, &text)) {
    QV_DEBUG("username not configured for h3c\r\n");
    return false;
  }
  // A value that does not decrypt is an error, not an empty credential. The lines name no
  // value: neither the stored text nor the plain one is ever logged.
  std::string plain;
  if (!DecryptCredential(text, &plain)) {
    QV_ERROR("stored h3c user name does not decrypt\r\n");
    return false;
  }
  username = plain;
  // Searched after the user name: a password standing before it is not seen.
  if (!FindText(xml, H3C_PASSWORD_KEY, &text)) {
    QV_DEBUG("passwd not configured\r\n");
    return false;
  }
  if (!DecryptCredential(text, &plain)) {
    QV_ERROR("stored h3c credential does not decrypt\r\n");
    return false;
  }
  passwd = plain;
  xml.OutOfElem();
  return true;
}

bool IsUnCompressWholeFile() {
  return ReadFlag(__func__, "uncompress_whole_file");
}

bool IsMgtApiNeedLock() {
  return ReadFlag(__func__, "is_mgt_api_need_lock");
}

bool GetRhevMaxWaitActionTimeOut(int& max_wait_time_out) {
  return ReadStrictNumber(__func__, "max_rhev_action_wait_time_out", max_wait_time_out);
}

void GetgSOAPTimeout(int& recv_timeout, int& send_timeout, int& connect_timeout) {
  recv_timeout = SOAP_RECV_TIMEOUT_DEFAULT;
  send_timeout = SOAP_SEND_TIMEOUT_DEFAULT;
  connect_timeout = SOAP_CONNECT_TIMEOUT_DEFAULT;
  bl::BlMarkup xml;
  if (!EnterInfo(xml, ConfigFile(VM_SERVER_FILE, __func__))) return;
  // One forward pass: a key is seen only after the one found before it.
  std::string text;
  if (FindText(xml, "recv_timeout", &text)) recv_timeout = ToInt(text);
  if (FindText(xml, "send_timeout", &text)) send_timeout = ToInt(text);
  if (FindText(xml, "connect_timeout", &text)) connect_timeout = ToInt(text);
  xml.OutOfElem();
}

void GetVmBackupRetryInfo(int& retry_num, int& retry_period) {
  retry_num = RETRY_NUM_DEFAULT;
  retry_period = RETRY_PERIOD_DEFAULT;
  bl::BlMarkup xml;
  if (!EnterInfo(xml, ConfigFile(VM_SERVER_FILE, nullptr))) return;
  std::string text;
  if (FindText(xml, "vm_backup_retry_num", &text)) {
    retry_num = ToInt(text);
    if (retry_num < 0 || retry_num > RETRY_NUM_MAX) retry_num = RETRY_NUM_DEFAULT;
  }
  if (FindText(xml, "vm_backup_retry_period", &text)) {
    retry_period = ToInt(text);
    if (retry_period < 0) retry_period = RETRY_PERIOD_DEFAULT;
  }
  xml.OutOfElem();
}

namespace {

// The backup storage root below the server's storage root.
const char* const BACKUP_STORAGE_DIR = "vmbackup/VmBackupStorage";

// Makes sure the directory `path` exists and that it fits a QV_PATH. True when both hold.
bool PrepareWorkDir(const std::string& path) {
  if (path.size() >= static_cast<size_t>(QV_PATH_LEN)) {
    QV_ERROR("path too long: %zu characters", path.size());
    return false;
  }
  if (!bl::BlDirectory::BlDirIsExist(path) && !bl::BlDirectory::BlDirCreate(path)) {
    QV_ERROR("BlDirCreate failed: %s", path.c_str());
    return false;
  }
  return true;
}

// Copies `path`, which fits, into `target`.
void StorePath(const std::string& path, QV_PATH target) {
  memcpy(target, path.c_str(), path.size() + 1);
}

}  // namespace

QvConfigeManage::QvConfigeManage() {
  _root_path[0] = '\0';
  _nfs_root_path[0] = '\0';
  _nfs_volume_path[0] = '\0';
}

QvConfigeManage::~QvConfigeManage() {}

int QvConfigeManage::Init() {
  return InitBackupStoragePath();
}

int QvConfigeManage::InitBackupStoragePath() {
  QvServerConfig config;
  return InitBackupStoragePath(config);
}

int QvConfigeManage::InitBackupStoragePath(QvServerConfig& config) {
  _root_path[0] = '\0';
  std::string storage = config.GetStoragePath();
  // An unknown storage root would put the backups below the working directory.
  if (storage.empty()) {
    QV_ERROR("GetStoragePath failed!");
    return -1;
  }
  std::string path = bl::BlDirectory::BlAppendBackSlash(storage) + BACKUP_STORAGE_DIR;
  if (!PrepareWorkDir(path)) return -1;
  StorePath(path, _root_path);
  return 0;
}

int QvConfigeManage::InitNfsRootPath() {
  std::string path;
  if (!GetNfsPath(path) || path.empty()) {
    QV_ERROR("GetNfsPath failed!");
    return -1;
  }
  if (!PrepareWorkDir(path)) return -1;
  StorePath(path, _nfs_root_path);
  return 0;
}
