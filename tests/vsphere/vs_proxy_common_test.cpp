// The disk filter and the console dumps of the VM object model: exact standard output for fixed
// models.
#include "vs_proxy_common.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns exactly what `dump` writes to standard output while gtest's capture is active; the
// capture starts and ends around that one call, so anything else printed to stdout in between
// would land in the result too.
std::string Captured(const std::function<void()>& dump) {
  testing::internal::CaptureStdout();
  dump();
  return testing::internal::GetCapturedStdout();
}

const char GAP[] = "\n\n\n";  // the three empty lines before each block

// GetDiskInfoFromDev appends only the VirtualDisk entries of the device list, in list order, after
// whatever the vector already holds, and never clears it. Here `earlier` stays first and disk1 and
// disk2 follow; the later calls, with a list holding no disk and with an empty list, leave all
// three in place.
TEST(VsProxyCommonDiskFilterTest, PicksDisksInListOrderAfterWhatWasThere) {
  VirtualMachineConfigInfo config;
  auto* nic1 = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_E1000);
  auto* disk1 = new VirtualDisk();
  auto* scsi = new VirtualSCSIController(HARDWARE_DEVICE_TYPE_LsiLogicController);
  auto* nic2 = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_Vmxnet3);
  auto* disk2 = new VirtualDisk();
  // The null slot sits before nic2 and disk2, so the filter must pass over a null entry and keep
  // walking rather than stop or dereference it; disk2 arriving in the result shows the walk went
  // on.
  config.hardware.device = {nic1, disk1, scsi, nullptr, nic2, disk2};

  VirtualDisk earlier;
  std::vector<VirtualDisk*> disks = {&earlier};
  GetDiskInfoFromDev(config.hardware.device, disks);
  EXPECT_EQ((std::vector<VirtualDisk*>{&earlier, disk1, disk2}), disks);

  std::vector<VirtualDevice*> no_disks = {nic1, scsi, nic2, nullptr};
  GetDiskInfoFromDev(no_disks, disks);
  EXPECT_EQ((std::vector<VirtualDisk*>{&earlier, disk1, disk2}), disks);
  GetDiskInfoFromDev({}, disks);
  EXPECT_EQ(3u, disks.size());
}

// ShowEntityDetail prints one line per entity, chosen by its kind: most kinds print their name,
// the vCenter its address and a VM its uuid, name and annotation. A plain ManagedEntity is none of
// the known kinds and prints "unknown: type = 0", and a null pointer prints nothing.
TEST(VsProxyCommonDumpTest, EntityLineByKind) {
  vCenter root;
  root._address = "10.0.0.1";
  Folder folder("vm");
  DataCenter dc("dc1");
  Cluster cluster("c1");
  Host host("esx1");
  ResourcePool pool("Resources");
  vApp app("app");
  VirtualMachine vm;
  vm._uuid = "4201-0001";
  vm._name = "web01";
  vm._annotation = "db tier";
  ManagedEntity bare;
  struct Case {
    ManagedEntity* entity;
    std::string want;
  };
  const std::vector<Case> cases = {
      {&root, "vcenter: 10.0.0.1\n"},
      {&folder, "folder: vm\n"},
      {&dc, "data_center: dc1\n"},
      {&cluster, "cluster: c1\n"},
      {&host, "host: esx1\n"},
      {&pool, "resource_pool: Resources\n"},
      {&app, "vapp: app\n"},
      {&vm, "vm: uuid = 4201-0001, name = web01, _annotation = db tier\n"},
      {&bare, "unknown: type = 0\n"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    // Streaming the expected text after the check makes a failing case name itself in gtest's
    // message.
    EXPECT_EQ(c.want, Captured([&] { ShowEntityDetail(c.entity); })) << c.want;
  }
}

// vSphereTraverse walks depth first. For the entity it is given it prints a block: three empty
// lines, then "Parent : " with that entity's line, then one line per child. It then descends into
// the children in order. A descendant without children, such as the "empty" folder or a VM, is
// listed under its parent but gets no block, so the vApp's block comes only after the whole
// data-center subtree.
TEST(VsProxyCommonDumpTest, TraverseListsEachParentWithItsChildrenThenDescends) {
  vCenter root;
  root._address = "vc.example";
  auto* folder = new Folder("vm");
  auto* dc = new DataCenter("dc1");
  auto* host = new Host("esx1");
  auto* vm1 = new VirtualMachine();
  vm1->_uuid = "u1";
  vm1->_name = "v1";
  vm1->_annotation = "a1";
  auto* app = new vApp("app");
  auto* vm2 = new VirtualMachine();
  vm2->_uuid = "u2";
  vm2->_name = "v2";
  host->_children.push_back(vm1);
  dc->_children.push_back(host);
  app->_children.push_back(vm2);
  folder->_children = {dc, app};
  // The null child prints as nothing in the root's list and is skipped in the descent; the "empty"
  // folder is listed but has no children to print.
  root._children = {folder, nullptr, new Folder("empty")};

  // vm2 never had an annotation set, so its line ends right after "_annotation = ".
  const std::string want = std::string(GAP) +
                           "Parent : vcenter: vc.example\n"
                           "folder: vm\n"
                           "folder: empty\n" +
                           GAP +
                           "Parent : folder: vm\n"
                           "data_center: dc1\n"
                           "vapp: app\n" +
                           GAP +
                           "Parent : data_center: dc1\n"
                           "host: esx1\n" +
                           GAP +
                           "Parent : host: esx1\n"
                           "vm: uuid = u1, name = v1, _annotation = a1\n" +
                           GAP +
                           "Parent : vapp: app\n"
                           "vm: uuid = u2, name = v2, _annotation = \n";
  EXPECT_EQ(want, Captured([&] { vSphereTraverse(&root); }));

  // The entity passed in gets its block even with no children, here with an empty address; a null
  // root prints nothing at all.
  vCenter lonely;
  EXPECT_EQ(std::string(GAP) + "Parent : vcenter: \n", Captured([&] { vSphereTraverse(&lonely); }));
  EXPECT_EQ("", Captured([] { vSphereTraverse(nullptr); }));
}

// ShowVmDetailInfo prints the configuration fields, then one block per device, each after GAP. A
// block holds the kind's name, then the common lines (key, the label only when deviceInfo is set,
// pciSlotNumber, controllerKey, unitNumber), then the kind's own lines. A controller adds
// busNumber, and a SCSI one also hotAddRemove, sharedBus and scsiCtlrUnitNumber. A disk adds its
// capacity, its backing lines, an empty line and one line per changed range, and a network card
// its MAC address and backing. A device of no known kind prints no name line, and a null entry
// prints nothing.
TEST(VsProxyCommonDumpTest, MachineDetailWithEveryDeviceKind) {
  VirtualMachineConfigInfo config;
  config.name = "vm-01";
  config.version = "vmx-13";
  config.uuid = "4201-0001";
  config.guestId = "centos7_64Guest";
  config.hardware.numCPU = 2;
  config.hardware.memoryMB = 4096;
  // changeTrackingEnabled is a pointer: when it is set, its value prints as 0 or 1, and when it is
  // null the line is left out, as the last test shows.
  config.changeTrackingEnabled = new bool(false);
  config.firmware = "efi";

  auto* scsi = new VirtualSCSIController(HARDWARE_DEVICE_TYPE_LsiLogicSASController);
  scsi->key = 1000;
  scsi->deviceInfo = new Description();
  scsi->deviceInfo->label = "SCSI controller 0";
  scsi->pciSlotNumber = 160;
  scsi->controllerKey = 100;
  scsi->unitNumber = 3;
  scsi->busNumber = 0;
  scsi->hotAddRemove = new bool(true);
  // The enumerator prints as its integer, 2 in the expected text, not as a name.
  scsi->sharedBus = VirtualSCSISharing__virtualSharing;
  scsi->scsiCtlrUnitNumber = 7;

  auto* ide = new VirtualController(HARDWARE_DEVICE_TYPE_IDEController);
  ide->key = 200;
  ide->busNumber = 1;

  auto* disk = new VirtualDisk();
  disk->key = 2000;
  disk->controllerKey = 1000;
  disk->unitNumber = 0;
  disk->capacityInBytes = 17179869184ULL;
  auto* flat = new VirtualDiskFlatVer2BackingInfo();
  flat->fileName = "[ds1] vm-01/vm-01.vmdk";
  flat->diskMode = "persistent";
  flat->thinProvisioned = new bool(true);
  flat->uuid = "6000C29a";
  flat->changeId = "52 1c/8";
  disk->backing = flat;
  // The second range starts near the top of the 64-bit range, so its start must print in full as
  // an unsigned 64-bit number.
  disk->cbt_info = {CBTInfo{0, 65536}, CBTInfo{18446744073709486080ULL, 4096}};

  // bare_disk has no backing and no ranges: after "capacityInBytes = 0" it prints only the empty
  // line that precedes the ranges.
  auto* bare_disk = new VirtualDisk();
  bare_disk->key = 2001;

  auto* nic = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_Vmxnet3);
  nic->key = 4000;
  nic->macAddress = "00:50:56:aa:bb:01";
  auto* network = new VirtualEthernetCardNetworkBackingInfo();
  network->deviceName = "VM Network";
  nic->backing = network;

  auto* dv_nic = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_E1000);
  dv_nic->key = 4001;
  dv_nic->macAddress = "00:50:56:aa:bb:02";
  auto* dvport = new VirtualEthernetCardDistributedVirtualPortBackingInfo();
  dvport->port = new DistributedVirtualSwitchPortConnection();
  dvport->port->switchUuid = "50 2a";
  dvport->port->portgroupKey = "dvportgroup-11";
  dvport->port->portKey = "12";
  dv_nic->backing = dvport;

  auto* cdrom = new VirtualCdrom();
  cdrom->key = 3000;
  auto* unknown = new VirtualDevice();
  unknown->key = 9;

  // The null entry between dv_nic and cdrom leaves no trace: the E1000 block is followed directly
  // by GAP and the Cdrom block.
  config.hardware.device = {scsi, ide, disk, bare_disk, nic, dv_nic, nullptr, cdrom, unknown};

  // Each of these three fields prints -1 when it was never set; most blocks below and the part
  // checks reuse this text.
  const std::string unset = "pciSlotNumber = -1\ncontrollerKey = -1\nunitNumber = -1\n";
  const std::string want = std::string(
                               "name = vm-01\n"
                               "version = vmx-13\n"
                               "uuid = 4201-0001\n"
                               "guestId = centos7_64Guest\n"
                               "numCPU = 2\n"
                               "memoryMB = 4096\n"
                               "changeTrackingEnabled = 0\n"
                               "firmware = efi\n") +
                           GAP +
                           "LsiLogicSASController\n"
                           "key = 1000\n"
                           "label = SCSI controller 0\n"
                           "pciSlotNumber = 160\n"
                           "controllerKey = 100\n"
                           "unitNumber = 3\n"
                           "busNumber = 0\n"
                           "hotAddRemove = 1\n"
                           "sharedBus = 2\n"
                           "scsiCtlrUnitNumber = 7\n" +
                           GAP + "IDEController\nkey = 200\n" + unset + "busNumber = 1\n" + GAP +
                           "VirtualDisk\n"
                           "key = 2000\n"
                           "pciSlotNumber = -1\n"
                           "controllerKey = 1000\n"
                           "unitNumber = 0\n"
                           "capacityInBytes = 17179869184\n"
                           "fileName = [ds1] vm-01/vm-01.vmdk\n"
                           "diskMode = persistent\n"
                           "thinProvisioned = 1\n"
                           "uuid = 6000C29a\n"
                           "changeId = 52 1c/8\n"
                           "\n"
                           "start = 0, length = 65536\n"
                           "start = 18446744073709486080, length = 4096\n" +
                           GAP + "VirtualDisk\nkey = 2001\n" + unset + "capacityInBytes = 0\n\n" +
                           GAP + "Vmxnet3\nkey = 4000\n" + unset +
                           "macAddress = 00:50:56:aa:bb:01\n"
                           "deviceName = VM Network\n" +
                           GAP + "E1000\nkey = 4001\n" + unset +
                           "macAddress = 00:50:56:aa:bb:02\n"
                           "switchUuid = 50 2a\n"
                           "portgroupKey = dvportgroup-11\n"
                           "portKey = 12\n" +
                           GAP + "Cdrom\nkey = 3000\n" + unset + GAP + "key = 9\n" + unset;
  EXPECT_EQ(want, Captured([&] { ShowVmDetailInfo(config); }));

  // The parts on their own print only for their own kinds.
  struct Case {
    const char* name;
    std::function<void()> dump;
    std::string want;
  };
  // Each part checks the device's kind itself. Called with another kind or a null device it prints
  // nothing, and the IDE controller gets only busNumber because the other lines belong to SCSI
  // controllers. ShowCommon prints for any device, even one of no known kind.
  const std::vector<Case> cases = {
      {"controller lines of a disk", [&] { ShowController(disk); }, ""},
      {"disk lines of a network card", [&] { ShowDisk(nic); }, ""},
      {"network card lines of a controller", [&] { ShowNic(scsi); }, ""},
      {"controller lines of IDE", [&] { ShowController(ide); }, "busNumber = 1\n"},
      {"null device", [] { ShowVmHardwareDev(nullptr); }, ""},
      {"common lines of kind 0", [&] { ShowCommon(unknown); }, "key = 9\n" + unset},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Captured(c.dump)) << c.name;
}

// A default configuration prints empty strings and -1 for its numbers, and with
// changeTrackingEnabled null there is no line between memoryMB and firmware.
TEST(VsProxyCommonDumpTest, NewConfigurationPrintsUnsetValuesAndNoFlag) {
  VirtualMachineConfigInfo config;
  EXPECT_EQ("name = \nversion = \nuuid = \nguestId = \nnumCPU = -1\nmemoryMB = -1\nfirmware = \n",
            Captured([&] { ShowVmDetailInfo(config); }));
}

}  // namespace
