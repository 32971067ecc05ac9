// Our stand-in for libvixMntapi.so.1: the mount interface's process-wide set-up and shutdown,
// which is all vmware_proxy calls of it. Nothing is mounted. Trace and error injection as in
// vddk_standin_common.h.
#include "vddk_standin_common.h"
#include "vixMntapi.h"

using vddk_standin::Call;
using vddk_standin::LogInfo;
using vddk_standin::LogWarn;

namespace {

const uint32_t SUPPORTED_MAJOR = 6;  // the interface this stand-in implements: 6.7
const uint32_t SUPPORTED_MINOR = 7;

}  // namespace

// Marks the file as our stand-in (see vddk_standin_disklib.cpp).
STANDIN_EXPORT __attribute__((used)) const char VddkStandinIdentity[] =
    "vmware_proxy VDDK stand-in: libvixMntapi 6.7 without mounts";

STANDIN_EXPORT VixError VixMntapi_Init(uint32_t majorVersion, uint32_t minorVersion,
                                       VixDiskLibGenericLogFunc* log,
                                       VixDiskLibGenericLogFunc* warn,
                                       VixDiskLibGenericLogFunc* panic, const char* libDir,
                                       const char* configFile) {
  Call call("VixMntapi_Init");
  call.Num("majorVersion", majorVersion)
      .Num("minorVersion", minorVersion)
      .Presence("log", log != nullptr)
      .Presence("warn", warn != nullptr)
      .Presence("panic", panic != nullptr)
      .Text("libDir", libDir)
      .Text("configFile", configFile);
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) return call.Return(injected);
  vddk_standin::SetLogFunctions(log, warn, panic);
  if (majorVersion > SUPPORTED_MAJOR ||
      (majorVersion == SUPPORTED_MAJOR && minorVersion > SUPPORTED_MINOR)) {
    LogWarn("VixMntapi: interface %u.%u requested, this library implements %u.%u.\n", majorVersion,
            minorVersion, SUPPORTED_MAJOR, SUPPORTED_MINOR);
    return call.Return(VIX_E_NOT_SUPPORTED);
  }
  LogInfo("VixMntapi: stand-in %u.%u ready (no mounts).\n", SUPPORTED_MAJOR, SUPPORTED_MINOR);
  return call.Return(VIX_OK);
}

STANDIN_EXPORT void VixMntapi_Exit(void) {
  Call call("VixMntapi_Exit");
  LogInfo("VixMntapi: shutting down.\n");
  vddk_standin::SetLogFunctions(nullptr, nullptr, nullptr);
  call.Return();
}
