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

// ---- Inventory scan ----

namespace {

// The nodes of one walk level, deleted with the level on every path.
struct LevelNodes {
  LevelNodes() = default;
  LevelNodes(const LevelNodes&) = delete;
  LevelNodes& operator=(const LevelNodes&) = delete;
  ~LevelNodes() {
    for (ManagedEntity* node : nodes) delete node;
  }
  std::vector<ManagedEntity*> nodes;
};

// The reference under which a node's children are found; null for leaves and unknown kinds.
ns1__ManagedObjectReference* ChildrenMor(const ManagedEntity* node) {
  switch (node->_type) {
    case MANAGED_ENTITY_FOLDER:
      return static_cast<const Folder*>(node)->_mor;
    case MANAGED_ENTITY_DATACENTER:
      return static_cast<const DataCenter*>(node)->_mor;
    case MANAGED_ENTITY_CLUSTER:
      return static_cast<const Cluster*>(node)->_mor;
    case MANAGED_ENTITY_HOST:
      return static_cast<const Host*>(node)->_mor;
    case MANAGED_ENTITY_RESOURCE_POOL:
      return static_cast<const ResourcePool*>(node)->_mor;
    case MANAGED_ENTITY_VAPP:
      return static_cast<const vApp*>(node)->_mor;
    default:
      return nullptr;
  }
}

bool IsContainerKind(MANAGED_ENTITY_TYPE type) {
  return type == MANAGED_ENTITY_FOLDER || type == MANAGED_ENTITY_DATACENTER ||
         type == MANAGED_ENTITY_CLUSTER || type == MANAGED_ENTITY_HOST ||
         type == MANAGED_ENTITY_RESOURCE_POOL || type == MANAGED_ENTITY_VAPP;
}

// One node per listed object, named and referenced as listed.
template <class Node>
void AppendNamedNodes(const std::vector<ManagedObjectInfo>& objs,
                      std::vector<ManagedEntity*>& nodes) {
  for (const ManagedObjectInfo& obj : objs) {
    Node* node = new Node(obj.name);
    node->_mor = obj.mor;
    nodes.push_back(node);
  }
}

// The listed objects whose names are not among `taken`'s: clusters are compute resources and
// vApps are resource pools, so the wider listing holds them again.
std::vector<ManagedObjectInfo> WithoutNames(const std::vector<ManagedObjectInfo>& objs,
                                            const std::vector<ManagedObjectInfo>& taken) {
  std::vector<ManagedObjectInfo> rest;
  for (const ManagedObjectInfo& obj : objs) {
    bool seen = false;
    for (const ManagedObjectInfo& t : taken) seen = seen || t.name == obj.name;
    if (!seen) rest.push_back(obj);
  }
  return rest;
}

// A stand-alone host's compute resource and its one host system.
struct StandaloneHost {
  ManagedObjectInfo compute_res;
  ManagedObjectInfo host;
};

// Appends a Cluster node for each cluster of `folder` and lists its stand-alone compute
// resources, each with its one host. Clusters are compute resources too: a compute resource
// named like one of the clusters is that cluster.
bool ListComputeResources(VsWsDriver& driver, ns1__ManagedObjectReference* folder,
                          std::vector<ManagedEntity*>& clusters_out,
                          std::vector<StandaloneHost>& standalone) {
  std::vector<ManagedObjectInfo> clusters, compute;
  if (!driver.GetClusterResMorsFromFolder(folder, clusters)) {
    VS_ERROR("GetClusterResMorsFromFolder failed!");
    return false;
  }
  AppendNamedNodes<Cluster>(clusters, clusters_out);
  if (!driver.GetComputeResMorsFromFolder(folder, compute)) {
    VS_ERROR("GetComputeResMorsFromFolder failed!");
    return false;
  }
  for (const ManagedObjectInfo& res : WithoutNames(compute, clusters)) {
    std::vector<ManagedObjectInfo> hosts;
    if (!driver.GetSubMorsFromMor(res.mor, "host", "HostSystem", hosts)) {
      VS_ERROR("GetSubMorsFromMor failed!");
      return false;
    }
    if (hosts.size() != 1) {
      VS_ERROR("hosts.size() = %d, host_res_obj = %s", static_cast<int>(hosts.size()),
               res.name.c_str());
      return false;
    }
    standalone.push_back(StandaloneHost{res, hosts[0]});
  }
  return true;
}

}  // namespace

bool VsWsUtil::VsphereScan(vCenter* vcenter) {
  if (vcenter == nullptr) {
    VS_ERROR("NULL == vcenter");
    return false;
  }
  if (!GetChildrenRecursivly(MANAGED_ENTITY_VCENTER, GetRootFolder(), vcenter->_children)) {
    VS_ERROR("GetChildrenRecursivly failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetChildrenRecursivly(MANAGED_ENTITY_TYPE parent_type,
                                     ns1__ManagedObjectReference* parent,
                                     std::vector<ManagedEntity*>& children) {
  if (parent == nullptr) {
    // A host inside a cluster has no reference of its own to descend from.
    if (parent_type == MANAGED_ENTITY_HOST || parent_type == MANAGED_ENTITY_VIRTUAL_MACHINE) {
      return true;
    }
    VS_ERROR("NULL == parent");
    return false;
  }
  if (!GetChildrenFromParent(parent_type, parent, children)) {
    VS_ERROR("GetChildrenFromParent failed! parent_type = %d", static_cast<int>(parent_type));
    return false;
  }
  for (ManagedEntity* child : children) {
    if (child == nullptr || !IsContainerKind(child->_type)) continue;
    if (!GetChildrenRecursivly(child->_type, ChildrenMor(child), child->_children)) {
      VS_ERROR("GetChildrenRecursivly failed!");
      return false;
    }
  }
  return true;
}

bool VsWsUtil::GetChildrenFromParent(MANAGED_ENTITY_TYPE parent_type,
                                     ns1__ManagedObjectReference* parent_mor,
                                     std::vector<ManagedEntity*>& children) {
  switch (parent_type) {
    case MANAGED_ENTITY_VCENTER:
      if (GetChildrenFromRootFolder(parent_mor, children)) return true;
      VS_ERROR("GetChildrenFromRootFolder failed!");
      return false;
    case MANAGED_ENTITY_FOLDER:
      if (GetChildrenFromFolder(parent_mor, children)) return true;
      VS_ERROR("GetChildrenFromFolder failed!");
      return false;
    case MANAGED_ENTITY_DATACENTER:
      if (GetChildrenFromDataCenter(parent_mor, children)) return true;
      VS_ERROR("GetChildrenFromDataCenter failed!");
      return false;
    case MANAGED_ENTITY_CLUSTER:
      if (GetChildrenFromCluster(parent_mor, children)) return true;
      VS_ERROR("GetChildrenFromCluster failed!");
      return false;
    case MANAGED_ENTITY_HOST:
      if (GetChildrenFromHost(parent_mor, children)) return true;
      VS_ERROR("GetChildrenFromHost failed!");
      return false;
    case MANAGED_ENTITY_RESOURCE_POOL:
    case MANAGED_ENTITY_VAPP:
      if (GetChildrenFromResPool(parent_mor, children)) return true;
      VS_ERROR("GetChildrenFromResPool failed!");
      return false;
    default:
      VS_ERROR("parent_type = %d", static_cast<int>(parent_type));
      return false;
  }
}

bool VsWsUtil::GetChildrenFromRootFolder(ns1__ManagedObjectReference* root_folder,
                                         std::vector<ManagedEntity*>& children) {
  if (!GetFoldersFromFolder(root_folder, children)) {
    VS_ERROR("GetFoldersFromFolder failed!");
    return false;
  }
  if (!GetDataCentersFromFolder(root_folder, children)) {
    VS_ERROR("GetDataCentersFromFolder failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetChildrenFromFolder(ns1__ManagedObjectReference* folder,
                                     std::vector<ManagedEntity*>& children) {
  if (!GetChildrenFromRootFolder(folder, children)) return false;
  if (!GetComputeResourcesFromFolder(folder, children)) {
    VS_ERROR("GetComputeResourcesFromFolder failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetChildrenFromDataCenter(ns1__ManagedObjectReference* data_center,
                                         std::vector<ManagedEntity*>& children) {
  std::vector<ManagedObjectInfo> host_folders;
  if (!_vs_ws_driver.GetSubMorsFromMor(data_center, "hostFolder", "Folder", host_folders)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  if (host_folders.size() != 1) {
    VS_ERROR("host_folders.size() = %d", static_cast<int>(host_folders.size()));
    return false;
  }
  // The host folder gets no node: its contents hang under the datacenter.
  if (!GetFoldersFromFolder(host_folders[0].mor, children)) {
    VS_ERROR("GetFoldersFromFolder failed!");
    return false;
  }
  if (!GetComputeResourcesFromFolder(host_folders[0].mor, children)) {
    VS_ERROR("GetComputeResourcesFromFolder failed!");
    return false;
  }
  return true;
}

namespace {

// The one root resource pool of a compute resource or cluster; false (with its line) when the
// listing fails or does not give exactly one.
bool RootPoolOf(VsWsDriver& driver, ns1__ManagedObjectReference* compute_res,
                ns1__ManagedObjectReference*& root_pool) {
  std::vector<ManagedObjectInfo> res_pools;
  if (!driver.GetSubMorsFromMor(compute_res, "resourcePool", "ResourcePool", res_pools)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  if (res_pools.size() != 1) {
    VS_ERROR("res_pools.size() = %d", static_cast<int>(res_pools.size()));
    return false;
  }
  root_pool = res_pools[0].mor;
  return true;
}

}  // namespace

bool VsWsUtil::GetChildrenFromCluster(ns1__ManagedObjectReference* cluster,
                                      std::vector<ManagedEntity*>& children) {
  if (!GetHostsFromComputeRes(cluster, children)) {
    VS_ERROR("GetHostsFromComputeRes failed!");
    return false;
  }
  return GetChildrenFromHost(cluster, children);
}

bool VsWsUtil::GetChildrenFromHost(ns1__ManagedObjectReference* host,
                                   std::vector<ManagedEntity*>& children) {
  ns1__ManagedObjectReference* root_pool = nullptr;
  if (!RootPoolOf(_vs_ws_driver, host, root_pool)) return false;
  // The root pool gets no node: its contents hang under the cluster or host.
  return GetChildrenFromResPool(root_pool, children);
}

bool VsWsUtil::GetChildrenFromResPool(ns1__ManagedObjectReference* res_pool,
                                      std::vector<ManagedEntity*>& children) {
  if (!GetResPoolsFromResPool(res_pool, children)) {
    VS_ERROR("GetResPoolsFromResPool failed!");
    return false;
  }
  if (!GetVmsFromResPool(res_pool, children)) {
    VS_ERROR("GetVmsFromResPool failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetFoldersFromFolder(ns1__ManagedObjectReference* folder,
                                    std::vector<ManagedEntity*>& folders) {
  std::vector<ManagedObjectInfo> found;
  if (!_vs_ws_driver.GetSubMorsFromMor(folder, "childEntity", "Folder", found)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  AppendNamedNodes<Folder>(found, folders);
  return true;
}

bool VsWsUtil::GetDataCentersFromFolder(ns1__ManagedObjectReference* folder,
                                        std::vector<ManagedEntity*>& data_centers) {
  std::vector<ManagedObjectInfo> found;
  if (!_vs_ws_driver.GetSubMorsFromMor(folder, "childEntity", "Datacenter", found)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  AppendNamedNodes<DataCenter>(found, data_centers);
  return true;
}

bool VsWsUtil::GetComputeResourcesFromFolder(ns1__ManagedObjectReference* folder,
                                             std::vector<ManagedEntity*>& compute_resources) {
  std::vector<StandaloneHost> standalone;
  if (!ListComputeResources(_vs_ws_driver, folder, compute_resources, standalone)) return false;
  for (const StandaloneHost& res : standalone) {
    Host* host = new Host(res.host.name);
    host->_mor = res.compute_res.mor;  // its root pool holds the host's machines
    if (!GetHostGenInfo(res.host.mor, host)) {
      VS_ERROR("GetHostGenInfo failed!");
      delete host;
      continue;
    }
    compute_resources.push_back(host);
  }
  return true;
}

bool VsWsUtil::GetHostsFromComputeRes(ns1__ManagedObjectReference* compute_res,
                                      std::vector<ManagedEntity*>& hosts) {
  std::vector<ManagedObjectInfo> found;
  if (!_vs_ws_driver.GetSubMorsFromMor(compute_res, "host", "HostSystem", found)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  for (const ManagedObjectInfo& obj : found) {
    Host* host = new Host(obj.name);
    if (!GetHostGenInfo(obj.mor, host)) {
      VS_ERROR("GetHostGenInfo failed! host_name = %s", obj.name.c_str());
      delete host;
      continue;
    }
    hosts.push_back(host);
  }
  return true;
}

bool VsWsUtil::GetResPoolsFromResPool(ns1__ManagedObjectReference* res_pool,
                                      std::vector<ManagedEntity*>& res_pools) {
  std::vector<ManagedObjectInfo> vapps, pools;
  if (!_vs_ws_driver.GetSubMorsFromMor(res_pool, "resourcePool", "VirtualApp", vapps)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  AppendNamedNodes<vApp>(vapps, res_pools);
  if (!_vs_ws_driver.GetSubMorsFromMor(res_pool, "resourcePool", "ResourcePool", pools)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  AppendNamedNodes<ResourcePool>(WithoutNames(pools, vapps), res_pools);
  return true;
}

bool VsWsUtil::GetVmsFromResPool(ns1__ManagedObjectReference* res_pool,
                                 std::vector<ManagedEntity*>& vms) {
  std::vector<ManagedObjectInfo> found;
  if (!_vs_ws_driver.GetSubMorsFromMor(res_pool, "vm", "VirtualMachine", found)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  for (const ManagedObjectInfo& obj : found) {
    VirtualMachine* vm = new VirtualMachine();
    vm->_name = obj.name;
    if (!GetVmGenInfo(obj.mor, vm)) {
      VS_ERROR("GetVmGenInfo failed! _name = %s", vm->_name.c_str());
      delete vm;
      continue;
    }
    vms.push_back(vm);
  }
  return true;
}

// ---- Host-only walk, host lookup and VM search ----

bool VsWsUtil::GetHostsFromRootFolder(std::vector<Host>& hosts) {
  ns1__ManagedObjectReference* data_center = nullptr;
  if (!GetHostRelatedRecursivly(MANAGED_ENTITY_VCENTER, GetRootFolder(), data_center, hosts)) {
    VS_ERROR("GetHostRelatedRecursivly failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetHostRelatedRecursivly(MANAGED_ENTITY_TYPE parent_type,
                                        ns1__ManagedObjectReference* parent,
                                        ns1__ManagedObjectReference*& data_center,
                                        std::vector<Host>& hosts) {
  if (parent_type == MANAGED_ENTITY_DATACENTER) data_center = parent;
  LevelNodes level;
  if (!GetHostRelatedChildrenFromParent(parent_type, parent, level.nodes)) {
    VS_ERROR("GetHostRelatedChildrenFromParent failed! parent_type = %d",
             static_cast<int>(parent_type));
    return false;
  }
  for (const ManagedEntity* child : level.nodes) {
    if (child->_type == MANAGED_ENTITY_HOST) {
      Host copy(*static_cast<const Host*>(child));
      copy._datacenter_mor = data_center;
      hosts.push_back(copy);
      continue;
    }
    if (child->_type != MANAGED_ENTITY_FOLDER && child->_type != MANAGED_ENTITY_DATACENTER &&
        child->_type != MANAGED_ENTITY_CLUSTER) {
      continue;
    }
    if (!GetHostRelatedRecursivly(child->_type, ChildrenMor(child), data_center, hosts)) {
      VS_ERROR("GetHostRelatedRecursivly failed! parent_type = %d", static_cast<int>(child->_type));
      return false;
    }
  }
  return true;
}

bool VsWsUtil::GetHostRelatedChildrenFromParent(MANAGED_ENTITY_TYPE parent_type,
                                                ns1__ManagedObjectReference* parent,
                                                std::vector<ManagedEntity*>& children) {
  switch (parent_type) {
    case MANAGED_ENTITY_VCENTER:
      if (GetChildrenFromRootFolder(parent, children)) return true;
      VS_ERROR("GetChildrenFromRootFolder failed!");
      return false;
    case MANAGED_ENTITY_FOLDER:
      if (GetHostRelatedChildrenFromFolder(parent, children)) return true;
      VS_ERROR("GetHostRelatedChildrenFromFolder failed!");
      return false;
    case MANAGED_ENTITY_DATACENTER:
      if (GetHostRelatedChildrenFromDataCenter(parent, children)) return true;
      VS_ERROR("GetHostRelatedChildrenFromDataCenter failed!");
      return false;
    case MANAGED_ENTITY_CLUSTER:
      if (GetHostRelatedChildrenFromCluster(parent, children)) return true;
      VS_ERROR("GetHostRelatedChildrenFromCluster failed!");
      return false;
    default:
      VS_ERROR("parent_type = %d", static_cast<int>(parent_type));
      return false;
  }
}

bool VsWsUtil::GetHostRelatedChildrenFromFolder(ns1__ManagedObjectReference* folder,
                                                std::vector<ManagedEntity*>& children) {
  if (!GetFoldersFromFolder(folder, children)) {
    VS_ERROR("GetFoldersFromFolder failed!");
    return false;
  }
  if (!GetDataCentersFromFolder(folder, children)) {
    VS_ERROR("GetDataCentersFromFolder failed!");
    return false;
  }
  if (!GetHostRelatedComputeResourcesFromFolder(folder, children)) {
    VS_ERROR("GetHostRelatedComputeResourcesFromFolder failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetHostRelatedChildrenFromDataCenter(ns1__ManagedObjectReference* data_center,
                                                    std::vector<ManagedEntity*>& children) {
  std::vector<ManagedObjectInfo> host_folders;
  if (!_vs_ws_driver.GetSubMorsFromMor(data_center, "hostFolder", "Folder", host_folders)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  if (host_folders.size() != 1) {
    VS_ERROR("host_folders.size() = %d", static_cast<int>(host_folders.size()));
    return false;
  }
  if (!GetFoldersFromFolder(host_folders[0].mor, children)) {
    VS_ERROR("GetFoldersFromFolder failed!");
    return false;
  }
  if (!GetHostRelatedComputeResourcesFromFolder(host_folders[0].mor, children)) {
    VS_ERROR("GetHostRelatedComputeResourcesFromFolder failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetHostRelatedChildrenFromCluster(ns1__ManagedObjectReference* cluster,
                                                 std::vector<ManagedEntity*>& children) {
  if (!GetHostRelatedHostsFromComputeRes(cluster, children)) {
    VS_ERROR("GetHostRelatedHostsFromComputeRes failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::GetHostRelatedComputeResourcesFromFolder(ns1__ManagedObjectReference* folder,
                                                        std::vector<ManagedEntity*>& children) {
  std::vector<StandaloneHost> standalone;
  if (!ListComputeResources(_vs_ws_driver, folder, children, standalone)) return false;
  for (const StandaloneHost& res : standalone) {
    Host* host = new Host(res.host.name);
    host->_mor = res.host.mor;
    host->_compute_res_mor = res.compute_res.mor;
    children.push_back(host);
  }
  return true;
}

bool VsWsUtil::GetHostRelatedHostsFromComputeRes(ns1__ManagedObjectReference* compute_res,
                                                 std::vector<ManagedEntity*>& children) {
  std::vector<ManagedObjectInfo> hosts;
  if (!_vs_ws_driver.GetSubMorsFromMor(compute_res, "host", "HostSystem", hosts)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  for (const ManagedObjectInfo& obj : hosts) {
    Host* host = new Host(obj.name);
    host->_mor = obj.mor;
    host->_compute_res_mor = compute_res;
    children.push_back(host);
  }
  return true;
}

bool VsWsUtil::GetHostByHostMac(std::string host_mac, Host& host) {
  std::vector<Host> hosts;
  if (!GetHostsFromRootFolder(hosts)) {
    VS_ERROR("GetHostsFromRootFolder failed!");
    return false;
  }
  for (const Host& candidate : hosts) {
    HostNetworkInfo network;
    if (!GetHostNetworkInfo(candidate._mor, network)) {
      VS_ERROR("GetHostNetworkInfo failed! host_name = %s", candidate._name.c_str());
      continue;
    }
    for (const PhysicalNic& pnic : network.pnic) {
      if (pnic.mac == host_mac) {
        host = candidate;
        return true;
      }
    }
  }
  return false;
}

bool VsWsUtil::GetDatastoreInfoByHost(std::string host_mac,
                                      std::vector<ProxyDataStoreInfo>& datastores) {
  Host host;
  if (!GetHostByHostMac(host_mac, host)) {
    VS_ERROR("GetHostByHostMac failed!");
    return false;
  }
  if (!GetHostDatastoreInfo(host._mor, datastores)) {
    VS_ERROR("GetHostDatastoreInfo failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::FindVmUuidByName(std::string vm_name, std::string& uuid) {
  bool found = false;
  if (!FindVmUuidByNameRecursivly(vm_name, uuid, found, MANAGED_ENTITY_VCENTER, GetRootFolder())) {
    VS_ERROR("FindVmUuidByNameRecursivly failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::FindVmUuidByNameRecursivly(const std::string& vm_name, std::string& uuid,
                                          bool& found, MANAGED_ENTITY_TYPE parent_type,
                                          ns1__ManagedObjectReference* parent) {
  if (parent == nullptr) {
    if (parent_type == MANAGED_ENTITY_HOST || parent_type == MANAGED_ENTITY_VIRTUAL_MACHINE) {
      return true;
    }
    VS_ERROR("NULL == parent");
    return false;
  }
  LevelNodes level;
  if (!GetChildrenFromParent(parent_type, parent, level.nodes)) {
    VS_ERROR("GetChildrenFromParent failed! parent_type = %d", static_cast<int>(parent_type));
    return false;
  }
  for (const ManagedEntity* child : level.nodes) {
    if (child->_type == MANAGED_ENTITY_VIRTUAL_MACHINE) {
      const auto* vm = static_cast<const VirtualMachine*>(child);
      if (vm->_name != vm_name) continue;
      uuid = vm->_uuid;
      found = true;
      return true;
    }
    if (!IsContainerKind(child->_type)) continue;
    if (!FindVmUuidByNameRecursivly(vm_name, uuid, found, child->_type, ChildrenMor(child))) {
      VS_ERROR("FindVmUuidByNameRecursivly failed!");
      return false;
    }
    if (found) return true;
  }
  return true;
}

bool VsWsUtil::GetVmsFromHost(ns1__ManagedObjectReference* host_mor,
                              std::vector<ManagedObjectInfo>& vms) {
  if (!_vs_ws_driver.GetSubMorsFromMor(host_mor, "vm", "VirtualMachine", vms)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  return true;
}

// ---- VM changes ----

bool VsWsUtil::ReconfigVM(ns1__ManagedObjectReference* vm_mor,
                          const VirtualMachineConfigInfo& vm_config) {
  ns1__VirtualMachineConfigSpec* spec = new ns1__VirtualMachineConfigSpec();
  FormatVmConfigInfo("", vm_config, spec);
  bool ok = _vs_ws_driver.ReconfigVM(vm_mor, spec);
  FreeVirtualMachineConfigSpec(spec);
  if (!ok) VS_ERROR("ReconfigVM failed!");
  return ok;
}

bool VsWsUtil::CreateVM(std::string host_mac, std::string datastore_name,
                        const VirtualMachineConfigInfo& vm_config) {
  Host host;
  if (!GetHostByHostMac(host_mac, host)) {
    VS_ERROR("GetHostByHostMac failed!");
    return false;
  }
  std::vector<ManagedObjectInfo> pools, folders;
  if (!_vs_ws_driver.GetSubMorsFromMor(host._compute_res_mor, "resourcePool", "ResourcePool",
                                       pools)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  if (pools.size() != 1) {
    VS_ERROR("root_res_pools.size() = %d", static_cast<int>(pools.size()));
    return false;
  }
  if (!_vs_ws_driver.GetSubMorsFromMor(host._datacenter_mor, "vmFolder", "Folder", folders)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  if (folders.empty()) {
    VS_ERROR("vm_folders.size() = %d", 0);
    return false;
  }
  ns1__VirtualMachineConfigSpec* spec = new ns1__VirtualMachineConfigSpec();
  FormatVmConfigInfo(datastore_name, vm_config, spec);
  bool ok = _vs_ws_driver.CreateVM(pools[0].mor, host._mor, folders[0].mor, spec);
  FreeVirtualMachineConfigSpec(spec);
  if (!ok) VS_ERROR("CreateVM failed!");
  return ok;
}

bool VsWsUtil::DeleteVM(ns1__ManagedObjectReference* vm_mor) {
  if (!_vs_ws_driver.DeleteVM(vm_mor)) {
    VS_ERROR("DeleteVM failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::PowerOnVM(ns1__ManagedObjectReference* vm_mor) {
  if (!_vs_ws_driver.PowerOnVM(vm_mor)) {
    VS_ERROR("PowerOnVM failed!");
    return false;
  }
  return true;
}

bool VsWsUtil::PowerOffVM(ns1__ManagedObjectReference* vm_mor) {
  if (!_vs_ws_driver.PowerOffVM(vm_mor)) {
    VS_ERROR("PowerOffVM failed!");
    return false;
  }
  return true;
}

// ---- The configuration spec ----

namespace {

const int UNSET = -1;  // the model's "not given" for numbers

std::string* NewText(const std::string& text) {
  return text.empty() ? nullptr : new std::string(text);
}

int* NewNumber(int value) {
  return value == UNSET ? nullptr : new int(value);
}

// The generated device for a model kind (an empty object of the exact vim25 class), or null.
ns1__VirtualDevice* NewRemoteDevice(VM_HARDWARE_DEVICE_TYPE type) {
  switch (type) {
    case HARDWARE_DEVICE_TYPE_E1000:
      return new ns1__VirtualE1000();
    case HARDWARE_DEVICE_TYPE_E1000e:
      return new ns1__VirtualE1000e();
    case HARDWARE_DEVICE_TYPE_PCNet32:
      return new ns1__VirtualPCNet32();
    case HARDWARE_DEVICE_TYPE_SriovEthernetCard:
      return new ns1__VirtualSriovEthernetCard();
    case HARDWARE_DEVICE_TYPE_Vmxnet:
      return new ns1__VirtualVmxnet();
    case HARDWARE_DEVICE_TYPE_Vmxnet3:
      return new ns1__VirtualVmxnet3();
    case HARDWARE_DEVICE_TYPE_VirtualDisk:
      return new ns1__VirtualDisk();
    case HARDWARE_DEVICE_TYPE_LsiLogicSASController:
      return new ns1__VirtualLsiLogicSASController();
    case HARDWARE_DEVICE_TYPE_LsiLogicController:
      return new ns1__VirtualLsiLogicController();
    case HARDWARE_DEVICE_TYPE_IDEController:
      return new ns1__VirtualIDEController();
    case HARDWARE_DEVICE_TYPE_BusLogicController:
      return new ns1__VirtualBusLogicController();
    case HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController:
      return new ns1__ParaVirtualSCSIController();
    case HARDWARE_DEVICE_TYPE_Cdrom:
      return new ns1__VirtualCdrom();
    case HARDWARE_DEVICE_TYPE_SATAController:
      return new ns1__VirtualSATAController();
    case HARDWARE_DEVICE_TYPE_AHCIController:
      return new ns1__VirtualAHCIController();
    default:
      return nullptr;
  }
}

bool IsScsiClass(long soap_type) {
  return soap_type == SOAP_TYPE_ns1__VirtualLsiLogicSASController ||
         soap_type == SOAP_TYPE_ns1__VirtualLsiLogicController ||
         soap_type == SOAP_TYPE_ns1__VirtualBusLogicController ||
         soap_type == SOAP_TYPE_ns1__ParaVirtualSCSIController;
}

bool IsNicClass(long soap_type) {
  return FindKind(NIC_KINDS, soap_type) != nullptr;
}

bool IsControllerClass(long soap_type) {
  return FindKind(CONTROLLER_KINDS, soap_type) != nullptr;
}

// One deviceChange entry "add" (and "create" for a disk) for a model device; null when the
// device yields no generated device.
ns1__VirtualDeviceConfigSpec* NewDeviceChange(VirtualDevice* local_dev) {
  if (local_dev == nullptr) return nullptr;
  ns1__VirtualDevice* remote = nullptr;
  if (IsControllerDeviceType(local_dev->_type)) {
    FormatVmControllerInfo(local_dev, remote);
  } else if (IsNicDeviceType(local_dev->_type)) {
    FormatVmNicInfo(local_dev, remote);
  } else if (IsDiskDeviceType(local_dev->_type)) {
    FormatVmDiskInfo(local_dev, remote);
  } else if (IsCdromDeviceType(local_dev->_type)) {
    FormatVmOtherDevInfo(local_dev, remote);
  }
  if (remote == nullptr) return nullptr;
  FormatVmCommonDevInfo(local_dev, remote);
  auto* change = new ns1__VirtualDeviceConfigSpec();
  change->operation =
      new ns1__VirtualDeviceConfigSpecOperation(ns1__VirtualDeviceConfigSpecOperation__add);
  if (IsDiskDeviceType(local_dev->_type)) {
    // The server makes a new, empty disk file.
    change->fileOperation = new ns1__VirtualDeviceConfigSpecFileOperation(
        ns1__VirtualDeviceConfigSpecFileOperation__create);
  }
  change->device = remote;
  return change;
}

}  // namespace

void FormatVmConfigInfo(std::string datastore_name, const VirtualMachineConfigInfo& local_config,
                        ns1__VirtualMachineConfigSpec* config_spec) {
  config_spec->name = NewText(local_config.name);
  config_spec->version = NewText(local_config.version);
  config_spec->uuid = NewText(local_config.uuid);
  config_spec->guestId = NewText(local_config.guestId);
  config_spec->firmware = NewText(local_config.firmware);
  config_spec->changeTrackingEnabled = CopyFlag(local_config.changeTrackingEnabled);
  config_spec->numCPUs = NewNumber(local_config.hardware.numCPU);
  if (local_config.hardware.memoryMB != UNSET) {
    config_spec->memoryMB = new LONG64(local_config.hardware.memoryMB);
  }
  if (!datastore_name.empty()) {
    // The datastore alone: the server picks the machine's folder on it.
    config_spec->files = new ns1__VirtualMachineFileInfo();
    config_spec->files->vmPathName = new std::string("[" + datastore_name + "]");
  }
  // Controllers first, so the devices that hang on them find them.
  for (VirtualDevice* dev : local_config.hardware.device) {
    if (dev == nullptr || !IsControllerDeviceType(dev->_type)) continue;
    if (ns1__VirtualDeviceConfigSpec* change = NewDeviceChange(dev)) {
      config_spec->deviceChange.push_back(change);
    }
  }
  for (VirtualDevice* dev : local_config.hardware.device) {
    if (dev == nullptr || IsControllerDeviceType(dev->_type)) continue;
    if (ns1__VirtualDeviceConfigSpec* change = NewDeviceChange(dev)) {
      config_spec->deviceChange.push_back(change);
    }
  }
}

void FormatVmCommonDevInfo(VirtualDevice* local_dev, ns1__VirtualDevice* remote_dev) {
  if (local_dev->key != UNSET) remote_dev->key = local_dev->key;
  if (local_dev->pciSlotNumber != UNSET) {
    auto* slot = new ns1__VirtualDevicePciBusSlotInfo();
    slot->pciSlotNumber = local_dev->pciSlotNumber;
    remote_dev->slotInfo = slot;
  }
  remote_dev->controllerKey = NewNumber(local_dev->controllerKey);
  remote_dev->unitNumber = NewNumber(local_dev->unitNumber);
  if (local_dev->deviceInfo != nullptr) {
    remote_dev->deviceInfo = new ns1__Description();
    remote_dev->deviceInfo->label = local_dev->deviceInfo->label;
  }
}

void FormatVmControllerInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev) {
  if (!IsControllerDeviceType(local_dev->_type)) return;
  remote_dev = NewRemoteDevice(local_dev->_type);
  auto* local = static_cast<VirtualController*>(local_dev);
  auto* remote = static_cast<ns1__VirtualController*>(remote_dev);
  if (local->busNumber != UNSET) remote->busNumber = local->busNumber;
  if (!IsScsiControllerDeviceType(local_dev->_type)) return;
  auto* local_scsi = static_cast<VirtualSCSIController*>(local_dev);
  auto* remote_scsi = static_cast<ns1__VirtualSCSIController*>(remote_dev);
  remote_scsi->hotAddRemove = CopyFlag(local_scsi->hotAddRemove);
  switch (local_scsi->sharedBus) {
    case VirtualSCSISharing__virtualSharing:
      remote_scsi->sharedBus = ns1__VirtualSCSISharing__virtualSharing;
      break;
    case VirtualSCSISharing__physicalSharing:
      remote_scsi->sharedBus = ns1__VirtualSCSISharing__physicalSharing;
      break;
    default:
      remote_scsi->sharedBus = ns1__VirtualSCSISharing__noSharing;
  }
  remote_scsi->scsiCtlrUnitNumber = NewNumber(local_scsi->scsiCtlrUnitNumber);
}

void FormatVmNicInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev) {
  if (!IsNicDeviceType(local_dev->_type)) return;
  remote_dev = NewRemoteDevice(local_dev->_type);
  auto* local = static_cast<VirtualEthernetCard*>(local_dev);
  auto* remote = static_cast<ns1__VirtualEthernetCard*>(remote_dev);
  if (!local->macAddress.empty()) {
    remote->addressType = new std::string("Manual");
    remote->macAddress = new std::string(local->macAddress);
  }
  if (local->backing == nullptr) return;
  if (local->backing->_type == EthernetCardNetworkBackingInfo) {
    auto* backing = new ns1__VirtualEthernetCardNetworkBackingInfo();
    backing->deviceName =
        static_cast<VirtualEthernetCardNetworkBackingInfo*>(local->backing)->deviceName;
    remote->backing = backing;
  } else if (local->backing->_type == EthernetCardDistributedVirtualPortBackingInfo) {
    auto* local_backing =
        static_cast<VirtualEthernetCardDistributedVirtualPortBackingInfo*>(local->backing);
    auto* backing = new ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo();
    if (local_backing->port != nullptr) {
      backing->port = new ns1__DistributedVirtualSwitchPortConnection();
      backing->port->switchUuid = local_backing->port->switchUuid;
      backing->port->portgroupKey = NewText(local_backing->port->portgroupKey);
      backing->port->portKey = NewText(local_backing->port->portKey);
    }
    remote->backing = backing;
  }
}

void FormatVmDiskInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev) {
  if (!IsDiskDeviceType(local_dev->_type)) return;
  remote_dev = NewRemoteDevice(local_dev->_type);
  auto* local = static_cast<VirtualDisk*>(local_dev);
  auto* remote = static_cast<ns1__VirtualDisk*>(remote_dev);
  remote->capacityInKB = static_cast<LONG64>(local->capacityInBytes >> KB_SHIFT);
  if (local->backing == nullptr || local->backing->_type != DiskFlatVer2BackingInfo) return;
  auto* local_backing = static_cast<VirtualDiskFlatVer2BackingInfo*>(local->backing);
  // No file name and no datastore: the server names the new file beside the machine.
  auto* backing = new ns1__VirtualDiskFlatVer2BackingInfo();
  backing->diskMode = local_backing->diskMode;
  backing->thinProvisioned = CopyFlag(local_backing->thinProvisioned);
  backing->eagerlyScrub = CopyFlag(local_backing->eagerlyScrub);
  remote->backing = backing;
}

void FormatVmOtherDevInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev) {
  if (!IsCdromDeviceType(local_dev->_type)) return;
  remote_dev = NewRemoteDevice(local_dev->_type);
  remote_dev->backing = new ns1__VirtualCdromRemotePassthroughBackingInfo();
}

void FreeVirtualMachineConfigSpec(ns1__VirtualMachineConfigSpec*& config_spec) {
  if (config_spec == nullptr) return;
  delete config_spec->name;
  delete config_spec->version;
  delete config_spec->uuid;
  delete config_spec->guestId;
  delete config_spec->firmware;
  delete config_spec->changeTrackingEnabled;
  delete config_spec->numCPUs;
  delete config_spec->memoryMB;
  if (config_spec->files != nullptr) delete config_spec->files->vmPathName;
  delete config_spec->files;
  for (ns1__VirtualDeviceConfigSpec* change : config_spec->deviceChange) {
    if (change == nullptr) continue;
    delete change->operation;
    delete change->fileOperation;
    ns1__VirtualDevice* dev = change->device;
    if (dev != nullptr) {
      long soap_type = dev->soap_type();
      if (IsNicClass(soap_type)) {
        FreeVmNicInfo(dev);
      } else if (soap_type == SOAP_TYPE_ns1__VirtualDisk) {
        FreeVmDiskInfo(dev);
      } else if (IsControllerClass(soap_type)) {
        FreeVmControllerInfo(dev);
      } else if (soap_type == SOAP_TYPE_ns1__VirtualCdrom) {
        FreeVmOtherDevInfo(dev);
      }
      FreeVmCommonDevInfo(dev);
      delete dev;
    }
    delete change;
  }
  delete config_spec;
  config_spec = nullptr;
}

void FreeVmCommonDevInfo(ns1__VirtualDevice* dev) {
  delete dev->slotInfo;
  delete dev->controllerKey;
  delete dev->unitNumber;
  delete dev->deviceInfo;
  dev->slotInfo = nullptr;
  dev->controllerKey = nullptr;
  dev->unitNumber = nullptr;
  dev->deviceInfo = nullptr;
}

void FreeVmControllerInfo(ns1__VirtualDevice* dev) {
  if (!IsScsiClass(dev->soap_type())) return;
  auto* scsi = static_cast<ns1__VirtualSCSIController*>(dev);
  delete scsi->hotAddRemove;
  delete scsi->scsiCtlrUnitNumber;
  scsi->hotAddRemove = nullptr;
  scsi->scsiCtlrUnitNumber = nullptr;
}

void FreeVmNicInfo(ns1__VirtualDevice* dev) {
  auto* nic = static_cast<ns1__VirtualEthernetCard*>(dev);
  delete nic->addressType;
  delete nic->macAddress;
  nic->addressType = nullptr;
  nic->macAddress = nullptr;
  if (auto* dvs = ValueAs<ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo>(
          nic->backing, SOAP_TYPE_ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo)) {
    if (dvs->port != nullptr) {
      delete dvs->port->portgroupKey;
      delete dvs->port->portKey;
      delete dvs->port;
    }
  }
  delete nic->backing;
  nic->backing = nullptr;
}

void FreeVmDiskInfo(ns1__VirtualDevice* dev) {
  if (auto* flat = ValueAs<ns1__VirtualDiskFlatVer2BackingInfo>(
          dev->backing, SOAP_TYPE_ns1__VirtualDiskFlatVer2BackingInfo)) {
    delete flat->thinProvisioned;
    delete flat->eagerlyScrub;
  }
  delete dev->backing;
  dev->backing = nullptr;
}

void FreeVmOtherDevInfo(ns1__VirtualDevice* dev) {
  delete dev->backing;
  dev->backing = nullptr;
}
