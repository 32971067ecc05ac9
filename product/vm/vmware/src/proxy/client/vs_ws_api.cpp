// The vSphere provider of the proxy service.
#include "vs_ws_api.h"

#include <memory>

#include "qv_common_error.h"
#include "vs_json_common.h"
#include "vs_log.h"
#include "vs_proxy_common.h"
#include "vs_vddk_api.h"

namespace {

const char CHANGE_ID_ALL[] = "*";  // asks for every allocated area of a disk

// The change id the query names for the disk, "*" when it names none.
std::string ChangeIdOf(const std::vector<DiskChangeIdInfo>& change_ids, int disk_key) {
  // A linear scan in which the first entry with a matching key wins, so a duplicate key later in
  // the list is never used. An empty list gives "*" for every disk. Example: the entries name keys
  // 2000 and 2001, and a disk of key 2002 gets "*", so that disk's whole allocated area is
  // queried.
  for (const DiskChangeIdInfo& info : change_ids) {
    if (info.disk_key == disk_key) return info.change_id;
  }
  return CHANGE_ID_ALL;
}

// Used only in the error line of a failed change query. A disk with no backing, or with a backing
// of another type, logs an empty name rather than being cast to the flat type.
std::string DiskFileName(const VirtualDisk* disk) {
  if (disk->backing == nullptr || disk->backing->_type != DiskFlatVer2BackingInfo) return "";
  return static_cast<const VirtualDiskFlatVer2BackingInfo*>(disk->backing)->fileName;
}

}  // namespace

// The login record is kept twice. `_auth_info` is handed to each disk stream, which builds its own
// VDDK objects from it, and the util uses its copy for this provider's own sessions.
VsWsAPI::VsWsAPI(const VsphereInfo& info)
    : bs::vmware::VsProxyApi(info), _auth_info(info), _is_login(false) {
  _vs_ws_util.SetVsphereInfo(info);
}

VsWsAPI::~VsWsAPI() = default;

// A good login returns QV_ERROR_FAILURE, and that value never reaches a caller. Run() replaces it
// with the body's code whenever `_is_login` is set. A failed login leaves the flag false, and its
// own code is returned.
int VsWsAPI::Login() {
  if (!_vs_ws_util.Login()) {
    VS_ERROR("Login failed!");
    return QV_ERROR_VM_CONNECT_VM_SERVER_FAILED;
  }
  _is_login = true;
  return QV_ERROR_FAILURE;
}

// Only a session that Login opened is closed. A failed logout is logged and the flag is still
// cleared, so the next operation on this object logs in afresh. The end line carries the code that
// Run() is about to return.
void VsWsAPI::Logout(const char* operation, int code) {
  if (_is_login) {
    if (!_vs_ws_util.Logout()) VS_ERROR("Logout failed!");
    _is_login = false;
  }
  VS_DEBUG("%s end! error_code = %d", operation, code);
}

VsWsAPI::OperationFrame::OperationFrame(VsWsAPI& api, const char* operation)
    : _api(api), _operation(operation) {
  // Under the operation's own name, as if the operation had written it.
  CommonLog(BL_LOG_LEVEL_DEBUG, VMWARE_LOG, "", "", __FILE__, __LINE__, operation, "%s enter!",
            operation);
}

template <class Body>
int VsWsAPI::OperationFrame::Run(Body body) {
  // Example: a login that fails with QV_ERROR_VM_CONNECT_VM_SERVER_FAILED skips the body, logs out
  // nothing and returns that code. After a good login the caller gets exactly what the body
  // returns.
  int code = _api.Login();
  if (_api._is_login) code = body();
  _api.Logout(_operation, code);
  return code;
}

template <class Body>
int VsWsAPI::OperationFrame::RunOnVm(const std::string& vm_uuid, Body body) {
  // Capturing by reference holds because Run() calls the lambda before it returns, while
  // `vm_uuid`, `body` and the frame are still alive.
  return Run([&]() -> int {
    ns1__ManagedObjectReference* vm_mor = nullptr;
    // A lookup that fails says nothing about the machine: report it, never "deleted" or
    // any other result.
    if (!_api.FindVm(vm_uuid, vm_mor)) return QV_ERROR_VM_VMACHINE_IS_OFFLINE;
    // A lookup that succeeds but matches no machine still reaches here, with a null reference.
    // Each Do* step receives it as it is.
    return body(vm_mor);
  });
}

bool VsWsAPI::FindVm(const std::string& vm_uuid, ns1__ManagedObjectReference*& vm_mor) {
  // The output is cleared first, so a failed lookup never leaves the caller's earlier reference in
  // place.
  vm_mor = nullptr;
  if (!_vs_ws_util.GetVmMorByUuid(vm_uuid, vm_mor)) {
    VS_ERROR("GetVmMorByUuid failed!");
    return false;
  }
  return true;
}

// ---- Inventory, datastores, size, UUID lookup ----

bs::BsStatus VsWsAPI::ScanVcenter(std::string& vc_arch) {
  OperationFrame frame(*this, "ScanVcenter");
  // Owned here, so the scanned tree is freed on every path, a failed login or scan included.
  std::unique_ptr<vCenter> root(new vCenter());
  root->_address = _auth_info.address;
  int code = frame.Run([&]() -> int {
    if (!_vs_ws_util.VsphereScan(root.get())) {
      VS_ERROR("VsphereScan failed!");
      return QV_ERROR_VM_SCANNING_VCENTER_FAILED;
    }
    return QV_ERROR_SUCCESS;
  });
  // The tree holds copies only: render it after the session is closed.
  if (code == QV_ERROR_SUCCESS) JasonFormatVcArch(root.get(), vc_arch);
  return code;
}

bs::BsStatus VsWsAPI::GetHostDatastoreInfo(const std::string& host_mac,
                                           std::string& datastore_info) {
  OperationFrame frame(*this, "GetHostDatastoreInfo");
  VS_DEBUG("host_mac = %s", host_mac.c_str());
  // Unlike ScanVcenter, this operation renders inside the session. A failed query returns before
  // rendering and leaves `datastore_info` untouched.
  return frame.Run([&]() -> int {
    std::vector<ProxyDataStoreInfo> datastores;
    if (!_vs_ws_util.GetDatastoreInfoByHost(host_mac, datastores)) {
      VS_ERROR("GetDatastoreInfoByHost failed!");
      return QV_ERROR_VM_QUERY_HOST_CONNECT_INFO_FAILED;
    }
    JasonFormatHostDatastore(datastores, datastore_info);
    return QV_ERROR_SUCCESS;
  });
}

bs::BsStatus VsWsAPI::GetVmSize(const std::string& vm_uuid, int64_t& vm_size) {
  OperationFrame frame(*this, "GetVmSize");
  VS_DEBUG("vm_uuid = %s", vm_uuid.c_str());
  vm_size = 0;
  return frame.RunOnVm(
      vm_uuid, [&](ns1__ManagedObjectReference* vm_mor) { return DoGetVmSize(vm_mor, vm_size); });
}

int VsWsAPI::DoGetVmSize(ns1__ManagedObjectReference* vm_mor, int64_t& vm_size) {
  VirtualMachineConfigInfo config;
  if (!_vs_ws_util.GetVmDetailInfo(vm_mor, config)) {
    VS_ERROR("GetVmDetailInfo failed!");
    return QV_ERROR_VM_GET_DISK_PROPERTY_FAILED;
  }
  std::vector<VirtualDisk*> disks;
  GetDiskInfoFromDev(config.hardware.device, disks);
  // The sum runs in unsigned 64 bits over every disk GetDiskInfoFromDev extracts, and a machine
  // with no disks gives 0. Example: disks of 40 GiB and 100 GiB give 150323855360.
  uint64_t total = 0;
  for (const VirtualDisk* disk : disks) total += disk->capacityInBytes;
  vm_size = static_cast<int64_t>(total);
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsWsAPI::FindVmUuidByVmName(const std::string& vm_name, std::string& vm_uuid) {
  OperationFrame frame(*this, "FindVmUuidByVmName");
  VS_DEBUG("vm_name = %s", vm_name.c_str());
  return frame.Run([&]() -> int {
    if (!_vs_ws_util.FindVmUuidByName(vm_name, vm_uuid)) {
      VS_ERROR("FindVmUuidByName failed! vm_name = %s", vm_name.c_str());
      return QV_ERROR_FAILURE;
    }
    return QV_ERROR_SUCCESS;
  });
}

// ---- Snapshots, changed-block tracking, details ----

bs::BsStatus VsWsAPI::DeleteSnapshot(const std::string& vm_uuid, int id, bool sync_flag) {
  OperationFrame frame(*this, "DeleteSnapshot");
  VS_DEBUG("vm_uuid = %s, id = %d, sync_flag = %d", vm_uuid.c_str(), id, sync_flag ? 1 : 0);
  return frame.RunOnVm(vm_uuid, [&](ns1__ManagedObjectReference* vm_mor) {
    return DoDeleteSnapshot(vm_mor, id, sync_flag);
  });
}

// An id that is no longer present counts as deleted, so repeating a request after it succeeded
// gives success again. Only the listing or the delete task itself can fail the call.
int VsWsAPI::DoDeleteSnapshot(ns1__ManagedObjectReference* vm_mor, int id, bool sync_flag) {
  std::vector<SnapShot> snapshots;
  if (!_vs_ws_util.GetSnapshots(vm_mor, snapshots)) {
    VS_ERROR("GetSnapshots failed!");
    return QV_ERROR_VM_DELETE_SNAPSHOT_FAILED;
  }
  ns1__ManagedObjectReference* snap_mor = VsWsUtil::SnapshotById(snapshots, id);
  if (snap_mor == nullptr) return QV_ERROR_SUCCESS;  // nothing of that id to delete
  if (!_vs_ws_util.DeleteSnapshot(snap_mor, sync_flag)) {
    VS_ERROR("DeleteSnapshot failed!");
    return QV_ERROR_VM_DELETE_SNAPSHOT_FAILED;
  }
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsWsAPI::EnableCBT(const std::string& vm_uuid) {
  OperationFrame frame(*this, "EnableCBT");
  VS_DEBUG("vm_uuid = %s", vm_uuid.c_str());
  return frame.RunOnVm(vm_uuid,
                       [&](ns1__ManagedObjectReference* vm_mor) { return DoEnableCBT(vm_mor); });
}

int VsWsAPI::DoEnableCBT(ns1__ManagedObjectReference* vm_mor) {
  VirtualMachineConfigInfo config;
  if (!_vs_ws_util.GetVmDetailInfo(vm_mor, config)) {
    VS_ERROR("GetVmDetailInfo failed!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  // A missing flag counts as off. A machine already tracking changes gets no reconfigure task.
  if (config.changeTrackingEnabled != nullptr && *config.changeTrackingEnabled) {
    return QV_ERROR_SUCCESS;
  }
  VirtualMachineConfigInfo tracking_on;  // only the flag is set: only the flag is sent
  tracking_on.changeTrackingEnabled = new bool(true);
  if (!_vs_ws_util.ReconfigVM(vm_mor, tracking_on)) {
    VS_ERROR("ReconfigVM failed!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsWsAPI::CreateSnapshot(const std::string& vm_uuid, const std::string& snap_name,
                                     std::string& snap_info) {
  OperationFrame frame(*this, "CreateSnapshot");
  VS_DEBUG("vm_uuid = %s, snap_name = %s", vm_uuid.c_str(), snap_name.c_str());
  return frame.RunOnVm(vm_uuid, [&](ns1__ManagedObjectReference* vm_mor) {
    return DoCreateSnapshot(vm_mor, snap_name, snap_info);
  });
}

int VsWsAPI::DoCreateSnapshot(ns1__ManagedObjectReference* vm_mor, const std::string& snap_name,
                              std::string& snap_info) {
  // The new snapshot is the one the server names, found by reference: an older snapshot may
  // bear the same name.
  SnapShot created;
  if (!_vs_ws_util.CreateSnapshot(vm_mor, snap_name, &created)) {
    VS_ERROR("CreateSnapshot failed!");
    return QV_ERROR_VM_CREATE_SNAPSHOT_FAILED;
  }
  // Even after the task succeeded, a missing reference or an id of -1 fails the call, so
  // `snap_info` is only written with a usable id.
  if (created.mor == nullptr || created.id == -1) {
    VS_ERROR("-1 == snap_id!");
    return QV_ERROR_VM_CREATE_SNAPSHOT_FAILED;
  }
  snap_info = std::to_string(created.id);
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsWsAPI::GetVmDetailInfoByVm(const std::string& vm_uuid, std::string& detail_info) {
  OperationFrame frame(*this, "GetVmDetailInfoByVm");
  VS_DEBUG("vm_uuid = %s", vm_uuid.c_str());
  return frame.RunOnVm(vm_uuid, [&](ns1__ManagedObjectReference* vm_mor) {
    return DoGetVmDetailInfoByVm(vm_mor, detail_info);
  });
}

int VsWsAPI::DoGetVmDetailInfoByVm(ns1__ManagedObjectReference* vm_mor, std::string& detail_info) {
  VirtualMachineConfigInfo config;
  if (!_vs_ws_util.GetVmDetailInfo(vm_mor, config)) {
    VS_ERROR("GetVmDetailInfo failed!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  JasonFormatVmDetailInfo(config, detail_info);
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsWsAPI::GetVmDetailInfoBySnap(const std::string& vm_query_info,
                                            std::string& detail_info) {
  OperationFrame frame(*this, "GetVmDetailInfoBySnap");
  VS_DEBUG("vm_query_info = %s", vm_query_info.c_str());
  // A query that does not read leaves no UUID, snapshot -1 and no change ids: the lookup and
  // the snapshot search below then fail with their own codes.
  std::string vm_uuid;
  int snap_id = -1;
  std::vector<DiskChangeIdInfo> change_ids;
  JasonParseVmQueryInfo(vm_query_info, vm_uuid, snap_id, change_ids);
  return frame.RunOnVm(vm_uuid, [&](ns1__ManagedObjectReference* vm_mor) {
    return DoGetVmDetailInfoBySnap(vm_mor, snap_id, change_ids, detail_info);
  });
}

int VsWsAPI::DoGetVmDetailInfoBySnap(ns1__ManagedObjectReference* vm_mor, int snap_id,
                                     const std::vector<DiskChangeIdInfo>& change_ids,
                                     std::string& detail_info) {
  // The firmware is read from the live machine and later copied over the snapshot's configuration,
  // so the reported firmware is always the current one. The live configuration lives only inside
  // this block.
  std::string live_firmware;
  {
    VirtualMachineConfigInfo live;
    if (!_vs_ws_util.GetVmDetailInfo(vm_mor, live)) {
      VS_ERROR("GetVmDetailInfo failed!");
      return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
    }
    live_firmware = live.firmware;
  }
  std::vector<SnapShot> snapshots;
  if (!_vs_ws_util.GetSnapshots(vm_mor, snapshots)) {
    VS_ERROR("GetSnapshots failed!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  ns1__ManagedObjectReference* snap_mor = VsWsUtil::SnapshotById(snapshots, snap_id);
  if (snap_mor == nullptr) {
    VS_ERROR("NULL == snap_mor!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  VirtualMachineConfigInfo reported;
  if (!_vs_ws_util.GetVmDetailInfo(snap_mor, reported)) {
    VS_ERROR("GetVmDetailInfo failed!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  reported.firmware = live_firmware;
  std::vector<VirtualDisk*> disks;
  GetDiskInfoFromDev(reported.hardware.device, disks);
  // Each disk is queried against the snapshot with the change id the caller sent for its key, or
  // with "*" for its full allocation map. A failed query only marks that disk's change data
  // invalid and the loop goes on. The call still succeeds, so the caller must check each disk's
  // flag.
  for (VirtualDisk* disk : disks) {
    if (!_vs_ws_util.QueryChangedDiskAreas(vm_mor, snap_mor, disk->key, disk->capacityInBytes,
                                           ChangeIdOf(change_ids, disk->key), disk->cbt_info)) {
      VS_ERROR("QueryChangedDiskAreas failed! vm_name = %s, disk_name = %s", reported.name.c_str(),
               DiskFileName(disk).c_str());
      disk->cbt_valid = false;
    }
  }
  JasonFormatVmDetailInfo(reported, detail_info);
  return QV_ERROR_SUCCESS;
}

// ---- Machine creation, deletion and power ----

bs::BsStatus VsWsAPI::CreateVm(const std::string& host_mac, const std::string& datastore_name,
                               const std::string& vm_config) {
  OperationFrame frame(*this, "CreateVm");
  VS_DEBUG("host_mac = %s, datastore_name = %s", host_mac.c_str(), datastore_name.c_str());
  VS_DEBUG("str_vm_config = %s", vm_config.c_str());
  // A document that does not read leaves the empty defaults; the server then refuses them.
  VirtualMachineConfigInfo config;
  JasonParseVmDetailInfo(vm_config, config);
  // The configuration was parsed before the session opened, so the login is spent only on the
  // create task.
  return frame.Run([&]() -> int {
    if (!_vs_ws_util.CreateVM(host_mac, datastore_name, config)) {
      VS_ERROR("CreateVM failed!");
      return QV_ERROR_VM_CREATE_VM_FAILED;
    }
    return QV_ERROR_SUCCESS;
  });
}

bs::BsStatus VsWsAPI::DeleteVm(const std::string& vm_uuid) {
  OperationFrame frame(*this, "DeleteVm");
  VS_DEBUG("vm_uuid = %s", vm_uuid.c_str());
  return frame.RunOnVm(vm_uuid,
                       [&](ns1__ManagedObjectReference* vm_mor) { return DoDeleteVm(vm_mor); });
}

// The reference may be null when no machine had the UUID, and it is passed to the delete as it is.
int VsWsAPI::DoDeleteVm(ns1__ManagedObjectReference* vm_mor) {
  if (!_vs_ws_util.DeleteVM(vm_mor)) {
    VS_ERROR("DeleteVM failed!");
    return QV_ERROR_VM_DELETE_VM_FAILED;
  }
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsWsAPI::PowerOnVM(const std::string& vm_uuid) {
  OperationFrame frame(*this, "PowerOnVM");
  VS_DEBUG("vm_uuid = %s", vm_uuid.c_str());
  return frame.RunOnVm(
      vm_uuid, [&](ns1__ManagedObjectReference* vm_mor) { return DoPowerVM(vm_mor, true); });
}

bs::BsStatus VsWsAPI::PowerOffVM(const std::string& vm_uuid) {
  OperationFrame frame(*this, "PowerOffVM");
  VS_DEBUG("vm_uuid = %s", vm_uuid.c_str());
  return frame.RunOnVm(
      vm_uuid, [&](ns1__ManagedObjectReference* vm_mor) { return DoPowerVM(vm_mor, false); });
}

int VsWsAPI::DoPowerVM(ns1__ManagedObjectReference* vm_mor, bool power_on) {
  VirtualMachine state;
  if (!_vs_ws_util.GetVmGenInfo(vm_mor, &state)) {
    VS_ERROR("GetVmGenInfo failed!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  // Example: PowerOffVM on a machine reported as PROXY_VM_POWEROFF returns success and starts no
  // task. Any other reported status leads to the requested power task.
  if (state._power_status == (power_on ? PROXY_VM_POWERON : PROXY_VM_POWEROFF)) {
    return QV_ERROR_SUCCESS;  // already there: no task
  }
  // Only one of the two branches can start a task, chosen by `power_on`. Each failure gives the
  // same power-operation code.
  if (power_on && !_vs_ws_util.PowerOnVM(vm_mor)) {
    VS_ERROR("PowerOnVM failed!");
    return QV_ERROR_VM_POWER_OPERATION_FAILED;
  }
  if (!power_on && !_vs_ws_util.PowerOffVM(vm_mor)) {
    VS_ERROR("PowerOffVM failed!");
    return QV_ERROR_VM_POWER_OPERATION_FAILED;
  }
  return QV_ERROR_SUCCESS;
}

// ---- Disk streams ----

namespace {

// Logs the open parameters under the calling operation's frame before the stream object exists. A
// failed open can then be matched to what was asked.
void LogDiskToOpen(const VddkInitInfo& info) {
  VS_DEBUG("vm_uuid = %s, snap_id = %d, transportModes = %s, readonly = %d, disk_path = %s",
           info.vm_uuid.c_str(), info.snap_id, info.transportModes.c_str(), info.readonly ? 1 : 0,
           info.disk_path.c_str());
}

}  // namespace

bs::BsStatus VsWsAPI::MakeVsReader(const VddkInitInfo& vddk_init_info,
                                   bs::vmware::VsProxyApiReader*& reader) {
  // This frame only writes the entry line. Run() is never called, so this provider opens no
  // session of its own. The reader's DiskOpInit logs in and out by itself, and its code is
  // returned unchanged.
  OperationFrame frame(*this, "MakeVsReader");
  LogDiskToOpen(vddk_init_info);
  VsVddkReader* vddk_reader = new VsVddkReader();
  reader = vddk_reader;  // the caller owns it even when the open fails
  vddk_reader->SetVsphereInfo(_auth_info);
  return vddk_reader->DiskOpInit(vddk_init_info);
}

bs::BsStatus VsWsAPI::MakeVsWriter(const VddkInitInfo& vddk_init_info,
                                   bs::vmware::VsProxyApiWriter*& writer) {
  OperationFrame frame(*this, "MakeVsWriter");
  LogDiskToOpen(vddk_init_info);
  VsVddkWriter* vddk_writer = new VsVddkWriter();
  // As with the reader, the pointer is handed out before the open, so the caller owns the writer
  // on every path. On failure DiskOpInit has already released whatever it had opened.
  writer = vddk_writer;
  vddk_writer->SetVsphereInfo(_auth_info);
  return vddk_writer->DiskOpInit(vddk_init_info);
}
