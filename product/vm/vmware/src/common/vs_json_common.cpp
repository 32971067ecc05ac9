#include "vs_json_common.h"

namespace {

// The vSphere default HTTPS port, which the root keeps unless told otherwise.
const std::uint32_t VCENTER_DEFAULT_PORT = 443;

// The model's unset value for a number.
const int UNSET_INT = -1;

// Deletes every non-null owned entry through its virtual destructor, first to last, nulling each
// before the next is touched so a destructor that looks back at the list never sees a freed
// pointer; then empties the list.
template <class T>
void DeleteOwnedList(std::vector<T*>& list) {
  for (T*& entry : list) {
    T* owned = entry;
    entry = nullptr;
    delete owned;
  }
  list.clear();
}

template <class T>
void DeleteOwned(T*& pointer) {
  T* owned = pointer;
  pointer = nullptr;
  delete owned;
}

}  // namespace

// ----- Inventory entity tree -----

ManagedEntity::ManagedEntity() : _type(MANAGED_ENTITY_UNKNOWN) {}

ManagedEntity::~ManagedEntity() { DeleteOwnedList(_children); }

ManagedEntity::ManagedEntity(const ManagedEntity& other) : _type(other._type) {}

ManagedEntity& ManagedEntity::operator=(const ManagedEntity& other) {
  _type = other._type;
  return *this;
}

vCenter::vCenter() : _port(VCENTER_DEFAULT_PORT) { _type = MANAGED_ENTITY_VCENTER; }
vCenter::~vCenter() = default;

Folder::Folder(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_FOLDER;
}
Folder::~Folder() = default;

DataCenter::DataCenter(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_DATACENTER;
}
DataCenter::~DataCenter() = default;

Cluster::Cluster(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_CLUSTER;
}
Cluster::~Cluster() = default;

Host::Host() : Host(std::string()) {}

Host::Host(const std::string& name)
    : _name(name),
      _connection_status(PROXY_HOST_CONNECTION_UNKNOWN),
      _power_status(PROXY_HOST_POWER_UNKNOWN),
      _mor(nullptr),
      _compute_res_mor(nullptr),
      _datacenter_mor(nullptr) {
  _type = MANAGED_ENTITY_HOST;
}

Host::~Host() = default;

// The kind is set afresh rather than taken from the base copy, and the network is left empty:
// a copy carries only what the host-only walk gives a host.
Host::Host(const Host& other)
    : ManagedEntity(),
      _name(other._name),
      _connection_status(other._connection_status),
      _power_status(other._power_status),
      _mor(other._mor),
      _compute_res_mor(other._compute_res_mor),
      _datacenter_mor(other._datacenter_mor) {
  _type = MANAGED_ENTITY_HOST;
}

Host& Host::operator=(const Host& other) {
  ManagedEntity::operator=(other);  // the kind only; children stay where they are
  _name = other._name;
  _connection_status = other._connection_status;
  _power_status = other._power_status;
  _network = other._network;
  _mor = other._mor;
  _compute_res_mor = other._compute_res_mor;
  _datacenter_mor = other._datacenter_mor;
  return *this;
}

ResourcePool::ResourcePool(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_RESOURCE_POOL;
}
ResourcePool::~ResourcePool() = default;

vApp::vApp(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_VAPP;
}
vApp::~vApp() = default;

VirtualMachine::VirtualMachine()
    : _connection_status(PROXY_VM_CONNECTION_UNKNOWN),
      _power_status(PROXY_VM_POWER_UNKNOWN),
      _is_template(false) {
  _type = MANAGED_ENTITY_VIRTUAL_MACHINE;
}
VirtualMachine::~VirtualMachine() = default;

// ----- Device kind groups -----

bool IsNicDeviceType(int type) {
  return type >= HARDWARE_DEVICE_TYPE_E1000 && type <= HARDWARE_DEVICE_TYPE_Vmxnet3;
}

bool IsDiskDeviceType(int type) { return type == HARDWARE_DEVICE_TYPE_VirtualDisk; }

bool IsScsiControllerDeviceType(int type) {
  switch (type) {
    case HARDWARE_DEVICE_TYPE_LsiLogicSASController:
    case HARDWARE_DEVICE_TYPE_LsiLogicController:
    case HARDWARE_DEVICE_TYPE_BusLogicController:
    case HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController:
      return true;
    default:
      return false;
  }
}

bool IsControllerDeviceType(int type) {
  switch (type) {
    case HARDWARE_DEVICE_TYPE_IDEController:
    case HARDWARE_DEVICE_TYPE_SATAController:
    case HARDWARE_DEVICE_TYPE_AHCIController:
      return true;
    default:
      return IsScsiControllerDeviceType(type);
  }
}

bool IsCdromDeviceType(int type) { return type == HARDWARE_DEVICE_TYPE_Cdrom; }

// ----- VM configuration and device model -----

Description::Description() = default;
Description::~Description() = default;

DistributedVirtualSwitchPortConnection::DistributedVirtualSwitchPortConnection() = default;
DistributedVirtualSwitchPortConnection::~DistributedVirtualSwitchPortConnection() = default;

VirtualDeviceBackingInfo::VirtualDeviceBackingInfo() : _type(HardWareBackingUnKnown) {}
VirtualDeviceBackingInfo::~VirtualDeviceBackingInfo() = default;

VirtualDeviceDeviceBackingInfo::VirtualDeviceDeviceBackingInfo() = default;
VirtualDeviceDeviceBackingInfo::~VirtualDeviceDeviceBackingInfo() = default;

VirtualEthernetCardNetworkBackingInfo::VirtualEthernetCardNetworkBackingInfo() {
  _type = EthernetCardNetworkBackingInfo;
}
VirtualEthernetCardNetworkBackingInfo::~VirtualEthernetCardNetworkBackingInfo() = default;

VirtualEthernetCardDistributedVirtualPortBackingInfo::
    VirtualEthernetCardDistributedVirtualPortBackingInfo()
    : port(nullptr) {
  _type = EthernetCardDistributedVirtualPortBackingInfo;
}
VirtualEthernetCardDistributedVirtualPortBackingInfo::
    ~VirtualEthernetCardDistributedVirtualPortBackingInfo() {
  DeleteOwned(port);
}

VirtualDeviceFileBackingInfo::VirtualDeviceFileBackingInfo() { _type = DeviceFileBackingInfo; }
VirtualDeviceFileBackingInfo::~VirtualDeviceFileBackingInfo() = default;

VirtualDiskFlatVer2BackingInfo::VirtualDiskFlatVer2BackingInfo()
    : thinProvisioned(nullptr), eagerlyScrub(nullptr) {
  _type = DiskFlatVer2BackingInfo;
}
VirtualDiskFlatVer2BackingInfo::~VirtualDiskFlatVer2BackingInfo() {
  DeleteOwned(thinProvisioned);
  DeleteOwned(eagerlyScrub);
}

VirtualDevice::VirtualDevice()
    : _type(HARDWARE_DEVICE_TYPE_UNKNOWN),
      key(UNSET_INT),
      deviceInfo(nullptr),
      backing(nullptr),
      pciSlotNumber(UNSET_INT),
      controllerKey(UNSET_INT),
      unitNumber(UNSET_INT) {}

VirtualDevice::~VirtualDevice() {
  DeleteOwned(deviceInfo);
  DeleteOwned(backing);
}

VirtualCdrom::VirtualCdrom() { _type = HARDWARE_DEVICE_TYPE_Cdrom; }
VirtualCdrom::~VirtualCdrom() = default;

VirtualEthernetCard::VirtualEthernetCard(VM_HARDWARE_DEVICE_TYPE type) { _type = type; }
VirtualEthernetCard::~VirtualEthernetCard() = default;

VirtualDisk::VirtualDisk() : capacityInBytes(0), cbt_valid(true) {
  _type = HARDWARE_DEVICE_TYPE_VirtualDisk;
}
VirtualDisk::~VirtualDisk() = default;

VirtualController::VirtualController() : busNumber(UNSET_INT) {}
VirtualController::VirtualController(VM_HARDWARE_DEVICE_TYPE type) : VirtualController() {
  _type = type;
}
VirtualController::~VirtualController() = default;

VirtualSCSIController::VirtualSCSIController(VM_HARDWARE_DEVICE_TYPE type)
    : VirtualController(),
      hotAddRemove(nullptr),
      sharedBus(VirtualSCSISharing__UNKNOWN),
      scsiCtlrUnitNumber(UNSET_INT) {
  _type = type;
}
VirtualSCSIController::~VirtualSCSIController() { DeleteOwned(hotAddRemove); }

VirtualHardware::VirtualHardware() : numCPU(UNSET_INT), memoryMB(UNSET_INT) {}
VirtualHardware::~VirtualHardware() { DeleteOwnedList(device); }

VirtualMachineConfigInfo::VirtualMachineConfigInfo() : changeTrackingEnabled(nullptr) {}
VirtualMachineConfigInfo::~VirtualMachineConfigInfo() { DeleteOwned(changeTrackingEnabled); }

ProxyDataStoreInfo::ProxyDataStoreInfo() : mor(nullptr), freeSpace(0) {}

DiskChangeIdInfo::DiskChangeIdInfo() : disk_key(0) {}
