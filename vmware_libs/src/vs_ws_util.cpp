// The vSphere operations of one request.
#include "vs_ws_util.h"

void VsWsUtil::SetVsphereInfo(const VsphereInfo& vsphere_info) {
  _vs_ws_driver.SetVsphereInfo(vsphere_info);
}

ns1__ManagedObjectReference* VsWsUtil::GetRootFolder() {
  return _vs_ws_driver.GetPriServiceContent()->rootFolder;
}
