#include "qv_debug_log.h"

#include <string>

#include "bl_directory.h"
#include "bl_log_manager.h"
#include "bl_process.h"
#include "qv_config_manage.h"
#include "qv_log.h"
#include "qv_server_config.h"

namespace {

// Module names indexed by module id minus one; the last entry stands for MAX_LOG, which is
// never registered.
const char* const g_module_names[] = {
    "common", "vmware",        "xen",       "kvm",    "hyperv",      "citrix",
    "huawei", "h3c",           "openstack", "cnware", "fusioncloud", "rhev",
    "tstack", "incloudsphere", "smartx",    "zstack", nullptr,
};
static_assert(sizeof(g_module_names) / sizeof(g_module_names[0]) == MAX_LOG,
              "one name per module id, plus the MAX_LOG entry");

}  // namespace

QvDebugLog::QvDebugLog() {}

QvDebugLog::~QvDebugLog() {}

bool QvDebugLog::InitDebugLog(const bl::LogInfoSet& own_modules) {
  std::string log_dir;
  {
    QvServerConfig config;
    // No separator: the directory is named after the program inside the module's log path.
    log_dir = config.GetLogPath(QV_MT_UNKOWN) + bl::BlProcess::GetCurrentName();
  }
  // No module is registered yet, so this line goes to standard error.
  QV_DEBUG("log_path = %s\r\n", log_dir.c_str());

  if (!bl::BlDirectory::BlDirIsExist(log_dir) && !bl::BlDirectory::BlDirCreate(log_dir)) {
    return false;
  }

  bl::BlLogManager& manager = bl::BlSingleton<bl::BlLogManager>::Instance();
  manager.SetLogDir(log_dir);
  manager.SetOutputLevel(GetLogLevel());

  bl::LogInfoSet modules;
  for (int id = COMMON_LOG; id < MAX_LOG; ++id) {
    bl::LogInfo info;
    info._module_id = id;
    info._module_name = g_module_names[id - 1];
    modules.push_back(info);
  }
  modules.insert(modules.end(), own_modules.begin(), own_modules.end());
  return manager.Init(&modules);
}
