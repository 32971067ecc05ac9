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

// ---- Host information ----

namespace {

const char API_TYPE_HOST_AGENT[] = "HostAgent";
const char API_TYPE_VIRTUAL_CENTER[] = "VirtualCenter";
const unsigned KB_SHIFT = 10;  // capacityInKB -> bytes

HostVirtualNic CopyVirtualNic(const ns1__HostVirtualNic& vs_vnic) {
  HostVirtualNic vnic;
  const ns1__HostVirtualNicSpec& spec = *vs_vnic.spec;
  if (spec.mac != nullptr) vnic.spec.mac = *spec.mac;
  if (spec.ip != nullptr) {
    if (spec.ip->ipAddress != nullptr) vnic.spec.ip.ipAddress = *spec.ip->ipAddress;
    if (spec.ip->ipV6Config != nullptr) {
      for (const ns1__HostIpConfigIpV6Address* v6 : spec.ip->ipV6Config->ipV6Address) {
        if (v6 == nullptr) continue;
        HostIpConfigIpV6Address address;
        address.ipAddress = v6->ipAddress;
        vnic.spec.ip.ipV6Config.ipV6Address.push_back(address);
      }
    }
  }
  return vnic;
}

void CopyVirtualNics(const std::vector<ns1__HostVirtualNic*>& from,
                     std::vector<HostVirtualNic>& to) {
  for (const ns1__HostVirtualNic* vnic : from) {
    if (vnic == nullptr || vnic->spec == nullptr) continue;
    to.push_back(CopyVirtualNic(*vnic));
  }
}

}  // namespace

bool VsWsUtil::GetHostDatastoreInfo(ns1__ManagedObjectReference* host_mor,
                                    std::vector<ProxyDataStoreInfo>& datastores) {
  std::vector<ManagedObjectInfo> found;
  if (!_vs_ws_driver.GetSubMorsFromMor(host_mor, "datastore", "Datastore", found)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  for (const ManagedObjectInfo& ds : found) {
    ns1__DynamicProperty prop;
    if (!_vs_ws_driver.GetDynamicProperty(ds.mor, "summary", prop)) {
      VS_ERROR("GetDynamicProperty failed!");
      return false;
    }
    auto* summary = ValueAs<ns1__DatastoreSummary>(prop.val, SOAP_TYPE_ns1__DatastoreSummary);
    if (summary == nullptr) {
      VS_ERROR("NULL == datastore_summary! datastore = %s", ds.name.c_str());
      return false;
    }
    if (!summary->accessible) continue;
    ProxyDataStoreInfo info;
    info.mor = ds.mor;
    info.name = summary->name;
    info.freeSpace = static_cast<uint64_t>(summary->freeSpace);
    datastores.push_back(info);
  }
  return true;
}

bool VsWsUtil::GetHostNetworkInfo(ns1__ManagedObjectReference* host_mor, HostNetworkInfo& network) {
  ns1__DynamicProperty prop;
  if (!_vs_ws_driver.GetDynamicProperty(host_mor, "config", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* host_info = ValueAs<ns1__HostConfigInfo>(prop.val, SOAP_TYPE_ns1__HostConfigInfo);
  if (host_info == nullptr) {
    VS_ERROR("NULL == host_info!");
    return false;
  }
  if (host_info->network == nullptr) {
    VS_ERROR("NULL == host_info->network!");
    return false;
  }
  for (const ns1__PhysicalNic* pnic : host_info->network->pnic) {
    if (pnic == nullptr || pnic->linkSpeed == nullptr) continue;  // no link
    PhysicalNic nic;
    nic.mac = pnic->mac;
    network.pnic.push_back(nic);
  }
  CopyVirtualNics(host_info->network->consoleVnic, network.consoleVnic);
  CopyVirtualNics(host_info->network->vnic, network.vnic);
  return true;
}

bool VsWsUtil::GetHostGenInfo(ns1__ManagedObjectReference* host_mor, Host* host) {
  if (!_vs_ws_driver.GetHostStatus(host_mor, host->_connection_status, host->_power_status)) {
    VS_ERROR("GetHostStatus failed!");
    return false;
  }
  if (!GetHostNetworkInfo(host_mor, host->_network)) {
    VS_ERROR("GetHostNetworkInfo failed!");
    return false;
  }
  std::string api_type = _vs_ws_driver.GetApiType();
  if (api_type == API_TYPE_HOST_AGENT) {
    host->_name = _vs_ws_driver.GetVcAddress();
  } else if (api_type != API_TYPE_VIRTUAL_CENTER) {
    host->_name = GetRealHostName(_vs_ws_driver.GetVcAddress(), host->_name, host->_network);
  }
  return true;
}

bool CheckHostIsVc(const std::string& address, const HostVirtualNic& vnic) {
  if (address == vnic.spec.ip.ipAddress) return true;
  for (const HostIpConfigIpV6Address& v6 : vnic.spec.ip.ipV6Config.ipV6Address) {
    if (address == v6.ipAddress) return true;
  }
  return false;
}

std::string GetRealHostName(const std::string& address, const std::string& name,
                            const HostNetworkInfo& network) {
  for (const std::vector<HostVirtualNic>* nics : {&network.consoleVnic, &network.vnic}) {
    for (const HostVirtualNic& vnic : *nics) {
      if (CheckHostIsVc(address, vnic)) return address;
    }
  }
  return name;
}

// ---- VM information ----

bool VsWsUtil::GetVmGenInfo(ns1__ManagedObjectReference* vm_mor, VirtualMachine* vm) {
  ns1__DynamicProperty prop;
  if (!_vs_ws_driver.GetDynamicProperty(vm_mor, "config", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* config =
      ValueAs<ns1__VirtualMachineConfigInfo>(prop.val, SOAP_TYPE_ns1__VirtualMachineConfigInfo);
  if (config == nullptr) {
    VS_ERROR("NULL == config_info!");
    return false;
  }
  vm->_uuid = config->uuid;
  if (config->annotation != nullptr) vm->_annotation = *config->annotation;

  if (!_vs_ws_driver.GetDynamicProperty(vm_mor, "runtime", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* runtime =
      ValueAs<ns1__VirtualMachineRuntimeInfo>(prop.val, SOAP_TYPE_ns1__VirtualMachineRuntimeInfo);
  if (runtime == nullptr) {
    VS_ERROR("NULL == runtime_info!");
    return false;
  }
  if (IsVmStatusAbnormal(runtime->connectionState, config->template_)) {
    VS_ERROR("Vm status abnormal! connectionState = %d, template_ = %d",
             static_cast<int>(runtime->connectionState), config->template_ ? 1 : 0);
    return false;
  }
  vm->_connection_status = VmConnectionStatusSwitch(runtime->connectionState);
  vm->_power_status = VmPowerStatusSwitch(runtime->powerState);
  vm->_is_template = config->template_;
  if (runtime->host == nullptr) {
    VS_ERROR("NULL == host_mor!");
    return false;
  }

  std::string api_type = _vs_ws_driver.GetApiType();
  if (api_type == API_TYPE_HOST_AGENT) {
    vm->_host_name = _vs_ws_driver.GetVcAddress();
    return true;
  }
  if (!_vs_ws_driver.GetDynamicProperty(runtime->host, "name", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* host_name = ValueAs<xsd__string>(prop.val, SOAP_TYPE_xsd__string);
  if (host_name == nullptr) {
    VS_ERROR("NULL == property_value.val!");
    return false;
  }
  if (api_type == API_TYPE_VIRTUAL_CENTER) {
    vm->_host_name = host_name->__item;
    return true;
  }
  HostNetworkInfo network;
  if (!GetHostNetworkInfo(runtime->host, network)) {
    VS_ERROR("GetHostNetworkInfo failed!");
    return false;
  }
  vm->_host_name = GetRealHostName(_vs_ws_driver.GetVcAddress(), host_name->__item, network);
  return true;
}

bool VsWsUtil::GetVmDetailInfo(ns1__ManagedObjectReference* mor, VirtualMachineConfigInfo& config) {
  if (mor == nullptr) {
    VS_ERROR("NULL == mor");
    return false;
  }
  ns1__DynamicProperty prop;
  if (!_vs_ws_driver.GetDynamicProperty(mor, "config", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* vm_config =
      ValueAs<ns1__VirtualMachineConfigInfo>(prop.val, SOAP_TYPE_ns1__VirtualMachineConfigInfo);
  if (vm_config == nullptr) {
    VS_ERROR("NULL == property_value.val!");
    return false;
  }
  ParseVmDetailInfo(vm_config, config);
  return true;
}

VM_CONNECTION_STATUS VmConnectionStatusSwitch(ns1__VirtualMachineConnectionState state) {
  switch (state) {
    case ns1__VirtualMachineConnectionState__connected:
      return PROXY_VM_CONNECTED;
    case ns1__VirtualMachineConnectionState__disconnected:
      return PROXY_VM_DISCONNECTED;
    case ns1__VirtualMachineConnectionState__orphaned:
      return PROXY_VM_ORPHANED;
    case ns1__VirtualMachineConnectionState__inaccessible:
      return PROXY_VM_INACCESSIBLE;
    case ns1__VirtualMachineConnectionState__invalid:
      return PROXY_VM_INVALID;
  }
  return PROXY_VM_CONNECTION_UNKNOWN;
}

VM_POWER_STATUS VmPowerStatusSwitch(ns1__VirtualMachinePowerState state) {
  switch (state) {
    case ns1__VirtualMachinePowerState__poweredOff:
      return PROXY_VM_POWEROFF;
    case ns1__VirtualMachinePowerState__poweredOn:
      return PROXY_VM_POWERON;
    case ns1__VirtualMachinePowerState__suspended:
      return PROXY_VM_SUSPENDED;
  }
  return PROXY_VM_POWER_UNKNOWN;
}

bool IsVmStatusAbnormal(ns1__VirtualMachineConnectionState state, bool is_template) {
  return state != ns1__VirtualMachineConnectionState__connected || is_template;
}

namespace {

// Exact vim25 classes the model knows, with the kind each becomes.
struct DeviceKind {
  long soap_type;
  VM_HARDWARE_DEVICE_TYPE type;
};

const DeviceKind NIC_KINDS[] = {
    {SOAP_TYPE_ns1__VirtualE1000, HARDWARE_DEVICE_TYPE_E1000},
    {SOAP_TYPE_ns1__VirtualE1000e, HARDWARE_DEVICE_TYPE_E1000e},
    {SOAP_TYPE_ns1__VirtualPCNet32, HARDWARE_DEVICE_TYPE_PCNet32},
    {SOAP_TYPE_ns1__VirtualSriovEthernetCard, HARDWARE_DEVICE_TYPE_SriovEthernetCard},
    {SOAP_TYPE_ns1__VirtualVmxnet, HARDWARE_DEVICE_TYPE_Vmxnet},
    {SOAP_TYPE_ns1__VirtualVmxnet3, HARDWARE_DEVICE_TYPE_Vmxnet3},
};

const DeviceKind CONTROLLER_KINDS[] = {
    {SOAP_TYPE_ns1__VirtualLsiLogicSASController, HARDWARE_DEVICE_TYPE_LsiLogicSASController},
    {SOAP_TYPE_ns1__VirtualLsiLogicController, HARDWARE_DEVICE_TYPE_LsiLogicController},
    {SOAP_TYPE_ns1__VirtualIDEController, HARDWARE_DEVICE_TYPE_IDEController},
    {SOAP_TYPE_ns1__VirtualBusLogicController, HARDWARE_DEVICE_TYPE_BusLogicController},
    {SOAP_TYPE_ns1__ParaVirtualSCSIController, HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController},
    {SOAP_TYPE_ns1__VirtualSATAController, HARDWARE_DEVICE_TYPE_SATAController},
    {SOAP_TYPE_ns1__VirtualAHCIController, HARDWARE_DEVICE_TYPE_AHCIController},
};

template <size_t N>
const DeviceKind* FindKind(const DeviceKind (&kinds)[N], long soap_type) {
  for (const DeviceKind& kind : kinds) {
    if (kind.soap_type == soap_type) return &kind;
  }
  return nullptr;
}

bool* CopyFlag(const bool* flag) {
  return flag != nullptr ? new bool(*flag) : nullptr;
}

// The disk's size: its bytes when the server gives them (a size that is not a whole KiB keeps
// its last sector), else its KiB count.
uint64_t DiskCapacity(const ns1__VirtualDisk& disk) {
  if (disk.capacityInBytes != nullptr && *disk.capacityInBytes >= 0) {
    return static_cast<uint64_t>(*disk.capacityInBytes);
  }
  return disk.capacityInKB > 0 ? static_cast<uint64_t>(disk.capacityInKB) << KB_SHIFT : 0;
}

VirtualSCSISharing SharingOf(ns1__VirtualSCSISharing sharing) {
  switch (sharing) {
    case ns1__VirtualSCSISharing__noSharing:
      return VirtualSCSISharing__noSharing;
    case ns1__VirtualSCSISharing__virtualSharing:
      return VirtualSCSISharing__virtualSharing;
    case ns1__VirtualSCSISharing__physicalSharing:
      return VirtualSCSISharing__physicalSharing;
  }
  return VirtualSCSISharing__UNKNOWN;
}

}  // namespace

void ParseVmDetailInfo(ns1__VirtualMachineConfigInfo* vm_config, VirtualMachineConfigInfo& config) {
  config.name = vm_config->name;
  config.version = vm_config->version;
  config.uuid = vm_config->uuid;
  config.guestId = vm_config->guestId;
  if (vm_config->firmware != nullptr) config.firmware = *vm_config->firmware;
  config.changeTrackingEnabled = CopyFlag(vm_config->changeTrackingEnabled);
  if (vm_config->hardware == nullptr) return;
  config.hardware.numCPU = vm_config->hardware->numCPU;
  config.hardware.memoryMB = vm_config->hardware->memoryMB;
  for (ns1__VirtualDevice* vs_device : vm_config->hardware->device) {
    if (vs_device == nullptr) continue;
    long soap_type = vs_device->soap_type();
    VirtualDevice* device = nullptr;
    if (FindKind(NIC_KINDS, soap_type) != nullptr) {
      ParseVmNicInfo(vs_device, device);
    } else if (soap_type == SOAP_TYPE_ns1__VirtualDisk) {
      ParseVmDiskInfo(vs_device, device);
    } else if (FindKind(CONTROLLER_KINDS, soap_type) != nullptr) {
      ParseVmControllerInfo(vs_device, device);
    } else {
      ParseVmOtherDevInfo(vs_device, device);
    }
    if (device == nullptr) continue;
    ParseVmCommonDevInfo(vs_device, device);
    config.hardware.device.push_back(device);
  }
}

void ParseVmCommonDevInfo(ns1__VirtualDevice* vs_device, VirtualDevice* device) {
  device->key = vs_device->key;
  auto* slot = ValueAs<ns1__VirtualDevicePciBusSlotInfo>(
      vs_device->slotInfo, SOAP_TYPE_ns1__VirtualDevicePciBusSlotInfo);
  if (slot != nullptr) device->pciSlotNumber = slot->pciSlotNumber;
  if (vs_device->controllerKey != nullptr) device->controllerKey = *vs_device->controllerKey;
  if (vs_device->unitNumber != nullptr) device->unitNumber = *vs_device->unitNumber;
  if (vs_device->deviceInfo != nullptr) {
    device->deviceInfo = new Description();
    device->deviceInfo->label = vs_device->deviceInfo->label;
  }
}

void ParseVmDiskInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device) {
  auto* vs_disk = static_cast<ns1__VirtualDisk*>(vs_device);
  VirtualDisk* disk = new VirtualDisk();
  disk->capacityInBytes = DiskCapacity(*vs_disk);
  device = disk;
  if (vs_disk->backing == nullptr) return;
  auto* flat = ValueAs<ns1__VirtualDiskFlatVer2BackingInfo>(
      vs_disk->backing, SOAP_TYPE_ns1__VirtualDiskFlatVer2BackingInfo);
  if (flat == nullptr) {
    VS_ERROR("virtual_disk->backing->soap_type() = %ld", vs_disk->backing->soap_type());
    delete disk;
    device = nullptr;
    return;
  }
  auto* backing = new VirtualDiskFlatVer2BackingInfo();
  backing->fileName = flat->fileName;
  backing->diskMode = flat->diskMode;
  backing->thinProvisioned = CopyFlag(flat->thinProvisioned);
  backing->eagerlyScrub = CopyFlag(flat->eagerlyScrub);
  if (flat->uuid != nullptr) backing->uuid = *flat->uuid;
  if (flat->changeId != nullptr) backing->changeId = *flat->changeId;
  disk->backing = backing;
}

void ParseVmNicInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device) {
  const DeviceKind* kind = FindKind(NIC_KINDS, vs_device->soap_type());
  if (kind == nullptr) return;
  auto* vs_nic = static_cast<ns1__VirtualEthernetCard*>(vs_device);
  auto* nic = new VirtualEthernetCard(kind->type);
  device = nic;
  if (vs_nic->macAddress != nullptr) nic->macAddress = *vs_nic->macAddress;
  if (auto* net = ValueAs<ns1__VirtualEthernetCardNetworkBackingInfo>(
          vs_nic->backing, SOAP_TYPE_ns1__VirtualEthernetCardNetworkBackingInfo)) {
    auto* backing = new VirtualEthernetCardNetworkBackingInfo();
    backing->deviceName = net->deviceName;
    nic->backing = backing;
  } else if (auto* dvs = ValueAs<ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo>(
                 vs_nic->backing,
                 SOAP_TYPE_ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo)) {
    auto* backing = new VirtualEthernetCardDistributedVirtualPortBackingInfo();
    if (dvs->port != nullptr) {
      backing->port = new DistributedVirtualSwitchPortConnection();
      backing->port->switchUuid = dvs->port->switchUuid;
      if (dvs->port->portgroupKey != nullptr)
        backing->port->portgroupKey = *dvs->port->portgroupKey;
      if (dvs->port->portKey != nullptr) backing->port->portKey = *dvs->port->portKey;
    }
    nic->backing = backing;
  }
}

void ParseVmControllerInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device) {
  const DeviceKind* kind = FindKind(CONTROLLER_KINDS, vs_device->soap_type());
  if (kind == nullptr) return;
  auto* vs_controller = static_cast<ns1__VirtualController*>(vs_device);
  if (!IsScsiControllerDeviceType(kind->type)) {
    auto* controller = new VirtualController(kind->type);
    controller->busNumber = vs_controller->busNumber;
    device = controller;
    return;
  }
  // Every SCSI kind of the table derives from ns1__VirtualSCSIController.
  auto* vs_scsi = static_cast<ns1__VirtualSCSIController*>(vs_device);
  auto* scsi = new VirtualSCSIController(kind->type);
  scsi->busNumber = vs_scsi->busNumber;
  scsi->hotAddRemove = CopyFlag(vs_scsi->hotAddRemove);
  scsi->sharedBus = SharingOf(vs_scsi->sharedBus);
  if (vs_scsi->scsiCtlrUnitNumber != nullptr)
    scsi->scsiCtlrUnitNumber = *vs_scsi->scsiCtlrUnitNumber;
  device = scsi;
}

void ParseVmOtherDevInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device) {
  if (vs_device->soap_type() == SOAP_TYPE_ns1__VirtualCdrom) device = new VirtualCdrom();
}

// ---- Changed-block areas ----

bool VsWsUtil::QueryChangedDiskAreas(ns1__ManagedObjectReference* vm_mor,
                                     ns1__ManagedObjectReference* snap_mor, int disk_key,
                                     uint64_t disk_size, std::string changeId,
                                     std::vector<CBTInfo>& cbt_info) {
  uint64_t current_offset = 0;
  while (current_offset != disk_size) {
    ns1__DiskChangeInfo* cbt = nullptr;
    if (!_vs_ws_driver.QueryChangedDiskAreas(vm_mor, snap_mor, disk_key,
                                             static_cast<int64_t>(current_offset), changeId, cbt)) {
      VS_ERROR("QueryChangedDiskAreas failed! disk_key = %d, current_offset = %lu, changeId = %s",
               disk_key, static_cast<unsigned long>(current_offset), changeId.c_str());
      return false;
    }
    if (cbt == nullptr) {
      VS_ERROR("NULL == cbt!");
      return false;
    }
    // The answers must tile the disk: each moves the offset forward and none runs past the end,
    // or the loop would never end.
    bool sane = cbt->startOffset >= 0 && cbt->length >= 0;
    for (const ns1__DiskChangeExtent* area : cbt->changedArea) {
      sane = sane && (area == nullptr || (area->start >= 0 && area->length >= 0));
    }
    uint64_t next =
        sane ? static_cast<uint64_t>(cbt->startOffset) + static_cast<uint64_t>(cbt->length) : 0;
    if (!sane || next <= current_offset || next > disk_size) {
      VS_ERROR(
          "bad changed-area answer! disk = %d, current_offset = %lu, startOffset = %lld, "
          "length = %lld, disk_size = %lu",
          disk_key, static_cast<unsigned long>(current_offset),
          static_cast<long long>(cbt->startOffset), static_cast<long long>(cbt->length),
          static_cast<unsigned long>(disk_size));
      return false;
    }
    for (const ns1__DiskChangeExtent* area : cbt->changedArea) {
      if (area == nullptr) continue;
      cbt_info.push_back(
          CBTInfo{static_cast<uint64_t>(area->start), static_cast<uint64_t>(area->length)});
    }
    current_offset = next;
  }
  return true;
}
