// The disk reader and writer of a disk stream.
#include "vs_vddk_api.h"

#include "qv_common_error.h"
#include "vmware_lib_tool.h"
#include "vs_log.h"

namespace {

const unsigned SECTOR_SHIFT = 9;  // 512-byte sectors
const uint64_t SECTOR_MASK = (uint64_t(1) << SECTOR_SHIFT) - 1;
const size_t VDDK_READ_BUF_SIZE = size_t(2048) << SECTOR_SHIFT;  // 1 MiB read buffer
const int NOT_IMPLEMENTED = -1;                                  // code of the unused operations
const int NO_SNAPSHOT = -1;

bool WholeSectors(uint64_t offset, uint64_t count) {
  return (offset & SECTOR_MASK) == 0 && (count & SECTOR_MASK) == 0;
}

}  // namespace

VsVddkApi::VsVddkApi() : _is_login(false), _is_disk_lib_connected(false), _is_disk_opened(false) {}

VsVddkApi::~VsVddkApi() = default;

void VsVddkApi::SetVsphereInfo(const VsphereInfo& auth) {
  _auth_info = auth;
  _vs_ws_util.SetVsphereInfo(auth);
  _vs_vddk_driver.SetVsphereInfo(auth);
}

bs::BsStatus VsVddkApi::DiskOpInit(const VddkInitInfo& vddk_init_info) {
  std::string thumb_print;
  const int code = OpenDisk(vddk_init_info, thumb_print);
  // The vim25 session is only for the open: close it before any data moves.
  if (_is_login) {
    if (!_vs_ws_util.Logout()) VS_ERROR("Logout failed!");
    _is_login = false;
  }
  if (code != QV_ERROR_SUCCESS) Release(thumb_print, true);
  return code;
}

int VsVddkApi::OpenDisk(const VddkInitInfo& vddk_init_info, std::string& thumb_print) {
  if (!_vs_ws_util.Login()) {
    VS_ERROR("Login failed!");
    return QV_ERROR_VM_CONNECT_VM_SERVER_FAILED;
  }
  _is_login = true;
  ns1__ManagedObjectReference* vm_mor = nullptr;
  if (!_vs_ws_util.GetVmMorByUuid(vddk_init_info.vm_uuid, vm_mor)) {
    VS_ERROR("GetVmMorByUuid failed!");
    return QV_ERROR_VM_VMACHINE_IS_OFFLINE;
  }
  if (vm_mor == nullptr) {
    // No machine carries the UUID: nothing to connect to.
    VS_ERROR("NULL == vm_mor! vm_uuid = %s", vddk_init_info.vm_uuid.c_str());
    return QV_ERROR_VM_VMACHINE_IS_OFFLINE;
  }
  std::string snap_item;
  if (vddk_init_info.snap_id != NO_SNAPSHOT) {
    std::vector<SnapShot> snapshots;
    if (!_vs_ws_util.GetSnapshots(vm_mor, snapshots)) {
      VS_ERROR("GetSnapshots failed!");
      return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
    }
    ns1__ManagedObjectReference* snap_mor =
        VsWsUtil::SnapshotById(snapshots, vddk_init_info.snap_id);
    if (snap_mor == nullptr) {
      VS_ERROR("NULL == snap_mor!");
      return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
    }
    snap_item = snap_mor->__item;
  }
  thumb_print = GetVcSslThumbprint(_auth_info.address, static_cast<int>(_auth_info.port));
  if (thumb_print.empty()) {
    VS_ERROR("thumbPrint.empty!");
    return QV_ERROR_VM_GET_VM_CONF_INFO_FAILED;
  }
  if (!_vs_vddk_driver.VsDiskLib_Connect_Remote(vm_mor->__item, vddk_init_info.transportModes,
                                                thumb_print, snap_item, vddk_init_info.readonly)) {
    VS_ERROR("VsDiskLib_Connect_Remote failed!");
    return QV_ERROR_VM_VMWARE_CONNECT_REMOTE_LIB;
  }
  _is_disk_lib_connected = true;
  if (!_vs_vddk_driver.VsDiskLib_Open(vddk_init_info.disk_path, vddk_init_info.readonly)) {
    VS_ERROR("VsDiskLib_Open failed! disk_path = %s", vddk_init_info.disk_path.c_str());
    return QV_ERROR_VM_DISK_OPEN_FAILED;
  }
  _is_disk_opened = true;
  return QV_ERROR_SUCCESS;
}

void VsVddkApi::DiskOpDestroy() {
  std::string thumb_print =
      GetVcSslThumbprint(_auth_info.address, static_cast<int>(_auth_info.port));
  Release(thumb_print, !ConnectionLost());
}

bool VsVddkApi::ConnectionLost() {
  // After a refused connection closing the disk would hang. VDDK's codes live in the low 16
  // bits of its errors.
  return VIX_ERROR_CODE(_vs_vddk_driver.GetVixError()) == VIX_E_HOST_NETWORK_CONN_REFUSED;
}

bs::BsStatus VsVddkApi::CloseDisk() {
  if (!_is_disk_opened) return QV_ERROR_SUCCESS;
  if (ConnectionLost()) {
    // The data cannot have reached the disk: the close is left to DiskOpDestroy, which skips it.
    VS_ERROR("VsDiskLib_Close skipped: connection lost!");
    return QV_ERROR_VM_DISK_IO_FAULT;
  }
  // The handle is gone after a failed close too.
  _is_disk_opened = false;
  if (!_vs_vddk_driver.VsDiskLib_Close()) {
    VS_ERROR("VsDiskLib_Close failed!");
    return QV_ERROR_VM_DISK_IO_FAULT;
  }
  return QV_ERROR_SUCCESS;
}

void VsVddkApi::Release(const std::string& thumb_print, bool close_disk) {
  if (close_disk) CloseDisk();
  if (_is_disk_lib_connected) {
    if (!_vs_vddk_driver.VsDiskLib_Disconnect()) VS_ERROR("VsDiskLib_Disconnect failed!");
    _is_disk_lib_connected = false;
  }
  if (!_vs_vddk_driver.VsDiskLib_Cleanup(thumb_print)) VS_ERROR("VsDiskLib_Cleanup failed!");
}

bs::BsStatus VsVddkApi::ReadRange(uint64_t offset, uint64_t count, std::string& buf) {
  if (!WholeSectors(offset, count) || count > VDDK_READ_BUF_SIZE) {
    VS_ERROR("bad read range! offset = %llu, count = %llu", static_cast<unsigned long long>(offset),
             static_cast<unsigned long long>(count));
    return QV_ERROR_VM_DISK_IO_FAULT;
  }
  // Grows only a buffer that came in shorter (a first read, a caller's fresh string, a
  // shorter range earlier); a full one keeps its bytes, which VDDK overwrites.
  _buf.resize(VDDK_READ_BUF_SIZE);
  if (!_vs_vddk_driver.VsDiskLib_Read(offset >> SECTOR_SHIFT, count >> SECTOR_SHIFT,
                                      reinterpret_cast<uint8_t*>(&_buf[0]))) {
    VS_ERROR("VsDiskLib_Read failed!");
    return QV_ERROR_VM_DISK_IO_FAULT;
  }
  _buf.resize(count);
  buf.swap(_buf);
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsVddkApi::WriteRange(uint64_t offset, uint64_t count, const char* buf, size_t len) {
  if (!WholeSectors(offset, count) || count > len || buf == nullptr) {
    VS_ERROR("bad write range! offset = %llu, count = %llu, len = %zu",
             static_cast<unsigned long long>(offset), static_cast<unsigned long long>(count), len);
    return QV_ERROR_VM_DISK_IO_FAULT;
  }
  // VDDK only reads the data: no copy.
  uint8_t* data = reinterpret_cast<uint8_t*>(const_cast<char*>(buf));
  if (!_vs_vddk_driver.VsDiskLib_Write(offset >> SECTOR_SHIFT, count >> SECTOR_SHIFT, data)) {
    VS_ERROR("DiskWrite failed!");
    return QV_ERROR_VM_DISK_IO_FAULT;
  }
  return QV_ERROR_SUCCESS;
}

bs::BsStatus VsVddkReader::WriteMeta(uint64_t, uint64_t) {
  return NOT_IMPLEMENTED;
}

bs::BsStatus VsVddkReader::WriteMetaDone() {
  return NOT_IMPLEMENTED;
}

bs::BsStatus VsVddkReader::Read2(uint64_t&, uint64_t&, std::string&) {
  return NOT_IMPLEMENTED;
}

bs::BsStatus VsVddkReader::Read(uint64_t startSector, uint64_t numSectors, std::string& buf) {
  return ReadRange(startSector, numSectors, buf);
}

bs::BsStatus VsVddkWriter::Write(uint64_t startSector, uint64_t numSectors, const char* buf,
                                 size_t len) {
  return WriteRange(startSector, numSectors, buf, len);
}
