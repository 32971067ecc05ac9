// VM lookup, property retrieval and snapshots against the vCenter simulator, with pages of one
// object so that every retrieval follows continuation tokens.
#include "vs_ws_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "vcsim_process.h"

namespace {

// A simulator trusted through SSL_CERT_FILE, with options tuned by the caller; null (and a
// test failure) when it does not start.
std::unique_ptr<test_fixtures::VcsimProcess> StartSimulator(
    const std::function<void(test_fixtures::VcsimOptions&)>& tune) {
  std::string error;
  const test_fixtures::TestCerts* certs = test_fixtures::GetTestCerts(&error);
  EXPECT_NE(nullptr, certs) << error;
  if (certs == nullptr) return nullptr;
  setenv("SSL_CERT_FILE", certs->ca_pem.c_str(), 1);
  test_fixtures::VcsimOptions opts;
  opts.cert_path = certs->server_pem;
  opts.key_path = certs->server_key;
  tune(opts);
  auto sim = std::make_unique<test_fixtures::VcsimProcess>();
  EXPECT_TRUE(sim->Start(opts, &error)) << error;
  return sim->running() ? std::move(sim) : nullptr;
}

VsphereInfo LoginRecord(const test_fixtures::VcsimProcess& sim) {
  VsphereInfo info;
  info.address = sim.info().host;
  info.port = static_cast<uint32_t>(sim.info().port);
  info.user_name = sim.info().user;
  info.user_pwd = sim.info().password;
  return info;
}

class VsWsUtilTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    _sim = StartSimulator([](test_fixtures::VcsimOptions& o) { o.page_size = 1; }).release();
  }
  static void TearDownTestSuite() {
    delete _sim;
    _sim = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, _sim);
    _util.SetVsphereInfo(LoginRecord(*_sim));
    ASSERT_TRUE(_util.Login());
  }
  void TearDown() override { EXPECT_TRUE(_util.Logout()); }

  ns1__ManagedObjectReference* FindVm(const test_fixtures::VcsimVm& vm) {
    ns1__ManagedObjectReference* mor = nullptr;
    EXPECT_TRUE(_util.GetVmMorByUuid(vm.uuid, mor));
    return mor;
  }

  // The first datacenter's folder of the given kind ("vmFolder", "hostFolder").
  ns1__ManagedObjectReference* DatacenterFolder(const std::string& which) {
    std::vector<ManagedObjectInfo> dcs;
    EXPECT_TRUE(
        _util.Driver().GetSubMorsFromMor(_util.GetRootFolder(), "childEntity", "Datacenter", dcs));
    if (dcs.empty()) return nullptr;
    ns1__DynamicProperty prop;
    EXPECT_TRUE(_util.Driver().GetDynamicProperty(dcs[0].mor, which, prop));
    if (prop.val == nullptr || prop.val->soap_type() != SOAP_TYPE_ns1__ManagedObjectReference) {
      return nullptr;
    }
    return static_cast<ns1__ManagedObjectReference*>(prop.val);
  }

  static std::vector<std::string> Names(const std::vector<ManagedObjectInfo>& objs) {
    std::vector<std::string> names;
    for (const ManagedObjectInfo& o : objs) names.push_back(o.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  static test_fixtures::VcsimProcess* _sim;
  VsWsUtil _util;
};

test_fixtures::VcsimProcess* VsWsUtilTest::_sim = nullptr;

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
  EXPECT_TRUE(_util.GetVmMorByUuid("00000000-1111-2222-3333-444444444444", mor));
  EXPECT_EQ(nullptr, mor);
}

TEST_F(VsWsUtilTest, RetrievalFollowsEveryPage) {
  ns1__ManagedObjectReference* vm_folder = DatacenterFolder("vmFolder");
  ASSERT_NE(nullptr, vm_folder);
  std::vector<ManagedObjectInfo> vms;
  ASSERT_TRUE(_util.Driver().GetSubMorsFromMor(vm_folder, "childEntity", "VirtualMachine", vms));
  std::vector<std::string> expected;
  for (const test_fixtures::VcsimVm& vm : _sim->info().vms) expected.push_back(vm.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Names(vms));  // one object per page: every continuation was followed

  ns1__ManagedObjectReference* host_folder = DatacenterFolder("hostFolder");
  ASSERT_NE(nullptr, host_folder);
  std::vector<ManagedObjectInfo> clusters, compute;
  ASSERT_TRUE(_util.Driver().GetClusterResMorsFromFolder(host_folder, clusters));
  ASSERT_TRUE(_util.Driver().GetComputeResMorsFromFolder(host_folder, compute));
  EXPECT_EQ(std::vector<std::string>{"DC0_C0"}, Names(clusters));
  // Clusters are compute resources too; the standalone host's resource stands beside it.
  EXPECT_EQ((std::vector<std::string>{"DC0_C0", "DC0_H0"}), Names(compute));
}

TEST_F(VsWsUtilTest, MissingPropertyAndNullReferenceFail) {
  ns1__ManagedObjectReference* vm = FindVm(_sim->info().vms.back());
  ASSERT_NE(nullptr, vm);
  ns1__DynamicProperty prop;
  EXPECT_FALSE(_util.Driver().GetDynamicProperty(vm, "noSuchProperty", prop));
  EXPECT_FALSE(_util.Driver().GetDynamicProperty(nullptr, "config", prop));
  std::vector<SnapShot> snapshots;
  EXPECT_FALSE(_util.GetSnapshots(nullptr, snapshots));
  std::vector<ManagedObjectInfo> objs;
  ns1__ManagedObjectReference untyped;
  untyped.__item = "vm-1";
  EXPECT_FALSE(_util.Driver().GetSubMorsFromMor(&untyped, "childEntity", "Folder", objs));
}

TEST_F(VsWsUtilTest, SnapshotsWithTheSameNameAreToldApartByReference) {
  ns1__ManagedObjectReference* vm = FindVm(_sim->info().vms[0]);
  ASSERT_NE(nullptr, vm);
  std::vector<SnapShot> before;
  EXPECT_FALSE(_util.GetSnapshots(vm, before));  // no snapshot yet: no property at all

  SnapShot first, second;
  ASSERT_TRUE(_util.CreateSnapshot(vm, "nightly", &first));
  ASSERT_TRUE(_util.CreateSnapshot(vm, "nightly", &second));
  ASSERT_NE(nullptr, first.mor);
  ASSERT_NE(nullptr, second.mor);
  EXPECT_NE(first.mor->__item, second.mor->__item);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ("nightly", second.name);

  std::vector<SnapShot> listed;
  ASSERT_TRUE(_util.GetSnapshots(vm, listed));
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ(first.mor->__item, listed[0].mor->__item);  // parent before child
  EXPECT_EQ(second.mor->__item, listed[1].mor->__item);

  ASSERT_TRUE(_util.DeleteSnapshot(second.mor, true));
  ASSERT_TRUE(_util.DeleteSnapshot(first.mor, true));
  // The snapshot is gone: the server refuses the call.
  EXPECT_FALSE(_util.DeleteSnapshot(first.mor, true));
  EXPECT_FALSE(_util.DeleteSnapshot(nullptr, true));
  std::vector<SnapShot> after;
  EXPECT_FALSE(_util.GetSnapshots(vm, after));
}

TEST_F(VsWsUtilTest, HostStatus) {
  ASSERT_FALSE(_sim->info().hosts.empty());
  for (const test_fixtures::VcsimEntity& host : _sim->info().hosts) {
    std::string type = "HostSystem";
    ns1__ManagedObjectReference mor;
    mor.__item = host.moref;
    mor.type = &type;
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
  static void LoginTo(const test_fixtures::VcsimProcess& sim, VsWsUtil& util) {
    util.SetVsphereInfo(LoginRecord(sim));
    ASSERT_TRUE(util.Login());
  }
};

TEST_F(VsWsUtilHardEndsTest, SharedUuidAndFailedTask) {
  auto sim = StartSimulator([](test_fixtures::VcsimOptions& o) {
    o.duplicate_uuid = true;
    o.fail_task_methods = {"CreateSnapshot_Task"};
  });
  ASSERT_NE(nullptr, sim);
  VsWsUtil util;
  LoginTo(*sim, util);
  const std::vector<test_fixtures::VcsimVm>& vms = sim->info().vms;
  ASSERT_GE(vms.size(), 3u);
  ASSERT_EQ(vms[0].uuid, vms[1].uuid);

  ns1__ManagedObjectReference sentinel;
  ns1__ManagedObjectReference* mor = &sentinel;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(util.GetVmMorByUuid(vms[0].uuid, mor));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(&sentinel, mor);
  EXPECT_NE(std::string::npos, lines.find("vm uuid conflict! vm_uuid = " + vms[0].uuid));
  EXPECT_NE(std::string::npos, lines.find("GetVmMorByUuid failed!"));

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
  auto sim = StartSimulator(
      [](test_fixtures::VcsimOptions& o) { o.stall_task_methods = {"CreateSnapshot_Task"}; });
  ASSERT_NE(nullptr, sim);
  VsWsUtil util;
  LoginTo(*sim, util);
  ns1__ManagedObjectReference* mor = nullptr;
  ASSERT_TRUE(util.GetVmMorByUuid(sim->info().vms[0].uuid, mor));
  ASSERT_NE(nullptr, mor);
  util.Driver().SetTaskWaitLimit(3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(util.CreateSnapshot(mor, "forever"));
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, lines.find("task wait exceeded 3 seconds!"));
  EXPECT_NE(std::string::npos, lines.find("NULL == UpdateSet"));  // polled while it ran
  EXPECT_TRUE(util.Logout());
}

TEST(VsWsUtilSessionTest, LoginAfterAFailedLoginOnTheSameObjectFails) {
  auto sim = StartSimulator([](test_fixtures::VcsimOptions&) {});
  ASSERT_NE(nullptr, sim);
  VsphereInfo info = LoginRecord(*sim);
  info.user_pwd = "not-" + info.user_pwd;
  VsWsUtil util;
  util.SetVsphereInfo(info);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(util.Login());
  EXPECT_FALSE(util.Login());  // the first attempt's service content is still held
  testing::internal::GetCapturedStderr();
}

}  // namespace
