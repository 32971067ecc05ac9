// Runs the server-common path and log set-up code from wherever this program has been copied
// and prints what it found as "key=value" lines. The path rules depend on the executable's own
// location, so the tests copy this program into temporary installation trees and run it there.
//
//   qv_path_probe paths     the QvServerConfig path operations for a few module types
//   qv_path_probe initlog   QvDebugLog::InitDebugLog, then one error line per module id 1..17
//   qv_path_probe xml       every XML configuration getter, as "<getter>=<result>|<outputs>"
//   qv_path_probe storage <path> <uuid>
//                           the storage root twice (pauses between tries recorded, not slept),
//                           the backup storage and NFS work paths, and the path helpers on
//                           <path> (moved to <uuid>)
//   qv_path_probe storaged  the fields of storage-daemon clients made with no address and with
//                           10.0.0.7
//   qv_path_probe lanfree <pool>
//                           LanfreePoolGetLunInfo of the pool, each LUN record as
//                           "lun.<n>=<number>|<type>|<id>|<target>|<storage>|<max>|<size>|<acls>"
//   qv_path_probe identity [text]
//                           GetServerUuid twice; with a text, the hostid file is replaced by
//                           it between the two calls
#include <cstdio>
#include <string>
#include <vector>

#include "bl_log_manager.h"
#include "qv_backupd_proxy.h"
#include "qv_config_manage.h"
#include "qv_debug_log.h"
#include "qv_server_config.h"
#include "qv_storaged_proxy.h"

namespace {

// Module types whose paths are printed: this module, a few siblings, one unknown type.
const int PRINTED_TYPES[] = {QV_MT_UNKOWN, QV_MT_VM, QV_MT_OS, QV_MT_HA, QV_MT_BFS, QV_MT_BFS + 1};
// Printed for an output GetProductInfo did not write.
const char* const UNSET = "<unset>";
// A key the tests write into the shared configuration file to see that it was loaded.
const char* const LOADED_KEY = "probe_value";

void Print(const std::string& key, const std::string& value) {
  printf("%s=%s\n", key.c_str(), value.c_str());
}

int PrintPaths() {
  QvServerConfig config;
  for (int type : PRINTED_TYPES) {
    std::string suffix = "." + std::to_string(type);
    Print("install" + suffix, config.GetInstallPath(type));
    Print("config" + suffix, config.GetConfigPath(type));
    Print("log" + suffix, config.GetLogPath(type));
  }
  Print("config_file", config.GetConfigFilePath());

  std::string vendor = UNSET, product = UNSET, module = UNSET;
  bool found = config.GetProductInfo(&vendor, &product, &module);
  Print("product_info", found ? "1" : "0");
  Print("vendor", vendor);
  Print("product", product);
  Print("module", module);
  Print("module_lib", config.GetModuleLibPath());
  Print("common_lib", config.GetCommonLibPath());
  Print("backupd_ip", config.GetBackupdIP());
  Print("server_ip", config.GetServerIP());

  std::string loaded = UNSET;
  config.GetValueAsString(LOADED_KEY, &loaded);
  Print(std::string("loaded.") + LOADED_KEY, loaded);
  return 0;
}

int InitLog() {
  QvDebugLog debug_log;
  bool ok = debug_log.InitDebugLog();
  bl::BlLogManager& manager = bl::BlSingleton<bl::BlLogManager>::Instance();
  Print("init", ok ? "1" : "0");
  Print("log_dir", manager.GetLogDir());
  Print("level", std::to_string(manager.GetOutputLevel()));
  fflush(stdout);
  // Brackets keep "module <1>" from matching inside "module <16>".
  for (int id = COMMON_LOG; id <= MAX_LOG; ++id) {
    CommonLog(BL_LOG_LEVEL_ERROR, id, "", "", __FILE__, __LINE__, __FUNCTION__,
              "probe line of module <%d>", id);
  }
  return 0;
}

// Outputs start at these values, so that an output a getter left alone shows as such.
const int UNSET_NUM = -7777;
// The key the probe asks GetFusionCloudParam(s) for.
const char* const FUSION_PARAM_KEY = "fusion_param";

std::string Bool(bool value) {
  return value ? "true" : "false";
}

void PrintResult(const std::string& getter, bool result, const std::vector<std::string>& outs) {
  std::string text = Bool(result);
  for (const std::string& out : outs) text += "|" + out;
  Print(getter, text);
}

// Calls a getter with one int output.
void PrintNumber(const char* getter, bool (*read)(int&)) {
  int value = UNSET_NUM;
  bool result = read(value);
  PrintResult(getter, result, {std::to_string(value)});
}

// Calls a getter with one text output.
void PrintText(const char* getter, bool (*read)(std::string&)) {
  std::string value = UNSET;
  bool result = read(value);
  PrintResult(getter, result, {value});
}

int PrintXml() {
  PrintText("GetServerIP", GetServerIP);
  PrintNumber("GetXEN_PORT", GetXEN_PORT);
  PrintNumber("GetHYPER_V_PORT", GetHYPER_V_PORT);
  PrintNumber("GetKVM_PORT", GetKVM_PORT);
  PrintNumber("GetINCLOUD_SPHERE_PORT", GetINCLOUD_SPHERE_PORT);
  PrintNumber("GetH3C_CAS_PORT", GetH3C_CAS_PORT);
  PrintNumber("GetOPENSTACK_PORT", GetOPENSTACK_PORT);
  PrintNumber("GetFUSION_SPHERE_PORT", GetFUSION_SPHERE_PORT);
  PrintNumber("GetSMARTX_PORT", GetSMARTX_PORT);
  PrintText("GetNfsPath", GetNfsPath);
  PrintText("GetOpenstackNfsPath", GetOpenstackNfsPath);
  PrintText("GetVmBackupTmpPath", GetVmBackupTmpPath);
  PrintNumber("GetMaxFusionOpenstackVolumeSnapshotCount", GetMaxFusionOpenstackVolumeSnapshotCount);
  PrintNumber("GetMaxFusionOpenstackVolumebackupCount", GetMaxFusionOpenstackVolumebackupCount);
  PrintText("GetVCAutoUpdateFlag", GetVCAutoUpdateFlag);
  PrintNumber("GetVCAutoUpdateInterval", GetVCAutoUpdateInterval);
  PrintNumber("GetMaxBackupVmLimitInHost", GetMaxBackupVmLimitInHost);
  PrintNumber("GetMaxFusionBackupVmLimitInHost", GetMaxFusionBackupVmLimitInHost);
  PrintNumber("GetMaxIncloudSphereVmLimitInHost", GetMaxIncloudSphereVmLimitInHost);
  PrintNumber("GetMaxSmartxBackupLimitInProxy", GetMaxSmartxBackupLimitInProxy);
  PrintNumber("GetMaxH3CBackupVmLimitInHost", GetMaxH3CBackupVmLimitInHost);
  PrintNumber("GetMaxOpenStackBackupLimitInProxy", GetMaxOpenStackBackupLimitInProxy);
  PrintNumber("GetMaxKVMBackupVmLimitInHost", GetMaxKVMBackupVmLimitInHost);
  PrintText("GetCNWareTimeOut", GetCNWareTimeOut);
  PrintText("GetDswareAgentIPInfo", GetDswareAgentIPInfo);
  PrintNumber("GetRhevMaxWaitActionTimeOut", GetRhevMaxWaitActionTimeOut);
  Print("IsUnCompressWholeFile", Bool(IsUnCompressWholeFile()));
  Print("IsMgtApiNeedLock", Bool(IsMgtApiNeedLock()));

  int max_num = UNSET_NUM, agent_port = UNSET_NUM;
  bool result = GetMaxRhevBackupVmLimitInHost(max_num, agent_port);
  PrintResult("GetMaxRhevBackupVmLimitInHost", result,
              {std::to_string(max_num), std::to_string(agent_port)});

  max_num = UNSET_NUM;
  result = GetFusionCloudParam(max_num, FUSION_PARAM_KEY);
  PrintResult("GetFusionCloudParam", result, {std::to_string(max_num)});
  max_num = UNSET_NUM;
  result = GetFusionCloudParams(max_num, FUSION_PARAM_KEY);
  PrintResult("GetFusionCloudParams", result, {std::to_string(max_num)});

  // Test credentials only: the probe prints what the getter returned.
  std::string username = UNSET, passwd = UNSET;
  result = GetServerAuthInfo(username, passwd);
  // A value that does not decrypt leaves the AES helper's note on standard output without a
  // line end; start a new line so that ours stays whole.
  printf("\n");
  PrintResult("GetServerAuthInfo", result, {username, passwd});

  int recv = UNSET_NUM, send = UNSET_NUM, connect = UNSET_NUM;
  GetgSOAPTimeout(recv, send, connect);
  Print("GetgSOAPTimeout",
        std::to_string(recv) + "|" + std::to_string(send) + "|" + std::to_string(connect));
  int retry_num = UNSET_NUM, retry_period = UNSET_NUM;
  GetVmBackupRetryInfo(retry_num, retry_period);
  Print("GetVmBackupRetryInfo", std::to_string(retry_num) + "|" + std::to_string(retry_period));
  return 0;
}

// The server configuration with the pauses between tries for the storage root recorded
// instead of slept.
class NoPauseConfig : public QvServerConfig {
 public:
  std::vector<int> pauses;

 protected:
  void PauseBeforeMountPathRetry(int milliseconds) override { pauses.push_back(milliseconds); }
};

std::string Pauses(const std::vector<int>& pauses) {
  std::string text = std::to_string(pauses.size());
  for (int ms : pauses) text += " " + std::to_string(ms);
  return text;
}

int PrintStorage(const std::string& path, const std::string& uuid) {
  NoPauseConfig config;
  Print("root.1", config.GetStoragePath());
  Print("pauses.1", Pauses(config.pauses));
  config.pauses.clear();
  std::string root = config.GetStoragePath();
  Print("root.2", root);
  Print("pauses.2", Pauses(config.pauses));
  config.pauses.clear();
  Print("new_path", config.GetNewStoragePath(path, uuid));

  QvConfigeManage manage;
  config.pauses.clear();
  int result = manage.InitBackupStoragePath(config);
  Print("backup_init", std::to_string(result) + "|" + manage._root_path);
  Print("pauses.3", Pauses(config.pauses));
  result = manage.InitNfsRootPath();
  Print("nfs_init", std::to_string(result) + "|" + manage._nfs_root_path);
  Print("nfs_volume", manage._nfs_volume_path);

  // The class-wide helpers build configurations of their own, which would sleep between tries:
  // they run only once the root is known (cached).
  if (root.empty()) return 0;
  Print("relative", QvServerConfig::GetPoolRelativePath(path));
  Print("uuid", QvServerConfig::GetStorageUuidByPath(path));
  QvConfigeManage second;
  result = second.Init();
  Print("init", std::to_string(result) + "|" + second._root_path);
  return 0;
}

// A storage-daemon client whose set-up can be printed.
class FieldsOfStoraged : public QvStoragedProxy {
 public:
  explicit FieldsOfStoraged(const std::string& ip) : QvStoragedProxy(ip) {}
  std::string Fields() const {
    return _ip + "|" + std::to_string(_port) + "|" + Bool(_is_https) + "|" +
           Bool(_storaged_installed) + "|" + std::to_string(_http_timeout);
  }
};

int PrintStoraged() {
  Print("configured", FieldsOfStoraged("").Fields());
  Print("given", FieldsOfStoraged("10.0.0.7").Fields());
  return 0;
}

int PrintLanfree(const std::string& pool) {
  std::vector<QvFcLunInfo> luns(1);
  luns[0].lun_id = "before";
  bool ok = QvStoragedProxy("").LanfreePoolGetLunInfo(pool, luns);
  Print("result", Bool(ok));
  Print("count", std::to_string(luns.size()));
  for (size_t i = 0; i < luns.size(); ++i) {
    const QvFcLunInfo& lun = luns[i];
    std::string acls;
    for (const std::string& acl : lun.lun_acls) acls += (acls.empty() ? "" : ",") + acl;
    Print("lun." + std::to_string(i), std::to_string(lun.lun_number) + "|" + lun.lun_type + "|" +
                                          lun.lun_id + "|" + lun.lun_target + "|" +
                                          lun.lun_storage_id + "|" + std::to_string(lun.max_size) +
                                          "|" + std::to_string(lun.size) + "|" + acls);
  }
  return 0;
}

int PrintIdentity(const char* replacement) {
  QvServerConfig config;
  Print("uuid.1", config.GetServerUuid());
  if (replacement != nullptr) {
    std::string vendor;
    config.GetProductInfo(&vendor, nullptr, nullptr);
    FILE* file = fopen(("/etc/opt/" + vendor + "/hostid").c_str(), "w");
    if (file == nullptr) return 1;
    fputs(replacement, file);
    fclose(file);
  }
  Print("uuid.2", QvServerConfig().GetServerUuid());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "paths") return PrintPaths();
  if (mode == "initlog") return InitLog();
  if (mode == "xml") return PrintXml();
  if (mode == "storage" && argc > 3) return PrintStorage(argv[2], argv[3]);
  if (mode == "storaged") return PrintStoraged();
  if (mode == "lanfree" && argc > 2) return PrintLanfree(argv[2]);
  if (mode == "identity") return PrintIdentity(argc > 2 ? argv[2] : nullptr);
  if (mode == "ready") {
    Print("result", Bool(QvBackupdProxy::CheckVelmoraIsReady()));
    return 0;
  }
  fprintf(stderr,
          "usage: %s paths|initlog|xml|storage <path> <uuid>|storaged|lanfree <pool>|identity "
          "[text]|ready\n",
          argc > 0 ? argv[0] : "qv_path_probe");
  return 2;
}
