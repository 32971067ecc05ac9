// The mapping between vim25 configuration objects and the VM model, both ways, without a
// server: configurations read into the model, and the spec built from the model as it goes out.
#include "vs_vm_config_map.h"

#include <gtest/gtest.h>

#include "soap_capture_peer.h"
#include "vim25_test_objects.h"
#include "vm_model_samples.h"

namespace {

// CreateVM_Task as built from FillNewVmConfig (vim25 element order; controllers first).
const char GOLDEN_CREATE_VM[] =
    "<ns1:CreateVM_Task>"
    "<ns1:_this xsi:type=\"ns1:ManagedObjectReference\" type=\"Folder\">group-v3</ns1:_this>"
    "<ns1:config><ns1:name>restored-vm</ns1:name><ns1:guestId>otherGuest64</ns1:guestId>"
    "<ns1:files><ns1:vmPathName>[LocalDS_0]</ns1:vmPathName></ns1:files>"
    "<ns1:numCPUs>1</ns1:numCPUs><ns1:memoryMB>512</ns1:memoryMB>"
    "<ns1:deviceChange><ns1:operation>add</ns1:operation>"
    "<ns1:device xsi:type=\"ns1:ParaVirtualSCSIController\"><ns1:key>1000</ns1:key>"
    "<ns1:busNumber>0</ns1:busNumber><ns1:sharedBus>noSharing</ns1:sharedBus></ns1:device>"
    "</ns1:deviceChange>"
    "<ns1:deviceChange><ns1:operation>add</ns1:operation>"
    "<ns1:fileOperation>create</ns1:fileOperation>"
    "<ns1:device xsi:type=\"ns1:VirtualDisk\"><ns1:key>2000</ns1:key>"
    "<ns1:backing xsi:type=\"ns1:VirtualDiskFlatVer2BackingInfo\"><ns1:fileName/>"
    "<ns1:diskMode>persistent</ns1:diskMode><ns1:thinProvisioned>true</ns1:thinProvisioned>"
    "</ns1:backing><ns1:controllerKey>1000</ns1:controllerKey><ns1:unitNumber>0</ns1:unitNumber>"
    "<ns1:capacityInKB>65536</ns1:capacityInKB></ns1:device></ns1:deviceChange>"
    "<ns1:deviceChange><ns1:operation>add</ns1:operation>"
    "<ns1:device xsi:type=\"ns1:VirtualVmxnet3\"><ns1:key>4000</ns1:key>"
    "<ns1:deviceInfo><ns1:label>Network adapter 1</ns1:label><ns1:summary/></ns1:deviceInfo>"
    "<ns1:backing xsi:type=\"ns1:VirtualEthernetCardNetworkBackingInfo\">"
    "<ns1:deviceName>VM Network</ns1:deviceName></ns1:backing></ns1:device></ns1:deviceChange>"
    "<ns1:changeTrackingEnabled>false</ns1:changeTrackingEnabled></ns1:config>"
    "<ns1:pool xsi:type=\"ns1:ManagedObjectReference\" type=\"ResourcePool\">resgroup-8</ns1:pool>"
    "<ns1:host xsi:type=\"ns1:ManagedObjectReference\" type=\"HostSystem\">host-10</ns1:host>"
    "</ns1:CreateVM_Task>";

// ParseVmDetailInfo is expected to keep a device only when its exact vim25 class has an entry, and
// to keep the survivors in source order. Of the ten entries added below, the Vmxnet2 card, the
// null entry, the raw-mapping disk and the floppy are dropped, which leaves the six kinds checked
// further down.
TEST(VsVmConfigMapParseTest, DevicesAreToldByTheirExactClass) {
  Answer a;
  auto* vs = a.Keep(new ns1__VirtualMachineConfigInfo());
  vs->name = "vm";
  vs->version = "vmx-13";
  vs->uuid = "4213-abcd";
  vs->guestId = "a-future-guest-id";
  vs->hardware = a.Keep(new ns1__VirtualHardware());
  vs->hardware->numCPU = 2;
  vs->hardware->memoryMB = 4096;
  // Keys count up from 100 in the order devices go through add, so each device gets its own key.
  // The null entry pushed directly gets none.
  int key = 100;
  auto add = [&](ns1__VirtualDevice* d) {
    d->key = key++;
    vs->hardware->device.push_back(d);
    return d;
  };
  // Vmxnet2 shares a base with Vmxnet3 but is expected to vanish, so the parser matches classes
  // exactly rather than by inheritance.
  auto* vmxnet2 = add(a.Keep(new ns1__VirtualVmxnet2()));  // derived from Vmxnet: left out
  (void)vmxnet2;
  auto* vmxnet3 = static_cast<ns1__VirtualVmxnet3*>(add(a.Keep(new ns1__VirtualVmxnet3())));
  vmxnet3->macAddress = a.Keep(new std::string("00:50:56:aa:bb:cc"));
  add(a.Keep(new ns1__VirtualAHCIController()));
  // A null slot in the device list must be skipped without stopping the walk over the devices that
  // follow it.
  vs->hardware->device.push_back(nullptr);
  auto* odd_disk = static_cast<ns1__VirtualDisk*>(add(a.Keep(new ns1__VirtualDisk())));
  odd_disk->capacityInKB = 20;
  // 20 * 1024 + 512 = 20992 bytes, while capacityInKB says 20 (20480 bytes). The model is expected
  // to take the byte count as given rather than recompute it from KiB.
  odd_disk->capacityInBytes = a.Keep(new LONG64(20 * 1024 + 512));  // not a whole KiB
  auto* kb_disk = static_cast<ns1__VirtualDisk*>(add(a.Keep(new ns1__VirtualDisk())));
  // With no byte count, the bytes come from KiB times 1024: 20 * 1024 * 1024 * 1024 = 20 << 30, as
  // checked on dev[3].
  kb_disk->capacityInKB = 20 * 1024 * 1024;  // 20 GiB, no byte count given
  auto* flat = a.Keep(new ns1__VirtualDiskFlatVer2BackingInfo());
  flat->fileName = "[ds] vm/vm.vmdk";
  // A disk mode outside the vim25 values is expected to be copied through as text, not refused.
  flat->diskMode = "independent_future";
  kb_disk->backing = flat;
  auto* rdm_disk = static_cast<ns1__VirtualDisk*>(add(a.Keep(new ns1__VirtualDisk())));
  // This disk is dropped, and its backing's soap_type is written to stderr; the captured stderr
  // below is searched for that line.
  rdm_disk->backing = a.Keep(new ns1__VirtualDiskRawDiskMappingVer1BackingInfo());
  auto* sas = static_cast<ns1__VirtualSCSIController*>(
      add(a.Keep(new ns1__VirtualLsiLogicSASController())));
  sas->sharedBus = ns1__VirtualSCSISharing__physicalSharing;
  sas->hotAddRemove = a.Keep(new bool(true));
  // The slot info is the plain bus kind rather than the PCI one, so the model is expected to
  // record -1 as the slot number.
  sas->slotInfo = a.Keep(new ns1__VirtualDeviceBusSlotInfo());  // not a PCI slot: no number
  add(a.Keep(new ns1__VirtualFloppy()));
  add(a.Keep(new ns1__VirtualCdrom()));

  VirtualMachineConfigInfo config;
  testing::internal::CaptureStderr();
  ParseVmDetailInfo(vs, config);
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            lines.find("virtual_disk->backing->soap_type() = " +
                       std::to_string(SOAP_TYPE_ns1__VirtualDiskRawDiskMappingVer1BackingInfo)));
  // The source never sets change tracking, so the model keeps a null pointer rather than a false
  // value.
  EXPECT_EQ(nullptr, config.changeTrackingEnabled);  // absent, not false
  std::vector<int> kinds;
  for (const VirtualDevice* d : config.hardware.device) kinds.push_back(d->_type);
  EXPECT_EQ(
      (std::vector<int>{HARDWARE_DEVICE_TYPE_Vmxnet3, HARDWARE_DEVICE_TYPE_AHCIController,
                        HARDWARE_DEVICE_TYPE_VirtualDisk, HARDWARE_DEVICE_TYPE_VirtualDisk,
                        HARDWARE_DEVICE_TYPE_LsiLogicSASController, HARDWARE_DEVICE_TYPE_Cdrom}),
      kinds);
  const auto& dev = config.hardware.device;
  EXPECT_EQ("00:50:56:aa:bb:cc", static_cast<VirtualEthernetCard*>(dev[0])->macAddress);
  // dev[2] is the first disk. Its byte count survives unchanged, and with no backing in the source
  // its model backing is null.
  EXPECT_EQ(20u * 1024 + 512, static_cast<VirtualDisk*>(dev[2])->capacityInBytes);
  EXPECT_EQ(nullptr, dev[2]->backing);
  EXPECT_EQ(20ull << 30, static_cast<VirtualDisk*>(dev[3])->capacityInBytes);
  EXPECT_EQ("independent_future",
            static_cast<VirtualDiskFlatVer2BackingInfo*>(dev[3]->backing)->diskMode);
  // dev[4] is the LSI SAS controller. Sharing mode and hot add must be carried over, and the
  // non-PCI slot must become -1.
  auto* scsi = static_cast<VirtualSCSIController*>(dev[4]);
  EXPECT_EQ(VirtualSCSISharing__physicalSharing, scsi->sharedBus);
  ASSERT_NE(nullptr, scsi->hotAddRemove);
  EXPECT_TRUE(*scsi->hotAddRemove);
  EXPECT_EQ(-1, scsi->pciSlotNumber);
}

// IsVmStatusAbnormal is expected to be true for a connected VM when its second argument is true,
// and for an orphaned one even when it is false. Only connected with false counts as normal here.
TEST(VsVmConfigMapParseTest, StateTables) {
  EXPECT_EQ(PROXY_VM_ORPHANED,
            VmConnectionStatusSwitch(ns1__VirtualMachineConnectionState__orphaned));
  EXPECT_EQ(PROXY_VM_INACCESSIBLE,
            VmConnectionStatusSwitch(ns1__VirtualMachineConnectionState__inaccessible));
  EXPECT_EQ(PROXY_VM_INVALID,
            VmConnectionStatusSwitch(ns1__VirtualMachineConnectionState__invalid));
  EXPECT_EQ(PROXY_VM_POWEROFF, VmPowerStatusSwitch(ns1__VirtualMachinePowerState__poweredOff));
  EXPECT_EQ(PROXY_VM_SUSPENDED, VmPowerStatusSwitch(ns1__VirtualMachinePowerState__suspended));
  EXPECT_TRUE(IsVmStatusAbnormal(ns1__VirtualMachineConnectionState__connected, true));
  EXPECT_TRUE(IsVmStatusAbnormal(ns1__VirtualMachineConnectionState__orphaned, false));
  EXPECT_FALSE(IsVmStatusAbnormal(ns1__VirtualMachineConnectionState__connected, false));
}

// The spec built from FillNewVmConfig is sent through the real proxy to a capture peer, and only
// the request body is checked. The first argument of FormatVmConfigInfo ends up bracketed as
// files.vmPathName, and devices go out with controllers first.
TEST(VsVmConfigMapSpecTest, CreateVmRequestFromTheModel) {
  VirtualMachineConfigInfo config;
  FillNewVmConfig(config);
  // Setting change tracking here is what puts changeTrackingEnabled false at the end of the golden
  // config.
  config.changeTrackingEnabled = new bool(false);
  ns1__VirtualMachineConfigSpec* spec = new ns1__VirtualMachineConfigSpec();
  FormatVmConfigInfo("LocalDS_0", config, spec);

  // The peer answers 500 with an empty body. The call's result is ignored, since only what was
  // sent matters.
  OneShotHttpPeer peer(500, "");
  ASSERT_TRUE(peer.Listening());
  VimBindingProxy proxy;
  Answer refs;
  ns1__CreateVMRequestType req;
  req._USCOREthis = refs.Ref("Folder", "group-v3");
  req.config = spec;
  req.pool = refs.Ref("ResourcePool", "resgroup-8");
  req.host = refs.Ref("HostSystem", "host-10");
  _ns1__CreateVM_USCORETaskResponse resp;
  proxy.CreateVM_USCORETask(peer.Endpoint().c_str(), nullptr, &req, resp);
  // FreeVirtualMachineConfigSpec takes the pointer by reference and sets it to null after
  // releasing the spec.
  FreeVirtualMachineConfigSpec(spec);
  EXPECT_EQ(nullptr, spec);
  // The captured body must equal GOLDEN_CREATE_VM exactly, so any change in element order, xsi
  // types or the ns1 prefix fails the test.
  EXPECT_EQ(GOLDEN_CREATE_VM, SoapBodyContent(peer.Body()));
}

TEST(VsVmConfigMapSpecTest, OnlySetFieldsAreSent) {
  VirtualMachineConfigInfo config;
  config.changeTrackingEnabled = new bool(true);
  // A device whose kind has no entry, and a null slot, must both be skipped, which leaves
  // deviceChange empty.
  auto* unknown = new VirtualDevice();  // kind 0: no entry
  config.hardware.device.push_back(unknown);
  config.hardware.device.push_back(nullptr);
  ns1__VirtualMachineConfigSpec* spec = new ns1__VirtualMachineConfigSpec();
  // An empty datastore name leaves files null. Name, CPU count and memory stay null because the
  // model leaves them unset.
  FormatVmConfigInfo("", config, spec);
  EXPECT_EQ(nullptr, spec->name);
  EXPECT_EQ(nullptr, spec->numCPUs);
  EXPECT_EQ(nullptr, spec->memoryMB);
  EXPECT_EQ(nullptr, spec->files);
  ASSERT_NE(nullptr, spec->changeTrackingEnabled);
  EXPECT_TRUE(*spec->changeTrackingEnabled);
  EXPECT_TRUE(spec->deviceChange.empty());
  FreeVirtualMachineConfigSpec(spec);
  EXPECT_EQ(nullptr, spec);
  // Freeing an already null spec is expected to do nothing rather than crash.
  FreeVirtualMachineConfigSpec(spec);  // a null spec is nothing to release

  // Numbers: 0 is sent, only -1 is unset; sizes go out in whole KiB.
  VirtualMachineConfigInfo zero;
  zero.hardware.numCPU = 0;
  auto* disk = new VirtualDisk();
  // 1500 bytes is expected to go out as 1 KiB: the 476 leftover bytes are dropped rather than
  // rounded up to 2.
  disk->capacityInBytes = 1500;
  zero.hardware.device.push_back(disk);
  spec = new ns1__VirtualMachineConfigSpec();
  FormatVmConfigInfo("", zero, spec);
  ASSERT_NE(nullptr, spec->numCPUs);
  EXPECT_EQ(0, *spec->numCPUs);
  ASSERT_EQ(1u, spec->deviceChange.size());
  const auto* remote = static_cast<const ns1__VirtualDisk*>(spec->deviceChange[0]->device);
  EXPECT_EQ(1, remote->capacityInKB);
  // A disk with no slot or controller in the model must leave both fields null in the outgoing
  // device, not fill in zeros.
  EXPECT_EQ(nullptr, remote->slotInfo);
  EXPECT_EQ(nullptr, remote->controllerKey);
  FreeVirtualMachineConfigSpec(spec);
}

}  // namespace
