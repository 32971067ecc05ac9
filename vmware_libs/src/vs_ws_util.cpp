// The vSphere operations of one request.
#include "vs_ws_util.h"

#include "vs_log.h"

void VsWsUtil::SetVsphereInfo(const VsphereInfo& vsphere_info) {
  _vs_ws_driver.SetVsphereInfo(vsphere_info);
}

ns1__ManagedObjectReference* VsWsUtil::GetRootFolder() {
  return _vs_ws_driver.GetPriServiceContent()->rootFolder;
}

bool VsWsUtil::Login() {
  if (!_vs_ws_driver.GetServiceContent()) {
    VS_ERROR("GetServiceContent failed!");
    return false;
  }
  if (!_vs_ws_driver.Login()) {
    VS_ERROR("Login failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::Logout() {
  if (!_vs_ws_driver.Logout()) {
    VS_ERROR("Logout failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetVmMorByUuid(std::string vm_uuid, ns1__ManagedObjectReference*& vm_mor) {
  if (!_vs_ws_driver.GetVmMorByUuid(vm_uuid, vm_mor)) {
    VS_ERROR("GetVmMorByUuid failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetSnapshots(ns1__ManagedObjectReference* vm_mor, std::vector<SnapShot>& snapshots) {
  if (vm_mor == nullptr) {
    VS_ERROR("NULL == vm_mor");
    return false;
  }
  ns1__DynamicProperty property_value;
  if (!_vs_ws_driver.GetDynamicProperty(vm_mor, "snapshot", property_value)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  // A value of another class is as good as none.
  xsd__anyType* val = property_value.val;
  if (val == nullptr || val->soap_type() != SOAP_TYPE_ns1__VirtualMachineSnapshotInfo) {
    VS_ERROR("NULL == property_value.val!");
    return false;
  }
  GetSnapshotRecursive(static_cast<ns1__VirtualMachineSnapshotInfo*>(val)->rootSnapshotList,
                       snapshots);
  return true;
}

bool VsWsUtil::CreateSnapshot(ns1__ManagedObjectReference* vm_mor, std::string snap_name,
                              SnapShot* created) {
  ns1__ManagedObjectReference* snap_mor = nullptr;
  if (!_vs_ws_driver.CreateSnapshot(vm_mor, snap_name, created ? &snap_mor : nullptr)) {
    VS_ERROR("CreateSnapshot failed!");
    return false;
  }
  if (created == nullptr) return true;
  *created = SnapShot();
  std::vector<SnapShot> snapshots;
  if (snap_mor == nullptr || !GetSnapshots(vm_mor, snapshots)) return true;
  for (const SnapShot& snap : snapshots) {
    if (snap.mor != nullptr && snap.mor->__item == snap_mor->__item) {
      *created = snap;
      break;
    }
  }
  return true;
}

bool VsWsUtil::DeleteSnapshot(ns1__ManagedObjectReference* snap_mor, bool sync_flag) {
  if (!_vs_ws_driver.DeleteSnapshot(snap_mor, sync_flag)) {
    VS_ERROR("DeleteSnapshot failed!");
    return false;
  }
  return true;
}
