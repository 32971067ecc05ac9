// Model configurations shared by the tests that send them to the server and those that only
// map them.
#ifndef TESTS_VSPHERE_VM_MODEL_SAMPLES_H
#define TESTS_VSPHERE_VM_MODEL_SAMPLES_H

#include "vs_json_common.h"

// A configuration with a paravirtual SCSI controller, a thin disk and a card on "VM Network".
inline void FillNewVmConfig(VirtualMachineConfigInfo& config) {
  config.name = "restored-vm";
  config.guestId = "otherGuest64";
  config.hardware.numCPU = 1;
  config.hardware.memoryMB = 512;
  auto* disk = new VirtualDisk();
  disk->key = 2000;
  disk->controllerKey = 1000;
  disk->unitNumber = 0;
  disk->capacityInBytes = 64ull << 20;
  auto* flat = new VirtualDiskFlatVer2BackingInfo();
  flat->diskMode = "persistent";
  flat->thinProvisioned = new bool(true);
  flat->fileName = "[LocalDS_0] old/old.vmdk";  // never sent: the server names the new file
  disk->backing = flat;
  config.hardware.device.push_back(disk);
  auto* nic = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_Vmxnet3);
  nic->key = 4000;
  nic->deviceInfo = new Description();
  nic->deviceInfo->label = "Network adapter 1";
  auto* net = new VirtualEthernetCardNetworkBackingInfo();
  net->deviceName = "VM Network";
  nic->backing = net;
  config.hardware.device.push_back(nic);
  auto* scsi = new VirtualSCSIController(HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController);
  scsi->key = 1000;
  scsi->busNumber = 0;
  scsi->sharedBus = VirtualSCSISharing__noSharing;
  config.hardware.device.push_back(scsi);
}

#endif  // TESTS_VSPHERE_VM_MODEL_SAMPLES_H
