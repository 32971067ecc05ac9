// Runs the server-common path and log set-up code from wherever this program has been copied
// and prints what it found as "key=value" lines. The path rules depend on the executable's own
// location, so the tests copy this program into temporary installation trees and run it there.
//
//   qv_path_probe paths     the QvServerConfig path operations for a few module types
//   qv_path_probe initlog   QvDebugLog::InitDebugLog, then one error line per module id 1..17
#include <cstdio>
#include <string>

#include "bl_log_manager.h"
#include "qv_debug_log.h"
#include "qv_server_config.h"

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

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "paths") return PrintPaths();
  if (mode == "initlog") return InitLog();
  fprintf(stderr, "usage: %s paths|initlog\n", argc > 0 ? argv[0] : "qv_path_probe");
  return 2;
}
