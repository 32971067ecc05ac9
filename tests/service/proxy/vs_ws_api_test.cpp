// Every call of the service end to end: the generated gRPC client, the daemon, the vSphere
// simulator and the VDDK stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "proxy_e2e.h"

namespace {

using test_fixtures::Context;
using test_fixtures::ParseJson;

const char HOST_MAC[] = "00:0c:29:81:d8:a0";  // every simulated host reports it; DC0_C0_H0 first
// A UUID that no simulated machine carries; each call given it fails with that call's own code,
// such as CODE_SIZE, CODE_DELETE_VM or CODE_NO_CONFIG.
const char UNKNOWN_UUID[] = "00000000-0000-0000-0000-00000000beef";
// The value of a device's "type" field that marks a virtual disk in the detail JSON; OnlyDisk
// filters on it.
const int DISK_TYPE = 7;
// Codes the daemon returns in err_code, compared by name below; an err_code of 0 means success
// throughout.
const int CODE_LOGIN = 1052, CODE_NO_CONFIG = 1021, CODE_SIZE = 1033, CODE_DATASTORES = 1010,
          CODE_SNAPSHOT = 1106, CODE_DELETE_VM = 1032, CODE_DISK_IO = 1040, CODE_OPEN = 1030,
          CODE_NO_VSPHERE_INFO = 11700, CODE_VDDK_CONNECT = 1202;
// One mebibyte, 1 << 20 = 1048576 bytes; the disk sizes and ranges below are built from it.
const size_t MIB = 1 << 20;

// Fixture for calls through the shared daemon. Each helper attaches the connection details, issues
// one RPC and expects both an ok gRPC status and the expected err_code.
class ProxyEndToEndTest : public ::testing::Test {
 public:
  // gtest runs this once per suite, so ProxyEndToEndTest and ProxyDiskStreamTest each start their
  // own proxy in turn through the one static pointer. Tests within a suite see each other's
  // changes to the simulator.
  static void SetUpTestSuite() {
    _proxy = new test_fixtures::ProxyUnderTest();
    std::string error;
    // After a failed start the pointer is null, which SetUp turns into a failure of every test
    // instead of a crash.
    if (!_proxy->Start(test_fixtures::VcsimOptions(), {}, &error)) {
      ADD_FAILURE() << error;
      delete _proxy;
      _proxy = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete _proxy;
    _proxy = nullptr;
  }

 protected:
  void SetUp() override { ASSERT_NE(nullptr, _proxy); }
  vsapi::VsapiService::Stub& Stub() { return _proxy->daemon->Stub(); }
  // Takes the request by value and returns the copy with vsphere_info filled by the proxy, so it
  // can wrap a request inline. Requests sent without it carry no connection details, which
  // FailuresTravelAsCodes relies on.
  template <class Req>
  Req With(Req req) {
    _proxy->Fill(req.mutable_vsphere_info());
    return req;
  }
  // Resolves the name through the fixture rather than the service, so FindUuid can be checked
  // against it. An empty result is reported as a failure but still returned.
  std::string Uuid(const std::string& name) {
    const std::string uuid = test_fixtures::UuidOf(*_proxy, name);
    if (uuid.empty()) ADD_FAILURE() << "no vm " << name;
    return uuid;
  }
  // Fetches a machine's detail document over gGetVmDetailInfoByVm and parses it. The tests read
  // disks from it and reuse it as a machine configuration.
  Json::Value Detail(const std::string& uuid) {
    vsapi::pGetVmDetailInfoByVmReq req;
    req.set_vm_uuid(uuid);
    vsapi::pGetVmDetailInfoResp resp;
    EXPECT_TRUE(Stub().gGetVmDetailInfoByVm(Context().get(), With(req), &resp).ok());
    EXPECT_EQ(0, resp.err().err_code());
    return ParseJson(resp.detail_info());
  }
  // Keeps the last device whose type is DISK_TYPE. When there is none, the result stays a null
  // value and the expectation fails.
  static Json::Value OnlyDisk(const Json::Value& detail) {
    Json::Value disk;
    for (const Json::Value& dev : detail["devices"]) {
      if (dev["type"].asInt() == DISK_TYPE) disk = dev;
    }
    EXPECT_TRUE(disk.isObject());
    return disk;
  }
  int CreateSnapshot(const std::string& uuid, const std::string& name) {
    vsapi::pCreateSnapshotReq req;
    req.set_vm_uuid(uuid);
    req.set_snapshot_name(name);
    vsapi::pCreateSnapshotResp resp;
    EXPECT_TRUE(Stub().gCreateSnapshot(Context().get(), With(req), &resp).ok());
    EXPECT_EQ(0, resp.err().err_code());
    // snap_info carries the new snapshot's id as decimal text. An empty reply becomes -1, which
    // callers reject.
    return resp.snap_info().empty() ? -1 : std::stoi(resp.snap_info());
  }
  int DeleteSnapshot(const std::string& uuid, int id, bool sync) {
    vsapi::pDelSnapshotReq req;
    req.set_vm_uuid(uuid);
    req.set_id(id);
    // The service takes sync as an integer flag, so the bool goes out as 1 or 0.
    req.set_sync(sync ? 1 : 0);
    vsapi::pCommonError resp;
    EXPECT_TRUE(Stub().gDeleteSnapshot(Context().get(), With(req), &resp).ok());
    return resp.err_code();
  }
  // Takes a pointer to a stub member, so one helper serves the power-on, power-off and delete
  // calls, which share pVmuuidReq and pCommonError.
  int VmCall(grpc::Status (vsapi::VsapiService::Stub::*call)(grpc::ClientContext*,
                                                             const vsapi::pVmuuidReq&,
                                                             vsapi::pCommonError*),
             const std::string& uuid) {
    vsapi::pVmuuidReq req;
    req.set_vm_uuid(uuid);
    vsapi::pCommonError resp;
    EXPECT_TRUE((Stub().*call)(Context().get(), With(req), &resp).ok());
    return resp.err_code();
  }
  // An unknown name is no error here: err_code must still be 0, and vm_uuid comes back empty.
  std::string FindUuid(const std::string& name) {
    vsapi::pFindVmUuidByVmNameReq req;
    req.set_vm_name(name);
    vsapi::pFindVmUuidByVmNameResp resp;
    EXPECT_TRUE(Stub().gFindVmUuidByVmName(Context().get(), With(req), &resp).ok());
    EXPECT_EQ(0, resp.err().err_code());
    return resp.vm_uuid();
  }

  // Shared by every test of a suite. It is null between suites and after a failed start.
  static test_fixtures::ProxyUnderTest* _proxy;
};

test_fixtures::ProxyUnderTest* ProxyEndToEndTest::_proxy = nullptr;

// Covers the inventory scan, datastores, machine size and name lookup, each with a good and a bad
// input.
TEST_F(ProxyEndToEndTest, InventoryDatastoresSizeAndLookups) {
  vsapi::pComonReq scan_req;
  auto ctx = Context();
  // gScanVcenter streams the inventory document in pieces, so they are joined and parsed only
  // after the last one.
  auto reader = Stub().gScanVcenter(ctx.get(), With(scan_req));
  std::string document;
  vsapi::pScanVcenterResp piece;
  while (reader->Read(&piece)) {
    EXPECT_EQ(0, piece.err().err_code());
    document += piece.result();
  }
  EXPECT_TRUE(reader->Finish().ok());
  Json::Value tree = ParseJson(document);
  ASSERT_EQ(1u, tree["children"].size());
  EXPECT_EQ("DC0", tree["children"][0]["name"].asString());

  vsapi::pGetHostDatastoreReq ds_req;
  ds_req.set_host_mac(HOST_MAC);
  vsapi::pGetHostDatastoreResp ds_resp;
  ASSERT_TRUE(Stub().gGetHostDatastoreInfo(Context().get(), With(ds_req), &ds_resp).ok());
  EXPECT_EQ(0, ds_resp.err().err_code());
  Json::Value datastores = ParseJson(ds_resp.datastore_info());
  ASSERT_TRUE(datastores.isArray());
  EXPECT_EQ("LocalDS_0", datastores[0]["name"].asString());
  // A MAC that no simulated host reports.
  ds_req.set_host_mac("00:00:00:00:00:01");
  ASSERT_TRUE(Stub().gGetHostDatastoreInfo(Context().get(), With(ds_req), &ds_resp).ok());
  EXPECT_EQ(CODE_DATASTORES, ds_resp.err().err_code());

  vsapi::pGetVmSizeReq size_req;
  size_req.set_uuid(Uuid("DC0_H0_VM0"));
  vsapi::pGetVmSizeResp size_resp;
  ASSERT_TRUE(Stub().gGetVmSize(Context().get(), With(size_req), &size_resp).ok());
  EXPECT_EQ(0, size_resp.err().err_code());
  // The size of DC0_H0_VM0 must equal its one disk's capacityInBytes. The detail document holds
  // that value as a string, hence stoll.
  EXPECT_EQ(std::stoll(OnlyDisk(Detail(Uuid("DC0_H0_VM0")))["capacityInBytes"].asString()),
            size_resp.vm_size());
  size_req.set_uuid(UNKNOWN_UUID);
  ASSERT_TRUE(Stub().gGetVmSize(Context().get(), With(size_req), &size_resp).ok());
  EXPECT_EQ(CODE_SIZE, size_resp.err().err_code());
  EXPECT_EQ(0, size_resp.vm_size());

  EXPECT_EQ(Uuid("DC0_C0_RP0_VM1"), FindUuid("DC0_C0_RP0_VM1"));
  EXPECT_EQ("", FindUuid("no-such-machine"));
}

// Enables change tracking and takes two snapshots. It then asks for changed areas, first all of
// them and then those since the first snapshot, and finally deletes both snapshots.
TEST_F(ProxyEndToEndTest, TrackingSnapshotsAndDetailsWithChangedAreas) {
  const std::string uuid = Uuid("DC0_C0_RP0_VM0");
  Json::Value before = Detail(uuid);
  // Passes when the field is either missing or false.
  EXPECT_FALSE(before.isMember("changeTrackingEnabled") &&
               before["changeTrackingEnabled"].asBool());
  for (int round = 0; round < 2; ++round) {  // the second call finds tracking on already
    vsapi::pEnableCbtReq req;
    req.set_uuid(uuid);
    vsapi::pCommonError resp;
    ASSERT_TRUE(Stub().gEnableCBT(Context().get(), With(req), &resp).ok());
    EXPECT_EQ(0, resp.err_code()) << round;
  }
  EXPECT_TRUE(Detail(uuid)["changeTrackingEnabled"].asBool());

  // Two snapshots with one name: each call reports the snapshot it made.
  int first = CreateSnapshot(uuid, "nightly");
  int second = CreateSnapshot(uuid, "nightly");
  ASSERT_NE(-1, first);
  ASSERT_NE(-1, second);
  EXPECT_NE(first, second);

  // The first snapshot's change id, then the areas of the second since it.
  Json::Value query;
  // The query is a JSON document sent as a string in vm_query_info. The same object is edited and
  // re-sent for each later query.
  query["vm_uuid"] = uuid;
  query["snap_id"] = first;
  query["change_ids"] = Json::Value(Json::nullValue);
  vsapi::pGetVmDetailInfoBySnapReq snap_req;
  snap_req.set_vm_query_info(Json::FastWriter().write(query));
  vsapi::pGetVmDetailInfoResp snap_resp;
  ASSERT_TRUE(Stub().gGetVmDetailInfoBySnap(Context().get(), With(snap_req), &snap_resp).ok());
  ASSERT_EQ(0, snap_resp.err().err_code());
  Json::Value disk = OnlyDisk(ParseJson(snap_resp.detail_info()));
  EXPECT_TRUE(disk["cbt_valid"].asBool());
  ASSERT_TRUE(disk["cbt_info"].isArray());  // "*": every allocated area
  EXPECT_EQ("0", disk["cbt_info"][0]["start"].asString());
  // The first snapshot's disk change id; it is sent back below as the base of the second query.
  const std::string change_id = disk["backing"]["changeId"].asString();
  ASSERT_FALSE(change_id.empty());

  // Each change_ids entry pairs a disk key with the change id to compare against.
  Json::Value entry;
  entry["disk_key"] = disk["key"];
  entry["change_id"] = change_id;
  query["snap_id"] = second;
  query["change_ids"] = Json::Value(Json::arrayValue);
  query["change_ids"].append(entry);
  snap_req.set_vm_query_info(Json::FastWriter().write(query));
  ASSERT_TRUE(Stub().gGetVmDetailInfoBySnap(Context().get(), With(snap_req), &snap_resp).ok());
  ASSERT_EQ(0, snap_resp.err().err_code());
  Json::Value since = OnlyDisk(ParseJson(snap_resp.detail_info()));
  EXPECT_TRUE(since["cbt_valid"].asBool());
  ASSERT_TRUE(since["cbt_info"].isArray());
  // Sums the lengths of the reported areas, each a decimal string. The areas changed since the
  // first snapshot must cover more than nothing but less than the whole capacity.
  uint64_t changed = 0;
  for (const Json::Value& area : since["cbt_info"])
    changed += std::stoull(area["length"].asString());
  EXPECT_GT(changed, 0u);
  EXPECT_LT(changed, std::stoull(since["capacityInBytes"].asString()));

  query["snap_id"] = 999;  // no such snapshot
  snap_req.set_vm_query_info(Json::FastWriter().write(query));
  ASSERT_TRUE(Stub().gGetVmDetailInfoBySnap(Context().get(), With(snap_req), &snap_resp).ok());
  EXPECT_EQ(CODE_NO_CONFIG, snap_resp.err().err_code());

  EXPECT_EQ(0, DeleteSnapshot(uuid, 4242, true));  // no snapshot of that id: nothing to do
  EXPECT_EQ(0, DeleteSnapshot(uuid, second, true));
  EXPECT_EQ(0, DeleteSnapshot(uuid, first, false));
}

// Creates a machine from another machine's detail document, powers it on and off, deletes it, then
// repeats the calls on an unknown UUID.
TEST_F(ProxyEndToEndTest, MachineLifecycleFromADetailDocument) {
  Json::Value config = Detail(Uuid("DC0_H0_VM1"));
  config["name"] = "e2e-restored";
  // The document's uuid is dropped. The create reply carries only an err_code, so the new machine
  // is found by its new name.
  config.removeMember("uuid");
  vsapi::pCreateVmReq create;
  create.set_host_mac(HOST_MAC);
  create.set_datastore_name("LocalDS_0");
  create.set_vm_config(Json::FastWriter().write(config));
  vsapi::pCommonError resp;
  ASSERT_TRUE(Stub().gCreateVm(Context().get(), With(create), &resp).ok());
  ASSERT_EQ(0, resp.err_code());
  const std::string uuid = FindUuid("e2e-restored");
  ASSERT_FALSE(uuid.empty());

  using Stub = vsapi::VsapiService::Stub;
  // Each twice: the second finds the machine in the asked state and sends nothing.
  EXPECT_EQ(0, VmCall(&Stub::gPowerOnVM, uuid));
  EXPECT_EQ(0, VmCall(&Stub::gPowerOnVM, uuid));
  EXPECT_EQ(0, VmCall(&Stub::gPowerOffVM, uuid));
  EXPECT_EQ(0, VmCall(&Stub::gPowerOffVM, uuid));
  // Deleting the powered-off machine succeeds, after which its name no longer resolves.
  EXPECT_EQ(0, VmCall(&Stub::gDeleteVm, uuid));
  EXPECT_EQ("", FindUuid("e2e-restored"));

  // No machine carries the UUID: deletion is refused before anything is sent, the power
  // calls cannot read its state.
  EXPECT_EQ(CODE_DELETE_VM, VmCall(&Stub::gDeleteVm, UNKNOWN_UUID));
  EXPECT_EQ(CODE_NO_CONFIG, VmCall(&Stub::gPowerOnVM, UNKNOWN_UUID));
  EXPECT_EQ(CODE_NO_CONFIG, VmCall(&Stub::gPowerOffVM, UNKNOWN_UUID));
}

// Errors arrive in the reply's err fields while the gRPC status stays ok: a bad login, missing
// connection details and an unknown machine.
TEST_F(ProxyEndToEndTest, FailuresTravelAsCodes) {
  vsapi::pGetVmSizeReq size_req;
  size_req.set_uuid(Uuid("DC0_H0_VM0"));
  // Filled directly with a wrong password and sent without With, which would refill the details.
  _proxy->Fill(size_req.mutable_vsphere_info(), "wrong-password");
  vsapi::pGetVmSizeResp size_resp;
  ASSERT_TRUE(Stub().gGetVmSize(Context().get(), size_req, &size_resp).ok());
  EXPECT_EQ(CODE_LOGIN, size_resp.err().err_code());

  // This request carries no vsphere_info at all, and the service answers with a fixed description.
  vsapi::pGetVmSizeReq no_info;
  no_info.set_uuid(Uuid("DC0_H0_VM0"));
  ASSERT_TRUE(Stub().gGetVmSize(Context().get(), no_info, &size_resp).ok());
  EXPECT_EQ(CODE_NO_VSPHERE_INFO, size_resp.err().err_code());
  EXPECT_EQ("message has no vsphere info.", size_resp.err().err_desc());

  vsapi::pCreateSnapshotReq snap_req;
  snap_req.set_vm_uuid(UNKNOWN_UUID);
  snap_req.set_snapshot_name("x");
  vsapi::pCreateSnapshotResp snap_resp;
  ASSERT_TRUE(Stub().gCreateSnapshot(Context().get(), With(snap_req), &snap_resp).ok());
  EXPECT_EQ(CODE_SNAPSHOT, snap_resp.err().err_code());
  // A failed snapshot reports no id; CreateSnapshot would turn this reply into -1.
  EXPECT_TRUE(snap_resp.snap_info().empty());
}

// ---- Disk streams ----

struct Range {
  // A byte offset into the disk, sent unchanged in startsector.
  uint64_t offset;
  // A byte length, sent unchanged in numsectors. WriteRanges sends this many bytes of data.
  uint64_t count;
};

// Each byte depends only on its absolute disk position p, as (p * 131) >> 9 truncated to a char,
// so a range reads back the same however the writes were split. For p = 4 that gives 524 >> 9 = 1;
// for p = 1000, 131000 >> 9 = 255.
std::string Pattern(uint64_t offset, uint64_t count) {
  std::string data(count, '\0');
  for (uint64_t i = 0; i < count; ++i) data[i] = static_cast<char>(((offset + i) * 131) >> 9);
  return data;
}

// Adds helpers that open the daemon's streaming read and write calls on the disk of DC0_H0_VM1.
class ProxyDiskStreamTest : public ProxyEndToEndTest {
 protected:
  // The disk of DC0_H0_VM1, grown to `size` bytes so the stand-in serves that capacity.
  vsapi::pIoOptions DiskOptions(uint64_t size, bool read_only) {
    const std::string uuid = Uuid("DC0_H0_VM1");
    // The backing fileName, in the form "[LocalDS_0] ...", is passed unchanged both to GrowDisk
    // and as disk_path.
    const std::string path = OnlyDisk(Detail(uuid))["backing"]["fileName"].asString();
    const std::string prefix = "[LocalDS_0] ";
    EXPECT_EQ(0u, path.find(prefix));
    EXPECT_TRUE(test_fixtures::GrowDisk(*_proxy, path, static_cast<off_t>(size))) << path;
    vsapi::pIoOptions options;
    options.set_vm_uuid(uuid);
    // Every stream here sends -1. UnknownMachineAndDiskFailToOpen shows that a snapshot id the
    // machine lacks fails with CODE_NO_CONFIG.
    options.set_snap_id(-1);
    options.set_trans_mode("nbdssl:nbd");
    options.set_read_only(read_only ? 1 : 0);
    options.set_disk_path(path);
    return options;
  }

  // Writes each range with its pattern; the reply's code. `extra` > 0 appends that many 0xA5
  // bytes past each range's data, < 0 leaves that many bytes of the range out.
  int WriteRanges(const vsapi::pIoOptions& options, const std::vector<Range>& ranges,
                  int64_t extra = 0) {
    // gWrite is client-streaming: its single reply lands in resp, which is read only after Finish
    // returns.
    vsapi::pCommonError resp;
    auto ctx = Context();
    auto writer = Stub().gWrite(ctx.get(), &resp);
    // The first message holds only the options and connection details; each later message is one
    // range with its data.
    vsapi::pIoWriteDataReq first;
    *first.mutable_options() = options;
    _proxy->Fill(first.mutable_vsphere_info());
    EXPECT_TRUE(writer->Write(first));
    for (const Range& r : ranges) {
      vsapi::pIoWriteDataReq req;
      req.set_startsector(static_cast<int64_t>(r.offset));
      req.set_numsectors(static_cast<int64_t>(r.count));
      std::string data = Pattern(r.offset, r.count);
      // For example, with extra = -512 on a 4096-byte range, 3584 bytes are sent while numsectors
      // still says 4096.
      if (extra < 0) data.resize(data.size() - static_cast<size_t>(-extra));
      if (extra > 0) data.append(static_cast<size_t>(extra), '\xA5');
      req.set_data(data);
      // Write fails once the server has closed the stream, for instance after an error. The
      // remaining ranges are then skipped, and the code comes from the reply.
      if (!writer->Write(req)) break;
    }
    writer->WritesDone();
    EXPECT_TRUE(writer->Finish().ok());
    return resp.err_code();
  }

  // Reads the ranges; their bytes in order, and the first error code met (0 when none).
  int ReadRanges(const vsapi::pIoOptions& options, const std::vector<Range>& ranges,
                 std::vector<std::string>* data) {
    // gRead is bidirectional: after the options message, each range request gets one reply before
    // the next is sent.
    auto ctx = Context();
    auto stream = Stub().gRead(ctx.get());
    vsapi::pIoMeta first;
    *first.mutable_option() = options;
    _proxy->Fill(first.mutable_vsphere_info());
    EXPECT_TRUE(stream->Write(first));
    int code = 0;
    for (const Range& r : ranges) {
      vsapi::pIoMeta req;
      req.set_startsector(static_cast<int64_t>(r.offset));
      req.set_numsectors(static_cast<int64_t>(r.count));
      // A failed Write or Read means the stream has closed, so the loop stops there.
      if (!stream->Write(req)) break;
      vsapi::pIoReadDataResp resp;
      if (!stream->Read(&resp)) break;
      // No bytes are kept for the failing range, so data holds only the ranges read before it.
      if (resp.err().err_code() != 0) {
        code = resp.err().err_code();
        break;
      }
      EXPECT_EQ(static_cast<int64_t>(r.offset), resp.startsector());
      data->push_back(resp.data());
    }
    stream->WritesDone();
    vsapi::pIoReadDataResp rest;
    // Drains replies still in flight after WritesDone and takes the first nonzero code. The drain
    // is skipped once an error is known.
    while (code == 0 && stream->Read(&rest)) {
      if (rest.err().err_code() != 0) code = rest.err().err_code();
    }
    EXPECT_TRUE(stream->Finish().ok());
    return code;
  }
};

// Writes five ranges out of order, then reads them back in the same order and compares each with
// its pattern.
TEST_F(ProxyDiskStreamTest, WrittenBytesReadBackExactly) {
  // 4 MiB + 64 KiB = 4259840 bytes, exactly where the last range, 4194304 + 65536, ends.
  const uint64_t size = 4 * MIB + 64 * 1024;
  vsapi::pIoOptions options = DiskOptions(size, false);
  // Whole 1 MiB ranges out of order, and a short last range that ends at the capacity.
  const std::vector<Range> ranges = {
      {2 * MIB, MIB}, {0, MIB}, {3 * MIB, MIB}, {MIB, MIB}, {4 * MIB, 64 * 1024}};
  ASSERT_EQ(0, WriteRanges(options, ranges));
  options.set_read_only(1);
  std::vector<std::string> data;
  ASSERT_EQ(0, ReadRanges(options, ranges, &data));
  ASSERT_EQ(ranges.size(), data.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_TRUE(data[i] == Pattern(ranges[i].offset, ranges[i].count)) << "range " << i;
  }
}

// Sends the read stream ranges it must refuse, then checks short, long and read-only writes
// against the bytes on disk.
TEST_F(ProxyDiskStreamTest, BadRangesAreRefusedAndDataPastTheRangeIsIgnored) {
  vsapi::pIoOptions options = DiskOptions(4 * MIB, false);
  struct Case {
    const char* name;
    Range range;
  };
  // The disk is 4 MiB. MIB + 512 exceeds the 1 MiB ranges used elsewhere, 100 and 1000 are not
  // multiples of 512, and offset 4 MiB starts at the capacity.
  const std::vector<Case> reads = {{"longer than the buffer", {0, MIB + 512}},
                                   {"unaligned offset", {100, 512}},
                                   {"unaligned count", {0, 1000}},
                                   {"past the capacity", {4 * MIB, 512}}};
  for (const Case& c : reads) {
    std::vector<std::string> data;
    EXPECT_EQ(CODE_DISK_IO, ReadRanges(options, {c.range}, &data)) << c.name;
    EXPECT_TRUE(data.empty()) << c.name;
  }
  // Puts known bytes at offset 0, so the refused short write below can be shown to leave them
  // intact.
  ASSERT_EQ(0, WriteRanges(options, {{0, 4096}}));
  // Data shorter than its range: refused, and the sectors keep what they held.
  EXPECT_EQ(CODE_DISK_IO, WriteRanges(options, {{0, 4096}}, -512));
  std::vector<std::string> data;
  ASSERT_EQ(0, ReadRanges(options, {{0, 4096}}, &data));
  ASSERT_EQ(1u, data.size());
  EXPECT_TRUE(data[0] == Pattern(0, 4096));
  // Data longer than its range: the range is written, the bytes past it are ignored.
  std::vector<std::string> before;
  // Reads 512 bytes beyond the range written next, to capture what lies just past it.
  ASSERT_EQ(0, ReadRanges(options, {{MIB, 4096 + 512}}, &before));
  ASSERT_EQ(1u, before.size());
  ASSERT_EQ(0, WriteRanges(options, {{MIB, 4096}}, 512));
  std::vector<std::string> after;
  ASSERT_EQ(0, ReadRanges(options, {{MIB, 4096 + 512}}, &after));
  ASSERT_EQ(1u, after.size());
  EXPECT_TRUE(after[0].substr(0, 4096) == Pattern(MIB, 4096));
  // The 512 bytes after the range must be unchanged, so none of the 0xA5 bytes reached the disk.
  EXPECT_TRUE(after[0].substr(4096) == before[0].substr(4096)) << "bytes past the range";
  // A disk opened read-only refuses writes.
  options.set_read_only(1);
  EXPECT_EQ(CODE_DISK_IO, WriteRanges(options, {{0, 4096}}));
}

// Each case takes fresh options from DiskOptions and changes one field, so only that field keeps
// the disk from opening.
TEST_F(ProxyDiskStreamTest, UnknownMachineAndDiskFailToOpen) {
  vsapi::pIoOptions options = DiskOptions(MIB, true);
  options.set_vm_uuid(UNKNOWN_UUID);
  std::vector<std::string> data;
  EXPECT_EQ(1066, ReadRanges(options, {{0, 512}}, &data));
  options = DiskOptions(MIB, true);
  options.set_disk_path("[LocalDS_0] missing/missing.vmdk");
  EXPECT_EQ(CODE_OPEN, ReadRanges(options, {{0, 512}}, &data));
  options = DiskOptions(MIB, true);
  options.set_snap_id(31337);
  EXPECT_EQ(CODE_NO_CONFIG, ReadRanges(options, {{0, 512}}, &data));
}

// The VDDK stand-in serves its disks only under the configured address and port. A caller that
// names the same simulator by another name ("localhost", which its certificate also carries),
// or a second vCenter on another port of the served address (trusted too, with its own login
// and machines), logs in, but the stream reads nothing.
TEST_F(ProxyDiskStreamTest, AnotherNameOrPortOfTheServerReadsNoDisk) {
  const test_fixtures::VcsimInfo& served = _proxy->sim->info();
  ASSERT_NE("localhost", served.host);
  std::string error;
  const test_fixtures::TestCerts* certs = test_fixtures::GetTestCerts(&error);
  ASSERT_NE(nullptr, certs) << error;
  // A second simulator that uses the test certificates and has its own user and password.
  test_fixtures::VcsimOptions second_opts;
  second_opts.cert_path = certs->server_pem;
  second_opts.key_path = certs->server_key;
  second_opts.user = "second-user";
  second_opts.password = "second-pass";
  test_fixtures::VcsimProcess second;
  ASSERT_TRUE(second.Start(second_opts, &error)) << error;
  ASSERT_EQ(served.host, second.info().host);
  ASSERT_NE(served.port, second.info().port);
  ASSERT_FALSE(second.info().vms.empty());

  struct Case {
    std::string name;
    std::string host;
    int port;
    std::string user, password, uuid;
  };
  // Built against the first simulator. Each case keeps its disk path and overrides the machine,
  // host, port and credentials.
  const vsapi::pIoOptions options = DiskOptions(MIB, true);  // a disk the stand-in serves
  const std::vector<Case> cases = {
      {"another name", "localhost", served.port, served.user, served.password, options.vm_uuid()},
      {"another port", served.host, second.info().port, second.info().user, second.info().password,
       second.info().vms.front().uuid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vsapi::pIoMeta first;
    *first.mutable_option() = options;
    first.mutable_option()->set_vm_uuid(c.uuid);
    first.mutable_vsphere_info()->set_host(c.host);
    first.mutable_vsphere_info()->set_port(c.port);
    first.mutable_vsphere_info()->set_user_name(c.user);
    first.mutable_vsphere_info()->set_user_pwd(c.password);
    auto ctx = Context();
    auto stream = Stub().gRead(ctx.get());
    ASSERT_TRUE(stream->Write(first));
    vsapi::pIoMeta req;
    req.set_startsector(0);
    req.set_numsectors(512);
    // This Write is unchecked, since the server may already have ended the stream.
    stream->Write(req);
    stream->WritesDone();
    int code = 0;
    vsapi::pIoReadDataResp resp;
    while (stream->Read(&resp)) {
      EXPECT_TRUE(resp.data().empty());
      // Keeps the first reply's code, while every reply must carry no data.
      if (code == 0) code = resp.err().err_code();
    }
    EXPECT_TRUE(stream->Finish().ok());
    EXPECT_EQ(CODE_VDDK_CONNECT, code);
    // The log holds everything the daemon has written. The refusal line includes this case's host
    // and port, so it matches only this case.
    const std::string logs = _proxy->daemon->Logs();
    EXPECT_NE(std::string::npos,
              logs.find("server '" + c.host + "' port " + std::to_string(c.port) +
                        " refused; this stand-in serves only '" + served.host + ":" +
                        std::to_string(served.port) + "'"))
        << logs;
    EXPECT_NE(std::string::npos, logs.find("vix_error = 14009"));
  }
}

// A daemon whose VDDK stand-in fails calls as `fail` says (VDDK_STANDIN_FAIL), and the disk of
// DC0_H0_VM0, grown to 1 MiB.
struct InjectedDisk {
  // A daemon separate from the suites' shared one, so injected failures reach no other test.
  test_fixtures::ProxyUnderTest proxy;
  std::string uuid;
  std::string path;

  // ASSERT only returns from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  void Start(const std::string& fail) {
    std::string error;
    // The fail string is handed to Start under the name VDDK_STANDIN_FAIL.
    ASSERT_TRUE(proxy.Start(test_fixtures::VcsimOptions(), {{"VDDK_STANDIN_FAIL", fail}}, &error))
        << error;
    uuid = test_fixtures::UuidOf(proxy, "DC0_H0_VM0");
    path = test_fixtures::DiskPathOf(proxy, uuid);
    ASSERT_EQ(0u, path.find("[LocalDS_0] ")) << path;
    // Grows the disk to 1 MiB, so the ranges at offset 0 of up to 4096 bytes fall inside it.
    ASSERT_TRUE(test_fixtures::GrowDisk(proxy, path, static_cast<off_t>(MIB))) << path;
  }
};

// Errors that VDDK reports reach the caller as the disk codes, and the log names VDDK's own
// code (its low 16 bits).
TEST(ProxyVddkErrorTest, InjectedErrorsAreReportedWithTheirCodes) {
  InjectedDisk disk;
  ASSERT_NO_FATAL_FAILURE(disk.Start("VixDiskLib_Read:0x7700000000003E82:2"));

  auto ctx = Context();
  auto stream = test_fixtures::OpenRead(disk.proxy, ctx.get(), disk.uuid, disk.path);
  ASSERT_NE(nullptr, stream);
  std::vector<int> codes;
  for (int i = 0; i < 2; ++i) {  // the second read is the one that fails
    vsapi::pIoMeta req;
    req.set_startsector(0);
    req.set_numsectors(512);
    if (!stream->Write(req)) break;
    vsapi::pIoReadDataResp resp;
    if (!stream->Read(&resp)) break;
    codes.push_back(resp.err().err_code());
  }
  stream->WritesDone();
  EXPECT_TRUE(stream->Finish().ok());
  // The first read succeeds; the second, failed by VDDK, reaches the caller as CODE_DISK_IO.
  EXPECT_EQ((std::vector<int>{0, CODE_DISK_IO}), codes);
  EXPECT_NE(std::string::npos, disk.proxy.daemon->Logs().find("vix_error = 16002"))
      << disk.proxy.daemon->Stderr();
}

// VDDK flushes what a stream wrote when the disk closes: a write stream whose close fails has
// not stored its data and must not report success, though every write succeeded. The next
// stream, whose close succeeds, does.
TEST(ProxyVddkErrorTest, FailedCloseOfAWrittenDiskFailsTheWriteStream) {
  InjectedDisk disk;
  ASSERT_NO_FATAL_FAILURE(disk.Start("VixDiskLib_Close:16002:1"));  // VIX_E_DISK_IO, once

  // Builds its own write stream because this test has no fixture. It writes one 4096-byte range of
  // 0x5A at offset 0 and sets no trans_mode.
  auto write_stream = [&disk] {
    vsapi::pCommonError resp;
    auto ctx = Context();
    auto writer = disk.proxy.daemon->Stub().gWrite(ctx.get(), &resp);
    vsapi::pIoWriteDataReq first;
    first.mutable_options()->set_vm_uuid(disk.uuid);
    first.mutable_options()->set_snap_id(-1);
    first.mutable_options()->set_read_only(0);
    first.mutable_options()->set_disk_path(disk.path);
    disk.proxy.Fill(first.mutable_vsphere_info());
    EXPECT_TRUE(writer->Write(first));
    vsapi::pIoWriteDataReq req;
    req.set_startsector(0);
    req.set_numsectors(4096);
    req.set_data(std::string(4096, '\x5A'));
    EXPECT_TRUE(writer->Write(req));
    writer->WritesDone();
    EXPECT_TRUE(writer->Finish().ok());
    return resp.err_code();
  };
  // The first stream's close fails, so its reply carries CODE_DISK_IO even though its write was
  // accepted.
  EXPECT_EQ(CODE_DISK_IO, write_stream());
  // The failure is injected only once, so the second stream closes and reports 0.
  EXPECT_EQ(0, write_stream());
  const std::string logs = disk.proxy.daemon->Logs();
  EXPECT_NE(std::string::npos, logs.find("VsDiskLib_Close failed!")) << logs;
  EXPECT_NE(std::string::npos, logs.find("vix_error = 16002")) << logs;
}

}  // namespace
