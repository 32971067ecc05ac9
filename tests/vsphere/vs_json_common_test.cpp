// The VM object model: who frees what (each owned object exactly once, borrowed references
// never), what copies carry, the unset values the readers rely on, and the device kind groups.
#include "vs_json_common.h"

#include <gtest/gtest.h>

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
static_assert(!std::is_copy_constructible_v<vCenter> && !std::is_copy_constructible_v<Folder> &&
                  !std::is_copy_constructible_v<DataCenter> &&
                  !std::is_copy_constructible_v<Cluster> &&
                  !std::is_copy_constructible_v<ResourcePool> &&
                  !std::is_copy_constructible_v<vApp> &&
                  !std::is_copy_constructible_v<VirtualMachine>,
              "only Host nodes are copied");
static_assert(std::is_copy_constructible_v<Host> && std::is_copy_assignable_v<Host>,
              "the host-only walk keeps Host values");
static_assert(!std::is_copy_constructible_v<VirtualMachineConfigInfo> &&
                  !std::is_copy_constructible_v<VirtualHardware> &&
                  !std::is_copy_constructible_v<VirtualDisk> &&
                  !std::is_copy_constructible_v<VirtualSCSIController> &&
                  !std::is_copy_constructible_v<VirtualDiskFlatVer2BackingInfo> &&
                  !std::is_copy_assignable_v<VirtualDevice>,
              "the configuration owns its devices, backings and flags through raw pointers");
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
  template <class... Args>
  Tracked(std::vector<std::string>* log, std::string tag, Args&&... args)
      : T(std::forward<Args>(args)...), log_(log), tag_(std::move(tag)) {}
  ~Tracked() override { log_->push_back(tag_); }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

TEST(VsJsonCommonEnumTest, WireNumbersAreFixed) {
  struct Case { const char* name; int actual; int want; };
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

  root->_children = {folder_a, nullptr, folder_b};
  folder_a->_children.push_back(dc);
  dc->_children.push_back(cluster);
  cluster->_children = {host1, host2};
  host1->_children.push_back(pool);
  pool->_children = {vm1, vm2};

  delete static_cast<ManagedEntity*>(root);

  const std::vector<std::string> want = {"root", "folder_a", "dc",  "cluster", "host1",
                                         "pool", "vm1",      "vm2", "host2",   "folder_b"};
  EXPECT_EQ(want, log);
  EXPECT_EQ("group-v1", folder_ref.__item);
  EXPECT_EQ("host-9", host_ref.__item);
}

TEST(VsJsonCommonEntityTest, NewNodesHaveTheirKindAndUnsetFields) {
  struct Case { const char* name; ManagedEntity* node; MANAGED_ENTITY_TYPE want; };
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
      {"ManagedEntity", &bare, MANAGED_ENTITY_UNKNOWN}, {"vCenter", &root, MANAGED_ENTITY_VCENTER},
      {"Folder", &folder, MANAGED_ENTITY_FOLDER},       {"DataCenter", &dc, MANAGED_ENTITY_DATACENTER},
      {"Cluster", &cluster, MANAGED_ENTITY_CLUSTER},    {"Host", &host, MANAGED_ENTITY_HOST},
      {"ResourcePool", &pool, MANAGED_ENTITY_RESOURCE_POOL}, {"vApp", &app, MANAGED_ENTITY_VAPP},
      {"VirtualMachine", &vm, MANAGED_ENTITY_VIRTUAL_MACHINE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, c.node->_type) << c.name;
    EXPECT_TRUE(c.node->_children.empty()) << c.name;
  }

  EXPECT_EQ(443u, root._port);
  EXPECT_EQ("", root._address + root._user_name + root._pass_word);
  EXPECT_EQ("f", folder._name);
  EXPECT_EQ(nullptr, folder._mor);
  EXPECT_EQ(nullptr, pool._mor);

  EXPECT_EQ("", host._name);
  EXPECT_EQ("esx1", Host("esx1")._name);
  EXPECT_EQ(PROXY_HOST_CONNECTION_UNKNOWN, host._connection_status);
  EXPECT_EQ(PROXY_HOST_POWER_UNKNOWN, host._power_status);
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
    source->_network.consoleVnic.push_back(vnic);
  }
  void TearDown() override { delete source; }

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

TEST_F(VsJsonCommonHostCopyTest, CopyConstructionTakesFieldsButNoChildrenNorNetwork) {
  {
    Host copy(*source);
    ExpectSameFields(copy);
    EXPECT_TRUE(copy._children.empty());
    EXPECT_TRUE(copy._network.pnic.empty() && copy._network.vnic.empty());
    std::vector<Host> hosts;
    for (int i = 0; i < 20; ++i) hosts.push_back(copy);  // regrowth copies too
    ExpectSameFields(hosts.front());
  }
  EXPECT_TRUE(log.empty()) << "a copy freed the source's child";
  delete source;
  source = nullptr;
  EXPECT_EQ(std::vector<std::string>{"source_child"}, log);
}

TEST_F(VsJsonCommonHostCopyTest, AssignmentCopiesNetworkDeeplyAndKeepsEachSideItsChildren) {
  Host* target = new Host("old");
  target->_children.push_back(new Tracked<VirtualMachine>(&log, "target_child"));

  *target = *source;
  ExpectSameFields(*target);
  ASSERT_EQ(1u, target->_children.size());
  EXPECT_NE(source->_children[0], target->_children[0]);
  ASSERT_EQ(1u, target->_network.vnic.size());

  source->_network.pnic[0].mac = "changed";
  source->_network.vnic[0].spec.ip.ipV6Config.ipV6Address.clear();
  source->_network.consoleVnic.clear();
  ASSERT_EQ(1u, target->_network.pnic.size());
  EXPECT_EQ("00:50:56:aa:bb:01", target->_network.pnic[0].mac);
  EXPECT_EQ("10.0.0.5", target->_network.vnic[0].spec.ip.ipAddress);
  ASSERT_EQ(1u, target->_network.vnic[0].spec.ip.ipV6Config.ipV6Address.size());
  EXPECT_EQ("fe80::1", target->_network.vnic[0].spec.ip.ipV6Config.ipV6Address[0].ipAddress);
  EXPECT_EQ(1u, target->_network.consoleVnic.size());

  Host& self = *target;
  *target = self;
  EXPECT_EQ("esx1", target->_name);
  EXPECT_EQ(1u, target->_network.pnic.size());

  delete target;
  delete source;
  source = nullptr;
  EXPECT_EQ((std::vector<std::string>{"target_child", "source_child"}), log);
}

// ----- VM configuration and device model -----

TEST(VsJsonCommonDeviceTest, NewConfigurationAndDevicesAreUnset) {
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
  struct Case { const char* name; const VirtualDevice* dev; VM_HARDWARE_DEVICE_TYPE want; };
  const std::vector<Case> cases = {
      {"VirtualCdrom", &cdrom, HARDWARE_DEVICE_TYPE_Cdrom},
      {"VirtualEthernetCard", &nic, HARDWARE_DEVICE_TYPE_PCNet32},
      {"VirtualDisk", &disk, HARDWARE_DEVICE_TYPE_VirtualDisk},
      {"VirtualController()", &bare_controller, HARDWARE_DEVICE_TYPE_UNKNOWN},
      {"VirtualController(type)", &ide, HARDWARE_DEVICE_TYPE_IDEController},
      {"VirtualSCSIController", &scsi, HARDWARE_DEVICE_TYPE_BusLogicController},
  };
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
  EXPECT_TRUE(disk.cbt_valid);
  EXPECT_TRUE(disk.cbt_info.empty());
  EXPECT_EQ(-1, ide.busNumber);
  EXPECT_EQ(-1, scsi.busNumber);
  EXPECT_EQ(nullptr, scsi.hotAddRemove);
  EXPECT_EQ(VirtualSCSISharing__UNKNOWN, scsi.sharedBus);
  EXPECT_EQ(-1, scsi.scsiCtlrUnitNumber);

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
  EXPECT_EQ(0, DiskChangeIdInfo().disk_key);
}

// Every kind of owned object below a configuration, the optional flags included (a leak of
// those shows under AddressSanitizer's leak check).
TEST(VsJsonCommonDeviceTest, DestroyingConfigurationFreesEveryOwnedObjectOnceInOrder) {
  std::vector<std::string> log;
  {
    VirtualMachineConfigInfo config;
    config.changeTrackingEnabled = new bool(true);

    auto* nic = new Tracked<VirtualEthernetCard>(&log, "nic", HARDWARE_DEVICE_TYPE_Vmxnet3);
    nic->deviceInfo = new Tracked<Description>(&log, "nic.label");
    auto* dvport = new Tracked<VirtualEthernetCardDistributedVirtualPortBackingInfo>(
        &log, "nic.backing");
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

    config.hardware.device = {nic, nullptr, disk, scsi, cdrom, lan};
  }
  const std::vector<std::string> want = {
      "nic",  "nic.label",  "nic.backing", "nic.port", "disk", "disk.backing",
      "scsi", "scsi.label", "cdrom",       "lan",      "lan.backing"};
  EXPECT_EQ(want, log);
}

TEST(VsJsonCommonDeviceTest, KindGroupsNameTheClassToConvertTo) {
  struct Case { int type; bool nic, disk, controller, scsi, cdrom; };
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

}  // namespace
