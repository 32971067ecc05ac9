/*
 * Prints inventory entities and machine configuration on standard output, and picks the disks out
 * of a device list. Each public entry point returns at once on a null pointer, then runs a private
 * printer inside Guarded, so a std::exception thrown while formatting ends only that dump. The
 * printers downcast with static_cast, chosen by the object's `_type`. PrintHardwareDev calls all
 * four device printers in turn, and each returns early unless `_type` is in its group. All output
 * goes through PrintLine.
 */
#include "vs_proxy_common.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

namespace {

// Three empty lines set one block of a dump apart from the next.
const int BLOCK_GAP_LINES = 3;

// Writes `text` and a line feed in one call, then flushes.
void PrintLine(const std::string& text) {
  // The line and its feed are joined first, so one insertion writes the whole line and another
  // thread's output cannot land inside it.
  std::cout << (text + "\n") << std::flush;
}

void PrintEmptyLines(int count) {
  for (int i = 0; i < count; ++i) PrintLine(std::string());
}

void PrintValue(const char* label, const std::string& value) {
  PrintLine(label + value);
}
void PrintValue(const char* label, int value) {
  PrintLine(label + std::to_string(value));
}
void PrintValue(const char* label, std::uint64_t value) {
  PrintLine(label + std::to_string(value));
}
// Flags print as 1 or 0.
void PrintFlag(const char* label, bool value) {
  // The conditional yields an int, so this picks the int overload and prints "1" or "0", not
  // "true" or "false".
  PrintValue(label, value ? 1 : 0);
}

// Dumps print what they can and swallow the rest: a diagnostic must never stop its caller.
template <class Body>
void Guarded(Body body) {
  try {
    body();
  } catch (const std::exception&) {
  }
}

std::string EntityLine(const ManagedEntity& entity) {
  // Each case trusts `_type` to name the object's real class; with a mismatched `_type`, the
  // static_cast reads the wrong members.
  switch (entity._type) {
    case MANAGED_ENTITY_VCENTER:
      return "vcenter: " + static_cast<const vCenter&>(entity)._address;
    case MANAGED_ENTITY_FOLDER:
      return "folder: " + static_cast<const Folder&>(entity)._name;
    case MANAGED_ENTITY_DATACENTER:
      return "data_center: " + static_cast<const DataCenter&>(entity)._name;
    case MANAGED_ENTITY_CLUSTER:
      return "cluster: " + static_cast<const Cluster&>(entity)._name;
    case MANAGED_ENTITY_HOST:
      return "host: " + static_cast<const Host&>(entity)._name;
    case MANAGED_ENTITY_RESOURCE_POOL:
      return "resource_pool: " + static_cast<const ResourcePool&>(entity)._name;
    case MANAGED_ENTITY_VAPP:
      return "vapp: " + static_cast<const vApp&>(entity)._name;
    case MANAGED_ENTITY_VIRTUAL_MACHINE: {
      const auto& vm = static_cast<const VirtualMachine&>(entity);
      return "vm: uuid = " + vm._uuid + ", name = " + vm._name +
             ", _annotation = " + vm._annotation;
    }
    default:
      // The enumerator is cast to int so that to_string prints its number.
      return "unknown: type = " + std::to_string(static_cast<int>(entity._type));
  }
}

// For a root A with children B (which has child D) and C: three empty lines, "Parent : A", then
// lines for B and C; then three empty lines, "Parent : B", then a line for D.
void Traverse(const ManagedEntity& entity) {
  PrintEmptyLines(BLOCK_GAP_LINES);
  PrintLine("Parent : " + EntityLine(entity));
  for (const ManagedEntity* child : entity._children) {
    if (child != nullptr) PrintLine(EntityLine(*child));
  }
  for (const ManagedEntity* child : entity._children) {
    // Only children that have children of their own get a block, so a leaf is never printed a
    // second time as a parent.
    if (child != nullptr && !child->_children.empty()) Traverse(*child);
  }
}

// The name of a device kind, or null for a kind without one.
const char* DeviceTypeName(int type) {
  switch (type) {
    case HARDWARE_DEVICE_TYPE_E1000:
      return "E1000";
    case HARDWARE_DEVICE_TYPE_E1000e:
      return "E1000e";
    case HARDWARE_DEVICE_TYPE_PCNet32:
      return "PCNet32";
    case HARDWARE_DEVICE_TYPE_SriovEthernetCard:
      return "SriovEthernetCard";
    case HARDWARE_DEVICE_TYPE_Vmxnet:
      return "Vmxnet";
    case HARDWARE_DEVICE_TYPE_Vmxnet3:
      return "Vmxnet3";
    case HARDWARE_DEVICE_TYPE_VirtualDisk:
      return "VirtualDisk";
    case HARDWARE_DEVICE_TYPE_LsiLogicSASController:
      return "LsiLogicSASController";
    case HARDWARE_DEVICE_TYPE_LsiLogicController:
      return "LsiLogicController";
    case HARDWARE_DEVICE_TYPE_IDEController:
      return "IDEController";
    case HARDWARE_DEVICE_TYPE_BusLogicController:
      return "BusLogicController";
    case HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController:
      return "ParaVirtualSCSIController";
    case HARDWARE_DEVICE_TYPE_Cdrom:
      return "Cdrom";
    case HARDWARE_DEVICE_TYPE_SATAController:
      return "SATAController";
    case HARDWARE_DEVICE_TYPE_AHCIController:
      return "AHCIController";
    default:
      return nullptr;
  }
}

void PrintCommon(const VirtualDevice& dev) {
  // Kinds that DeviceTypeName does not know get no name line, but the numeric lines below still
  // print.
  if (const char* name = DeviceTypeName(dev._type)) PrintLine(name);
  PrintValue("key = ", dev.key);
  if (dev.deviceInfo != nullptr) PrintValue("label = ", dev.deviceInfo->label);
  PrintValue("pciSlotNumber = ", dev.pciSlotNumber);
  PrintValue("controllerKey = ", dev.controllerKey);
  PrintValue("unitNumber = ", dev.unitNumber);
}

void PrintController(const VirtualDevice& dev) {
  // SCSI controllers are a subset of controllers, so the SCSI check only runs after the controller
  // line.
  if (!IsControllerDeviceType(dev._type)) return;
  PrintValue("busNumber = ", static_cast<const VirtualController&>(dev).busNumber);
  if (!IsScsiControllerDeviceType(dev._type)) return;
  const auto& scsi = static_cast<const VirtualSCSIController&>(dev);
  if (scsi.hotAddRemove != nullptr) PrintFlag("hotAddRemove = ", *scsi.hotAddRemove);
  // The sharing enum prints as its number.
  PrintValue("sharedBus = ", static_cast<int>(scsi.sharedBus));
  PrintValue("scsiCtlrUnitNumber = ", scsi.scsiCtlrUnitNumber);
}

void PrintDisk(const VirtualDevice& dev) {
  if (!IsDiskDeviceType(dev._type)) return;
  const auto& disk = static_cast<const VirtualDisk&>(dev);
  PrintValue("capacityInBytes = ", disk.capacityInBytes);
  // Backing lines print only when the backing's `_type` is the flat version 2 kind, which makes
  // the cast below valid. Any other backing, or none, skips them.
  if (disk.backing != nullptr && disk.backing->_type == DiskFlatVer2BackingInfo) {
    const auto* flat = static_cast<const VirtualDiskFlatVer2BackingInfo*>(disk.backing);
    PrintValue("fileName = ", flat->fileName);
    PrintValue("diskMode = ", flat->diskMode);
    if (flat->thinProvisioned != nullptr) PrintFlag("thinProvisioned = ", *flat->thinProvisioned);
    if (flat->eagerlyScrub != nullptr) PrintFlag("eagerlyScrub = ", *flat->eagerlyScrub);
    PrintValue("uuid = ", flat->uuid);
    PrintValue("changeId = ", flat->changeId);
  }
  // The empty line prints even when there are no extents. The extents print whatever the backing
  // is.
  PrintLine(std::string());
  for (const CBTInfo& extent : disk.cbt_info) {
    PrintLine("start = " + std::to_string(extent.start) +
              ", length = " + std::to_string(extent.length));
  }
}

void PrintNic(const VirtualDevice& dev) {
  if (!IsNicDeviceType(dev._type)) return;
  PrintValue("macAddress = ", static_cast<const VirtualEthernetCard&>(dev).macAddress);
  // Without a backing, only the MAC address prints.
  if (dev.backing == nullptr) return;
  if (dev.backing->_type == EthernetCardNetworkBackingInfo) {
    PrintValue("deviceName = ",
               static_cast<const VirtualEthernetCardNetworkBackingInfo*>(dev.backing)->deviceName);
  } else if (dev.backing->_type == EthernetCardDistributedVirtualPortBackingInfo) {
    const DistributedVirtualSwitchPortConnection* port =
        static_cast<const VirtualEthernetCardDistributedVirtualPortBackingInfo*>(dev.backing)->port;
    // A distributed port backing without a port connection prints no switch lines.
    if (port == nullptr) return;
    PrintValue("switchUuid = ", port->switchUuid);
    PrintValue("portgroupKey = ", port->portgroupKey);
    PrintValue("portKey = ", port->portKey);
  }
}

// Common lines always come first. A controller, disk or network card then adds its own group's
// lines after them.
void PrintHardwareDev(const VirtualDevice& dev) {
  PrintCommon(dev);
  PrintController(dev);  // each prints nothing for a kind outside its group
  PrintDisk(dev);
  PrintNic(dev);
}

}  // namespace

// The vector is taken by value: only the pointers are copied, and the devices stay owned by the
// configuration record.
void GetDiskInfoFromDev(std::vector<VirtualDevice*> device, std::vector<VirtualDisk*>& disks) {
  for (VirtualDevice* dev : device) {
    if (dev != nullptr && dev->_type == HARDWARE_DEVICE_TYPE_VirtualDisk) {
      disks.push_back(static_cast<VirtualDisk*>(dev));
    }
  }
}

void ShowEntityDetail(ManagedEntity* entity) {
  if (entity == nullptr) return;
  // The lambda captures the pointer by value. Guarded runs it before returning, so the entity only
  // has to outlive this call.
  Guarded([entity]() { PrintLine(EntityLine(*entity)); });
}

void vSphereTraverse(ManagedEntity* entity) {
  if (entity == nullptr) return;
  Guarded([entity]() { Traverse(*entity); });
}

void ShowVmDetailInfo(const VirtualMachineConfigInfo& vm_config) {
  // Capturing by reference is enough because Guarded calls the lambda synchronously.
  Guarded([&vm_config]() {
    PrintValue("name = ", vm_config.name);
    PrintValue("version = ", vm_config.version);
    PrintValue("uuid = ", vm_config.uuid);
    PrintValue("guestId = ", vm_config.guestId);
    PrintValue("numCPU = ", vm_config.hardware.numCPU);
    PrintValue("memoryMB = ", vm_config.hardware.memoryMB);
    if (vm_config.changeTrackingEnabled != nullptr) {
      PrintFlag("changeTrackingEnabled = ", *vm_config.changeTrackingEnabled);
    }
    PrintValue("firmware = ", vm_config.firmware);
    for (const VirtualDevice* dev : vm_config.hardware.device) {
      // A null device is skipped before its gap, so it leaves no empty lines behind.
      if (dev == nullptr) continue;
      PrintEmptyLines(BLOCK_GAP_LINES);
      PrintHardwareDev(*dev);
    }
  });
}

void ShowVmHardwareDev(VirtualDevice* dev) {
  if (dev == nullptr) return;
  Guarded([dev]() { PrintHardwareDev(*dev); });
}

void ShowCommon(VirtualDevice* dev) {
  if (dev == nullptr) return;
  Guarded([dev]() { PrintCommon(*dev); });
}

void ShowController(VirtualDevice* dev) {
  if (dev == nullptr) return;
  Guarded([dev]() { PrintController(*dev); });
}

void ShowDisk(VirtualDevice* dev) {
  if (dev == nullptr) return;
  Guarded([dev]() { PrintDisk(*dev); });
}

void ShowNic(VirtualDevice* dev) {
  if (dev == nullptr) return;
  Guarded([dev]() { PrintNic(*dev); });
}
