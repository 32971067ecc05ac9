// The VM object model: who frees what (each owned object exactly once, borrowed references
// never), what copies carry, the unset values the readers rely on, and the device kind groups.
// Then the JSON documents: exact bytes for fixed models, read-back, and refusal of malformed
// documents.
#include "vs_json_common.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "soapStub.h"  // real references: a node that freed one would crash the test

namespace {

// Copying a node or a device would share owned pointers; only Host and the plain records copy.
static_assert(!std::is_copy_constructible_v<ManagedEntity> &&
                  !std::is_copy_assignable_v<ManagedEntity>,
              "copying through the base could change a node's kind or share children");
// The node classes other than Host cannot be copied at all, so code that tries to copy one fails
// to compile instead of creating two owners of the same children.
static_assert(!std::is_copy_constructible_v<vCenter> && !std::is_copy_constructible_v<Folder> &&
                  !std::is_copy_constructible_v<DataCenter> &&
                  !std::is_copy_constructible_v<Cluster> &&
                  !std::is_copy_constructible_v<ResourcePool> &&
                  !std::is_copy_constructible_v<vApp> &&
                  !std::is_copy_constructible_v<VirtualMachine>,
              "only Host nodes are copied");
// Host may be copied. The copy tests below show that a copy takes no children, so copies never
// share the nodes they would free.
static_assert(std::is_copy_constructible_v<Host> && std::is_copy_assignable_v<Host>,
              "the host-only walk keeps Host values");
// VirtualDevice is checked for assignment and the derived device classes for construction. Either
// way, a copied device or configuration cannot end up sharing the raw pointers it deletes.
static_assert(!std::is_copy_constructible_v<VirtualMachineConfigInfo> &&
                  !std::is_copy_constructible_v<VirtualHardware> &&
                  !std::is_copy_constructible_v<VirtualDisk> &&
                  !std::is_copy_constructible_v<VirtualSCSIController> &&
                  !std::is_copy_constructible_v<VirtualDiskFlatVer2BackingInfo> &&
                  !std::is_copy_assignable_v<VirtualDevice>,
              "the configuration owns its devices, backings and flags through raw pointers");
// These records are checked for copy assignment and move construction, which std::vector uses when
// it grows and when it assigns element by element.
static_assert(std::is_copy_assignable_v<ProxyDataStoreInfo> &&
                  std::is_move_constructible_v<ProxyDataStoreInfo> &&
                  std::is_copy_assignable_v<DiskChangeIdInfo> &&
                  std::is_move_constructible_v<DiskChangeIdInfo> &&
                  std::is_copy_assignable_v<HostNetworkInfo>,
              "plain records live by value in vectors");

// Records its tag in `log` when destroyed, before the base class frees what it owns, so the
// log shows each object once in the order the owners delete them.
template <class T>
class Tracked : public T {
 public:
  // The remaining arguments are forwarded to T's constructor, so for example a Tracked<Folder>
  // takes the same name argument as Folder. The log is borrowed and must outlive the object.
  template <class... Args>
  Tracked(std::vector<std::string>* log, std::string tag, Args&&... args)
      : T(std::forward<Args>(args)...), log_(log), tag_(std::move(tag)) {}
  // Using override here requires T's destructor to be virtual. That is also what lets the tests
  // delete a tracked object through its owner's base pointer and still reach this destructor.
  ~Tracked() override { log_->push_back(tag_); }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

// These numbers are pinned because documents write them as "type", "connection_status",
// "power_status" and backing or sharing values. Renumbering an enum would change the bytes of
// saved documents. MAX is 9, one past the virtual machine's 8.
TEST(VsJsonCommonEnumTest, WireNumbersAreFixed) {
  struct Case {
    const char* name;
    int actual;
    int want;
  };
  const std::vector<Case> cases = {
      {"MANAGED_ENTITY_VCENTER", MANAGED_ENTITY_VCENTER, 1},
      {"MANAGED_ENTITY_HOST", MANAGED_ENTITY_HOST, 5},
      {"MANAGED_ENTITY_VIRTUAL_MACHINE", MANAGED_ENTITY_VIRTUAL_MACHINE, 8},
      {"MANAGED_ENTITY_MAX", MANAGED_ENTITY_MAX, 9},
      {"PROXY_VM_INACCESSIBLE", PROXY_VM_INACCESSIBLE, 3},
      {"PROXY_VM_ORPHANED", PROXY_VM_ORPHANED, 5},
      {"PROXY_VM_SUSPENDED", PROXY_VM_SUSPENDED, 3},
      {"PROXY_HOST_NOTRESPONDING", PROXY_HOST_NOTRESPONDING, 3},
      {"PROXY_HOST_STANDBY", PROXY_HOST_STANDBY, 3},
      {"HARDWARE_DEVICE_TYPE_Vmxnet3", HARDWARE_DEVICE_TYPE_Vmxnet3, 6},
      {"HARDWARE_DEVICE_TYPE_VirtualDisk", HARDWARE_DEVICE_TYPE_VirtualDisk, 7},
      {"HARDWARE_DEVICE_TYPE_IDEController", HARDWARE_DEVICE_TYPE_IDEController, 10},
      {"HARDWARE_DEVICE_TYPE_Cdrom", HARDWARE_DEVICE_TYPE_Cdrom, 13},
      {"HARDWARE_DEVICE_TYPE_AHCIController", HARDWARE_DEVICE_TYPE_AHCIController, 15},
      {"DiskFlatVer2BackingInfo", DiskFlatVer2BackingInfo, 4},
      {"VirtualSCSISharing__physicalSharing", VirtualSCSISharing__physicalSharing, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.actual) << c.name;
}

// ----- Inventory entity tree -----

TEST(VsJsonCommonEntityTest, DeletingRootFreesEveryNodeOnceDepthFirstAndNoReference) {
  // Both references live on the stack. Deleting the tree must not free or alter them, and the last
  // two checks read them back after the delete.
  ns1__ManagedObjectReference folder_ref;
  folder_ref.__item = "group-v1";
  ns1__ManagedObjectReference host_ref;
  host_ref.__item = "host-9";

  std::vector<std::string> log;
  auto* root = new Tracked<vCenter>(&log, "root");
  auto* folder_a = new Tracked<Folder>(&log, "folder_a", "vm");
  auto* dc = new Tracked<DataCenter>(&log, "dc", "dc1");
  auto* cluster = new Tracked<Cluster>(&log, "cluster", "c1");
  auto* host1 = new Tracked<Host>(&log, "host1", "esx1");
  auto* host2 = new Tracked<Host>(&log, "host2", "esx2");
  auto* pool = new Tracked<ResourcePool>(&log, "pool", "Resources");
  auto* vm1 = new Tracked<VirtualMachine>(&log, "vm1");
  auto* vm2 = new Tracked<VirtualMachine>(&log, "vm2");
  auto* folder_b = new Tracked<Folder>(&log, "folder_b", "empty");
  folder_a->_mor = &folder_ref;
  folder_b->_mor = &folder_ref;  // two nodes may borrow the same reference
  host1->_mor = host1->_compute_res_mor = host1->_datacenter_mor = &host_ref;

  // The null entry between the two folders must not stop the walk: folder_b is still freed after
  // all of folder_a's subtree.
  root->_children = {folder_a, nullptr, folder_b};
  folder_a->_children.push_back(dc);
  dc->_children.push_back(cluster);
  cluster->_children = {host1, host2};
  host1->_children.push_back(pool);
  pool->_children = {vm1, vm2};

  // Deleting through the base pointer must reach every derived destructor. Each node logs itself
  // before its children, and the children go in vector order. host1's whole subtree (pool, vm1,
  // vm2) is therefore logged before host2, and folder_b comes last.
  delete static_cast<ManagedEntity*>(root);

  const std::vector<std::string> want = {"root", "folder_a", "dc",  "cluster", "host1",
                                         "pool", "vm1",      "vm2", "host2",   "folder_b"};
  EXPECT_EQ(want, log);
  EXPECT_EQ("group-v1", folder_ref.__item);
  EXPECT_EQ("host-9", host_ref.__item);
}

// The nodes are stack objects, so nothing here is deleted through the tree. A bare ManagedEntity
// reports the unknown kind and has no children.
TEST(VsJsonCommonEntityTest, NewNodesHaveTheirKindAndUnsetFields) {
  struct Case {
    const char* name;
    ManagedEntity* node;
    MANAGED_ENTITY_TYPE want;
  };
  vCenter root;
  Folder folder("f");
  DataCenter dc("d");
  Cluster cluster("c");
  Host host;
  ResourcePool pool("p");
  vApp app("a");
  VirtualMachine vm;
  ManagedEntity bare;
  const std::vector<Case> cases = {
      {"ManagedEntity", &bare, MANAGED_ENTITY_UNKNOWN},
      {"vCenter", &root, MANAGED_ENTITY_VCENTER},
      {"Folder", &folder, MANAGED_ENTITY_FOLDER},
      {"DataCenter", &dc, MANAGED_ENTITY_DATACENTER},
      {"Cluster", &cluster, MANAGED_ENTITY_CLUSTER},
      {"Host", &host, MANAGED_ENTITY_HOST},
      {"ResourcePool", &pool, MANAGED_ENTITY_RESOURCE_POOL},
      {"vApp", &app, MANAGED_ENTITY_VAPP},
      {"VirtualMachine", &vm, MANAGED_ENTITY_VIRTUAL_MACHINE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, c.node->_type) << c.name;
    EXPECT_TRUE(c.node->_children.empty()) << c.name;
  }

  // A new vCenter defaults to port 443 with empty address, user and password. Concatenating the
  // three strings checks all of them with one comparison.
  EXPECT_EQ(443u, root._port);
  EXPECT_EQ("", root._address + root._user_name + root._pass_word);
  EXPECT_EQ("f", folder._name);
  EXPECT_EQ(nullptr, folder._mor);
  EXPECT_EQ(nullptr, pool._mor);

  EXPECT_EQ("", host._name);
  EXPECT_EQ("esx1", Host("esx1")._name);
  EXPECT_EQ(PROXY_HOST_CONNECTION_UNKNOWN, host._connection_status);
  EXPECT_EQ(PROXY_HOST_POWER_UNKNOWN, host._power_status);
  // All three network lists start empty, and all three references start null until a reader fills
  // them.
  EXPECT_TRUE(host._network.pnic.empty() && host._network.vnic.empty() &&
              host._network.consoleVnic.empty());
  EXPECT_EQ(nullptr, host._mor);
  EXPECT_EQ(nullptr, host._compute_res_mor);
  EXPECT_EQ(nullptr, host._datacenter_mor);

  EXPECT_EQ(PROXY_VM_CONNECTION_UNKNOWN, vm._connection_status);
  EXPECT_EQ(PROXY_VM_POWER_UNKNOWN, vm._power_status);
  EXPECT_FALSE(vm._is_template);
}

// A host with a child, a filled network, states and references, as the copy sources are.
class VsJsonCommonHostCopyTest : public ::testing::Test {
 protected:
  // The source owns one tracked child, so the log shows whether a copy ever deletes it. The three
  // references are fixture members, and the host borrows them by address.
  void SetUp() override {
    source = new Host("esx1");
    source->_children.push_back(new Tracked<VirtualMachine>(&log, "source_child"));
    source->_connection_status = PROXY_HOST_CONNECTED;
    source->_power_status = PROXY_HOST_STANDBY;
    source->_mor = &host_ref;
    source->_compute_res_mor = &cluster_ref;
    source->_datacenter_mor = &dc_ref;
    PhysicalNic pnic;
    pnic.mac = "00:50:56:aa:bb:01";
    source->_network.pnic.push_back(pnic);
    HostVirtualNic vnic;
    vnic.spec.mac = "00:50:56:aa:bb:02";
    vnic.spec.ip.ipAddress = "10.0.0.5";
    HostIpConfigIpV6Address v6;
    v6.ipAddress = "fe80::1";
    vnic.spec.ip.ipV6Config.ipV6Address.push_back(v6);
    source->_network.vnic.push_back(vnic);
    // The same virtual NIC goes into both lists, so the assignment test can clear one list and
    // still check the other.
    source->_network.consoleVnic.push_back(vnic);
  }
  // Tests that delete source themselves set it to null afterwards, which makes this delete do
  // nothing.
  void TearDown() override { delete source; }

  // The references are compared by address: a copy borrows the same reference objects instead of
  // getting new ones.
  void ExpectSameFields(const Host& copy) {
    EXPECT_EQ(MANAGED_ENTITY_HOST, copy._type);
    EXPECT_EQ("esx1", copy._name);
    EXPECT_EQ(PROXY_HOST_CONNECTED, copy._connection_status);
    EXPECT_EQ(PROXY_HOST_STANDBY, copy._power_status);
    EXPECT_EQ(&host_ref, copy._mor);
    EXPECT_EQ(&cluster_ref, copy._compute_res_mor);
    EXPECT_EQ(&dc_ref, copy._datacenter_mor);
  }

  ns1__ManagedObjectReference host_ref, cluster_ref, dc_ref;
  std::vector<std::string> log;
  Host* source = nullptr;
};

// Copy construction takes the scalar fields and the borrowed references, but leaves both the
// children and the network lists empty.
TEST_F(VsJsonCommonHostCopyTest, CopyConstructionTakesFieldsButNoChildrenNorNetwork) {
  {
    Host copy(*source);
    ExpectSameFields(copy);
    EXPECT_TRUE(copy._children.empty());
    EXPECT_TRUE(copy._network.pnic.empty() && copy._network.vnic.empty());
    std::vector<Host> hosts;
    // Twenty push_backs force the vector to reallocate, so Host values are copied or moved again
    // as it grows. The front element must still carry every field.
    for (int i = 0; i < 20; ++i) hosts.push_back(copy);  // regrowth copies too
    ExpectSameFields(hosts.front());
  }
  // Only the SetUp child is tracked. An empty log after every copy has been destroyed shows that
  // none of them deleted it.
  EXPECT_TRUE(log.empty()) << "a copy freed the source's child";
  delete source;
  source = nullptr;
  EXPECT_EQ(std::vector<std::string>{"source_child"}, log);
}

// Unlike copy construction, assignment copies the network lists, while each side keeps and later
// frees only its own children.
TEST_F(VsJsonCommonHostCopyTest, AssignmentCopiesNetworkDeeplyAndKeepsEachSideItsChildren) {
  Host* target = new Host("old");
  target->_children.push_back(new Tracked<VirtualMachine>(&log, "target_child"));

  *target = *source;
  ExpectSameFields(*target);
  ASSERT_EQ(1u, target->_children.size());
  // The target keeps its own child instead of taking the source's pointer.
  EXPECT_NE(source->_children[0], target->_children[0]);
  ASSERT_EQ(1u, target->_network.vnic.size());

  // The source is changed after the assignment, and the target must not see the change. This shows
  // that the NIC lists and the nested IPv6 lists were copied, not shared.
  source->_network.pnic[0].mac = "changed";
  source->_network.vnic[0].spec.ip.ipV6Config.ipV6Address.clear();
  source->_network.consoleVnic.clear();
  ASSERT_EQ(1u, target->_network.pnic.size());
  EXPECT_EQ("00:50:56:aa:bb:01", target->_network.pnic[0].mac);
  EXPECT_EQ("10.0.0.5", target->_network.vnic[0].spec.ip.ipAddress);
  ASSERT_EQ(1u, target->_network.vnic[0].spec.ip.ipV6Config.ipV6Address.size());
  EXPECT_EQ("fe80::1", target->_network.vnic[0].spec.ip.ipV6Config.ipV6Address[0].ipAddress);
  EXPECT_EQ(1u, target->_network.consoleVnic.size());

  // Self-assignment through a reference must leave the fields and the network intact rather than
  // clearing them before reading.
  Host& self = *target;
  *target = self;
  EXPECT_EQ("esx1", target->_name);
  EXPECT_EQ(1u, target->_network.pnic.size());

  delete target;
  delete source;
  source = nullptr;
  // Each child is deleted once, by its own parent, and target's child comes first because target
  // is deleted first.
  EXPECT_EQ((std::vector<std::string>{"target_child", "source_child"}), log);
}

// ----- VM configuration and device model -----

TEST(VsJsonCommonDeviceTest, NewConfigurationAndDevicesAreUnset) {
  // A new configuration has empty strings, counts of -1 and an unset changeTrackingEnabled flag.
  // Concatenating the five strings checks all of them with one comparison.
  VirtualMachineConfigInfo config;
  EXPECT_EQ("", config.name + config.version + config.uuid + config.guestId + config.firmware);
  EXPECT_EQ(-1, config.hardware.numCPU);
  EXPECT_EQ(-1, config.hardware.memoryMB);
  EXPECT_TRUE(config.hardware.device.empty());
  EXPECT_EQ(nullptr, config.changeTrackingEnabled);

  VirtualCdrom cdrom;
  VirtualEthernetCard nic(HARDWARE_DEVICE_TYPE_PCNet32);
  VirtualDisk disk;
  VirtualController bare_controller;
  VirtualController ide(HARDWARE_DEVICE_TYPE_IDEController);
  VirtualSCSIController scsi(HARDWARE_DEVICE_TYPE_BusLogicController);
  struct Case {
    const char* name;
    const VirtualDevice* dev;
    VM_HARDWARE_DEVICE_TYPE want;
  };
  const std::vector<Case> cases = {
      {"VirtualCdrom", &cdrom, HARDWARE_DEVICE_TYPE_Cdrom},
      {"VirtualEthernetCard", &nic, HARDWARE_DEVICE_TYPE_PCNet32},
      {"VirtualDisk", &disk, HARDWARE_DEVICE_TYPE_VirtualDisk},
      {"VirtualController()", &bare_controller, HARDWARE_DEVICE_TYPE_UNKNOWN},
      {"VirtualController(type)", &ide, HARDWARE_DEVICE_TYPE_IDEController},
      {"VirtualSCSIController", &scsi, HARDWARE_DEVICE_TYPE_BusLogicController},
  };
  // Every device kind starts with -1 for its key, slot, controller key and unit number, and with
  // no description and no backing.
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, c.dev->_type) << c.name;
    EXPECT_EQ(-1, c.dev->key) << c.name;
    EXPECT_EQ(-1, c.dev->pciSlotNumber) << c.name;
    EXPECT_EQ(-1, c.dev->controllerKey) << c.name;
    EXPECT_EQ(-1, c.dev->unitNumber) << c.name;
    EXPECT_EQ(nullptr, c.dev->deviceInfo) << c.name;
    EXPECT_EQ(nullptr, c.dev->backing) << c.name;
  }
  EXPECT_EQ("", nic.macAddress);
  EXPECT_EQ(0u, disk.capacityInBytes);
  // A new disk counts its change-tracking extents as valid while holding none. The writer
  // therefore emits "cbt_info":null for it, as the documents below show.
  EXPECT_TRUE(disk.cbt_valid);
  EXPECT_TRUE(disk.cbt_info.empty());
  EXPECT_EQ(-1, ide.busNumber);
  EXPECT_EQ(-1, scsi.busNumber);
  EXPECT_EQ(nullptr, scsi.hotAddRemove);
  EXPECT_EQ(VirtualSCSISharing__UNKNOWN, scsi.sharedBus);
  EXPECT_EQ(-1, scsi.scsiCtlrUnitNumber);

  // Both base backing classes report the unknown backing kind. Each concrete backing reports its
  // own kind.
  VirtualDeviceBackingInfo base_backing;
  VirtualDeviceDeviceBackingInfo device_backing;
  VirtualEthernetCardNetworkBackingInfo network;
  VirtualEthernetCardDistributedVirtualPortBackingInfo dvport;
  VirtualDeviceFileBackingInfo file;
  VirtualDiskFlatVer2BackingInfo flat;
  struct BackingCase {
    const char* name;
    const VirtualDeviceBackingInfo* backing;
    VM_HARDWARE_DEVICE_BACKING_TYPE want;
  };
  const std::vector<BackingCase> backings = {
      {"VirtualDeviceBackingInfo", &base_backing, HardWareBackingUnKnown},
      {"VirtualDeviceDeviceBackingInfo", &device_backing, HardWareBackingUnKnown},
      {"VirtualEthernetCardNetworkBackingInfo", &network, EthernetCardNetworkBackingInfo},
      {"VirtualEthernetCardDistributedVirtualPortBackingInfo", &dvport,
       EthernetCardDistributedVirtualPortBackingInfo},
      {"VirtualDeviceFileBackingInfo", &file, DeviceFileBackingInfo},
      {"VirtualDiskFlatVer2BackingInfo", &flat, DiskFlatVer2BackingInfo},
  };
  for (const BackingCase& c : backings) EXPECT_EQ(c.want, c.backing->_type) << c.name;
  EXPECT_EQ(nullptr, dvport.port);
  EXPECT_EQ(nullptr, flat.thinProvisioned);
  EXPECT_EQ(nullptr, flat.eagerlyScrub);

  ProxyDataStoreInfo datastore;
  EXPECT_EQ(nullptr, datastore.mor);
  EXPECT_EQ(0u, datastore.freeSpace);
  // A value-initialized DiskChangeIdInfo has a disk key of 0.
  EXPECT_EQ(0, DiskChangeIdInfo().disk_key);
}

// Every kind of owned object below a configuration, the optional flags included (a leak of
// those shows under AddressSanitizer's leak check).
TEST(VsJsonCommonDeviceTest, DestroyingConfigurationFreesEveryOwnedObjectOnceInOrder) {
  // The configuration is destroyed at the end of the inner block, before the log is compared.
  std::vector<std::string> log;
  {
    VirtualMachineConfigInfo config;
    config.changeTrackingEnabled = new bool(true);

    auto* nic = new Tracked<VirtualEthernetCard>(&log, "nic", HARDWARE_DEVICE_TYPE_Vmxnet3);
    nic->deviceInfo = new Tracked<Description>(&log, "nic.label");
    auto* dvport =
        new Tracked<VirtualEthernetCardDistributedVirtualPortBackingInfo>(&log, "nic.backing");
    dvport->port = new Tracked<DistributedVirtualSwitchPortConnection>(&log, "nic.port");
    nic->backing = dvport;

    auto* disk = new Tracked<VirtualDisk>(&log, "disk");
    auto* flat = new Tracked<VirtualDiskFlatVer2BackingInfo>(&log, "disk.backing");
    flat->thinProvisioned = new bool(true);
    flat->eagerlyScrub = new bool(false);
    disk->backing = flat;
    disk->cbt_info.push_back(CBTInfo{0, 65536});

    auto* scsi = new Tracked<VirtualSCSIController>(&log, "scsi",
                                                    HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController);
    scsi->hotAddRemove = new bool(true);
    scsi->deviceInfo = new Tracked<Description>(&log, "scsi.label");

    auto* cdrom = new Tracked<VirtualCdrom>(&log, "cdrom");  // no description, no backing
    auto* lan = new Tracked<VirtualEthernetCard>(&log, "lan", HARDWARE_DEVICE_TYPE_E1000);
    lan->backing = new Tracked<VirtualEthernetCardNetworkBackingInfo>(&log, "lan.backing");

    // The null entry in the middle is skipped. Each device is followed in the log by its
    // description, then its backing, then the backing's port. The bool flags are not tracked, so
    // only the leak check covers them.
    config.hardware.device = {nic, nullptr, disk, scsi, cdrom, lan};
  }
  // Trace for the first device: "nic" is logged by the Tracked destructor, then the base frees the
  // label ("nic.label") and the backing. The backing logs "nic.backing" before it frees its port,
  // which logs "nic.port".
  const std::vector<std::string> want = {"nic",   "nic.label",    "nic.backing", "nic.port",
                                         "disk",  "disk.backing", "scsi",        "scsi.label",
                                         "cdrom", "lan",          "lan.backing"};
  EXPECT_EQ(want, log);
}

// Type numbers run from -1 to 16. The values -1, 0 and 16 are in no group. 1 to 6 are network
// cards and 7 is a disk. 8, 9, 11 and 12 are both controllers and SCSI controllers, while 10, 14
// and 15 are controllers only. 13 is a CD-ROM.
TEST(VsJsonCommonDeviceTest, KindGroupsNameTheClassToConvertTo) {
  struct Case {
    int type;
    bool nic, disk, controller, scsi, cdrom;
  };
  const std::vector<Case> cases = {
      {-1, false, false, false, false, false}, {0, false, false, false, false, false},
      {1, true, false, false, false, false},   {6, true, false, false, false, false},
      {7, false, true, false, false, false},   {8, false, false, true, true, false},
      {9, false, false, true, true, false},    {10, false, false, true, false, false},
      {11, false, false, true, true, false},   {12, false, false, true, true, false},
      {13, false, false, false, false, true},  {14, false, false, true, false, false},
      {15, false, false, true, false, false},  {16, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.nic, IsNicDeviceType(c.type)) << c.type;
    EXPECT_EQ(c.disk, IsDiskDeviceType(c.type)) << c.type;
    EXPECT_EQ(c.controller, IsControllerDeviceType(c.type)) << c.type;
    EXPECT_EQ(c.scsi, IsScsiControllerDeviceType(c.type)) << c.type;
    EXPECT_EQ(c.cdrom, IsCdromDeviceType(c.type)) << c.type;
  }
}

// ----- JSON documents -----

// The inventory tree of the golden document: every kind, a host with and one without NICs, texts
// that need escaping, a null child entry (skipped) and two nodes outside the named kinds.
vCenter* BuildInventory() {
  auto* root = new vCenter();
  // The document begins directly with the root's children, so these values must not appear in it.
  root->_address = "10.0.0.1";  // the root's own fields are never written
  root->_user_name = "administrator";
  auto* folder = new Folder("vm");
  auto* dc = new DataCenter("dc1");
  auto* cluster = new Cluster("c1");
  auto* esx1 = new Host("esx1");
  esx1->_connection_status = PROXY_HOST_CONNECTED;
  esx1->_power_status = PROXY_HOST_POWERON;
  esx1->_network.pnic.resize(2);
  esx1->_network.pnic[0].mac = "00:50:56:01:02:03";
  esx1->_network.pnic[1].mac = "00:50:56:01:02:04";
  auto* esx2 = new Host("esx2");
  esx2->_connection_status = PROXY_HOST_DISCONNECTED;
  esx2->_power_status = PROXY_HOST_STANDBY;
  auto* pool = new ResourcePool("Resources");
  auto* app = new vApp("app");
  auto* vm = new VirtualMachine();
  vm->_uuid = "4201-0001";
  vm->_name = "web \"01\"";
  vm->_annotation = "line1\nline2\\ \t";
  vm->_connection_status = PROXY_VM_CONNECTED;
  vm->_power_status = PROXY_VM_SUSPENDED;
  vm->_host_name = "esx1";
  auto* bare = new ManagedEntity();
  bare->_children.push_back(new Folder("f2"));

  app->_children.push_back(vm);
  pool->_children.push_back(app);
  esx1->_children.push_back(pool);
  cluster->_children = {esx1, esx2};
  dc->_children.push_back(cluster);
  folder->_children.push_back(dc);
  // The root's children are a folder holding the whole tree, a null entry that the writer skips, a
  // bare entity of kind 0 with one folder child, and a second vCenter with nothing in it.
  root->_children = {folder, nullptr, bare, new vCenter()};
  return root;
}

// Within each object the keys come out in alphabetical order. A node without children has no
// "children" key. A host without NICs writes "pnics":null. The VM name and annotation show the
// escaped quote, line feed, backslash and tab.
const char INVENTORY_DOC[] =
    R"({"children":[{"children":[{"children":[{"children":[)"
    R"({"children":[{"children":[{"children":[{"annotation":"line1\nline2\\ \t",)"
    R"("connection_status":1,"host_name":"esx1","is_template":false,"name":"web \"01\"",)"
    R"("power_status":3,"type":8,"uuid":"4201-0001"}],"name":"app","type":7}],)"
    R"("name":"Resources","type":6}],"connection_status":1,"name":"esx1",)"
    R"("network":{"pnics":[{"mac":"00:50:56:01:02:03"},{"mac":"00:50:56:01:02:04"}]},)"
    R"("power_status":1,"type":5},)"
    R"({"connection_status":2,"name":"esx2","network":{"pnics":null},"power_status":3,"type":5}],)"
    R"("name":"c1","type":4}],"name":"dc1","type":3}],"name":"vm","type":2},)"
    R"({"children":[{"name":"f2","type":2}],"type":0},{"type":1}]})"
    "\n";

// A machine with every device kind and the presence rules of their members: known and unknown
// flags, a disk with extents (one beyond 2^53, which a JSON number would round), a disk with
// none, a disk whose extents are not valid, backings of each kind a reader rebuilds, and a null
// entry (skipped).
void BuildConfig(VirtualMachineConfigInfo& config) {
  config.name = "vm-01";
  config.version = "vmx-13";
  config.uuid = "4201aaaa-bbbb-cccc-dddd-eeeeffff0001";
  config.guestId = "centos7_64Guest";
  config.hardware.numCPU = 2;
  config.hardware.memoryMB = 4096;
  config.changeTrackingEnabled = new bool(true);
  config.firmware = "bios";

  auto* pvscsi = new VirtualSCSIController(HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController);
  pvscsi->key = 1000;
  pvscsi->deviceInfo = new Description();
  pvscsi->deviceInfo->label = "SCSI controller 0";
  pvscsi->pciSlotNumber = 160;
  pvscsi->controllerKey = 100;
  pvscsi->unitNumber = 3;
  pvscsi->busNumber = 0;
  pvscsi->hotAddRemove = new bool(true);
  pvscsi->sharedBus = VirtualSCSISharing__noSharing;
  pvscsi->scsiCtlrUnitNumber = 7;

  auto* ide = new VirtualController(HARDWARE_DEVICE_TYPE_IDEController);
  ide->key = 200;
  ide->busNumber = 0;

  auto* disk1 = new VirtualDisk();
  disk1->key = 2000;
  disk1->deviceInfo = new Description();
  disk1->deviceInfo->label = "Hard disk 1";
  disk1->controllerKey = 1000;
  disk1->unitNumber = 0;
  disk1->capacityInBytes = 17179869184ULL;
  auto* flat1 = new VirtualDiskFlatVer2BackingInfo();
  flat1->diskMode = "persistent";
  flat1->thinProvisioned = new bool(true);
  flat1->uuid = "6000C29a-0001";
  flat1->changeId = "52 1c 2d/8";
  flat1->fileName = "[datastore1] vm-01/vm-01.vmdk";
  disk1->backing = flat1;
  // The second extent starts at 18446744073709486080, which is 2^64 - 65536. A double has 53 bits
  // of mantissa, so the document writes this value as a string to keep it exact.
  disk1->cbt_info = {CBTInfo{0, 65536}, CBTInfo{18446744073709486080ULL, 65536}};

  auto* disk2 = new VirtualDisk();
  disk2->key = 2001;
  disk2->controllerKey = 1000;
  disk2->unitNumber = 1;
  // disk2 has no backing and no extents while still counting them as valid, so its entry writes
  // "cbt_info":null and no "backing" key.
  disk2->capacityInBytes = 1073741824ULL;

  auto* disk3 = new VirtualDisk();
  disk3->key = 2002;
  disk3->controllerKey = 1000;
  disk3->unitNumber = 2;
  auto* flat3 = new VirtualDiskFlatVer2BackingInfo();
  flat3->diskMode = "independent_persistent";
  flat3->thinProvisioned = new bool(false);
  flat3->eagerlyScrub = new bool(false);
  flat3->fileName = "[ds2] x.vmdk";
  disk3->backing = flat3;
  // With cbt_valid false, the entry keeps "cbt_valid":false and leaves out "cbt_info" altogether.
  disk3->cbt_valid = false;
  disk3->cbt_info = {CBTInfo{1, 2}};  // a failed query's leftovers: not written

  auto* nic1 = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_Vmxnet3);
  nic1->key = 4000;
  nic1->deviceInfo = new Description();
  nic1->deviceInfo->label = "Network adapter 1";
  nic1->pciSlotNumber = 192;
  nic1->controllerKey = 100;
  nic1->unitNumber = 7;
  nic1->macAddress = "00:50:56:aa:bb:01";
  auto* network = new VirtualEthernetCardNetworkBackingInfo();
  network->deviceName = "VM Network";
  nic1->backing = network;

  auto* nic2 = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_E1000);
  nic2->key = 4001;
  nic2->controllerKey = 100;
  nic2->unitNumber = 8;
  nic2->macAddress = "00:50:56:aa:bb:02";
  auto* dvport = new VirtualEthernetCardDistributedVirtualPortBackingInfo();
  dvport->port = new DistributedVirtualSwitchPortConnection();
  dvport->port->switchUuid = "50 2a 11 22";
  dvport->port->portgroupKey = "dvportgroup-11";
  dvport->port->portKey = "12";
  nic2->backing = dvport;

  auto* nic3 = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_E1000e);
  // nic3 has neither a description nor a backing, so its entry has no "label" or "backing" key,
  // but it still writes an empty "macAddress".
  nic3->key = 4002;

  auto* cdrom = new VirtualCdrom();
  cdrom->key = 3000;
  cdrom->deviceInfo = new Description();
  cdrom->deviceInfo->label = "CD/DVD drive 1";
  cdrom->controllerKey = 200;
  cdrom->unitNumber = 0;

  // The trailing null entry is not written, so reading CONFIG_DOC back gives nine devices.
  config.hardware.device = {pvscsi, ide, disk1, disk2, disk3, nic1, nic2, nic3, cdrom, nullptr};
}

// Sizes and extent offsets are written as strings, and members still at -1 are written as -1.
// hotAddRemove, thinProvisioned, eagerlyScrub and changeTrackingEnabled appear only when set, and
// "label" appears only when there is a description. The IDE controller writes busNumber but no
// SCSI members. disk3's unset backing uuid and changeId are written as "".
const char CONFIG_DOC[] =
    R"({"changeTrackingEnabled":true,"devices":[)"
    R"({"busNumber":0,"controllerKey":100,"hotAddRemove":true,"key":1000,)"
    R"("label":"SCSI controller 0","pciSlotNumber":160,"scsiCtlrUnitNumber":7,"sharedBus":1,)"
    R"("type":12,"unitNumber":3},)"
    R"({"busNumber":0,"controllerKey":-1,"key":200,"pciSlotNumber":-1,"type":10,"unitNumber":-1},)"
    R"({"backing":{"changeId":"52 1c 2d/8","diskMode":"persistent",)"
    R"("fileName":"[datastore1] vm-01/vm-01.vmdk","thinProvisioned":true,"type":4,)"
    R"("uuid":"6000C29a-0001"},"capacityInBytes":"17179869184",)"
    R"("cbt_info":[{"length":"65536","start":"0"},{"length":"65536","start":"18446744073709486080"}],)"
    R"("cbt_valid":true,"controllerKey":1000,"key":2000,"label":"Hard disk 1","pciSlotNumber":-1,)"
    R"("type":7,"unitNumber":0},)"
    R"({"capacityInBytes":"1073741824","cbt_info":null,"cbt_valid":true,"controllerKey":1000,)"
    R"("key":2001,"pciSlotNumber":-1,"type":7,"unitNumber":1},)"
    R"({"backing":{"changeId":"","diskMode":"independent_persistent","eagerlyScrub":false,)"
    R"("fileName":"[ds2] x.vmdk","thinProvisioned":false,"type":4,"uuid":""},)"
    R"("capacityInBytes":"0","cbt_valid":false,"controllerKey":1000,"key":2002,)"
    R"("pciSlotNumber":-1,"type":7,"unitNumber":2},)"
    R"({"backing":{"deviceName":"VM Network","type":1},"controllerKey":100,"key":4000,)"
    R"("label":"Network adapter 1","macAddress":"00:50:56:aa:bb:01","pciSlotNumber":192,)"
    R"("type":6,"unitNumber":7},)"
    R"({"backing":{"port":{"portKey":"12","portgroupKey":"dvportgroup-11",)"
    R"("switchUuid":"50 2a 11 22"},"type":2},"controllerKey":100,"key":4001,)"
    R"("macAddress":"00:50:56:aa:bb:02","pciSlotNumber":-1,"type":1,"unitNumber":8},)"
    R"({"controllerKey":-1,"key":4002,"macAddress":"","pciSlotNumber":-1,"type":2,"unitNumber":-1},)"
    R"({"controllerKey":200,"key":3000,"label":"CD/DVD drive 1","pciSlotNumber":-1,"type":13,)"
    R"("unitNumber":0}],)"
    R"("firmware":"bios","guestId":"centos7_64Guest","memoryMB":4096,"name":"vm-01","numCPU":2,)"
    R"("uuid":"4201aaaa-bbbb-cccc-dddd-eeeeffff0001","version":"vmx-13"})"
    "\n";

// The second datastore's free space is 18446744073709551615, the largest 64-bit unsigned value,
// which the document must carry exactly as a string.
std::vector<ProxyDataStoreInfo> Datastores() {
  std::vector<ProxyDataStoreInfo> list(2);
  list[0].name = "datastore1";
  list[0].freeSpace = 107374182400ULL;
  list[1].name = "nfs-02";
  list[1].freeSpace = 18446744073709551615ULL;
  return list;
}

const char DATASTORE_DOC[] = R"([{"freeSpace":"107374182400","name":"datastore1"},)"
                             R"({"freeSpace":"18446744073709551615","name":"nfs-02"}])"
                             "\n";

std::vector<DiskChangeIdInfo> ChangeIds() {
  std::vector<DiskChangeIdInfo> list(2);
  list[0].disk_key = 2000;
  list[0].change_id = "52 1c 2d/8";
  list[1].disk_key = 2001;
  list[1].change_id = "*";
  return list;
}

const char QUERY_DOC[] =
    R"({"change_ids":[{"change_id":"52 1c 2d/8","disk_key":2000},{"change_id":"*","disk_key":2001}],)"
    R"("snap_id":3,"vm_uuid":"4201-0001"})"
    "\n";

// FastWriter writes with no spaces and ends with "\n", so every expected string below adds "\n".
// jsoncpp keeps object members in key order, which fixes the byte order.
std::string Compact(const Json::Value& value) {
  return Json::FastWriter().write(value);
}

// A parse failure is recorded as a test failure but does not stop the test; the value returned is
// then null.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

TEST(VsJsonDocumentTest, GoldenDocumentsOfFixedModels) {
  std::unique_ptr<vCenter> root(BuildInventory());
  // The string starts with stale text, so an exact match shows that the writer replaces the whole
  // string rather than appending to it.
  std::string doc = "stale";
  JasonFormatVcArch(root.get(), doc);
  EXPECT_EQ(INVENTORY_DOC, doc);

  VirtualMachineConfigInfo config;
  BuildConfig(config);
  // The same string is reused for each document, and each writer must overwrite the previous
  // document completely.
  JasonFormatVmDetailInfo(config, doc);
  EXPECT_EQ(CONFIG_DOC, doc);

  JasonFormatHostDatastore(Datastores(), doc);
  EXPECT_EQ(DATASTORE_DOC, doc);

  JasonFormatVmQueryInfo("4201-0001", 3, ChangeIds(), doc);
  EXPECT_EQ(QUERY_DOC, doc);
}

TEST(VsJsonDocumentTest, EmptyModelsWriteNullListsAndLeaveOptionalKeysOut) {
  vCenter empty_root;
  vCenter null_children_only;
  null_children_only._children = {nullptr};
  VirtualMachineConfigInfo empty_config;
  VirtualMachineConfigInfo null_devices_only;
  null_devices_only.hardware.device = {nullptr};

  struct Case {
    const char* name;
    std::function<void(std::string&)> write;
    std::string want;
  };
  // A null vCenter writes the same document as an empty one. An empty datastore list writes a bare
  // null. An empty configuration writes neither "devices" nor "changeTrackingEnabled", and a
  // device list holding only null entries counts as empty.
  const std::vector<Case> cases = {
      {"vCenter without children", [&](std::string& s) { JasonFormatVcArch(&empty_root, s); },
       "{\"children\":null}\n"},
      {"only null children", [&](std::string& s) { JasonFormatVcArch(&null_children_only, s); },
       "{\"children\":null}\n"},
      {"null vCenter", [](std::string& s) { JasonFormatVcArch(nullptr, s); },
       "{\"children\":null}\n"},
      {"no datastores", [](std::string& s) { JasonFormatHostDatastore({}, s); }, "null\n"},
      {"no change ids", [](std::string& s) { JasonFormatVmQueryInfo("", -1, {}, s); },
       R"({"change_ids":null,"snap_id":-1,"vm_uuid":""})"
       "\n"},
      {"new configuration", [&](std::string& s) { JasonFormatVmDetailInfo(empty_config, s); },
       R"({"firmware":"","guestId":"","memoryMB":-1,"name":"","numCPU":-1,"uuid":"","version":""})"
       "\n"},
      {"only null devices", [&](std::string& s) { JasonFormatVmDetailInfo(null_devices_only, s); },
       R"({"firmware":"","guestId":"","memoryMB":-1,"name":"","numCPU":-1,"uuid":"","version":""})"
       "\n"},
  };
  for (const Case& c : cases) {
    std::string doc = "stale text that must be replaced";
    c.write(doc);
    EXPECT_EQ(c.want, doc) << c.name;
  }
}

// One device object each, as written and as a reader rebuilds it: kinds and backings that the
// reader does not rebuild lose them, so the second write shows what survives.
TEST(VsJsonDocumentTest, DeviceObjectsWrittenAndReadBack) {
  struct Case {
    const char* name;
    std::function<VirtualDevice*()> build;
    std::string want;    // JasonFormatVmDevInfo
    std::string reread;  // JasonParseVmDevInfo then JasonFormatVmDevInfo; "" for no device
  };
  // The reread field is "" where the reader builds no device. Otherwise it holds what survives a
  // read and rewrite: backings the reader does not rebuild are lost, while unset members such as
  // sharedBus 0 come back unchanged.
  const std::vector<Case> cases = {
      {"kind 0: common members only, read back as no device",
       [] {
         auto* dev = new VirtualDevice();
         dev->key = 5;
         return dev;
       },
       R"({"controllerKey":-1,"key":5,"pciSlotNumber":-1,"type":0,"unitNumber":-1})", ""},
      {"SCSI controller without known hot add and sharing",
       [] {
         auto* dev = new VirtualSCSIController(HARDWARE_DEVICE_TYPE_LsiLogicSASController);
         dev->busNumber = 1;
         return dev;
       },
       R"({"busNumber":1,"controllerKey":-1,"key":-1,"pciSlotNumber":-1,"scsiCtlrUnitNumber":-1,)"
       R"("sharedBus":0,"type":8,"unitNumber":-1})",
       R"({"busNumber":1,"controllerKey":-1,"key":-1,"pciSlotNumber":-1,"scsiCtlrUnitNumber":-1,)"
       R"("sharedBus":0,"type":8,"unitNumber":-1})"},
      {"SATA controller: a controller, not SCSI",
       [] {
         auto* dev = new VirtualController(HARDWARE_DEVICE_TYPE_SATAController);
         dev->busNumber = 2;
         return dev;
       },
       R"({"busNumber":2,"controllerKey":-1,"key":-1,"pciSlotNumber":-1,"type":14,"unitNumber":-1})",
       R"({"busNumber":2,"controllerKey":-1,"key":-1,"pciSlotNumber":-1,"type":14,"unitNumber":-1})"},
      {"network card on a file backing: type only, dropped on reading",
       [] {
         auto* dev = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_PCNet32);
         dev->macAddress = "m";
         dev->backing = new VirtualDeviceFileBackingInfo();
         return dev;
       },
       R"({"backing":{"type":3},"controllerKey":-1,"key":-1,"macAddress":"m","pciSlotNumber":-1,)"
       R"("type":3,"unitNumber":-1})",
       R"({"controllerKey":-1,"key":-1,"macAddress":"m","pciSlotNumber":-1,"type":3,)"
       R"("unitNumber":-1})"},
      {"distributed port backing without a port connection",
       [] {
         auto* dev = new VirtualEthernetCard(HARDWARE_DEVICE_TYPE_Vmxnet);
         dev->backing = new VirtualEthernetCardDistributedVirtualPortBackingInfo();
         return dev;
       },
       R"({"backing":{"type":2},"controllerKey":-1,"key":-1,"macAddress":"","pciSlotNumber":-1,)"
       R"("type":5,"unitNumber":-1})",
       R"({"backing":{"type":2},"controllerKey":-1,"key":-1,"macAddress":"","pciSlotNumber":-1,)"
       R"("type":5,"unitNumber":-1})"},
      {"disk on a plain file backing: type only, dropped on reading",
       [] {
         auto* dev = new VirtualDisk();
         auto* file = new VirtualDeviceFileBackingInfo();
         file->fileName = "[ds] a.vmdk";
         dev->backing = file;
         return dev;
       },
       R"({"backing":{"type":3},"capacityInBytes":"0","cbt_info":null,"cbt_valid":true,)"
       R"("controllerKey":-1,"key":-1,"pciSlotNumber":-1,"type":7,"unitNumber":-1})",
       R"({"capacityInBytes":"0","cbt_info":null,"cbt_valid":true,)"
       R"("controllerKey":-1,"key":-1,"pciSlotNumber":-1,"type":7,"unitNumber":-1})"},
      {"empty label is still a label",
       [] {
         auto* dev = new VirtualCdrom();
         dev->deviceInfo = new Description();
         return dev;
       },
       R"({"controllerKey":-1,"key":-1,"label":"","pciSlotNumber":-1,"type":13,"unitNumber":-1})",
       R"({"controllerKey":-1,"key":-1,"label":"","pciSlotNumber":-1,"type":13,"unitNumber":-1})"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VirtualDevice> dev(c.build());
    Json::Value j_dev;
    JasonFormatVmDevInfo(dev.get(), j_dev);
    EXPECT_EQ(c.want + "\n", Compact(j_dev)) << c.name;

    // read stays null unless the reader builds a device.
    VirtualDevice* read = nullptr;
    JasonParseVmDevInfo(j_dev, read);
    // Ownership is taken before the checks, so the device is freed on the early continue and on a
    // failed ASSERT alike.
    std::unique_ptr<VirtualDevice> owned(read);
    if (c.reread.empty()) {
      EXPECT_EQ(nullptr, read) << c.name;
      continue;
    }
    ASSERT_NE(nullptr, read) << c.name;
    Json::Value j_again;
    JasonFormatVmDevInfo(read, j_again);
    EXPECT_EQ(c.reread + "\n", Compact(j_again)) << c.name;
  }
}

TEST(VsJsonDocumentTest, DetailDocumentReadsBackIntoTheSameModel) {
  VirtualMachineConfigInfo read;
  // Parsing and writing again must reproduce CONFIG_DOC byte for byte, so every written member has
  // to survive the round trip.
  JasonParseVmDetailInfo(CONFIG_DOC, read);

  std::string again;
  JasonFormatVmDetailInfo(read, again);
  EXPECT_EQ(CONFIG_DOC, again);

  // What the bytes cannot show: the classes built and the flags that stayed unknown.
  EXPECT_EQ("vm-01", read.name);
  EXPECT_EQ(2, read.hardware.numCPU);
  ASSERT_NE(nullptr, read.changeTrackingEnabled);
  EXPECT_TRUE(*read.changeTrackingEnabled);
  ASSERT_EQ(9u, read.hardware.device.size());  // the null entry was never written

  // The classes built are checked with dynamic_cast because the document's bytes would look the
  // same even if the wrong class carried these members.
  auto* pvscsi = dynamic_cast<VirtualSCSIController*>(read.hardware.device[0]);
  ASSERT_NE(nullptr, pvscsi);
  ASSERT_NE(nullptr, pvscsi->hotAddRemove);
  EXPECT_TRUE(*pvscsi->hotAddRemove);
  EXPECT_EQ(VirtualSCSISharing__noSharing, pvscsi->sharedBus);
  ASSERT_NE(nullptr, pvscsi->deviceInfo);
  EXPECT_EQ("SCSI controller 0", pvscsi->deviceInfo->label);

  VirtualDevice* ide = read.hardware.device[1];
  EXPECT_NE(nullptr, dynamic_cast<VirtualController*>(ide));
  EXPECT_EQ(nullptr, dynamic_cast<VirtualSCSIController*>(ide));
  EXPECT_EQ(nullptr, ide->deviceInfo);

  auto* disk1 = dynamic_cast<VirtualDisk*>(read.hardware.device[2]);
  ASSERT_NE(nullptr, disk1);
  EXPECT_EQ(17179869184ULL, disk1->capacityInBytes);
  auto* flat1 = dynamic_cast<VirtualDiskFlatVer2BackingInfo*>(disk1->backing);
  ASSERT_NE(nullptr, flat1);
  ASSERT_NE(nullptr, flat1->thinProvisioned);
  EXPECT_TRUE(*flat1->thinProvisioned);
  // eagerlyScrub stays null because disk1's backing has no such key. Absent flags remain unknown
  // instead of reading as false.
  EXPECT_EQ(nullptr, flat1->eagerlyScrub);
  EXPECT_EQ("[datastore1] vm-01/vm-01.vmdk", flat1->fileName);
  ASSERT_EQ(2u, disk1->cbt_info.size());
  EXPECT_EQ(18446744073709486080ULL, disk1->cbt_info[1].start);
  EXPECT_EQ(65536u, disk1->cbt_info[1].length);

  auto* disk3 = dynamic_cast<VirtualDisk*>(read.hardware.device[4]);
  ASSERT_NE(nullptr, disk3);
  EXPECT_FALSE(disk3->cbt_valid);
  // disk3 was written with cbt_valid false and no extents, so it reads back with both.
  EXPECT_TRUE(disk3->cbt_info.empty());

  auto* nic1 = dynamic_cast<VirtualEthernetCard*>(read.hardware.device[5]);
  ASSERT_NE(nullptr, nic1);
  EXPECT_EQ(HARDWARE_DEVICE_TYPE_Vmxnet3, nic1->_type);
  auto* network = dynamic_cast<VirtualEthernetCardNetworkBackingInfo*>(nic1->backing);
  ASSERT_NE(nullptr, network);
  EXPECT_EQ("VM Network", network->deviceName);

  auto* nic2 = dynamic_cast<VirtualEthernetCard*>(read.hardware.device[6]);
  ASSERT_NE(nullptr, nic2);
  auto* dvport = dynamic_cast<VirtualEthernetCardDistributedVirtualPortBackingInfo*>(nic2->backing);
  ASSERT_NE(nullptr, dvport);
  ASSERT_NE(nullptr, dvport->port);
  EXPECT_EQ("50 2a 11 22", dvport->port->switchUuid);
  EXPECT_EQ("dvportgroup-11", dvport->port->portgroupKey);
  EXPECT_EQ("12", dvport->port->portKey);

  // nic3 was written without a backing, so none is rebuilt.
  EXPECT_EQ(nullptr, read.hardware.device[7]->backing);
  EXPECT_NE(nullptr, dynamic_cast<VirtualCdrom*>(read.hardware.device[8]));
}

TEST(VsJsonDocumentTest, DatastoreAndQueryDocumentsReadBack) {
  std::vector<ProxyDataStoreInfo> datastores(1);
  datastores[0].name = "kept";
  // The reader appends after existing entries, so "kept" stays first and the two read entries
  // follow it.
  JasonParseHostDatastore(DATASTORE_DOC, datastores);
  ASSERT_EQ(3u, datastores.size());
  EXPECT_EQ("kept", datastores[0].name);
  EXPECT_EQ("datastore1", datastores[1].name);
  EXPECT_EQ(107374182400ULL, datastores[1].freeSpace);
  EXPECT_EQ(18446744073709551615ULL, datastores[2].freeSpace);
  EXPECT_EQ(nullptr, datastores[2].mor);
  std::string again;
  // Writing only the two entries that were read reproduces DATASTORE_DOC, including the largest
  // 64-bit free space.
  JasonFormatHostDatastore({datastores[1], datastores[2]}, again);
  EXPECT_EQ(DATASTORE_DOC, again);

  std::string vm_uuid;
  int snap_id = -1;
  std::vector<DiskChangeIdInfo> change_ids;
  // snap_id starts at -1 and must become 3 from the document.
  JasonParseVmQueryInfo(QUERY_DOC, vm_uuid, snap_id, change_ids);
  EXPECT_EQ("4201-0001", vm_uuid);
  EXPECT_EQ(3, snap_id);
  ASSERT_EQ(2u, change_ids.size());
  EXPECT_EQ(2000, change_ids[0].disk_key);
  EXPECT_EQ("52 1c 2d/8", change_ids[0].change_id);
  EXPECT_EQ("*", change_ids[1].change_id);
  JasonFormatVmQueryInfo(vm_uuid, snap_id, change_ids, again);
  EXPECT_EQ(QUERY_DOC, again);
}

// Documents that parse and have the right shape but leave keys out, or hold comments, null lists
// and kinds that build no device.
TEST(VsJsonDocumentTest, AbsentKeysReadAsZeroEmptyOrNothing) {
  struct QueryCase {
    const char* doc;
    std::string uuid;
    int snap;
    // appended counts how many entries the reader added to the empty list.
    size_t appended;
  };
  const std::vector<QueryCase> queries = {
      {"{}", "", 0, 0},
      {R"({"change_ids":null,"vm_uuid":"u"})", "u", 0, 0},
      {"/* written by hand */ {\"snap_id\": 4, // the snapshot\n \"change_ids\": [{}]}", "", 4, 1},
  };
  for (const QueryCase& c : queries) {
    // Where a key is absent, the output is set to 0 or empty text: "before" becomes "" and -1
    // becomes 0, rather than being left unchanged.
    std::string uuid = "before";
    int snap = -1;
    std::vector<DiskChangeIdInfo> ids;
    JasonParseVmQueryInfo(c.doc, uuid, snap, ids);
    EXPECT_EQ(c.uuid, uuid) << c.doc;
    EXPECT_EQ(c.snap, snap) << c.doc;
    ASSERT_EQ(c.appended, ids.size()) << c.doc;
    for (const DiskChangeIdInfo& id : ids) {
      EXPECT_EQ(0, id.disk_key) << c.doc;
      EXPECT_EQ("", id.change_id) << c.doc;
    }
  }

  std::vector<ProxyDataStoreInfo> datastores;
  // A document that is just null appends nothing. [{}] appends one datastore with an empty name
  // and zero free space.
  JasonParseHostDatastore("null\n", datastores);
  EXPECT_TRUE(datastores.empty());
  JasonParseHostDatastore("[{}]", datastores);
  ASSERT_EQ(1u, datastores.size());
  EXPECT_EQ("", datastores[0].name);
  EXPECT_EQ(0u, datastores[0].freeSpace);

  {
    VirtualMachineConfigInfo config;
    JasonParseVmDetailInfo("{}", config);
    // Absent counts read as 0, overwriting the constructor's -1.
    EXPECT_EQ(0, config.hardware.numCPU);
    EXPECT_EQ(0, config.hardware.memoryMB);
    EXPECT_TRUE(config.hardware.device.empty());
    EXPECT_EQ(nullptr, config.changeTrackingEnabled);
  }
  {
    VirtualMachineConfigInfo config;
    config.changeTrackingEnabled = new bool(true);  // left as it was when the key is absent
    // Kinds 0 and 16, and an object with no "type" at all, build no device. The string key on kind
    // 16 is never read, so it does not make the document fail, unlike the string key on kind 13 in
    // the malformed cases below.
    JasonParseVmDetailInfo(
        R"({"devices":[{"type":0},{"type":16,"key":"ignored"},{"type":13,"key":3000},{}],)"
        R"("numCPU":1})",
        config);
    EXPECT_EQ(1, config.hardware.numCPU);
    ASSERT_NE(nullptr, config.changeTrackingEnabled);
    EXPECT_TRUE(*config.changeTrackingEnabled);
    ASSERT_EQ(1u, config.hardware.device.size());
    EXPECT_EQ(HARDWARE_DEVICE_TYPE_Cdrom, config.hardware.device[0]->_type);
    EXPECT_EQ(3000, config.hardware.device[0]->key);
    EXPECT_EQ(0, config.hardware.device[0]->unitNumber);  // absent: 0, not -1
  }
  {
    VirtualMachineConfigInfo config;
    JasonParseVmDetailInfo(
        R"({"changeTrackingEnabled":false,"devices":[{"type":7,"cbt_valid":true},)"
        R"({"type":7,"cbt_info":[{"start":"1","length":"2"}]},{"type":7}]})",
        config);
    ASSERT_NE(nullptr, config.changeTrackingEnabled);
    EXPECT_FALSE(*config.changeTrackingEnabled);
    ASSERT_EQ(3u, config.hardware.device.size());
    // static_cast is used on the assumption that type 7 builds a VirtualDisk, which the read-back
    // test checks with dynamic_cast.
    auto* with_valid = static_cast<VirtualDisk*>(config.hardware.device[0]);
    auto* without_valid = static_cast<VirtualDisk*>(config.hardware.device[1]);
    EXPECT_TRUE(with_valid->cbt_valid);
    EXPECT_FALSE(without_valid->cbt_valid);  // absent reads false: its extents are not read
    EXPECT_TRUE(without_valid->cbt_info.empty());
    EXPECT_EQ(nullptr, without_valid->backing);
  }
}

// Every reader leaves its outputs exactly as they were for a text that is not JSON or JSON of
// another shape, at every level of the document, and never throws.
TEST(VsJsonDocumentTest, MalformedDocumentsChangeNoOutput) {
  // Texts that do not parse, ending with 5000 nested brackets, which the reader must refuse
  // without throwing.
  const std::vector<std::string> not_documents = {
      "", "   ", "not json", "{", R"({"vm_uuid":"u",})", "[1,2", std::string(5000, '['),
  };
  // Shapes that parse but carry a wrong type at some level. snap_id 4294967296 (2^32) does not fit
  // an int, and 1.5 is not an integer. The last case has one good change entry before a bad one
  // and must still append nothing, so no partial result is applied.
  const std::vector<std::string> query_shapes = {
      "[]",
      "5",
      R"("text")",
      "null",
      "true",
      R"({"vm_uuid":5})",
      R"({"vm_uuid":["u"]})",
      R"({"snap_id":"3"})",
      R"({"snap_id":1.5})",
      R"({"snap_id":4294967296})",
      R"({"snap_id":true})",
      R"({"change_ids":{}})",
      R"({"change_ids":"none"})",
      R"({"change_ids":[5]})",
      R"({"change_ids":[null]})",
      R"({"change_ids":[{"disk_key":"2000"}]})",
      R"({"change_ids":[{"change_id":7}]})",
      R"({"vm_uuid":"u","snap_id":1,"change_ids":[{"disk_key":1,"change_id":"a"},[]]})",
  };
  // The last case has a valid first datastore and a bad second one. The list must stay at its
  // single "kept" entry, which shows the reader checks the whole document before it appends
  // anything.
  const std::vector<std::string> datastore_shapes = {
      "{}",
      "5",
      R"("datastore1")",
      "[1]",
      "[[]]",
      R"([{"name":1}])",
      R"([{"name":null,"freeSpace":5}])",
      R"([{"freeSpace":{}}])",
      R"([{"name":"a","freeSpace":"1"},{"name":[]}])",
  };
  // Each case breaks one member at one depth: a number where a string is expected, a string where
  // a number or flag is expected, capacity given as a number instead of a string, and sharedBus at
  // 4 or -1, outside the values 0 to 3 used above. The final case has a valid name and CD-ROM and
  // then a bad disk, and must change nothing.
  const std::vector<std::string> detail_shapes = {
      "[]",
      "null",
      "1",
      R"({"name":1})",
      R"({"version":false})",
      R"({"firmware":{}})",
      R"({"numCPU":"2"})",
      R"({"memoryMB":2.5})",
      R"({"changeTrackingEnabled":"yes"})",
      R"({"changeTrackingEnabled":1})",
      R"({"devices":{}})",
      R"({"devices":[1]})",
      R"({"devices":[null]})",
      R"({"devices":[{"type":"7"}]})",
      R"({"devices":[{"type":13,"key":"3000"}]})",
      R"({"devices":[{"type":13,"label":5}]})",
      R"({"devices":[{"type":13,"unitNumber":[]}]})",
      R"({"devices":[{"type":7,"capacityInBytes":1024}]})",
      R"({"devices":[{"type":7,"backing":[]}]})",
      R"({"devices":[{"type":7,"backing":{"type":"4"}}]})",
      R"({"devices":[{"type":7,"backing":{"type":4,"thinProvisioned":"true"}}]})",
      R"({"devices":[{"type":7,"backing":{"type":4,"fileName":7}}]})",
      R"({"devices":[{"type":7,"cbt_valid":"true"}]})",
      R"({"devices":[{"type":7,"cbt_valid":true,"cbt_info":{}}]})",
      R"({"devices":[{"type":7,"cbt_valid":true,"cbt_info":["0:512"]}]})",
      R"({"devices":[{"type":7,"cbt_valid":true,"cbt_info":[{"start":0,"length":"512"}]}]})",
      R"({"devices":[{"type":1,"macAddress":0}]})",
      R"({"devices":[{"type":1,"backing":{"type":1,"deviceName":1}}]})",
      R"({"devices":[{"type":2,"backing":{"type":2,"port":"p"}}]})",
      R"({"devices":[{"type":2,"backing":{"type":2,"port":{"portKey":12}}}]})",
      R"({"devices":[{"type":10,"busNumber":"0"}]})",
      R"({"devices":[{"type":12,"hotAddRemove":1}]})",
      R"({"devices":[{"type":12,"sharedBus":4}]})",
      R"({"devices":[{"type":12,"sharedBus":-1}]})",
      R"({"name":"new","devices":[{"type":13,"key":1},{"type":7,"capacityInBytes":1}]})",
  };

  // The helper runs one check over both lists, so each reader is tried on the unparseable texts
  // and on its own wrong shapes.
  auto for_each = [](const std::vector<std::string>& a, const std::vector<std::string>& b,
                     const std::function<void(const std::string&)>& check) {
    for (const std::string& doc : a) check(doc);
    for (const std::string& doc : b) check(doc);
  };

  for_each(not_documents, query_shapes, [](const std::string& doc) {
    std::string uuid = "before";
    int snap = -1;
    // The list is pre-filled so that a cleared list or a partial append would both show.
    std::vector<DiskChangeIdInfo> ids(1);
    ids[0].change_id = "kept";
    EXPECT_NO_THROW(JasonParseVmQueryInfo(doc, uuid, snap, ids)) << doc.substr(0, 80);
    EXPECT_EQ("before", uuid) << doc.substr(0, 80);
    EXPECT_EQ(-1, snap) << doc.substr(0, 80);
    ASSERT_EQ(1u, ids.size()) << doc.substr(0, 80);
    EXPECT_EQ("kept", ids[0].change_id);
  });

  for_each(not_documents, datastore_shapes, [](const std::string& doc) {
    std::vector<ProxyDataStoreInfo> datastores(1);
    datastores[0].name = "kept";
    EXPECT_NO_THROW(JasonParseHostDatastore(doc, datastores)) << doc.substr(0, 80);
    ASSERT_EQ(1u, datastores.size()) << doc.substr(0, 80);
    EXPECT_EQ("kept", datastores[0].name);
  });

  for_each(not_documents, detail_shapes, [](const std::string& doc) {
    VirtualMachineConfigInfo config;
    config.name = "before";
    config.hardware.numCPU = 8;
    // The flag and the device are compared by address. On refusal the reader must neither free nor
    // replace them, and the configuration frees both when it goes out of scope.
    bool* flag = new bool(true);
    config.changeTrackingEnabled = flag;
    VirtualDevice* cdrom = new VirtualCdrom();
    config.hardware.device.push_back(cdrom);
    EXPECT_NO_THROW(JasonParseVmDetailInfo(doc, config)) << doc.substr(0, 80);
    EXPECT_EQ("before", config.name) << doc.substr(0, 80);
    EXPECT_EQ(8, config.hardware.numCPU) << doc.substr(0, 80);
    EXPECT_EQ(flag, config.changeTrackingEnabled) << doc.substr(0, 80);
    EXPECT_EQ(std::vector<VirtualDevice*>{cdrom}, config.hardware.device) << doc.substr(0, 80);
  });
}

TEST(VsJsonDocumentTest, DeviceReadersAndMemberWritersRefuseWhatTheyCannotTake) {
  // A device reader builds only its own group, and nothing from an object of another shape.
  struct Case {
    const char* name;
    std::function<void(VirtualDevice*&)> read;
    VM_HARDWARE_DEVICE_TYPE want;  // HARDWARE_DEVICE_TYPE_UNKNOWN: nothing built
  };
  // This object has SCSI type 9, physical sharing 3 and key 1000. Every reader below is given the
  // same object.
  const Json::Value scsi = ParseJson(R"({"type":9,"busNumber":1,"sharedBus":3,"key":1000})");
  // The kind argument decides what gets built: the controller reader makes a SATA controller from
  // this SCSI object but refuses a disk kind, the network reader refuses a CD-ROM kind, and the
  // disk reader builds a disk whatever the object's type says.
  const std::vector<Case> cases = {
      {"device of a SCSI type", [&](VirtualDevice*& d) { JasonParseVmDevInfo(scsi, d); },
       HARDWARE_DEVICE_TYPE_LsiLogicController},
      {"controller reader, SATA",
       [&](VirtualDevice*& d) {
         JasonParseVmControllerInfo(HARDWARE_DEVICE_TYPE_SATAController, scsi, d);
       },
       HARDWARE_DEVICE_TYPE_SATAController},
      {"controller reader, a disk kind",
       [&](VirtualDevice*& d) {
         JasonParseVmControllerInfo(HARDWARE_DEVICE_TYPE_VirtualDisk, scsi, d);
       },
       HARDWARE_DEVICE_TYPE_UNKNOWN},
      {"network card reader, a CD-ROM kind",
       [&](VirtualDevice*& d) { JasonParseVmNicInfo(HARDWARE_DEVICE_TYPE_Cdrom, scsi, d); },
       HARDWARE_DEVICE_TYPE_UNKNOWN},
      {"disk reader", [&](VirtualDevice*& d) { JasonParseVmDiskInfo(scsi, d); },
       HARDWARE_DEVICE_TYPE_VirtualDisk},
      {"device of an array",
       [](VirtualDevice*& d) { JasonParseVmDevInfo(Json::Value(Json::arrayValue), d); },
       HARDWARE_DEVICE_TYPE_UNKNOWN},
      {"device of a string", [](VirtualDevice*& d) { JasonParseVmDevInfo(Json::Value("7"), d); },
       HARDWARE_DEVICE_TYPE_UNKNOWN},
      {"SCSI device with a bad member",
       [](VirtualDevice*& d) { JasonParseVmDevInfo(ParseJson(R"({"type":9,"key":[]})"), d); },
       HARDWARE_DEVICE_TYPE_UNKNOWN},
  };
  for (const Case& c : cases) {
    VirtualDevice* dev = nullptr;
    EXPECT_NO_THROW(c.read(dev)) << c.name;
    std::unique_ptr<VirtualDevice> owned(dev);
    if (c.want == HARDWARE_DEVICE_TYPE_UNKNOWN) {
      EXPECT_EQ(nullptr, dev) << c.name;
    } else {
      ASSERT_NE(nullptr, dev) << c.name;
      EXPECT_EQ(c.want, dev->_type) << c.name;
    }
  }

  // The common members: all or nothing.
  VirtualCdrom cdrom;
  // Because unitNumber holds an array, neither the key nor the label is applied.
  JasonParseVmDevCommonInfo(ParseJson(R"({"key":7,"label":"cd","unitNumber":[]})"), &cdrom);
  EXPECT_EQ(-1, cdrom.key);
  EXPECT_EQ(nullptr, cdrom.deviceInfo);
  // Without the bad member, key and label are applied and the absent unitNumber becomes 0.
  JasonParseVmDevCommonInfo(ParseJson(R"({"key":7,"label":"cd"})"), &cdrom);
  EXPECT_EQ(7, cdrom.key);
  EXPECT_EQ(0, cdrom.unitNumber);
  ASSERT_NE(nullptr, cdrom.deviceInfo);
  EXPECT_EQ("cd", cdrom.deviceInfo->label);
  // A null device is accepted and nothing happens.
  JasonParseVmDevCommonInfo(ParseJson(R"({"key":7})"), nullptr);

  // Member writers add to null or an object only; anything else stays as it was.
  VirtualDisk disk;
  Host host("esx1");
  // target is a copy for each iteration. A number, a string and an array must all come through
  // both writers unchanged.
  for (Json::Value target : {Json::Value(5), Json::Value("text"), Json::Value(Json::arrayValue)}) {
    const Json::Value before = target;
    EXPECT_NO_THROW(JasonFormatVmDevInfo(&disk, target));
    EXPECT_NO_THROW(JasonFormatTraverse(&host, target));
    EXPECT_EQ(before, target);
  }
  Json::Value j_host;
  // Writing the entity into a null value makes it an object with the host's fields. JasonFormatVm
  // with a null machine then adds nothing.
  JasonFormatEntity(&host, j_host);
  JasonFormatVm(nullptr, j_host);
  EXPECT_EQ(
      R"({"connection_status":0,"name":"esx1","network":{"pnics":null},"power_status":0,"type":5})"
      "\n",
      Compact(j_host));
}

}  // namespace
