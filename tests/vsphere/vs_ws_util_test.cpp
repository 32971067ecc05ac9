// VM lookup, property retrieval and snapshots against the vCenter simulator, with pages of one
// object so that every retrieval follows continuation tokens.
#include "vs_ws_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "vcsim_suite.h"
#include "vim25_test_objects.h"
#include "vm_model_samples.h"

namespace {

// Copies the running simulator's address, port, user and password into the login record that
// SetVsphereInfo takes. The port is cast to uint32_t on the way in.
VsphereInfo LoginRecord(const test_fixtures::VcsimProcess& sim) {
  VsphereInfo info;
  info.address = sim.info().host;
  info.port = static_cast<uint32_t>(sim.info().port);
  info.user_name = sim.info().user;
  info.user_pwd = sim.info().password;
  return info;
}

// One simulator per suite; every case runs in a session of its own, logged out after it.
template <class Derived>
class LoggedInSuite : public test_fixtures::VcsimSuite<Derived> {
 protected:
  // Runs before every case. The suite's shared simulator must already exist, and the login must
  // succeed. If either check fails, the case body is skipped, but gtest still runs TearDown, which
  // then tries to log out.
  void SetUp() override {
    ASSERT_NE(nullptr, this->_sim);
    _util.SetVsphereInfo(LoginRecord(*this->_sim));
    ASSERT_TRUE(_util.Login());
  }
  // Logout is an expectation, not an assertion, so a failed logout marks the case as failed
  // without cutting short other checks or hiding an earlier failure.
  void TearDown() override { EXPECT_TRUE(_util.Logout()); }

  // gtest builds a new fixture object for each case, so each case gets a fresh VsWsUtil and a
  // session of its own.
  VsWsUtil _util;
};

class VsWsUtilTest : public LoggedInSuite<VsWsUtilTest> {
 public:
  // A page size of one makes every retrieval answer carry a single object. A listing of N objects
  // therefore needs N-1 follow-up requests with continuation tokens, and any retrieval that stops
  // after its first answer shows up as missing names in RetrievalFollowsEveryPage.
  static void TuneSimulator(test_fixtures::VcsimOptions& o) { o.page_size = 1; }

 protected:
  // Looks up the machine's reference by its BIOS uuid. Success is only an expectation here, so a
  // failed lookup lets the case go on, and the caller checks the returned pointer with ASSERT_NE.
  ns1__ManagedObjectReference* FindVm(const test_fixtures::VcsimVm& vm) {
    ns1__ManagedObjectReference* mor = nullptr;
    EXPECT_TRUE(_util.GetVmMorByUuid(vm.uuid, mor));
    return mor;
  }

  // The first datacenter's folder of the given kind ("vmFolder", "hostFolder").
  ns1__ManagedObjectReference* DatacenterFolder(const std::string& which) {
    // Lists the Datacenter objects among the root folder's childEntity and uses only the first
    // one. With no datacenter, the result is null and the caller's ASSERT_NE stops the case.
    std::vector<ManagedObjectInfo> dcs;
    EXPECT_TRUE(
        _util.Driver().GetSubMorsFromMor(_util.GetRootFolder(), "childEntity", "Datacenter", dcs));
    if (dcs.empty()) return nullptr;
    ns1__DynamicProperty prop;
    EXPECT_TRUE(_util.Driver().GetDynamicProperty(dcs[0].mor, which, prop));
    // The property value arrives as a polymorphic soap object. Its soap_type() is checked before
    // the static_cast, so a missing value, or a value of another type, yields null instead of a
    // bad cast.
    if (prop.val == nullptr || prop.val->soap_type() != SOAP_TYPE_ns1__ManagedObjectReference) {
      return nullptr;
    }
    return static_cast<ns1__ManagedObjectReference*>(prop.val);
  }

  // Sorts the names so the comparison does not depend on the order in which the server answered,
  // which can vary across continuation pages.
  static std::vector<std::string> Names(const std::vector<ManagedObjectInfo>& objs) {
    std::vector<std::string> names;
    for (const ManagedObjectInfo& o : objs) names.push_back(o.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

// For every machine the simulator reports, the uuid lookup must return a reference whose value
// equals the simulator's moref and whose type is exactly "VirtualMachine".
TEST_F(VsWsUtilTest, FindsMachinesByBiosUuid) {
  const test_fixtures::VcsimInfo& info = _sim->info();
  ASSERT_FALSE(info.vms.empty());
  for (const test_fixtures::VcsimVm& vm : info.vms) {
    ns1__ManagedObjectReference* mor = FindVm(vm);
    ASSERT_NE(nullptr, mor) << vm.name;
    EXPECT_EQ(vm.moref, mor->__item);
    ASSERT_NE(nullptr, mor->type);
    EXPECT_EQ("VirtualMachine", *mor->type);
  }
  ns1__ManagedObjectReference* mor = FindVm(info.vms[0]);  // overwritten with null below
  // Uses a uuid that no simulator machine has. The call still returns true but sets the out
  // pointer to null. Callers therefore tell "not found" apart from "failed" by the pointer, not by
  // the return value. This differs from the shared-uuid case, where the call fails and leaves the
  // pointer untouched.
  EXPECT_TRUE(_util.GetVmMorByUuid("00000000-1111-2222-3333-444444444444", mor));
  EXPECT_EQ(nullptr, mor);
}

TEST_F(VsWsUtilTest, RetrievalFollowsEveryPage) {
  ns1__ManagedObjectReference* vm_folder = DatacenterFolder("vmFolder");
  ASSERT_NE(nullptr, vm_folder);
  std::vector<ManagedObjectInfo> vms;
  ASSERT_TRUE(_util.Driver().GetSubMorsFromMor(vm_folder, "childEntity", "VirtualMachine", vms));
  // The expected names come from the simulator's own record and are sorted the same way as Names,
  // so only the set of names is compared, not their order.
  std::vector<std::string> expected;
  for (const test_fixtures::VcsimVm& vm : _sim->info().vms) expected.push_back(vm.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Names(vms));  // one object per page: every continuation was followed

  ns1__ManagedObjectReference* host_folder = DatacenterFolder("hostFolder");
  ASSERT_NE(nullptr, host_folder);
  std::vector<ManagedObjectInfo> clusters, compute;
  // Both walks start from the datacenter's hostFolder. The cluster listing must hold only
  // clusters, while the compute-resource listing includes the cluster as well as the stand-alone
  // host's resource.
  ASSERT_TRUE(_util.Driver().GetClusterResMorsFromFolder(host_folder, clusters));
  ASSERT_TRUE(_util.Driver().GetComputeResMorsFromFolder(host_folder, compute));
  EXPECT_EQ(std::vector<std::string>{"DC0_C0"}, Names(clusters));
  // Clusters are compute resources too; the standalone host's resource stands beside it.
  EXPECT_EQ((std::vector<std::string>{"DC0_C0", "DC0_H0"}), Names(compute));
}

// Each call below gets one bad input and must return false. The inputs are an unknown property
// name on a real machine, a null reference for a property read, a null reference for a snapshot
// listing, and a reference with no type.
TEST_F(VsWsUtilTest, MissingPropertyAndNullReferenceFail) {
  ns1__ManagedObjectReference* vm = FindVm(_sim->info().vms.back());
  ASSERT_NE(nullptr, vm);
  ns1__DynamicProperty prop;
  EXPECT_FALSE(_util.Driver().GetDynamicProperty(vm, "noSuchProperty", prop));
  EXPECT_FALSE(_util.Driver().GetDynamicProperty(nullptr, "config", prop));
  std::vector<SnapShot> snapshots;
  EXPECT_FALSE(_util.GetSnapshots(nullptr, snapshots));
  std::vector<ManagedObjectInfo> objs;
  // Only __item is set on this reference, so GetSubMorsFromMor receives a value without a type,
  // and the listing must be refused.
  ns1__ManagedObjectReference untyped;
  untyped.__item = "vm-1";
  EXPECT_FALSE(_util.Driver().GetSubMorsFromMor(&untyped, "childEntity", "Folder", objs));
}

TEST_F(VsWsUtilTest, SnapshotsWithTheSameNameAreToldApartByReference) {
  ns1__ManagedObjectReference* vm = FindVm(_sim->info().vms[0]);
  ASSERT_NE(nullptr, vm);
  std::vector<SnapShot> before;
  // A machine with no snapshots has no snapshot property at all. GetSnapshots therefore returns
  // false rather than an empty list, so false here does not mean the session is broken.
  EXPECT_FALSE(_util.GetSnapshots(vm, before));  // no snapshot yet: no property at all

  SnapShot first, second;
  // Both snapshots get the same name on purpose. Only their references and ids can tell them
  // apart, and both must differ.
  ASSERT_TRUE(_util.CreateSnapshot(vm, "nightly", &first));
  ASSERT_TRUE(_util.CreateSnapshot(vm, "nightly", &second));
  ASSERT_NE(nullptr, first.mor);
  ASSERT_NE(nullptr, second.mor);
  EXPECT_NE(first.mor->__item, second.mor->__item);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ("nightly", second.name);

  std::vector<SnapShot> listed;
  // The listing walks the snapshot tree. The second snapshot is a child of the first, so the first
  // appears at index 0 and the second at index 1, and there are exactly two entries.
  ASSERT_TRUE(_util.GetSnapshots(vm, listed));
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ(first.mor->__item, listed[0].mor->__item);  // parent before child
  EXPECT_EQ(second.mor->__item, listed[1].mor->__item);

  // The later snapshot is deleted first, then the earlier one. After both are gone, deleting the
  // first again must fail on the server, and a null reference must fail as well.
  ASSERT_TRUE(_util.DeleteSnapshot(second.mor, true));
  ASSERT_TRUE(_util.DeleteSnapshot(first.mor, true));
  // The snapshot is gone: the server refuses the call.
  EXPECT_FALSE(_util.DeleteSnapshot(first.mor, true));
  EXPECT_FALSE(_util.DeleteSnapshot(nullptr, true));
  std::vector<SnapShot> after;
  // With every snapshot removed, the machine is back to having no snapshot property, so the
  // listing fails just as it did before the first snapshot was created.
  EXPECT_FALSE(_util.GetSnapshots(vm, after));
}

TEST_F(VsWsUtilTest, HostStatus) {
  ASSERT_FALSE(_sim->info().hosts.empty());
  for (const test_fixtures::VcsimEntity& host : _sim->info().hosts) {
    // Builds a HostSystem reference on the stack from the simulator's moref. mor.type points at
    // the local string `type`, which lives for the same loop iteration as the call that reads it.
    std::string type = "HostSystem";
    ns1__ManagedObjectReference mor;
    mor.__item = host.moref;
    mor.type = &type;
    // Both statuses start as UNKNOWN, so a call that returned true without writing them would fail
    // the checks below.
    HOST_CONNECTION_STATUS connection = PROXY_HOST_CONNECTION_UNKNOWN;
    HOST_POWER_STATUS power = PROXY_HOST_POWER_UNKNOWN;
    ASSERT_TRUE(_util.Driver().GetHostStatus(&mor, connection, power)) << host.name;
    EXPECT_EQ(PROXY_HOST_CONNECTED, connection) << host.name;
    EXPECT_EQ(PROXY_HOST_POWERON, power) << host.name;
  }
}

// A simulator whose answers end the lookups and tasks the hard way: two machines share a BIOS
// uuid, snapshot tasks fail (or, on a second simulator, never end).
class VsWsUtilHardEndsTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside a void helper only returns from the helper. If login fails here, the
  // failure is recorded, but the calling test keeps running.
  static void LoginTo(const test_fixtures::VcsimProcess& sim, VsWsUtil& util) {
    util.SetVsphereInfo(LoginRecord(sim));
    ASSERT_TRUE(util.Login());
  }
};

TEST_F(VsWsUtilHardEndsTest, SharedUuidAndFailedTask) {
  // Starts a private simulator where two machines share a BIOS uuid and every CreateSnapshot_Task
  // fails. The case needs at least three machines: two sharing the uuid and a third with a unique
  // one.
  auto sim = test_fixtures::StartTrustedSimulator([](test_fixtures::VcsimOptions& o) {
    o.duplicate_uuid = true;
    o.fail_task_methods = {"CreateSnapshot_Task"};
  });
  ASSERT_NE(nullptr, sim);
  VsWsUtil util;
  LoginTo(*sim, util);
  const std::vector<test_fixtures::VcsimVm>& vms = sim->info().vms;
  ASSERT_GE(vms.size(), 3u);
  ASSERT_EQ(vms[0].uuid, vms[1].uuid);

  // The out pointer starts at a stack sentinel. Checking that it still holds the sentinel's
  // address shows that a failed lookup leaves the pointer as it was.
  ns1__ManagedObjectReference sentinel;
  ns1__ManagedObjectReference* mor = &sentinel;
  // VsWsUtil writes its log lines to stderr, and the captured text is searched for both the inner
  // conflict message and the outer failure line.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(util.GetVmMorByUuid(vms[0].uuid, mor));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(&sentinel, mor);
  EXPECT_NE(std::string::npos, lines.find("vm uuid conflict! vm_uuid = " + vms[0].uuid));
  EXPECT_NE(std::string::npos, lines.find("GetVmMorByUuid failed!"));

  // The third machine's uuid is unique, so its lookup succeeds. Snapshot creation is then refused
  // at the task stage, and both the task failure and the wait failure are logged.
  ASSERT_TRUE(util.GetVmMorByUuid(vms[2].uuid, mor));
  ASSERT_NE(nullptr, mor);
  testing::internal::CaptureStderr();
  SnapShot created;
  EXPECT_FALSE(util.CreateSnapshot(mor, "doomed", &created));
  lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, lines.find("Task failed!"));
  EXPECT_NE(std::string::npos, lines.find("WaitForTask failed!"));
  EXPECT_TRUE(util.Logout());
}

TEST_F(VsWsUtilHardEndsTest, TaskThatNeverEndsHitsTheWaitLimit) {
  // This simulator accepts CreateSnapshot_Task but never finishes the task, so waiting can only
  // end through the wait limit.
  auto sim = test_fixtures::StartTrustedSimulator(
      [](test_fixtures::VcsimOptions& o) { o.stall_task_methods = {"CreateSnapshot_Task"}; });
  ASSERT_NE(nullptr, sim);
  VsWsUtil util;
  LoginTo(*sim, util);
  ns1__ManagedObjectReference* mor = nullptr;
  ASSERT_TRUE(util.GetVmMorByUuid(sim->info().vms[0].uuid, mor));
  ASSERT_NE(nullptr, mor);
  // The limit is set after login and lookup, so only the snapshot wait is bounded. The number
  // appears verbatim in the log: a limit of 3 yields "task wait exceeded 3 seconds!".
  util.Driver().SetTaskWaitLimit(3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(util.CreateSnapshot(mor, "forever"));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, lines.find("task wait exceeded 3 seconds!"));
  // Each poll made while the task is still running returns no update set, and that is logged.
  // Finding this line shows the wait really polled before it gave up.
  EXPECT_NE(std::string::npos, lines.find("NULL == UpdateSet"));  // polled while it ran
  EXPECT_TRUE(util.Logout());
}

TEST(VsWsUtilSessionTest, LoginAfterAFailedLoginOnTheSameObjectFails) {
  auto sim = test_fixtures::StartTrustedSimulator([](test_fixtures::VcsimOptions&) {});
  ASSERT_NE(nullptr, sim);
  VsphereInfo info = LoginRecord(*sim);
  // Prefixing "not-" gives a password the simulator rejects, while the address, port and user stay
  // valid.
  info.user_pwd = "not-" + info.user_pwd;
  VsWsUtil util;
  util.SetVsphereInfo(info);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(util.Login());
  EXPECT_FALSE(util.Login());  // the first attempt's service content is still held
  // The captured stderr is discarded; capturing it only keeps the expected error lines out of the
  // test output.
  testing::internal::GetCapturedStderr();
}

// Host and VM information and changed areas against a vCenter simulator whose machines track
// changed blocks from the start.
class VsWsUtilInfoTest : public LoggedInSuite<VsWsUtilInfoTest> {
 public:
  // With change tracking on from the start, every machine reports changeTrackingEnabled, and every
  // flat disk backing carries a changeId that the changed-area queries can start from.
  static void TuneSimulator(test_fixtures::VcsimOptions& o) { o.cbt_on = true; }

 protected:
  ns1__ManagedObjectReference* Ref(const std::string& type, const std::string& id) {
    // Builds references through the fixture's Answer object, so cases can address objects by type
    // and moref without looking them up first.
    return _objects.Ref(type, id);
  }

  // The machine's only virtual disk as of `mor` (machine or snapshot).
  static const VirtualDisk* OnlyDisk(const VirtualMachineConfigInfo& config) {
    // Skips every device that is not a disk. If a second disk appears, an expectation fails but
    // the scan goes on and the last disk found is returned. With no disk, the result is null.
    const VirtualDisk* found = nullptr;
    for (const VirtualDevice* device : config.hardware.device) {
      if (!IsDiskDeviceType(device->_type)) continue;
      EXPECT_EQ(nullptr, found) << "more than one disk";
      found = static_cast<const VirtualDisk*>(device);
    }
    return found;
  }

  Answer _objects;
};

TEST_F(VsWsUtilInfoTest, HostDatastoresAndGeneralInfo) {
  for (const test_fixtures::VcsimEntity& entity : _sim->info().hosts) {
    ns1__ManagedObjectReference* host_mor = Ref("HostSystem", entity.moref);
    std::vector<ProxyDataStoreInfo> datastores;
    // For every host, each datastore must be one the simulator knows (the count of that name in
    // its record must be exactly one), must have free space, and must carry a reference.
    ASSERT_TRUE(_util.GetHostDatastoreInfo(host_mor, datastores)) << entity.name;
    ASSERT_FALSE(datastores.empty()) << entity.name;
    for (const ProxyDataStoreInfo& ds : datastores) {
      EXPECT_EQ(1u, _sim->info().datastores.count(ds.name)) << ds.name;
      EXPECT_GT(ds.freeSpace, 0u) << ds.name;
      ASSERT_NE(nullptr, ds.mor);
    }
    // The Host starts with its inventory name. On this vCenter model GetHostGenInfo keeps that
    // name, while the ESX model case below replaces it with the session address.
    Host host(entity.name);
    ASSERT_TRUE(_util.GetHostGenInfo(host_mor, &host)) << entity.name;
    EXPECT_EQ(entity.name, host._name);  // a vCenter keeps inventory names
    EXPECT_EQ(PROXY_HOST_CONNECTED, host._connection_status);
    EXPECT_EQ(PROXY_HOST_POWERON, host._power_status);
  }
}

TEST_F(VsWsUtilInfoTest, VmGeneralInfo) {
  for (const test_fixtures::VcsimVm& entry : _sim->info().vms) {
    VirtualMachine vm;
    ASSERT_TRUE(_util.GetVmGenInfo(Ref("VirtualMachine", entry.moref), &vm)) << entry.name;
    EXPECT_EQ(entry.uuid, vm._uuid);
    EXPECT_EQ(PROXY_VM_CONNECTED, vm._connection_status);
    EXPECT_EQ(PROXY_VM_POWERON, vm._power_status);
    EXPECT_FALSE(vm._is_template);
    // ORs the name check over all simulator hosts, so the machine's host name must equal at least
    // one of them.
    bool known_host = false;
    for (const test_fixtures::VcsimEntity& host : _sim->info().hosts) {
      known_host = known_host || host.name == vm._host_name;
    }
    EXPECT_TRUE(known_host) << vm._host_name;
  }
}

TEST_F(VsWsUtilInfoTest, VmDetailLiveAndAsOfSnapshot) {
  // Uses the second machine, so this case does not share a machine with the snapshot cases on the
  // first and third.
  const test_fixtures::VcsimVm& entry = _sim->info().vms[1];
  ns1__ManagedObjectReference* vm_mor = Ref("VirtualMachine", entry.moref);
  VirtualMachineConfigInfo live;
  ASSERT_TRUE(_util.GetVmDetailInfo(vm_mor, live));
  EXPECT_EQ(entry.name, live.name);
  EXPECT_EQ(entry.uuid, live.uuid);
  ASSERT_NE(nullptr, live.changeTrackingEnabled);
  EXPECT_TRUE(*live.changeTrackingEnabled);
  EXPECT_GT(live.hardware.numCPU, 0);
  EXPECT_GT(live.hardware.memoryMB, 0);
  std::vector<int> kinds;
  for (const VirtualDevice* device : live.hardware.device) kinds.push_back(device->_type);
  // The simulator's default machine: two IDE controllers, a paravirtual SCSI controller, a
  // CD-ROM drive, a disk and an E1000 card; keyboards, video cards and the like are left out.
  EXPECT_EQ(
      (std::vector<int>{HARDWARE_DEVICE_TYPE_IDEController, HARDWARE_DEVICE_TYPE_IDEController,
                        HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController, HARDWARE_DEVICE_TYPE_Cdrom,
                        HARDWARE_DEVICE_TYPE_VirtualDisk, HARDWARE_DEVICE_TYPE_E1000}),
      kinds);
  // Only network cards are inspected. Each cast is guarded by the device's _type, and the
  // backing's _type must be the distributed-port kind before the second cast.
  for (const VirtualDevice* device : live.hardware.device) {
    if (!IsNicDeviceType(device->_type)) continue;
    const auto* nic = static_cast<const VirtualEthernetCard*>(device);
    EXPECT_FALSE(nic->macAddress.empty());
    ASSERT_NE(nullptr, nic->backing);
    // The vCenter model puts its cards on a distributed port group.
    ASSERT_EQ(EthernetCardDistributedVirtualPortBackingInfo, nic->backing->_type);
    const auto* dvs =
        static_cast<const VirtualEthernetCardDistributedVirtualPortBackingInfo*>(nic->backing);
    ASSERT_NE(nullptr, dvs->port);
    EXPECT_FALSE(dvs->port->switchUuid.empty());
    EXPECT_FALSE(dvs->port->portgroupKey.empty());
  }
  const VirtualDisk* disk = OnlyDisk(live);
  ASSERT_NE(nullptr, disk);
  EXPECT_GT(disk->capacityInBytes, 0u);
  ASSERT_NE(nullptr, disk->backing);
  ASSERT_EQ(DiskFlatVer2BackingInfo, disk->backing->_type);
  const auto* flat = static_cast<const VirtualDiskFlatVer2BackingInfo*>(disk->backing);
  // A position of 0 means the file name starts with "[LocalDS_0]". The name contains that prefix
  // anywhere else, or not at all, the position differs from 0 and the check fails.
  EXPECT_EQ(0u, flat->fileName.find("[LocalDS_0]")) << flat->fileName;
  EXPECT_FALSE(flat->changeId.empty());

  SnapShot snap;
  ASSERT_TRUE(_util.CreateSnapshot(vm_mor, "detail", &snap));
  ASSERT_NE(nullptr, snap.mor);
  VirtualMachineConfigInfo as_of_snapshot;
  // The snapshot reference is passed where a machine reference was passed before, so the
  // configuration read is the one saved in the snapshot. Nothing changed in between, so the disk
  // key, the disk size and the device count must all equal the live ones.
  ASSERT_TRUE(_util.GetVmDetailInfo(snap.mor, as_of_snapshot));
  const VirtualDisk* snap_disk = OnlyDisk(as_of_snapshot);
  ASSERT_NE(nullptr, snap_disk);
  EXPECT_EQ(disk->key, snap_disk->key);
  EXPECT_EQ(disk->capacityInBytes, snap_disk->capacityInBytes);
  EXPECT_EQ(live.hardware.device.size(), as_of_snapshot.hardware.device.size());
  EXPECT_TRUE(_util.DeleteSnapshot(snap.mor, true));
}

TEST_F(VsWsUtilInfoTest, ChangedAreasWholeDiskAndSinceAChangeId) {
  // Uses the third machine. Its base snapshot and that snapshot's disk give the key, size and
  // changeId that every query below uses.
  ns1__ManagedObjectReference* vm_mor = Ref("VirtualMachine", _sim->info().vms[2].moref);
  SnapShot first, second;
  ASSERT_TRUE(_util.CreateSnapshot(vm_mor, "base", &first));
  VirtualMachineConfigInfo base;
  ASSERT_TRUE(_util.GetVmDetailInfo(first.mor, base));
  const VirtualDisk* disk = OnlyDisk(base);
  ASSERT_NE(nullptr, disk);
  // This cast does not check the backing's type first; the type was checked for another machine in
  // VmDetailLiveAndAsOfSnapshot.
  const auto* flat = static_cast<const VirtualDiskFlatVer2BackingInfo*>(disk->backing);

  // "*": every area in use, which here is the whole disk, over several answers.
  std::vector<CBTInfo> all;
  // With "*", every area in use is returned, which on this machine is the whole disk spread over
  // more than one answer. Each area must start where the previous one ended. For example, areas
  // (0, a) and (a, b) give a covered total of a+b, and that total must equal the disk's capacity.
  ASSERT_TRUE(
      _util.QueryChangedDiskAreas(vm_mor, first.mor, disk->key, disk->capacityInBytes, "*", all));
  ASSERT_GT(all.size(), 1u);
  uint64_t covered = 0;
  for (const CBTInfo& area : all) {
    EXPECT_EQ(covered, area.start);
    covered += area.length;
  }
  EXPECT_EQ(disk->capacityInBytes, covered);

  ASSERT_TRUE(_util.CreateSnapshot(vm_mor, "incremental", &second));
  // Seeding the vector with a {7, 7} area shows that results are appended: index 0 must still
  // start at 7, and the sums skip it by starting at index 1.
  std::vector<CBTInfo> changed(1, CBTInfo{7, 7});  // appended to, never cleared
  // Passing the base disk's changeId asks only for the areas changed since the base snapshot. Each
  // area must end within the disk, and together they must cover less than the whole disk.
  ASSERT_TRUE(_util.QueryChangedDiskAreas(vm_mor, second.mor, disk->key, disk->capacityInBytes,
                                          flat->changeId, changed));
  ASSERT_GT(changed.size(), 1u);
  EXPECT_EQ(7u, changed[0].start);
  uint64_t changed_bytes = 0;
  for (size_t i = 1; i < changed.size(); ++i) {
    EXPECT_LE(changed[i].start + changed[i].length, disk->capacityInBytes);
    changed_bytes += changed[i].length;
  }
  EXPECT_LT(changed_bytes, disk->capacityInBytes);  // an increment, not the whole disk

  std::vector<CBTInfo> none;
  // With a capacity of 0 there is nothing to cover. The call succeeds without adding any area.
  EXPECT_TRUE(_util.QueryChangedDiskAreas(vm_mor, second.mor, disk->key, 0, "*", none));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(_util.DeleteSnapshot(second.mor, true));
  EXPECT_TRUE(_util.DeleteSnapshot(first.mor, true));
}

TEST_F(VsWsUtilHardEndsTest, ChangedAreaAnswerThatDoesNotAdvanceEndsTheLoop) {
  // From the second answer on, the simulator returns answers that cover nothing, so the query loop
  // makes no progress and must stop instead of asking again.
  auto sim = test_fixtures::StartTrustedSimulator([](test_fixtures::VcsimOptions& o) {
    o.cbt_on = true;
    o.cbt_stall_at = 1;  // every answer after the first covers nothing
  });
  ASSERT_NE(nullptr, sim);
  VsWsUtil util;
  LoginTo(*sim, util);
  Answer objects;
  ns1__ManagedObjectReference* vm_mor = objects.Ref("VirtualMachine", sim->info().vms[0].moref);
  SnapShot snap;
  ASSERT_TRUE(util.CreateSnapshot(vm_mor, "stuck", &snap));
  VirtualMachineConfigInfo config;
  ASSERT_TRUE(util.GetVmDetailInfo(snap.mor, config));
  const VirtualDisk* disk = nullptr;
  // Keeps the last disk device found. The default machine has a single disk, so this matches
  // OnlyDisk without its more-than-one check.
  for (const VirtualDevice* device : config.hardware.device) {
    if (IsDiskDeviceType(device->_type)) disk = static_cast<const VirtualDisk*>(device);
  }
  ASSERT_NE(nullptr, disk);
  std::vector<CBTInfo> areas;
  testing::internal::CaptureStderr();
  // The failed query still returns false after logging the bad answer, and the areas from the
  // first answer stay in the vector because results are only appended.
  EXPECT_FALSE(
      util.QueryChangedDiskAreas(vm_mor, snap.mor, disk->key, disk->capacityInBytes, "*", areas));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, lines.find("bad changed-area answer!")) << lines;
  EXPECT_FALSE(areas.empty());  // the first answer's areas stay
  // A disk size the answers cannot reach exactly fails the same way instead of asking forever.
  std::vector<CBTInfo> more;
  testing::internal::CaptureStderr();
  // A capacity of 1 byte cannot be matched exactly by the areas the simulator returns, so this
  // query also ends in failure rather than looping.
  EXPECT_FALSE(util.QueryChangedDiskAreas(vm_mor, snap.mor, disk->key, 1, "*", more));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(util.Logout());
}

TEST_F(VsWsUtilHardEndsTest, EsxiHostNamesAreTheSessionAddress) {
  // The esx model is a single host without vCenter inventory names, and the case shows that host
  // names then come from the session address.
  auto sim =
      test_fixtures::StartTrustedSimulator([](test_fixtures::VcsimOptions& o) { o.model = "esx"; });
  ASSERT_NE(nullptr, sim);
  VsWsUtil util;
  LoginTo(*sim, util);
  Answer objects;
  ASSERT_FALSE(sim->info().hosts.empty());
  // The Host is given an inventory name that is different from the address, so the equality check
  // below proves the name was overwritten.
  Host host("inventory-name");
  ASSERT_TRUE(util.GetHostGenInfo(objects.Ref("HostSystem", sim->info().hosts[0].moref), &host));
  EXPECT_EQ(sim->info().host, host._name);
  VirtualMachine vm;
  ASSERT_TRUE(util.GetVmGenInfo(objects.Ref("VirtualMachine", sim->info().vms[0].moref), &vm));
  EXPECT_EQ(sim->info().host, vm._host_name);
  EXPECT_TRUE(util.Logout());
}

// GetRealHostName compares the address against the console and regular virtual NICs, including
// every IPv6 address in a NIC's list. A match returns the address itself; anything else returns
// the fallback name.
TEST(VsWsUtilHostNameTest, RealHostNameMatchesAddressesAsText) {
  HostNetworkInfo network;
  HostVirtualNic v4;
  v4.spec.ip.ipAddress = "10.0.0.5";
  HostVirtualNic v6;
  HostIpConfigIpV6Address a1, a2;
  a1.ipAddress = "fe80::1";
  a2.ipAddress = "2001:db8::5";
  v6.spec.ip.ipV6Config.ipV6Address = {a1, a2};
  network.consoleVnic.push_back(v4);
  network.vnic.push_back(v6);
  // The comparison is textual. "2001:0db8::5" is another spelling of a configured IPv6 address but
  // does not match its text, so the fallback "esx-01" is returned. An unknown IPv4 address and a
  // host name fall back the same way.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"10.0.0.5", "10.0.0.5"}, {"2001:db8::5", "2001:db8::5"}, {"2001:0db8::5", "esx-01"},
      {"10.0.0.6", "esx-01"},   {"esx-01.example", "esx-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, GetRealHostName(c.first, "esx-01", network));
}

// The inventory walks and machine changes against the vCenter model: one datacenter DC0 with a
// cluster DC0_C0 of three hosts and two machines in its root pool, and a stand-alone host DC0_H0
// with two machines. Every host reports the same two physical MACs.

class VsWsUtilInventoryTest : public VsWsUtilTest {};

// The physical MAC that every model host reports, written in lower case. Lookups by it return the
// first host in walk order.
const char SIM_HOST_MAC[] = "00:0c:29:81:d8:a0";

// Labels each child with a kind prefix and its name, keeping the walk's own order so the tests
// check order as well as content. Kinds without a case print as "other:" followed by their numeric
// type.
std::vector<std::string> ChildNames(const ManagedEntity& node) {
  std::vector<std::string> names;
  for (const ManagedEntity* child : node._children) {
    switch (child->_type) {
      case MANAGED_ENTITY_DATACENTER:
        names.push_back("dc:" + static_cast<const DataCenter*>(child)->_name);
        break;
      case MANAGED_ENTITY_CLUSTER:
        names.push_back("cluster:" + static_cast<const Cluster*>(child)->_name);
        break;
      case MANAGED_ENTITY_HOST:
        names.push_back("host:" + static_cast<const Host*>(child)->_name);
        break;
      case MANAGED_ENTITY_VIRTUAL_MACHINE:
        names.push_back("vm:" + static_cast<const VirtualMachine*>(child)->_name);
        break;
      default:
        names.push_back("other:" + std::to_string(child->_type));
    }
  }
  return names;
}

TEST_F(VsWsUtilInventoryTest, ScanBuildsTheComputeTree) {
  vCenter root;
  // A null root is refused before any request is made. The real scan then fills the tree in place.
  EXPECT_FALSE(_util.VsphereScan(nullptr));
  ASSERT_TRUE(_util.VsphereScan(&root));
  ASSERT_EQ(std::vector<std::string>{"dc:DC0"}, ChildNames(root));
  const ManagedEntity& dc = *root._children[0];
  ASSERT_EQ((std::vector<std::string>{"cluster:DC0_C0", "host:DC0_H0"}), ChildNames(dc));
  const ManagedEntity& cluster = *dc._children[0];
  // Under the cluster, the three hosts come before the two machines of its root resource pool,
  // which is why index 3 is the first machine.
  EXPECT_EQ((std::vector<std::string>{"host:DC0_C0_H0", "host:DC0_C0_H1", "host:DC0_C0_H2",
                                      "vm:DC0_C0_RP0_VM0", "vm:DC0_C0_RP0_VM1"}),
            ChildNames(cluster));
  for (size_t i = 0; i < 3; ++i) {
    const auto* host = static_cast<const Host*>(cluster._children[i]);
    EXPECT_TRUE(host->_children.empty());
    EXPECT_EQ(nullptr, host->_mor);  // a cluster host: its machines hang under the cluster
    EXPECT_EQ(PROXY_HOST_CONNECTED, host->_connection_status);
    EXPECT_FALSE(host->_network.pnic.empty());
  }
  // The stand-alone host is the datacenter's second child. Its _mor is the ComputeResource
  // reference, and its machines hang directly under it.
  const auto* standalone = static_cast<const Host*>(dc._children[1]);
  ASSERT_NE(nullptr, standalone->_mor);
  EXPECT_EQ("ComputeResource", *standalone->_mor->type);
  EXPECT_EQ((std::vector<std::string>{"vm:DC0_H0_VM0", "vm:DC0_H0_VM1"}), ChildNames(*standalone));
  const auto* vm = static_cast<const VirtualMachine*>(cluster._children[3]);
  EXPECT_EQ(PROXY_VM_CONNECTED, vm->_connection_status);
  EXPECT_FALSE(vm->_uuid.empty());
}

TEST_F(VsWsUtilInventoryTest, HostWalkAndLookupByMac) {
  std::vector<Host> hosts;
  // The host walk returns the four hosts in walk order: the cluster's three hosts, then the
  // stand-alone host. Index 3 is therefore the stand-alone host, whose compute resource is a plain
  // ComputeResource.
  ASSERT_TRUE(_util.GetHostsFromRootFolder(hosts));
  std::vector<std::string> names;
  for (const Host& h : hosts) {
    names.push_back(h._name);
    ASSERT_NE(nullptr, h._mor);
    EXPECT_EQ("HostSystem", *h._mor->type);
    ASSERT_NE(nullptr, h._datacenter_mor);
    EXPECT_EQ("Datacenter", *h._datacenter_mor->type);
    ASSERT_NE(nullptr, h._compute_res_mor);
    EXPECT_TRUE(h._network.pnic.empty());  // the walk reads names only
  }
  EXPECT_EQ((std::vector<std::string>{"DC0_C0_H0", "DC0_C0_H1", "DC0_C0_H2", "DC0_H0"}), names);
  EXPECT_EQ("ClusterComputeResource", *hosts[0]._compute_res_mor->type);
  EXPECT_EQ("ComputeResource", *hosts[3]._compute_res_mor->type);

  Host found;
  // Every host reports this MAC, so the lookup returns the first host in walk order. The
  // upper-case spelling fails, which shows the MAC is compared as exact text.
  ASSERT_TRUE(_util.GetHostByHostMac(SIM_HOST_MAC, found));
  EXPECT_EQ("DC0_C0_H0", found._name);  // the first host in walk order with that MAC
  Host none;
  EXPECT_FALSE(_util.GetHostByHostMac("00:0C:29:81:D8:A0", none));  // case counts
  EXPECT_FALSE(_util.GetHostByHostMac("00:00:00:00:00:01", none));

  std::vector<ProxyDataStoreInfo> datastores;
  // The datastore lookup by MAC reaches the host through GetHostByHostMac. An unknown MAC
  // therefore fails there and logs that function's failure.
  ASSERT_TRUE(_util.GetDatastoreInfoByHost(SIM_HOST_MAC, datastores));
  ASSERT_FALSE(datastores.empty());
  EXPECT_EQ("LocalDS_0", datastores[0].name);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_util.GetDatastoreInfoByHost("00:00:00:00:00:01", datastores));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("GetHostByHostMac failed!"));

  std::vector<ManagedObjectInfo> vms;
  // Passes the stand-alone host's HostSystem reference, and only its two machines come back.
  ASSERT_TRUE(_util.GetVmsFromHost(hosts[3]._mor, vms));
  EXPECT_EQ((std::vector<std::string>{"DC0_H0_VM0", "DC0_H0_VM1"}), Names(vms));
}

TEST_F(VsWsUtilInventoryTest, FindsUuidByName) {
  std::map<std::string, std::string> uuids;
  for (const test_fixtures::VcsimVm& vm : _sim->info().vms) uuids[vm.name] = vm.uuid;
  // Picks one cluster machine and one stand-alone machine, so the name search must reach both
  // branches of the tree.
  for (const char* name : {"DC0_C0_RP0_VM1", "DC0_H0_VM0"}) {
    std::string uuid;
    ASSERT_TRUE(_util.FindVmUuidByName(name, uuid)) << name;
    EXPECT_EQ(uuids[name], uuid) << name;
  }
  // A name search that finds nothing still returns true and leaves the out string untouched.
  // Callers therefore detect "not found" by comparing the string, and a lower-case name counts as
  // not found.
  std::string unchanged = "unchanged";
  EXPECT_TRUE(_util.FindVmUuidByName("dc0_h0_vm0", unchanged));  // names are case-sensitive
  EXPECT_TRUE(_util.FindVmUuidByName("no-such-vm", unchanged));
  EXPECT_EQ("unchanged", unchanged);
}

// The error lines of vs_ws_util in `captured`, each as "<function>: <message>".
std::vector<std::string> WalkErrorLines(const std::string& captured) {
  // Matches "hh:mm:ss|error|(number)vs_ws_util:number|Function:||message". Capture 1 is the
  // function name and capture 2 is the message. A line ending in
  // "|GetVmsFromResPool:||GetSubMorsFromMor failed!" becomes "GetVmsFromResPool: GetSubMorsFromMor
  // failed!". Lines at other levels, or from other modules, are dropped.
  static const std::regex LINE(R"(^\d\d:\d\d:\d\d\|error\|\(\d+\)vs_ws_util:\d+\|(\w+):\|\|(.*)$)");
  std::vector<std::string> lines;
  std::istringstream in(captured);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, LINE)) lines.push_back(m[1].str() + ": " + m[2].str());
  }
  return lines;
}

// Every walk logs its failure lines under its own operations' names, innermost first, down to
// the operation where the listing failed, whichever shared step did the work.
TEST_F(VsWsUtilInventoryTest, WalkFailureLinesNameTheOperation) {
  // Each reference below carries an id the server has no object for, so the first listing made
  // under it fails.
  Answer refs;  // objects the server does not know: every listing of them fails
  ns1__ManagedObjectReference* folder = refs.Ref("Folder", "group-missing");
  ns1__ManagedObjectReference* dc = refs.Ref("Datacenter", "datacenter-missing");
  ns1__ManagedObjectReference* cluster = refs.Ref("ClusterComputeResource", "domain-c-missing");
  ns1__ManagedObjectReference* compute = refs.Ref("ComputeResource", "domain-s-missing");
  ns1__ManagedObjectReference* pool = refs.Ref("ResourcePool", "resgroup-missing");
  // Each case holds a label, a walk that must fail, and its expected error lines in order,
  // innermost first.
  struct Case {
    const char* name;
    std::function<bool(std::vector<ManagedEntity*>&)> walk;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"scan, folder",
       [&](std::vector<ManagedEntity*>& nodes) {
         // The recursive wrapper adds its own line above the dispatcher's. A folder failure
         // therefore yields four lines, and the logged parent_type is the enum's number, here 2.
         return _util.GetChildrenRecursivly(MANAGED_ENTITY_FOLDER, folder, nodes);
       },
       {"GetFoldersFromFolder: GetSubMorsFromMor failed!",
        "GetChildrenFromFolder: GetFoldersFromFolder failed!",
        "GetChildrenFromParent: GetChildrenFromFolder failed!",
        "GetChildrenRecursivly: GetChildrenFromParent failed! parent_type = 2"}},
      {"scan, root folder",
       [&](std::vector<ManagedEntity*>& nodes) {
         // A VCENTER parent goes through GetChildrenFromRootFolder, which fails in the shared
         // folder listing. Without the recursive wrapper there are three lines.
         return _util.GetChildrenFromParent(MANAGED_ENTITY_VCENTER, folder, nodes);
       },
       {"GetFoldersFromFolder: GetSubMorsFromMor failed!",
        "GetChildrenFromRootFolder: GetFoldersFromFolder failed!",
        "GetChildrenFromParent: GetChildrenFromRootFolder failed!"}},
      {"scan, datacenter",
       [&](std::vector<ManagedEntity*>& nodes) {
         return _util.GetChildrenRecursivly(MANAGED_ENTITY_DATACENTER, dc, nodes);
       },
       {"GetChildrenFromDataCenter: GetSubMorsFromMor failed!",
        "GetChildrenFromParent: GetChildrenFromDataCenter failed!",
        "GetChildrenRecursivly: GetChildrenFromParent failed! parent_type = 3"}},
      {"scan, cluster",
       [&](std::vector<ManagedEntity*>& nodes) {
         // A cluster's children are listed through the shared compute-resource host listing, so
         // that function's name heads the lines.
         return _util.GetChildrenFromParent(MANAGED_ENTITY_CLUSTER, cluster, nodes);
       },
       {"GetHostsFromComputeRes: GetSubMorsFromMor failed!",
        "GetChildrenFromCluster: GetHostsFromComputeRes failed!",
        "GetChildrenFromParent: GetChildrenFromCluster failed!"}},
      {"scan, stand-alone host",
       [&](std::vector<ManagedEntity*>& nodes) {
         // The stand-alone host is addressed by its ComputeResource reference, as in the scanned
         // tree.
         return _util.GetChildrenFromParent(MANAGED_ENTITY_HOST, compute, nodes);
       },
       {"GetChildrenFromHost: GetSubMorsFromMor failed!",
        "GetChildrenFromParent: GetChildrenFromHost failed!"}},
      {"scan, resource pool",
       [&](std::vector<ManagedEntity*>& nodes) {
         return _util.GetChildrenFromParent(MANAGED_ENTITY_RESOURCE_POOL, pool, nodes);
       },
       {"GetResPoolsFromResPool: GetSubMorsFromMor failed!",
        "GetChildrenFromResPool: GetResPoolsFromResPool failed!",
        "GetChildrenFromParent: GetChildrenFromResPool failed!"}},
      {"scan, compute resources",
       [&](std::vector<ManagedEntity*>& nodes) {
         // Fails at its first step, the cluster listing, and logs a single line under its own
         // name.
         return _util.GetComputeResourcesFromFolder(folder, nodes);
       },
       {"GetComputeResourcesFromFolder: GetClusterResMorsFromFolder failed!"}},
      {"scan, machines",
       [&](std::vector<ManagedEntity*>& nodes) { return _util.GetVmsFromResPool(pool, nodes); },
       {"GetVmsFromResPool: GetSubMorsFromMor failed!"}},
      {"scan, null parent",
       [&](std::vector<ManagedEntity*>& nodes) {
         // A null parent is refused before any request is made, giving one line.
         return _util.GetChildrenRecursivly(MANAGED_ENTITY_FOLDER, nullptr, nodes);
       },
       {"GetChildrenRecursivly: NULL == parent"}},
      {"scan, machine as parent",
       [&](std::vector<ManagedEntity*>& nodes) {
         // A machine is not accepted as a parent kind, so the dispatcher fails at once and logs
         // the kind's number, here 8.
         return _util.GetChildrenFromParent(MANAGED_ENTITY_VIRTUAL_MACHINE, folder, nodes);
       },
       {"GetChildrenFromParent: parent_type = 8"}},
      {"host walk, folder",
       [&](std::vector<ManagedEntity*>&) {
         // The host walk also takes a current-datacenter pointer and a host list. The case's nodes
         // vector is not used by this walk.
         ns1__ManagedObjectReference* current_dc = nullptr;
         std::vector<Host> hosts;
         return _util.GetHostRelatedRecursivly(MANAGED_ENTITY_FOLDER, folder, current_dc, hosts);
       },
       {"GetFoldersFromFolder: GetSubMorsFromMor failed!",
        "GetHostRelatedChildrenFromFolder: GetFoldersFromFolder failed!",
        "GetHostRelatedChildrenFromParent: GetHostRelatedChildrenFromFolder failed!",
        "GetHostRelatedRecursivly: GetHostRelatedChildrenFromParent failed! parent_type = 2"}},
      {"host walk, datacenter",
       [&](std::vector<ManagedEntity*>&) {
         ns1__ManagedObjectReference* current_dc = nullptr;
         std::vector<Host> hosts;
         return _util.GetHostRelatedRecursivly(MANAGED_ENTITY_DATACENTER, dc, current_dc, hosts);
       },
       {"GetHostRelatedChildrenFromDataCenter: GetSubMorsFromMor failed!",
        "GetHostRelatedChildrenFromParent: GetHostRelatedChildrenFromDataCenter failed!",
        "GetHostRelatedRecursivly: GetHostRelatedChildrenFromParent failed! parent_type = 3"}},
      {"host walk, cluster",
       [&](std::vector<ManagedEntity*>& nodes) {
         // The host walk keeps its own names ("HostRelated") at every level, even though the
         // cluster listing step mirrors the scan's.
         return _util.GetHostRelatedChildrenFromParent(MANAGED_ENTITY_CLUSTER, cluster, nodes);
       },
       {"GetHostRelatedHostsFromComputeRes: GetSubMorsFromMor failed!",
        "GetHostRelatedChildrenFromCluster: GetHostRelatedHostsFromComputeRes failed!",
        "GetHostRelatedChildrenFromParent: GetHostRelatedChildrenFromCluster failed!"}},
      {"host walk, compute resources",
       [&](std::vector<ManagedEntity*>& nodes) {
         return _util.GetHostRelatedComputeResourcesFromFolder(folder, nodes);
       },
       {"GetHostRelatedComputeResourcesFromFolder: GetClusterResMorsFromFolder failed!"}},
      {"host walk, pool as parent",
       [&](std::vector<ManagedEntity*>& nodes) {
         // The host walk accepts no resource pool as a parent, so it fails at the dispatcher and
         // logs the kind's number, here 6.
         return _util.GetHostRelatedChildrenFromParent(MANAGED_ENTITY_RESOURCE_POOL, pool, nodes);
       },
       {"GetHostRelatedChildrenFromParent: parent_type = 6"}},
      {"name search, folder",
       [&](std::vector<ManagedEntity*>&) {
         std::string uuid;
         bool found = false;
         // The name search reuses the scan's dispatcher, so its lines are the scan's folder lines
         // with its own name on top.
         return _util.FindVmUuidByNameRecursivly("x", uuid, found, MANAGED_ENTITY_FOLDER, folder);
       },
       {"GetFoldersFromFolder: GetSubMorsFromMor failed!",
        "GetChildrenFromFolder: GetFoldersFromFolder failed!",
        "GetChildrenFromParent: GetChildrenFromFolder failed!",
        "FindVmUuidByNameRecursivly: GetChildrenFromParent failed! parent_type = 2"}},
      {"name search, null parent",
       [&](std::vector<ManagedEntity*>&) {
         std::string uuid;
         bool found = false;
         return _util.FindVmUuidByNameRecursivly("x", uuid, found, MANAGED_ENTITY_CLUSTER, nullptr);
       },
       {"FindVmUuidByNameRecursivly: NULL == parent"}},
  };
  // Runs each case with stderr captured. Any nodes a failing walk appended are deleted before the
  // checks, the walk must return false, and the parsed error lines must equal the expected list
  // exactly.
  for (const Case& c : cases) {
    std::vector<ManagedEntity*> nodes;
    testing::internal::CaptureStderr();
    bool ok = c.walk(nodes);
    std::string captured = testing::internal::GetCapturedStderr();
    for (ManagedEntity* node : nodes) delete node;
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(c.want, WalkErrorLines(captured)) << c.name << "\n" << captured;
  }
}

TEST_F(VsWsUtilInventoryTest, CreatePowerReconfigureAndDeleteAMachine) {
  VirtualMachineConfigInfo config;
  // FillNewVmConfig fills in the sample configuration. The machine is then created on the host
  // found by MAC and on the named datastore, and it is found again by the name "restored-vm".
  FillNewVmConfig(config);
  ASSERT_TRUE(_util.CreateVM(SIM_HOST_MAC, "LocalDS_0", config));
  std::string uuid;
  ASSERT_TRUE(_util.FindVmUuidByName("restored-vm", uuid));
  ASSERT_FALSE(uuid.empty());
  ns1__ManagedObjectReference* vm = nullptr;
  ASSERT_TRUE(_util.GetVmMorByUuid(uuid, vm));
  ASSERT_NE(nullptr, vm);

  VirtualMachineConfigInfo created;
  ASSERT_TRUE(_util.GetVmDetailInfo(vm, created));
  std::vector<int> kinds;
  // Controllers are dropped from the list except the paravirtual SCSI controller, so the checks
  // below look for the disk, the Vmxnet3 card and that controller among the created devices.
  for (const VirtualDevice* d : created.hardware.device) {
    if (!IsControllerDeviceType(d->_type) ||
        d->_type == HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController) {
      kinds.push_back(d->_type);
    }
  }
  EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), HARDWARE_DEVICE_TYPE_VirtualDisk));
  EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), HARDWARE_DEVICE_TYPE_Vmxnet3));
  EXPECT_NE(kinds.end(),
            std::find(kinds.begin(), kinds.end(), HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController));

  // Toggles power on, off and on again, reading the power state after each step. The machine ends
  // up running, which the delete attempt below relies on.
  for (bool on : {true, false, true}) {
    ASSERT_TRUE(on ? _util.PowerOnVM(vm) : _util.PowerOffVM(vm)) << on;
    VirtualMachine state;
    ASSERT_TRUE(_util.GetVmGenInfo(vm, &state));
    EXPECT_EQ(on ? PROXY_VM_POWERON : PROXY_VM_POWEROFF, state._power_status);
  }

  VirtualMachineConfigInfo cbt_on;
  // Only changeTrackingEnabled is set, so the reconfigure asks for that one change, and reading
  // the configuration back must show it enabled.
  cbt_on.changeTrackingEnabled = new bool(true);
  ASSERT_TRUE(_util.ReconfigVM(vm, cbt_on));
  VirtualMachineConfigInfo after;
  ASSERT_TRUE(_util.GetVmDetailInfo(vm, after));
  ASSERT_NE(nullptr, after.changeTrackingEnabled);
  EXPECT_TRUE(*after.changeTrackingEnabled);

  // A running machine cannot be destroyed: the call is accepted, the task fails.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_util.DeleteVM(vm));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, lines.find("WaitForTask failed!"));
  ASSERT_TRUE(_util.PowerOffVM(vm));
  ASSERT_TRUE(_util.DeleteVM(vm));
  std::string gone = "gone";
  // After the machine is deleted, the name search finds nothing. It still returns true and leaves
  // "gone" as it was.
  ASSERT_TRUE(_util.FindVmUuidByName("restored-vm", gone));
  EXPECT_EQ("gone", gone);
}

TEST_F(VsWsUtilInventoryTest, ChangesRefuseANullMachineBeforeSending) {
  VirtualMachineConfigInfo config;
  testing::internal::CaptureStderr();
  // Each change call gets a null machine and must fail with "NULL == vm_mor". No "_USCORETask
  // failed!" line appears, which shows that no task request was sent.
  EXPECT_FALSE(_util.DeleteVM(nullptr));
  EXPECT_FALSE(_util.PowerOnVM(nullptr));
  EXPECT_FALSE(_util.PowerOffVM(nullptr));
  EXPECT_FALSE(_util.ReconfigVM(nullptr, config));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, lines.find("NULL == vm_mor"));
  EXPECT_EQ(std::string::npos, lines.find("_USCORETask failed!"));  // nothing reached the server
}

// The CreateVM_Task request built from the model, byte for byte: element order, the controllers
// first, unset values left out (no slotInfo for an unset PCI slot, no backing file name).
}  // namespace
