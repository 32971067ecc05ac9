// Our stand-in for libvixMntapi.so.1: the mount interface's process-wide set-up and shutdown,
// which is all vmware_proxy calls of it. Nothing is mounted. Trace and error injection as in
// vddk_standin_common.h.
#include "vddk_standin_common.h"
#include "vixMntapi.h"

using vddk_standin::Call;
using vddk_standin::LogInfo;
using vddk_standin::StartSetUp;
using vddk_standin::SUPPORTED_MAJOR;
using vddk_standin::SUPPORTED_MINOR;

// Marks the file as our stand-in (see vddk_standin_disklib.cpp); not exported.
namespace {
__attribute__((used)) const char STANDIN_IDENTITY[] =
    "vmware_proxy VDDK stand-in: libvixMntapi 6.7 without mounts";
}  // namespace

STANDIN_EXPORT VixError VixMntapi_Init(uint32_t majorVersion, uint32_t minorVersion,
                                       VixDiskLibGenericLogFunc* log,
                                       VixDiskLibGenericLogFunc* warn,
                                       VixDiskLibGenericLogFunc* panic, const char* libDir,
                                       const char* configFile) {
  Call call("VixMntapi_Init");
  VixError refused = StartSetUp(call, "VixMntapi", majorVersion, minorVersion, log, warn, panic,
                                libDir, configFile);
  if (refused != VIX_OK) return call.Return(refused);
  LogInfo("VixMntapi: stand-in %u.%u ready (no mounts).\n", SUPPORTED_MAJOR, SUPPORTED_MINOR);
  return call.Return(VIX_OK);
}

STANDIN_EXPORT void VixMntapi_Exit(void) {
  Call call("VixMntapi_Exit");
  LogInfo("VixMntapi: shutting down.\n");
  vddk_standin::SetLogFunctions(nullptr, nullptr, nullptr);
  call.Return();
}
