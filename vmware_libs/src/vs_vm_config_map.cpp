// The two-way mapping between the vim25 configuration objects and the VM model: states and
// configurations read from the server become model values, and a model configuration becomes
// the spec sent to it. Nothing here talks to the server.
#include "vs_vm_config_map.h"

#include "vs_log.h"

namespace {

// Shifting by this converts between KiB and bytes: 2048 KiB << 10 gives 2,097,152 bytes. Going
// back, the remainder is dropped: 1,049,000 bytes >> 10 gives 1024 KiB, and the last 424 bytes are
// lost.
const unsigned KB_SHIFT = 10;  // capacityInKB <-> bytes

}  // namespace

// Each of the five listed server states has its own model value. Any other value falls out of the
// switch and becomes PROXY_VM_CONNECTION_UNKNOWN.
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

// Off, on and suspended map one to one. Any other value falls out of the switch and becomes
// PROXY_VM_POWER_UNKNOWN.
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
  // A template counts as abnormal even when it is connected: (connected, true) gives true, and
  // only (connected, false) gives false.
  return state != ns1__VirtualMachineConnectionState__connected || is_template;
}

namespace {

// Exact vim25 classes the model knows, with the kind each becomes.
struct DeviceKind {
  // Compared with the value of soap_type() on a generated device, so only that exact class
  // matches, not classes derived from it.
  long soap_type;
  // The model kind passed to the constructor of the model object built for a match.
  VM_HARDWARE_DEVICE_TYPE type;
};

// A device class missing from this table never reaches ParseVmNicInfo. It falls through to the
// later branches of ParseVmDetailInfo and, not being a CD-ROM, is dropped.
const DeviceKind NIC_KINDS[] = {
    {SOAP_TYPE_ns1__VirtualE1000, HARDWARE_DEVICE_TYPE_E1000},
    {SOAP_TYPE_ns1__VirtualE1000e, HARDWARE_DEVICE_TYPE_E1000e},
    {SOAP_TYPE_ns1__VirtualPCNet32, HARDWARE_DEVICE_TYPE_PCNet32},
    {SOAP_TYPE_ns1__VirtualSriovEthernetCard, HARDWARE_DEVICE_TYPE_SriovEthernetCard},
    {SOAP_TYPE_ns1__VirtualVmxnet, HARDWARE_DEVICE_TYPE_Vmxnet},
    {SOAP_TYPE_ns1__VirtualVmxnet3, HARDWARE_DEVICE_TYPE_Vmxnet3},
};

// Both SCSI and non-SCSI controllers are listed here. ParseVmControllerInfo splits them afterwards
// by the model kind.
const DeviceKind CONTROLLER_KINDS[] = {
    {SOAP_TYPE_ns1__VirtualLsiLogicSASController, HARDWARE_DEVICE_TYPE_LsiLogicSASController},
    {SOAP_TYPE_ns1__VirtualLsiLogicController, HARDWARE_DEVICE_TYPE_LsiLogicController},
    {SOAP_TYPE_ns1__VirtualIDEController, HARDWARE_DEVICE_TYPE_IDEController},
    {SOAP_TYPE_ns1__VirtualBusLogicController, HARDWARE_DEVICE_TYPE_BusLogicController},
    {SOAP_TYPE_ns1__ParaVirtualSCSIController, HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController},
    {SOAP_TYPE_ns1__VirtualSATAController, HARDWARE_DEVICE_TYPE_SATAController},
    {SOAP_TYPE_ns1__VirtualAHCIController, HARDWARE_DEVICE_TYPE_AHCIController},
};

// A linear search in table order. It returns a pointer into the static table, which stays valid
// for the whole process, or null when no entry has that class id. N is deduced from the array, so
// a new table row needs no size change.
template <size_t N>
const DeviceKind* FindKind(const DeviceKind (&kinds)[N], long soap_type) {
  for (const DeviceKind& kind : kinds) {
    if (kind.soap_type == soap_type) return &kind;
  }
  return nullptr;
}

bool* CopyFlag(const bool* flag) {
  // Makes a fresh bool that belongs to the receiving object, so the two sides never share one. A
  // null flag stays null, so an unset optional stays unset.
  return flag != nullptr ? new bool(*flag) : nullptr;
}

// The disk's size: its bytes when the server gives them (a size that is not a whole KiB keeps
// its last sector), else its KiB count.
uint64_t DiskCapacity(const ns1__VirtualDisk& disk) {
  // A negative byte count is treated like no byte count at all, so the KiB field is used instead.
  if (disk.capacityInBytes != nullptr && *disk.capacityInBytes >= 0) {
    return static_cast<uint64_t>(*disk.capacityInBytes);
  }
  // Example: no byte count and capacityInKB 1024 gives 1,048,576. A KiB count of zero or below
  // gives 0 instead of shifting a negative value.
  return disk.capacityInKB > 0 ? static_cast<uint64_t>(disk.capacityInKB) << KB_SHIFT : 0;
}

// Converts a SCSI sharing value from the server to the model's enum. An unlisted value becomes
// VirtualSCSISharing__UNKNOWN, which FormatVmControllerInfo later sends as noSharing.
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

// Name, version, uuid and guestId are copied without a check, while firmware and the
// change-tracking flag are optional. Each device goes to one parse function, chosen in this order:
// the NIC table, the exact disk class, the controller table, then everything else. That function
// builds the model object or leaves the pointer null. The shared fields are added afterwards, and
// the device keeps the server's order.
void ParseVmDetailInfo(ns1__VirtualMachineConfigInfo* vm_config, VirtualMachineConfigInfo& config) {
  config.name = vm_config->name;
  config.version = vm_config->version;
  config.uuid = vm_config->uuid;
  config.guestId = vm_config->guestId;
  if (vm_config->firmware != nullptr) config.firmware = *vm_config->firmware;
  config.changeTrackingEnabled = CopyFlag(vm_config->changeTrackingEnabled);
  // Without hardware the device list is not touched, and numCPU and memoryMB keep whatever
  // `config` already held.
  if (vm_config->hardware == nullptr) return;
  config.hardware.numCPU = vm_config->hardware->numCPU;
  config.hardware.memoryMB = vm_config->hardware->memoryMB;
  for (ns1__VirtualDevice* vs_device : vm_config->hardware->device) {
    if (vs_device == nullptr) continue;
    long soap_type = vs_device->soap_type();
    // Starting at null lets a parse function that recognises nothing leave the null, which the
    // check below then skips.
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
    // This runs only after the kind-specific object exists, because none of the parse functions
    // sets the key, slot, controller key, unit number or label themselves.
    ParseVmCommonDevInfo(vs_device, device);
    config.hardware.device.push_back(device);
  }
}

// Optional server fields overwrite the model only when present, so an absent controller key or
// unit number leaves the model's own default. The slot number is taken only when ValueAs yields a
// PCI bus slot object. The new Description belongs to the device and carries only the label.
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

// Returns the disk with its capacity set before the backing is looked at. A disk with no backing
// is therefore kept without one.
void ParseVmDiskInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device) {
  auto* vs_disk = static_cast<ns1__VirtualDisk*>(vs_device);
  VirtualDisk* disk = new VirtualDisk();
  disk->capacityInBytes = DiskCapacity(*vs_disk);
  device = disk;
  if (vs_disk->backing == nullptr) return;
  auto* flat = ValueAs<ns1__VirtualDiskFlatVer2BackingInfo>(
      vs_disk->backing, SOAP_TYPE_ns1__VirtualDiskFlatVer2BackingInfo);
  if (flat == nullptr) {
    // A backing of any other class is logged with its class id. The disk is then released and the
    // pointer set to null, so the caller skips the device instead of storing a freed object.
    VS_ERROR("virtual_disk->backing->soap_type() = %ld", vs_disk->backing->soap_type());
    delete disk;
    device = nullptr;
    return;
  }
  // The flat backing takes the file name, disk mode, both provisioning flags (copied, not shared),
  // and uuid and changeId when present.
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
  // Looks the table up again to learn the model kind. A class outside the table leaves `device`
  // null.
  const DeviceKind* kind = FindKind(NIC_KINDS, vs_device->soap_type());
  if (kind == nullptr) return;
  auto* vs_nic = static_cast<ns1__VirtualEthernetCard*>(vs_device);
  auto* nic = new VirtualEthernetCard(kind->type);
  device = nic;
  // An absent MAC address leaves the model's value as it was.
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
    // With no port the distributed backing object is still attached, only without a port
    // connection.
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
  // Non-SCSI controllers keep only their bus number. SCSI controllers also get hotAddRemove,
  // sharing and the controller's own unit number.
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
  // An unknown sharing value from the server becomes VirtualSCSISharing__UNKNOWN, not a guess.
  scsi->sharedBus = SharingOf(vs_scsi->sharedBus);
  if (vs_scsi->scsiCtlrUnitNumber != nullptr)
    scsi->scsiCtlrUnitNumber = *vs_scsi->scsiCtlrUnitNumber;
  device = scsi;
}

void ParseVmOtherDevInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device) {
  // Only the exact CD-ROM class becomes a model device, with no fields of its own and no backing.
  // Anything else stays null and is dropped by ParseVmDetailInfo.
  if (vs_device->soap_type() == SOAP_TYPE_ns1__VirtualCdrom) device = new VirtualCdrom();
}

// ---- The configuration spec ----

namespace {

// Because -1 means unset, a numeric field holding -1 is never sent.
const int UNSET = -1;  // the model's "not given" for numbers

std::string* NewText(const std::string& text) {
  // An empty model string leaves the spec field null. Any other string is copied into a new string
  // that the spec owns.
  return text.empty() ? nullptr : new std::string(text);
}

int* NewNumber(int value) {
  // Example: 0 becomes a new int holding 0 and is sent, while -1 becomes null and the field stays
  // unset.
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
    // Any model kind not listed here yields null.
    default:
      return nullptr;
  }
}

bool IsScsiClass(long soap_type) {
  // Only these four generated classes have their SCSI fields released by FreeVmControllerInfo. It
  // works on generated objects, where the model kind is not available.
  return soap_type == SOAP_TYPE_ns1__VirtualLsiLogicSASController ||
         soap_type == SOAP_TYPE_ns1__VirtualLsiLogicController ||
         soap_type == SOAP_TYPE_ns1__VirtualBusLogicController ||
         soap_type == SOAP_TYPE_ns1__ParaVirtualSCSIController;
}

bool IsNicClass(long soap_type) {
  // Used when freeing, where only the generated class id is known.
  return FindKind(NIC_KINDS, soap_type) != nullptr;
}

bool IsControllerClass(long soap_type) {
  return FindKind(CONTROLLER_KINDS, soap_type) != nullptr;
}

// One deviceChange entry "add" (and "create" for a disk) for a model device; null when the
// device yields no generated device.
ns1__VirtualDeviceConfigSpec* NewDeviceChange(VirtualDevice* local_dev) {
  // A null entry in the model list yields no change.
  if (local_dev == nullptr) return nullptr;
  ns1__VirtualDevice* remote = nullptr;
  // Tests are made on the model kind. Each Format function sets `remote` only for its own kind, so
  // a kind none of them handles leaves it null.
  if (IsControllerDeviceType(local_dev->_type)) {
    FormatVmControllerInfo(local_dev, remote);
  } else if (IsNicDeviceType(local_dev->_type)) {
    FormatVmNicInfo(local_dev, remote);
  } else if (IsDiskDeviceType(local_dev->_type)) {
    FormatVmDiskInfo(local_dev, remote);
  } else if (IsCdromDeviceType(local_dev->_type)) {
    FormatVmOtherDevInfo(local_dev, remote);
  }
  // Returning before the change object is made means an unsupported device leaves nothing
  // allocated behind it.
  if (remote == nullptr) return nullptr;
  FormatVmCommonDevInfo(local_dev, remote);
  // The operation enum, the optional file operation and the device all belong to the change, and
  // FreeVirtualMachineConfigSpec releases them.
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
  // Every text goes through NewText, so empty model strings leave the matching spec fields unset.
  config_spec->name = NewText(local_config.name);
  config_spec->version = NewText(local_config.version);
  config_spec->uuid = NewText(local_config.uuid);
  config_spec->guestId = NewText(local_config.guestId);
  config_spec->firmware = NewText(local_config.firmware);
  config_spec->changeTrackingEnabled = CopyFlag(local_config.changeTrackingEnabled);
  config_spec->numCPUs = NewNumber(local_config.hardware.numCPU);
  // Memory is checked by hand, not with NewNumber, because the spec field is a LONG64, not an int.
  if (local_config.hardware.memoryMB != UNSET) {
    config_spec->memoryMB = new LONG64(local_config.hardware.memoryMB);
  }
  if (!datastore_name.empty()) {
    // The datastore alone: the server picks the machine's folder on it.
    config_spec->files = new ns1__VirtualMachineFileInfo();
    // Example: datastore "ds1" gives the path "[ds1]".
    config_spec->files->vmPathName = new std::string("[" + datastore_name + "]");
  }
  // Controllers first, so the devices that hang on them find them.
  for (VirtualDevice* dev : local_config.hardware.device) {
    // First pass: controllers only, kept in model order.
    if (dev == nullptr || !IsControllerDeviceType(dev->_type)) continue;
    if (ns1__VirtualDeviceConfigSpec* change = NewDeviceChange(dev)) {
      config_spec->deviceChange.push_back(change);
    }
  }
  for (VirtualDevice* dev : local_config.hardware.device) {
    // Second pass: every device that is not a controller, so each device enters deviceChange
    // exactly once. Null entries are skipped in both passes.
    if (dev == nullptr || IsControllerDeviceType(dev->_type)) continue;
    if (ns1__VirtualDeviceConfigSpec* change = NewDeviceChange(dev)) {
      config_spec->deviceChange.push_back(change);
    }
  }
}

void FormatVmCommonDevInfo(VirtualDevice* local_dev, ns1__VirtualDevice* remote_dev) {
  // An unset key leaves the generated device's default key as it is.
  if (local_dev->key != UNSET) remote_dev->key = local_dev->key;
  // A slot object is made only for a set PCI slot number. Controller key and unit number become
  // null when they are -1.
  if (local_dev->pciSlotNumber != UNSET) {
    auto* slot = new ns1__VirtualDevicePciBusSlotInfo();
    slot->pciSlotNumber = local_dev->pciSlotNumber;
    remote_dev->slotInfo = slot;
  }
  remote_dev->controllerKey = NewNumber(local_dev->controllerKey);
  remote_dev->unitNumber = NewNumber(local_dev->unitNumber);
  if (local_dev->deviceInfo != nullptr) {
    // Only the label is carried into the new Description, which FreeVmCommonDevInfo later
    // releases.
    remote_dev->deviceInfo = new ns1__Description();
    remote_dev->deviceInfo->label = local_dev->deviceInfo->label;
  }
}

void FormatVmControllerInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev) {
  // A device that is not a controller leaves `remote_dev` untouched, which is how NewDeviceChange
  // tells the kinds apart.
  if (!IsControllerDeviceType(local_dev->_type)) return;
  remote_dev = NewRemoteDevice(local_dev->_type);
  auto* local = static_cast<VirtualController*>(local_dev);
  auto* remote = static_cast<ns1__VirtualController*>(remote_dev);
  // An unset bus number keeps the generated object's default.
  if (local->busNumber != UNSET) remote->busNumber = local->busNumber;
  if (!IsScsiControllerDeviceType(local_dev->_type)) return;
  auto* local_scsi = static_cast<VirtualSCSIController*>(local_dev);
  auto* remote_scsi = static_cast<ns1__VirtualSCSIController*>(remote_dev);
  remote_scsi->hotAddRemove = CopyFlag(local_scsi->hotAddRemove);
  // Virtual and physical sharing map across. Every other value, including noSharing and
  // VirtualSCSISharing__UNKNOWN, is sent as noSharing.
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
  // A MAC address is sent only together with the address type "Manual". With an empty address both
  // fields stay null.
  if (!local->macAddress.empty()) {
    remote->addressType = new std::string("Manual");
    remote->macAddress = new std::string(local->macAddress);
  }
  if (local->backing == nullptr) return;
  // Only the two known backing kinds are sent. A backing of any other kind leaves the remote card
  // without one.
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
      // Empty keys are left unset instead of being sent as empty strings.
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
  // Example: 1,049,000 bytes are sent as 1024 KiB, and the remainder below a whole KiB is dropped.
  remote->capacityInKB = static_cast<LONG64>(local->capacityInBytes >> KB_SHIFT);
  // A disk with no flat version 2 backing is sent with capacity only.
  if (local->backing == nullptr || local->backing->_type != DiskFlatVer2BackingInfo) return;
  auto* local_backing = static_cast<VirtualDiskFlatVer2BackingInfo*>(local->backing);
  // No file name and no datastore: the server names the new file beside the machine.
  auto* backing = new ns1__VirtualDiskFlatVer2BackingInfo();
  // File name, uuid and changeId are not sent. Only the mode and the two provisioning flags go
  // out, with the flags copied.
  backing->diskMode = local_backing->diskMode;
  backing->thinProvisioned = CopyFlag(local_backing->thinProvisioned);
  backing->eagerlyScrub = CopyFlag(local_backing->eagerlyScrub);
  remote->backing = backing;
}

void FormatVmOtherDevInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev) {
  if (!IsCdromDeviceType(local_dev->_type)) return;
  remote_dev = NewRemoteDevice(local_dev->_type);
  // Every CD-ROM gets a new remote passthrough backing, whatever the model holds.
  // FreeVmOtherDevInfo releases it.
  remote_dev->backing = new ns1__VirtualCdromRemotePassthroughBackingInfo();
}

void FreeVirtualMachineConfigSpec(ns1__VirtualMachineConfigSpec*& config_spec) {
  // A null spec is a no-op. Because the caller's pointer is set to null at the end, a second call
  // is a no-op too.
  if (config_spec == nullptr) return;
  delete config_spec->name;
  delete config_spec->version;
  delete config_spec->uuid;
  delete config_spec->guestId;
  delete config_spec->firmware;
  delete config_spec->changeTrackingEnabled;
  delete config_spec->numCPUs;
  delete config_spec->memoryMB;
  // The path must be released through `files`, so it goes before `files` itself.
  if (config_spec->files != nullptr) delete config_spec->files->vmPathName;
  delete config_spec->files;
  for (ns1__VirtualDeviceConfigSpec* change : config_spec->deviceChange) {
    if (change == nullptr) continue;
    delete change->operation;
    delete change->fileOperation;
    ns1__VirtualDevice* dev = change->device;
    if (dev != nullptr) {
      // The release is chosen by the generated class id, using the same tables as parsing, because
      // the model kind is no longer known here.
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
      // The kind-specific release runs first, then the shared fields, and only then the device,
      // because both releases still read the device's fields.
      FreeVmCommonDevInfo(dev);
      delete dev;
    }
    delete change;
  }
  delete config_spec;
  config_spec = nullptr;
}

// Each pointer is nulled after the delete, so the device no longer points at released memory when
// it is deleted next.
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
  // Non-SCSI controllers own nothing beyond the shared fields, so they are left alone here.
  if (!IsScsiClass(dev->soap_type())) return;
  auto* scsi = static_cast<ns1__VirtualSCSIController*>(dev);
  delete scsi->hotAddRemove;
  delete scsi->scsiCtlrUnitNumber;
  scsi->hotAddRemove = nullptr;
  scsi->scsiCtlrUnitNumber = nullptr;
}

void FreeVmNicInfo(ns1__VirtualDevice* dev) {
  auto* nic = static_cast<ns1__VirtualEthernetCard*>(dev);
  // The address type and MAC address are the two strings FormatVmNicInfo may have created.
  delete nic->addressType;
  delete nic->macAddress;
  nic->addressType = nullptr;
  nic->macAddress = nullptr;
  if (auto* dvs = ValueAs<ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo>(
          nic->backing, SOAP_TYPE_ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo)) {
    if (dvs->port != nullptr) {
      // The port's two optional keys and the port itself are released before the backing, because
      // deleting the backing alone would leave them unreleased.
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
    // The two copied flags are released before the backing that holds them.
    delete flat->thinProvisioned;
    delete flat->eagerlyScrub;
  }
  delete dev->backing;
  dev->backing = nullptr;
}

void FreeVmOtherDevInfo(ns1__VirtualDevice* dev) {
  // Releases the passthrough backing that FormatVmOtherDevInfo attached, then nulls it.
  delete dev->backing;
  dev->backing = nullptr;
}
