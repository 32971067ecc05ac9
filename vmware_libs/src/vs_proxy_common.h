// The disk filter of the VM proxy service and console dumps of the VM object model.
//
// The dumps print the inventory tree and a machine's configuration in readable form on standard
// output for diagnosis: one item per line, each line "label = value" (no further separator) ended
// by a line feed and a flush. They never log and never fail; null pointers print nothing. Each
// line goes out in one call, so lines of several threads interleave but do not mix.
#ifndef VS_PROXY_COMMON_H
#define VS_PROXY_COMMON_H

#include <vector>

#include "vs_json_common.h"

// Appends to `disks`, in list order, every non-null entry of `device` whose `_type` is
// HARDWARE_DEVICE_TYPE_VirtualDisk, as VirtualDisk*; what `disks` held before stays in front.
// The pointers are borrowed from the configuration record that owns `device`: never delete them,
// never use them after that record is destroyed. No result: it cannot fail short of memory.
void GetDiskInfoFromDev(std::vector<VirtualDevice*> device, std::vector<VirtualDisk*>& disks);

// One line for one entity by its kind: "vcenter: " + address, "folder: ", "data_center: ",
// "cluster: ", "host: ", "resource_pool: ", "vapp: " + name, or for a machine
// "vm: uuid = " + uuid + ", name = " + name + ", _annotation = " + annotation. Another kind
// prints "unknown: type = " + its number.
// REQUIRES: `entity` is the class its `_type` names.
void ShowEntityDetail(ManagedEntity* entity);

// Three empty lines, "Parent : " followed by the ShowEntityDetail line of `entity`, the
// ShowEntityDetail line of each child in order; then itself on each child, in order, that has
// children of its own. So every parent is listed with all its children before any grandchild.
// Null children are skipped.
void vSphereTraverse(ManagedEntity* entity);

// "name = ", "version = ", "uuid = ", "guestId = ", "numCPU = ", "memoryMB = ",
// "changeTrackingEnabled = " 1 or 0 (only when known), "firmware = "; then for each non-null
// device in order three empty lines and ShowVmHardwareDev.
void ShowVmDetailInfo(const VirtualMachineConfigInfo& vm_config);

// ShowCommon, then ShowController (controllers), ShowDisk (disks) or ShowNic (network cards) by
// `_type`. A CD-ROM, or a device of another kind, gets the common lines only.
void ShowVmHardwareDev(VirtualDevice* dev);

// The kind's name on a line of its own ("E1000" ... "AHCIController"; no line for a kind without
// a name), then "key = ", "label = " (only with a description), "pciSlotNumber = ",
// "controllerKey = ", "unitNumber = ".
void ShowCommon(VirtualDevice* dev);

// "busNumber = "; SCSI controllers also "hotAddRemove = " 1 or 0 (only when known),
// "sharedBus = " (the VirtualSCSISharing number), "scsiCtlrUnitNumber = ". Nothing for a device
// that is not a controller.
void ShowController(VirtualDevice* dev);

// "capacityInBytes = " (bytes); for a flat version 2 backing "fileName = ", "diskMode = ",
// "thinProvisioned = " and "eagerlyScrub = " (1 or 0, each only when known), "uuid = ",
// "changeId = "; then one empty line; then "start = S, length = L" per changed extent (bytes).
// Nothing for a device that is not a disk.
void ShowDisk(VirtualDevice* dev);

// "macAddress = "; for a network backing "deviceName = "; for a distributed port backing with a
// port connection "switchUuid = ", "portgroupKey = ", "portKey = ". Nothing for a device that is
// not a network card.
void ShowNic(VirtualDevice* dev);

#endif  // VS_PROXY_COMMON_H
