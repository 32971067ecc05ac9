// Tests of the service handlers through the generated client stub over loopback, with a
// scripted provider maker behind the real server wrapper: what each call hands to the provider,
// what comes back in the replies (always with gRPC status OK), the scan document's pieces, and
// the read and write streams.
#include <grpcpp/support/byte_buffer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service_test_server.h"

namespace {

using svctest::Endpoint;
using svctest::IoCall;
using svctest::Journal;
using svctest::Pattern;
using svctest::ProviderScript;
using svctest::ScriptedMaker;
using svctest::TestServer;

// Each of these texts is compared verbatim with the err_desc the server sends, so a change to the
// server's wording must be made here too.
const char* const NO_INFO_TEXT = "message has no vsphere info.";
const char* const NO_OPTIONS_TEXT = "doRead first message don't has options.";
const char* const NOT_PARSED_TEXT = "message can't be parsed.";
// 2097152 is 2 × 1024 × 1024, the 2 MiB limit that the scan pieces are checked against.
const size_t PIECE = 2097152;  // largest piece of the scan document

// Every call made through the fixture gets a 30 s deadline, so a handler that hangs fails its test
// with DEADLINE_EXCEEDED instead of blocking the suite.
void SetDeadline(grpc::ClientContext& ctx) {
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
}

// One server and one stub serve every test of the suite, and each test's SetUp resets the scripted
// maker. A test therefore sees only its own calls in the journal, so tests must not run
// concurrently against the shared server.
class VsapiServiceTest : public ::testing::Test {
 public:
  // When Start fails, server_ stays null. Every SetUp then fails with a message instead of each
  // test dereferencing a null server.
  static void SetUpTestSuite() {
    server_ = new TestServer();
    if (!server_->Start()) {
      delete server_;
      server_ = nullptr;
    }
  }
  // Deleting null is a no-op, so teardown also works after a failed SetUpTestSuite.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

 protected:
  void SetUp() override {
    // A fatal failure in SetUp stops the test before its body runs, so Maker() and Stub() below
    // never see a null server_.
    ASSERT_NE(nullptr, server_) << "the service could not be started";
    // The default script with an empty journal, so no earlier test's script or recorded calls
    // carry over.
    Maker().Reset(ProviderScript());
  }
  // Both accessors dereference server_ and are meant for use only after SetUp has passed.
  static ScriptedMaker& Maker() { return server_->maker; }
  static vsapi::VsapiService::Stub& Stub() { return *server_->stub; }
  // Waits (up to 10 s) until `done(journal)`; the journal then.
  static Journal WaitForJournal(const std::function<bool(const Journal&)>& done) {
    // The journal is polled every millisecond. If `done` never holds within 10 s, the last
    // snapshot is returned anyway, so callers must check its content themselves.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(Maker().Snapshot()) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Maker().Snapshot();
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static TestServer* server_;
};

TestServer* VsapiServiceTest::server_ = nullptr;

// ------------------------------------------------------------------------------------------
// Unary calls and the scan, one table.
// ------------------------------------------------------------------------------------------

// A reply reduced to what the tests compare.
struct Reply {
  // The call's gRPC status, kept apart from the error fields because failures are expected to
  // arrive as OK calls with an error inside.
  grpc::Status rpc;
  bool has_err = false;  // a bare pCommonError reply always counts as present
  int code = 0;
  std::string desc;
  std::string result;  // the text result, or vm_size as decimal text (empty when 0)
};

// For replies that wrap a pCommonError in their err field. When err is unset, the protobuf
// accessors return defaults, so code reads 0 and desc reads empty.
template <class Resp>
void TakeErr(const Resp& resp, Reply& r) {
  r.has_err = resp.has_err();
  r.code = resp.err().err_code();
  r.desc = resp.err().err_desc();
}

// For replies whose type is pCommonError itself, which has no presence bit. has_err is forced to
// true so the failure tests can check every case the same way.
void TakeBare(const vsapi::pCommonError& err, Reply& r) {
  r.has_err = true;
  r.code = err.err_code();
  r.desc = err.err_desc();
}

// Sends one request; `ep` null leaves vsphere_info out.
using CallFn = std::function<Reply(vsapi::VsapiService::Stub&, const vsapi::pSetVsphereReq*)>;

// One row per call kind. The same table drives the success test, the failure test and the
// missing-endpoint test.
struct UnaryCase {
  const char* method;
  // Compared with the journal's single call string, which names the provider method and its
  // arguments as the scripted provider records them.
  std::string want_call;  // what the provider is asked, arguments in order
  bool bare;              // the reply is a bare pCommonError
  bool size_result;       // the result is vm_size, not the out text
  CallFn call;
};

// A null `ep` leaves vsphere_info unset on the wire, which the server must reject before it makes
// a provider.
template <class Req>
void PutEndpoint(Req& req, const vsapi::pSetVsphereReq* ep) {
  if (ep != nullptr) *req.mutable_vsphere_info() = *ep;
}

// Sends one unary request (with the endpoint `ep` unless null) and reduces its reply with
// `take`.
template <class Req, class Resp, class Take>
Reply Unary(grpc::Status (vsapi::VsapiService::Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*),
            vsapi::VsapiService::Stub& stub, Req req, const vsapi::pSetVsphereReq* ep, Take take) {
  PutEndpoint(req, ep);
  Resp resp;
  grpc::ClientContext ctx;
  SetDeadline(ctx);
  Reply r;
  // `take` runs even when the call itself fails. The reduced fields then hold the reply's
  // defaults, and the tests judge the case by `rpc`.
  r.rpc = (stub.*rpc)(&ctx, req, &resp);
  take(resp, r);
  return r;
}

const std::vector<UnaryCase>& UnaryCases() {
  // A function-local static built on first use and shared by every test that walks the table. Each
  // lambda creates its own context, so rows can be called repeatedly.
  static const std::vector<UnaryCase> cases = {
      {"gScanVcenter", "ScanVcenter()", false, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pComonReq req;
         // The want_call "ScanVcenter()" has no arguments, so this field must not reach the
         // provider.
         req.set_empty_code(5);
         PutEndpoint(req, ep);
         grpc::ClientContext ctx;
         SetDeadline(ctx);
         Reply r;
         // The scan is server-streaming. Every piece's text is concatenated so the whole can be
         // compared with out_text, and an error in any piece is kept.
         auto reader = stub.gScanVcenter(&ctx, req);
         vsapi::pScanVcenterResp piece;
         while (reader->Read(&piece)) {
           r.result += piece.result();
           if (piece.has_err()) TakeErr(piece, r);
         }
         // Finish comes after the last Read, once the server has closed the stream.
         r.rpc = reader->Finish();
         return r;
       }},
      {"gGetHostDatastoreInfo", "GetHostDatastoreInfo(00:50:56:aa:bb:cc)", false, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pGetHostDatastoreReq req;
         req.set_host_mac("00:50:56:aa:bb:cc");
         return Unary(&vsapi::VsapiService::Stub::gGetHostDatastoreInfo, stub, req, ep,
                      [](const vsapi::pGetHostDatastoreResp& resp, Reply& r) {
                        TakeErr(resp, r);
                        r.result = resp.datastore_info();
                      });
       }},
      {"gGetVmSize", "GetVmSize(uuid-size)", false, true,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pGetVmSizeReq req;
         req.set_uuid("uuid-size");
         return Unary(&vsapi::VsapiService::Stub::gGetVmSize, stub, req, ep,
                      [](const vsapi::pGetVmSizeResp& resp, Reply& r) {
                        TakeErr(resp, r);
                        // A zero size leaves result empty, which is what the failure test expects
                        // when no result is sent.
                        if (resp.vm_size() != 0) r.result = std::to_string(resp.vm_size());
                      });
       }},
      {"gDeleteSnapshot sync", "DeleteSnapshot(uuid-del,42,sync)", true, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pDelSnapshotReq req;
         req.set_vm_uuid("uuid-del");
         req.set_id(42);
         req.set_sync(3);  // any non-zero value asks to wait
         return Unary(&vsapi::VsapiService::Stub::gDeleteSnapshot, stub, req, ep, TakeBare);
       }},
      {"gDeleteSnapshot async", "DeleteSnapshot(uuid-del,-1,async)", true, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pDelSnapshotReq req;
         req.set_vm_uuid("uuid-del");
         // With id -1 and sync 0, the provider must be asked "DeleteSnapshot(uuid-del,-1,async)".
         req.set_id(-1);
         req.set_sync(0);
         return Unary(&vsapi::VsapiService::Stub::gDeleteSnapshot, stub, req, ep, TakeBare);
       }},
      {"gEnableCBT", "EnableCBT(uuid-cbt)", true, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pEnableCbtReq req;
         req.set_uuid("uuid-cbt");
         return Unary(&vsapi::VsapiService::Stub::gEnableCBT, stub, req, ep, TakeBare);
       }},
      {"gCreateSnapshot", "CreateSnapshot(uuid-snap,nightly)", false, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pCreateSnapshotReq req;
         req.set_vm_uuid("uuid-snap");
         req.set_snapshot_name("nightly");
         return Unary(&vsapi::VsapiService::Stub::gCreateSnapshot, stub, req, ep,
                      [](const vsapi::pCreateSnapshotResp& resp, Reply& r) {
                        TakeErr(resp, r);
                        r.result = resp.snap_info();
                      });
       }},
      {"gGetVmDetailInfoByVm", "GetVmDetailInfoByVm(uuid-detail)", false, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pGetVmDetailInfoByVmReq req;
         req.set_vm_uuid("uuid-detail");
         return Unary(&vsapi::VsapiService::Stub::gGetVmDetailInfoByVm, stub, req, ep,
                      [](const vsapi::pGetVmDetailInfoResp& resp, Reply& r) {
                        TakeErr(resp, r);
                        r.result = resp.detail_info();
                      });
       }},
      {"gGetVmDetailInfoBySnap", "GetVmDetailInfoBySnap({\"vm_uuid\":\"u-1\",\"snap_id\":3})",
       false, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pGetVmDetailInfoBySnapReq req;
         // The query is JSON text passed to the provider unchanged, as the expected call string
         // shows.
         req.set_vm_query_info("{\"vm_uuid\":\"u-1\",\"snap_id\":3}");
         return Unary(&vsapi::VsapiService::Stub::gGetVmDetailInfoBySnap, stub, req, ep,
                      [](const vsapi::pGetVmDetailInfoResp& resp, Reply& r) {
                        TakeErr(resp, r);
                        r.result = resp.detail_info();
                      });
       }},
      {"gCreateVm", "CreateVm(00:50:56:01:02:03,datastore1,{\"name\":\"restored\"})", true, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pCreateVmReq req;
         req.set_host_mac("00:50:56:01:02:03");
         req.set_datastore_name("datastore1");
         req.set_vm_config("{\"name\":\"restored\"}");
         return Unary(&vsapi::VsapiService::Stub::gCreateVm, stub, req, ep, TakeBare);
       }},
      {"gDeleteVm", "DeleteVm(uuid-gone)", true, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pVmuuidReq req;
         req.set_vm_uuid("uuid-gone");
         return Unary(&vsapi::VsapiService::Stub::gDeleteVm, stub, req, ep, TakeBare);
       }},
      {"gPowerOnVM", "PowerOnVM(uuid-on)", true, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pVmuuidReq req;
         req.set_vm_uuid("uuid-on");
         return Unary(&vsapi::VsapiService::Stub::gPowerOnVM, stub, req, ep, TakeBare);
       }},
      {"gPowerOffVM", "PowerOffVM(uuid-off)", true, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pVmuuidReq req;
         req.set_vm_uuid("uuid-off");
         return Unary(&vsapi::VsapiService::Stub::gPowerOffVM, stub, req, ep, TakeBare);
       }},
      {"gFindVmUuidByVmName", "FindVmUuidByVmName(web 01)", false, false,
       [](vsapi::VsapiService::Stub& stub, const vsapi::pSetVsphereReq* ep) {
         vsapi::pFindVmUuidByVmNameReq req;
         req.set_vm_name("web 01");
         return Unary(&vsapi::VsapiService::Stub::gFindVmUuidByVmName, stub, req, ep,
                      [](const vsapi::pFindVmUuidByVmNameResp& resp, Reply& r) {
                        TakeErr(resp, r);
                        r.result = resp.vm_uuid();
                      });
       }},
  };
  return cases;
}

// For each row, the provider is made from the endpoint's host, port, user name and password. It is
// called once with the row's arguments and deleted afterwards, and its result returns in the
// reply.
TEST_F(VsapiServiceTest, EveryCallHandsItsFieldsToItsProviderAndRepliesWithTheResult) {
  ProviderScript script;
  script.out_text = "{\"answer\":\"\xe5\x90\x8d\"}";  // non-ASCII survives the round trip
  script.out_size = 5368709120;                       // 5 GiB: needs 64 bits
  // The out_size of 5368709120 is above 4294967296 (2^32), so a size cut to 32 bits anywhere on
  // the way would show in the "5368709120" text.
  const vsapi::pSetVsphereReq ep = Endpoint();
  for (const UnaryCase& c : UnaryCases()) {
    SCOPED_TRACE(c.method);
    // Reset for each row, so the journal holds only this row's provider and call.
    Maker().Reset(script);
    const Reply r = c.call(Stub(), &ep);
    EXPECT_TRUE(r.rpc.ok()) << r.rpc.error_message();
    // Bare replies carry no result, so only a zero code and an empty description count as success.
    if (c.bare) {
      EXPECT_EQ(0, r.code);
      EXPECT_EQ("", r.desc);
    } else {
      EXPECT_FALSE(r.has_err);
      EXPECT_EQ(c.size_result ? "5368709120" : script.out_text, r.result);
    }
    const Journal j = Maker().Snapshot();
    // Exactly one provider per call: no provider is cached or reused between calls.
    ASSERT_EQ(1u, j.made.size());
    EXPECT_EQ("vc-7.example.test", j.made[0].address);
    EXPECT_EQ(8443u, j.made[0].port);
    EXPECT_EQ("administrator@vsphere.local", j.made[0].user_name);
    EXPECT_EQ("s3cret", j.made[0].user_pwd);
    EXPECT_EQ(std::vector<std::string>{c.want_call}, j.calls);
    EXPECT_EQ(1, j.providers_deleted) << "the provider lives for exactly one call";
  }
}

// Every call kind, under each failure, returns gRPC OK with the code and text in the reply. The
// provider is called only when the maker succeeded.
TEST_F(VsapiServiceTest, FailuresComeBackAsCodeAndTextWithStatusOk) {
  struct FailureCase {
    const char* name;
    ProviderScript script;
    int want_code;
    std::string want_desc;
    bool want_provider_call;
  };
  // The maker succeeds and the provider's operation returns a code without text.
  ProviderScript provider_fails;
  provider_fails.op_status = bs::BsStatus(QV_ERROR_VM_GET_VM_CONF_INFO_FAILED);
  ProviderScript maker_fails;  // the maker hands a provider out and still fails
  maker_fails.make_status = bs::BsStatus(QV_ERROR_VM_CONNECT_VM_SERVER_FAILED, "login refused");
  ProviderScript maker_fails_empty;
  // With make_hands_out false, the maker leaves its output null. The handler then has nothing to
  // delete, so providers_deleted must stay 0.
  maker_fails_empty.make_status = bs::BsStatus(QV_ERROR_FAILURE);
  maker_fails_empty.make_hands_out = false;
  const std::vector<FailureCase> failures = {
      {"provider fails with a code", provider_fails, QV_ERROR_VM_GET_VM_CONF_INFO_FAILED, "", true},
      {"maker fails with code and text", maker_fails, QV_ERROR_VM_CONNECT_VM_SERVER_FAILED,
       "login refused", false},
      {"maker fails and hands nothing out", maker_fails_empty, QV_ERROR_FAILURE, "", false},
  };
  const vsapi::pSetVsphereReq ep = Endpoint();
  for (const FailureCase& f : failures) {
    // Three failures times the fourteen call kinds make 42 calls, each on a freshly reset journal.
    for (const UnaryCase& c : UnaryCases()) {
      SCOPED_TRACE(std::string(f.name) + " / " + c.method);
      Maker().Reset(f.script);
      const Reply r = c.call(Stub(), &ep);
      EXPECT_TRUE(r.rpc.ok()) << r.rpc.error_message();
      EXPECT_TRUE(r.has_err);
      EXPECT_EQ(f.want_code, r.code);
      EXPECT_EQ(f.want_desc, r.desc);
      EXPECT_EQ("", r.result) << "no result beside a failure";
      const Journal j = Maker().Snapshot();
      // The provider's operation runs only when making it succeeded. A failed maker means no call
      // at all.
      EXPECT_EQ(f.want_provider_call ? 1u : 0u, j.calls.size());
      // A provider that the maker hands out is deleted even when the maker also reports failure.
      EXPECT_EQ(f.script.make_hands_out ? 1 : 0, j.providers_deleted);
    }
  }
}

// The handlers must check for vsphere_info before anything else, so the maker is never called for
// these requests.
TEST_F(VsapiServiceTest, RequestWithoutVsphereInfoIsRefusedBeforeAnyProviderIsMade) {
  for (const UnaryCase& c : UnaryCases()) {
    SCOPED_TRACE(c.method);
    Maker().Reset(ProviderScript());
    const Reply r = c.call(Stub(), nullptr);
    EXPECT_TRUE(r.rpc.ok()) << r.rpc.error_message();
    EXPECT_TRUE(r.has_err);
    // A missing endpoint is reported with BS_ERROR_MESSAGE_ABNORMAL and NO_INFO_TEXT, still inside
    // an OK call.
    EXPECT_EQ(BS_ERROR_MESSAGE_ABNORMAL, r.code);
    EXPECT_EQ(NO_INFO_TEXT, r.desc);
    EXPECT_EQ("", r.result);
    EXPECT_TRUE(Maker().Snapshot().made.empty());
  }
}

// The test name says this request's endpoint is field 3. A sender that puts it under field 2, as
// pGetVmSizeReq does, must be treated as sending no endpoint.
TEST_F(VsapiServiceTest, DetailByVmTakesItsEndpointFromFieldThreeOnly) {
  // A sender that puts the endpoint under field 2, as in the other requests, sends none.
  vsapi::pGetVmSizeReq field_two;
  field_two.set_uuid("uuid-detail");
  *field_two.mutable_vsphere_info() = Endpoint();
  vsapi::pGetVmDetailInfoByVmReq req;
  // The bytes parse: field 1 carries over as vm_uuid, while the endpoint under field 2 does not
  // become vsphere_info.
  ASSERT_TRUE(req.ParseFromString(field_two.SerializeAsString()));
  EXPECT_EQ("uuid-detail", req.vm_uuid());

  vsapi::pGetVmDetailInfoResp resp;
  grpc::ClientContext ctx;
  SetDeadline(ctx);
  ASSERT_TRUE(Stub().gGetVmDetailInfoByVm(&ctx, req, &resp).ok());
  EXPECT_EQ(BS_ERROR_MESSAGE_ABNORMAL, resp.err().err_code());
  EXPECT_EQ(NO_INFO_TEXT, resp.err().err_desc());
  // The refusal happens before any provider is made, the same as for a request with no endpoint at
  // all.
  EXPECT_TRUE(Maker().Snapshot().made.empty());
}

TEST_F(VsapiServiceTest, PortIsTakenAsUnsigned) {
  // The wire port is int32 and the maker's port is uint32, so negative values wrap modulo 2^32.
  // For example, -1 becomes 4294967295 and -443 becomes 4294967296 - 443 = 4294966853.
  const std::vector<std::pair<int32_t, uint32_t>> ports = {
      {443, 443u}, {0, 0u}, {-1, 4294967295u}, {-443, 4294966853u}};
  for (const auto& p : ports) {
    SCOPED_TRACE(p.first);
    Maker().Reset(ProviderScript());
    vsapi::pEnableCbtReq req;
    req.set_uuid("u");
    *req.mutable_vsphere_info() = Endpoint();
    req.mutable_vsphere_info()->set_port(p.first);
    vsapi::pCommonError resp;
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    ASSERT_TRUE(Stub().gEnableCBT(&ctx, req, &resp).ok());
    const Journal j = Maker().Snapshot();
    // The reply's content is not checked: only the port that reaches the maker matters here.
    ASSERT_EQ(1u, j.made.size());
    EXPECT_EQ(p.second, j.made[0].port);
  }
}

// ------------------------------------------------------------------------------------------
// The scan document's pieces.
// ------------------------------------------------------------------------------------------

// A document of `size` bytes whose content shows any reordering or loss.
std::string Document(size_t size) {
  // Every byte is printable ASCII from '!' upward, in 90 values, so a split at any byte is valid
  // UTF-8. The i*7 step changes each byte, and i/4096 shifts the pattern every 4 KiB. For example,
  // byte 1 is '!' + 7 and byte 4096 is '!' + (28672 + 1) % 90 = '!' + 53.
  std::string doc(size, ' ');
  for (size_t i = 0; i < size; ++i) doc[i] = static_cast<char>('!' + (i * 7 + i / 4096) % 90);
  return doc;
}

// The document comes back as consecutive messages of at most PIECE bytes each. Their sizes are
// checked in order, and their concatenation must equal the provider's text exactly.
TEST_F(VsapiServiceTest, ScanDocumentIsSentInPiecesOfAtMostTwoMiB) {
  struct ScanCase {
    const char* name;
    std::string doc;
    std::vector<size_t> want_pieces;  // sizes of the messages, in order
  };
  // A three-byte character that straddles the 2 MiB mark must not be cut: receivers reject a
  // string field that is not valid UTF-8.
  const std::string han = "\xe4\xb8\xad";
  // The three-byte character starts at index PIECE-1, so a cut at PIECE would split it. The first
  // piece must stop one byte early, at PIECE-1 bytes, and the second piece holds the character
  // plus 10 bytes.
  const std::string straddling = Document(PIECE - 1) + han + Document(10);
  const std::string emoji = "\xf0\x9f\x98\x80";  // four bytes, the last one past the mark
  // The four bytes occupy indices PIECE-3 to PIECE, so the whole character moves to the second
  // piece, and the first piece is PIECE-3 bytes.
  const std::string straddling4 = Document(PIECE - 3) + emoji + Document(10);
  const std::vector<ScanCase> cases = {
      {"empty document", "", {0}},
      {"one byte", "x", {1}},
      {"exactly 2 MiB", Document(PIECE), {PIECE}},
      {"2 MiB and one byte", Document(PIECE + 1), {PIECE, 1}},
      {"two pieces and a bit", Document(2 * PIECE + 5), {PIECE, PIECE, 5}},
      {"character across the mark", straddling, {PIECE - 1, 3 + 10}},
      {"four-byte character across the mark", straddling4, {PIECE - 3, 4 + 10}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderScript script;
    script.out_text = c.doc;
    Maker().Reset(script);

    vsapi::pComonReq req;
    *req.mutable_vsphere_info() = Endpoint();
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    auto reader = Stub().gScanVcenter(&ctx, req);
    std::vector<size_t> pieces;
    std::string joined;
    vsapi::pScanVcenterResp piece;
    while (reader->Read(&piece)) {
      // A successful scan carries no error in any piece, including the last one.
      EXPECT_FALSE(piece.has_err());
      pieces.push_back(piece.result().size());
      joined += piece.result();
    }
    const grpc::Status st = reader->Finish();
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(c.want_pieces, pieces);
    // EXPECT_TRUE on == reports only the message on failure, where EXPECT_EQ would print both
    // multi-MiB strings.
    EXPECT_TRUE(joined == c.doc) << "reassembled document differs";
  }
}

// A failing provider yields exactly one message: the error, with an empty result and no document
// pieces before it.
TEST_F(VsapiServiceTest, FailedScanIsOneMessageHoldingOnlyTheError) {
  ProviderScript script;
  script.op_status = bs::BsStatus(QV_ERROR_VM_SCANNING_VCENTER_FAILED);
  Maker().Reset(script);
  vsapi::pComonReq req;
  *req.mutable_vsphere_info() = Endpoint();
  grpc::ClientContext ctx;
  SetDeadline(ctx);
  auto reader = Stub().gScanVcenter(&ctx, req);
  std::vector<vsapi::pScanVcenterResp> msgs;
  vsapi::pScanVcenterResp piece;
  while (reader->Read(&piece)) msgs.push_back(piece);
  EXPECT_TRUE(reader->Finish().ok());
  ASSERT_EQ(1u, msgs.size());
  EXPECT_TRUE(msgs[0].has_err());
  EXPECT_EQ(QV_ERROR_VM_SCANNING_VCENTER_FAILED, msgs[0].err().err_code());
  EXPECT_EQ("", msgs[0].result());
}

// ------------------------------------------------------------------------------------------
// Disk streams.
// ------------------------------------------------------------------------------------------

struct Range {
  int64_t start;  // bytes
  int64_t count;  // bytes
};

// The read tests pass 1 or 2 and expect the disk opened read-only. The write tests pass 0 and
// expect it writable (see ExpectOpenedDisk).
vsapi::pIoOptions DiskOptions(int32_t read_only) {
  vsapi::pIoOptions o;
  o.set_vm_uuid("uuid-disk");
  o.set_snap_id(7);
  o.set_trans_mode("nbdssl:hotadd");
  o.set_read_only(read_only);
  o.set_disk_path("[datastore1] vm/vm.vmdk");
  return o;
}

// Sends a read stream's first message (the disk, read-only) and `count` requests for
// consecutive ranges of `range` each; false when a message cannot be written.
bool SendReadRequests(grpc::ClientReaderWriter<vsapi::pIoMeta, vsapi::pIoReadDataResp>* stream,
                      int count, int64_t range) {
  // Only writes: the replies are left unread for the caller to take, so requests can queue up
  // ahead of the replies.
  vsapi::pIoMeta first;
  *first.mutable_option() = DiskOptions(1);
  *first.mutable_vsphere_info() = Endpoint();
  if (!stream->Write(first)) return false;
  for (int i = 0; i < count; ++i) {
    vsapi::pIoMeta m;
    // Ranges are consecutive and `range` bytes long. For example, with range 512 they start at 0,
    // 512, 1024 and so on.
    m.set_startsector(range * i);
    m.set_numsectors(range);
    if (!stream->Write(m)) return false;
  }
  return true;
}

// How the first message of a stream looks.
enum class First { NONE, FULL, NO_OPTIONS, NO_INFO };

// `hands_out` decides whether the failed open still returns a reader or writer. Only in that case
// must the handler destroy one.
ProviderScript OpenFails(bool hands_out) {
  ProviderScript s;
  s.open_status = bs::BsStatus(QV_ERROR_VM_DISK_OPEN_FAILED);
  s.open_hands_out = hands_out;
  return s;
}

ProviderScript IoFailsAt(int index) {
  // A zero-based index into the I/O calls. For example, IoFailsAt(1) makes the second read or
  // write fail, and that failing call is still recorded in the journal.
  ProviderScript s;
  s.io_fail_at = index;
  return s;
}

// Every write succeeds, but what was written does not reach stable storage.
ProviderScript FinishFails() {
  ProviderScript s;
  // Every write succeeds, and only the final Finish call on the writer reports this code.
  s.finish_status = bs::BsStatus(QV_ERROR_VM_DISK_IO_FAULT);
  return s;
}

ProviderScript MakerFails() {
  ProviderScript s;
  // The maker is recorded as called, but it fails before anything is opened, so no reader or
  // writer is asked for.
  s.make_status = bs::BsStatus(QV_ERROR_VM_CONNECT_VM_SERVER_FAILED);
  return s;
}

// What a stream should leave behind.
struct StreamWant {
  size_t data_msgs;  // read stream: data messages before the end
  int err_code;      // -1: no error message (read) / the reply's code (write)
  std::string err_desc;
  size_t io_calls;  // Read/Write calls that reached the reader or writer
  size_t made;      // providers made
  size_t opened;    // readers or writers asked for
  int destroyed;    // readers or writers destroyed (and deleted)
};

// Checks the made, opened and destroyed counts. Destroyed must equal deleted, and every provider
// that was made must be deleted. The I/O calls themselves are checked by each test.
void ExpectStreamJournal(const StreamWant& w, const Journal& j) {
  EXPECT_EQ(w.made, j.made.size());
  EXPECT_EQ(w.opened, j.opened.size());
  EXPECT_EQ(w.destroyed, j.destroyed);
  EXPECT_EQ(w.destroyed, j.deleted);
  EXPECT_EQ(static_cast<int>(j.made.size()), j.providers_deleted);
}

// The opened disk must carry exactly the fields that DiskOptions put into the first message.
void ExpectOpenedDisk(const VddkInitInfo& got, bool want_readonly) {
  EXPECT_EQ("uuid-disk", got.vm_uuid);
  EXPECT_EQ(7, got.snap_id);
  EXPECT_EQ("nbdssl:hotadd", got.transportModes);
  EXPECT_EQ(want_readonly, got.readonly);
  EXPECT_EQ("[datastore1] vm/vm.vmdk", got.disk_path);
}

// Each later message asks for one range, and one reply echoes it with its bytes. An error ends the
// stream with a single error message, after the reader has been released.
TEST_F(VsapiServiceTest, ReadStreamServesOneRangePerRequest) {
  struct ReadCase {
    const char* name;
    First first;
    std::vector<Range> ranges;
    ProviderScript script;
    StreamWant want;
  };
  // Any order, repeats, and an empty range (a reply without data).
  const std::vector<Range> several = {
      {4096, 8192}, {0, 1048576}, {4096, 8192}, {3 * 1048576, 512}, {512, 0}};
  // The StreamWant fields, in order: data messages, error code, error text, I/O calls, made,
  // opened, destroyed. For example, "second range fails" expects one data message, then the error,
  // with two reads recorded (the failing read included).
  const std::vector<ReadCase> cases = {
      {"no message at all", First::NONE, {}, ProviderScript(), {0, -1, "", 0, 0, 0, 0}},
      {"only the first message", First::FULL, {}, ProviderScript(), {0, -1, "", 0, 1, 1, 1}},
      {"several ranges", First::FULL, several, ProviderScript(), {5, -1, "", 5, 1, 1, 1}},
      {"second range fails",
       First::FULL,
       several,
       IoFailsAt(1),
       {1, QV_ERROR_VM_DISK_IO_FAULT, "", 2, 1, 1, 1}},
      {"first message without options",
       First::NO_OPTIONS,
       {},
       ProviderScript(),
       {0, BS_ERROR_MESSAGE_ABNORMAL, NO_OPTIONS_TEXT, 0, 0, 0, 0}},
      {"first message without vsphere info",
       First::NO_INFO,
       {},
       ProviderScript(),
       {0, BS_ERROR_MESSAGE_ABNORMAL, NO_INFO_TEXT, 0, 0, 0, 0}},
      {"maker fails",
       First::FULL,
       {},
       MakerFails(),
       {0, QV_ERROR_VM_CONNECT_VM_SERVER_FAILED, "", 0, 1, 0, 0}},
      {"open fails, reader handed out",
       First::FULL,
       {},
       OpenFails(true),
       {0, QV_ERROR_VM_DISK_OPEN_FAILED, "", 0, 1, 1, 1}},
      {"open fails, no reader",
       First::FULL,
       {},
       OpenFails(false),
       {0, QV_ERROR_VM_DISK_OPEN_FAILED, "", 0, 1, 1, 0}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Maker().Reset(c.script);
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    // Each row uses a new stream on the shared stub, so state cannot leak between rows except
    // through the journal, which Reset clears.
    auto stream = Stub().gRead(&ctx);

    std::vector<vsapi::pIoReadDataResp> msgs;
    // When the first error arrives, the journal's destroyed count is recorded, to show the reader
    // was released before the error was sent.
    int destroyed_at_err = -1;  // readers destroyed when the error message arrived
    auto take = [&](const vsapi::pIoReadDataResp& m) {
      msgs.push_back(m);
      if (m.has_err() && destroyed_at_err < 0) destroyed_at_err = Maker().Snapshot().destroyed;
    };
    // With NONE, nothing is written: the stream is only half-closed below, and the handler must
    // end it without making a provider.
    if (c.first != First::NONE) {
      vsapi::pIoMeta first;
      if (c.first != First::NO_OPTIONS) *first.mutable_option() = DiskOptions(2);
      if (c.first != First::NO_INFO) *first.mutable_vsphere_info() = Endpoint();
      first.set_startsector(0);  // a range in the first message is never served
      first.set_numsectors(512);
      ASSERT_TRUE(stream->Write(first));
      // The client works in lockstep, one write and one read per range. It stops at a broken
      // stream or at the first error, because nothing follows an error.
      for (const Range& r : c.ranges) {
        vsapi::pIoMeta m;
        m.set_startsector(r.start);
        m.set_numsectors(r.count);
        m.mutable_option()->set_vm_uuid("ignored");  // options of later messages don't count
        if (!stream->Write(m)) break;
        vsapi::pIoReadDataResp resp;
        if (!stream->Read(&resp)) break;
        take(resp);
        if (resp.has_err()) break;
      }
    }
    // After half-closing, the remaining replies are drained. An error for a bad first message with
    // no ranges arrives only here.
    stream->WritesDone();
    vsapi::pIoReadDataResp rest;
    while (stream->Read(&rest)) take(rest);
    const grpc::Status st = stream->Finish();
    // Even failing streams end with gRPC OK, because errors travel inside the messages.
    EXPECT_TRUE(st.ok()) << st.error_message();

    // Data messages echo their range and carry its bytes; an error message comes last, alone.
    size_t data = 0;
    // Data messages are matched to the sent ranges in order. The ASSERT on the index stops the
    // check before it reads past the sent ranges.
    for (const vsapi::pIoReadDataResp& m : msgs) {
      if (m.has_err()) continue;
      ASSERT_LT(data, c.ranges.size());
      EXPECT_EQ(c.ranges[data].start, m.startsector());
      EXPECT_EQ(c.ranges[data].count, m.numsectors());
      // Pattern(start, count) is the scripted disk's content for that byte range.
      EXPECT_TRUE(m.data() == Pattern(c.ranges[data].start, c.ranges[data].count))
          << "data of range " << data;
      ++data;
    }
    EXPECT_EQ(c.want.data_msgs, data);
    // -1 marks rows where no error message may appear at all.
    if (c.want.err_code < 0) {
      EXPECT_EQ(data, msgs.size()) << "no error message expected";
    } else {
      ASSERT_EQ(data + 1, msgs.size());
      const vsapi::pIoReadDataResp& last = msgs.back();
      EXPECT_TRUE(last.has_err());
      EXPECT_EQ(c.want.err_code, last.err().err_code());
      EXPECT_EQ(c.want.err_desc, last.err().err_desc());
      // The error message carries no range and no data, only the error.
      EXPECT_EQ(0, last.startsector());
      EXPECT_EQ("", last.data());
      EXPECT_EQ(c.want.destroyed, destroyed_at_err) << "reader released before the error";
    }

    const Journal j = Maker().Snapshot();
    ExpectStreamJournal(c.want, j);
    // The journal's reads must be the first io_calls ranges, in order, with none added or skipped.
    ASSERT_EQ(c.want.io_calls, j.reads.size());
    for (size_t i = 0; i < j.reads.size(); ++i) {
      EXPECT_EQ(static_cast<uint64_t>(c.ranges[i].start), j.reads[i].start) << "read " << i;
      EXPECT_EQ(static_cast<uint64_t>(c.ranges[i].count), j.reads[i].count) << "read " << i;
    }
    // The disk is opened from the first message's options only. The "ignored" uuid in later
    // messages must not appear here.
    if (!j.opened.empty()) ExpectOpenedDisk(j.opened[0], true);
  }
}

// The first message opens the disk and is never written. Each later message is one write, in
// order. The single reply holds the first failure, and the writer is completed only when every
// write succeeded.
TEST_F(VsapiServiceTest, WriteStreamWritesEveryLaterMessage) {
  struct WriteCase {
    const char* name;
    First first;
    std::vector<IoCall> chunks;
    ProviderScript script;
    StreamWant want;  // data_msgs unused
    int finished;     // Finish() calls: only a stream whose writes all succeeded is finished
  };
  const std::vector<IoCall> several = {
      {0, 4, "abcd"},
      {1048576, 5, std::string("\0\x01\xff\xfe\n", 5)},  // any bytes
      {512, 0, ""},
      {4096, 3, "xyz"}};
  // Same StreamWant layout as the read table, with data_msgs left at 0. In "not flushed", all four
  // writes succeed and Finish is still called once, but the reply holds its error code.
  const std::vector<WriteCase> cases = {
      {"no message at all", First::NONE, {}, ProviderScript(), {0, 0, "", 0, 0, 0, 0}, 0},
      {"only the first message", First::FULL, {}, ProviderScript(), {0, 0, "", 0, 1, 1, 1}, 1},
      {"several ranges", First::FULL, several, ProviderScript(), {0, 0, "", 4, 1, 1, 1}, 1},
      {"every write succeeds but the data is not flushed",
       First::FULL,
       several,
       FinishFails(),
       {0, QV_ERROR_VM_DISK_IO_FAULT, "", 4, 1, 1, 1},
       1},
      {"second write fails, the rest unread",
       First::FULL,
       several,
       IoFailsAt(1),
       {0, QV_ERROR_VM_DISK_IO_FAULT, "", 2, 1, 1, 1},
       0},
      {"first message without options",
       First::NO_OPTIONS,
       several,
       ProviderScript(),
       {0, BS_ERROR_MESSAGE_ABNORMAL, NO_OPTIONS_TEXT, 0, 0, 0, 0},
       0},
      {"first message without vsphere info",
       First::NO_INFO,
       several,
       ProviderScript(),
       {0, BS_ERROR_MESSAGE_ABNORMAL, NO_INFO_TEXT, 0, 0, 0, 0},
       0},
      {"maker fails",
       First::FULL,
       several,
       MakerFails(),
       {0, QV_ERROR_VM_CONNECT_VM_SERVER_FAILED, "", 0, 1, 0, 0},
       0},
      {"open fails, writer handed out",
       First::FULL,
       several,
       OpenFails(true),
       {0, QV_ERROR_VM_DISK_OPEN_FAILED, "", 0, 1, 1, 1},
       0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Maker().Reset(c.script);
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    // Filled by the server's single reply and read after Finish.
    vsapi::pCommonError reply;
    auto stream = Stub().gWrite(&ctx, &reply);
    if (c.first != First::NONE) {
      vsapi::pIoWriteDataReq first;
      if (c.first != First::NO_OPTIONS) *first.mutable_options() = DiskOptions(0);
      if (c.first != First::NO_INFO) *first.mutable_vsphere_info() = Endpoint();
      first.set_startsector(0);  // the first message's data is never written
      first.set_numsectors(3);
      first.set_data("XYZ");
      // The result is not checked: on a bad first message the server may already have ended the
      // stream.
      stream->Write(first);
      for (const IoCall& chunk : c.chunks) {
        vsapi::pIoWriteDataReq m;
        m.set_startsector(static_cast<int64_t>(chunk.start));
        m.set_numsectors(static_cast<int64_t>(chunk.count));
        m.set_data(chunk.data);
        if (!stream->Write(m)) break;  // the server may have answered already
      }
    }
    // Half-closing lets a clean stream reach its end. Finish then waits for the server's reply and
    // final status.
    stream->WritesDone();
    const grpc::Status st = stream->Finish();
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(c.want.err_code, reply.err_code());
    EXPECT_EQ(c.want.err_desc, reply.err_desc());

    const Journal j = Maker().Snapshot();
    ExpectStreamJournal(c.want, j);
    // The expected writes are the first io_calls chunks. For example, IoFailsAt(1) expects chunks
    // 0 and 1, including the failing one, and nothing after it.
    const std::vector<IoCall> want_writes(c.chunks.begin(), c.chunks.begin() + c.want.io_calls);
    EXPECT_TRUE(want_writes == j.writes) << "writes differ from the messages after the first";
    // Only a stream whose writes all succeeded, including the "not flushed" row, finishes the
    // writer.
    EXPECT_EQ(c.finished, j.finished);
    if (!j.opened.empty()) ExpectOpenedDisk(j.opened[0], false);
  }
}

// ------------------------------------------------------------------------------------------
// Disk stream messages that cannot be parsed, sent as raw bytes (the stub would never send
// them): each fails its stream, where gRPC alone would end the stream as if the caller had.
// ------------------------------------------------------------------------------------------

// Appended to a valid message's bytes, each makes bytes that are no message. Both streams'
// requests have their options (a message of strings) as field 1.
// Field 1 holding field 1 (vm_uuid, a proto3 string) with "\xC3\x28", which is not UTF-8.
const std::string BAD_UTF8("\x0A\x04\x0A\x02\xC3\x28", 6);
// Field 1 announcing 5 bytes of which 2 follow.
const std::string TRUNCATED(
    "\x0A\x05"
    "ab",
    4);

// Sends `msgs` as they are (fewer once the server has answered) and ends the caller's side.
template <class Stream>
void SendRaw(Stream& stream, const std::vector<std::string>& msgs) {
  // Each string is sent as one message of raw bytes, with no serialization. A failed Write means
  // the server has ended the stream, so sending stops there.
  for (const std::string& m : msgs) {
    grpc::Slice slice(m);
    if (!stream.Write(grpc::ByteBuffer(&slice, 1))) break;
  }
  // The caller's side is half-closed even after an early stop, so Finish can collect the server's
  // answer.
  stream.WritesDone();
}

// A channel of its own to the service, for calls whose requests are raw bytes.
std::shared_ptr<grpc::Channel> RawChannel(int port) {
  // The raw calls go through gRPC's generic stream factories, which take a Channel rather than the
  // generated stub.
  return grpc::CreateChannel(std::string(svctest::LOOPBACK) + ":" + std::to_string(port),
                             grpc::InsecureChannelCredentials());
}

// The serialized bytes of a valid first write message: writable disk options plus the endpoint.
std::string WriteFirst() {
  vsapi::pIoWriteDataReq m;
  *m.mutable_options() = DiskOptions(0);
  *m.mutable_vsphere_info() = Endpoint();
  return m.SerializeAsString();
}

std::string WriteRange(const IoCall& c) {
  vsapi::pIoWriteDataReq m;
  m.set_startsector(static_cast<int64_t>(c.start));
  m.set_numsectors(static_cast<int64_t>(c.count));
  m.set_data(c.data);
  return m.SerializeAsString();
}

std::string ReadFirst() {
  vsapi::pIoMeta m;
  *m.mutable_option() = DiskOptions(1);
  *m.mutable_vsphere_info() = Endpoint();
  return m.SerializeAsString();
}

// The serialized bytes of a read request for one range, with no options and no endpoint.
std::string ReadRange(const Range& r) {
  vsapi::pIoMeta m;
  m.set_startsector(r.start);
  m.set_numsectors(r.count);
  return m.SerializeAsString();
}

// Bytes appended to a valid message make the whole message fail to parse. The handler must then
// reply with NOT_PARSED_TEXT, skip every later message and release the writer.
TEST_F(VsapiServiceTest, WriteStreamFailsOnAMessageThatCannotBeParsed) {
  const IoCall R1 = {0, 4, "abcd"};
  const IoCall R2 = {4096, 3, "xyz"};
  const IoCall R3 = {8192, 2, "uv"};
  struct RawWriteCase {
    const char* name;
    std::vector<std::string> msgs;  // the stream, as sent
    int err_code;
    std::string err_desc;
    std::vector<IoCall> writes;  // what reaches the writer
    int finished;                // Finish() calls: the disk is completed only for a clean stream
    size_t made;                 // providers made = writers asked for = writers released
  };
  // Expected outcomes: the message with R2 fails to parse, so only R1 reaches the writer and R3 is
  // never read. A first message that fails to parse means no provider is made at all.
  const std::vector<RawWriteCase> cases = {
      {"clean stream", {WriteFirst(), WriteRange(R1), WriteRange(R2)}, 0, "", {R1, R2}, 1, 1},
      {"invalid UTF-8 between two ranges",
       {WriteFirst(), WriteRange(R1), WriteRange(R2) + BAD_UTF8, WriteRange(R3)},
       BS_ERROR_MESSAGE_ABNORMAL,
       NOT_PARSED_TEXT,
       {R1},
       0,
       1},
      {"truncated message between two ranges",
       {WriteFirst(), WriteRange(R1), WriteRange(R2) + TRUNCATED, WriteRange(R3)},
       BS_ERROR_MESSAGE_ABNORMAL,
       NOT_PARSED_TEXT,
       {R1},
       0,
       1},
      {"first message does not parse",
       {WriteFirst() + BAD_UTF8, WriteRange(R1)},
       BS_ERROR_MESSAGE_ABNORMAL,
       NOT_PARSED_TEXT,
       {},
       0,
       0},
  };
  // A channel separate from the shared stub's channel, with no channel arguments, used by every
  // row.
  const std::shared_ptr<grpc::Channel> channel = RawChannel(server_->service->BoundPort());
  // The full method path and CLIENT_STREAMING must match gWrite as the generated code declares it,
  // or the call would not reach the handler.
  const grpc::internal::RpcMethod method("/vsapi.VsapiService/gWrite",
                                         grpc::internal::RpcMethod::CLIENT_STREAMING);
  for (const RawWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Maker().Reset(ProviderScript());
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    vsapi::pCommonError reply;
    // Requests go out as raw ByteBuffers, while the reply is still parsed as a pCommonError.
    std::unique_ptr<grpc::ClientWriter<grpc::ByteBuffer>> stream(
        grpc::internal::ClientWriterFactory<grpc::ByteBuffer>::Create(channel.get(), method, &ctx,
                                                                      &reply));
    SendRaw(*stream, c.msgs);
    const grpc::Status st = stream->Finish();
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(c.err_code, reply.err_code());
    EXPECT_EQ(c.err_desc, reply.err_desc());

    const Journal j = Maker().Snapshot();
    EXPECT_TRUE(c.writes == j.writes) << "writes differ";
    EXPECT_EQ(c.finished, j.finished);
    // For these rows, made equals opened equals destroyed, so one count fills all three.
    ExpectStreamJournal(
        {0, c.err_code, c.err_desc, c.writes.size(), c.made, c.made, static_cast<int>(c.made)}, j);
  }
}

// On the bidirectional read stream, a request that fails to parse ends the stream with an error
// message. Ranges before it are served, and nothing after it is read.
TEST_F(VsapiServiceTest, ReadStreamFailsOnARequestThatCannotBeParsed) {
  const Range R1 = {0, 512};
  const Range R2 = {4096, 1024};
  const Range R3 = {8192, 512};
  struct RawReadCase {
    const char* name;
    std::vector<std::string> msgs;  // the stream, as sent
    std::vector<Range> served;      // ranges read and answered, in order
    int err_code;                   // -1: no error message
    size_t made;                    // providers made = readers asked for = readers released
  };
  const std::vector<RawReadCase> cases = {
      {"clean stream", {ReadFirst(), ReadRange(R1), ReadRange(R2)}, {R1, R2}, -1, 1},
      {"invalid UTF-8 between two ranges",
       {ReadFirst(), ReadRange(R1), ReadRange(R2) + BAD_UTF8, ReadRange(R3)},
       {R1},
       BS_ERROR_MESSAGE_ABNORMAL,
       1},
      {"truncated request between two ranges",
       {ReadFirst(), ReadRange(R1), ReadRange(R2) + TRUNCATED, ReadRange(R3)},
       {R1},
       BS_ERROR_MESSAGE_ABNORMAL,
       1},
      {"first message does not parse",
       {ReadFirst() + BAD_UTF8, ReadRange(R1)},
       {},
       BS_ERROR_MESSAGE_ABNORMAL,
       0},
  };
  const std::shared_ptr<grpc::Channel> channel = RawChannel(server_->service->BoundPort());
  // BIDI_STREAMING matches gRead, which takes requests and sends replies at the same time.
  const grpc::internal::RpcMethod method("/vsapi.VsapiService/gRead",
                                         grpc::internal::RpcMethod::BIDI_STREAMING);
  for (const RawReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Maker().Reset(ProviderScript());
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    std::unique_ptr<grpc::ClientReaderWriter<grpc::ByteBuffer, vsapi::pIoReadDataResp>> stream(
        grpc::internal::ClientReaderWriterFactory<grpc::ByteBuffer, vsapi::pIoReadDataResp>::Create(
            channel.get(), method, &ctx));
    // Every request is sent before any reply is read, so the handler meets the bad message while
    // replies are still unread.
    SendRaw(*stream, c.msgs);
    std::vector<vsapi::pIoReadDataResp> msgs;
    int destroyed_at_err = -1;  // readers released when the error message arrived
    vsapi::pIoReadDataResp resp;
    while (stream->Read(&resp)) {
      if (resp.has_err() && destroyed_at_err < 0) destroyed_at_err = Maker().Snapshot().destroyed;
      msgs.push_back(resp);
    }
    const grpc::Status st = stream->Finish();
    EXPECT_TRUE(st.ok()) << st.error_message();

    // The served ranges plus one error message when one is expected. For example, the invalid
    // UTF-8 row expects 1 + 1 = 2 messages.
    const size_t want_msgs = c.served.size() + (c.err_code < 0 ? 0 : 1);
    ASSERT_EQ(want_msgs, msgs.size());
    for (size_t i = 0; i < c.served.size(); ++i) {
      EXPECT_FALSE(msgs[i].has_err()) << "message " << i;
      EXPECT_EQ(c.served[i].start, msgs[i].startsector()) << "message " << i;
      EXPECT_TRUE(msgs[i].data() == Pattern(c.served[i].start, c.served[i].count))
          << "message " << i;
    }
    if (c.err_code >= 0) {
      const vsapi::pIoReadDataResp& last = msgs.back();
      EXPECT_TRUE(last.has_err());
      EXPECT_EQ(c.err_code, last.err().err_code());
      EXPECT_EQ(NOT_PARSED_TEXT, last.err().err_desc());
      EXPECT_EQ("", last.data());
      // made is 0 or 1 here, and the reader must already have been released when the error
      // arrived.
      EXPECT_EQ(static_cast<int>(c.made), destroyed_at_err) << "reader released before the error";
    }

    const Journal j = Maker().Snapshot();
    EXPECT_EQ(c.served.size(), j.reads.size());
    ExpectStreamJournal({c.served.size(), c.err_code, "", c.served.size(), c.made, c.made,
                         static_cast<int>(c.made)},
                        j);
  }
}

// A read stream reads no range ahead of its replies: while the caller holds back the first
// reply (its HTTP/2 window is far smaller than the reply), the next request waits unread.
TEST_F(VsapiServiceTest, ReadStreamReadsNoRangeAheadOfItsReplies) {
  // Each reply is 1 MiB, far larger than the caller's 65535-byte window, so the handler's first
  // reply cannot be fully sent until the caller reads.
  const int REQUESTS = 4;
  const int64_t RANGE = 1 << 20;  // the scripted disk's ranges are bytes
  const int MIN_WINDOW = 65535;   // the smallest HTTP/2 window
  grpc::ChannelArguments args;
  // The stream window is limited to the minimum, and BDP probing is turned off so gRPC cannot grow
  // the window during the test.
  args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, MIN_WINDOW);
  args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
  // A stub of its own carries these arguments. The shared stub keeps its default window.
  auto stub = TestServer::NewStub(server_->service->BoundPort(), args);

  grpc::ClientContext ctx;
  SetDeadline(ctx);
  auto stream = stub->gRead(&ctx);
  // All four requests are queued on the server before any reply is read.
  ASSERT_TRUE(SendReadRequests(stream.get(), REQUESTS, RANGE));
  WaitForJournal([](const Journal& j) { return !j.reads.empty(); });
  // Time for a read-ahead to show; the handler itself waits on the caller's window.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Only the first range may have been read, because the handler is still blocked sending its
  // reply.
  EXPECT_EQ(1u, Maker().Snapshot().reads.size());

  stream->WritesDone();
  vsapi::pIoReadDataResp resp;
  for (int i = 0; i < REQUESTS; ++i) {
    ASSERT_TRUE(stream->Read(&resp));
    // Replies arrive in request order: starts of 0, 1048576, 2097152 and 3145728.
    EXPECT_EQ(RANGE * i, resp.startsector());
    EXPECT_EQ(Pattern(static_cast<uint64_t>(RANGE * i), RANGE), resp.data());
  }
  EXPECT_FALSE(stream->Read(&resp));
  EXPECT_TRUE(stream->Finish().ok());
  // Once the caller reads, every queued range is served: four reads in all.
  EXPECT_EQ(static_cast<size_t>(REQUESTS), Maker().Snapshot().reads.size());
}

// A caller that cancels its stream frees the handler at once: what is in progress finishes,
// no further range is read or written, and the reader or writer is released.
TEST_F(VsapiServiceTest, CancelledStreamsStopAndReleaseTheDisk) {
  // 500 requests at 20 ms each make 10 s of I/O, more than the 10 s WaitForJournal allows, so only
  // a real stop can release the disk in time.
  const int REQUESTS = 500;  // at IO_DELAY each, far more than the stream may still serve
  const std::chrono::milliseconds IO_DELAY(20);
  const size_t MAX_READS_AFTER_CANCEL = 1;   // the one in progress
  const size_t MAX_WRITES_AFTER_CANCEL = 1;  // the one in progress
  ProviderScript script;
  script.io_delay = IO_DELAY;
  // The disk counts as released once the journal shows a deleted reader or writer.
  auto released = [](const Journal& j) { return j.deleted > 0; };

  {
    SCOPED_TRACE("read stream");
    Maker().Reset(script);
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    auto stream = Stub().gRead(&ctx);
    ASSERT_TRUE(SendReadRequests(stream.get(), REQUESTS, 512));
    vsapi::pIoReadDataResp resp;
    // One reply shows that the handler is reading before the cancel.
    ASSERT_TRUE(stream->Read(&resp));  // the stream is serving
    const size_t reads_at_cancel = Maker().Snapshot().reads.size();
    // Cancelling on the caller's side must end the handler's loop, not just the caller's view of
    // the stream.
    ctx.TryCancel();
    const Journal j = WaitForJournal(released);
    EXPECT_EQ(1, j.destroyed);
    EXPECT_EQ(1, j.deleted);
    // At most the read that was running at the cancel may be added afterwards.
    EXPECT_LE(j.reads.size(), reads_at_cancel + MAX_READS_AFTER_CANCEL);
    // Finish reports the cancellation. Its status is not checked, because only the server's
    // cleanup matters here.
    stream->Finish();
  }
  {
    SCOPED_TRACE("write stream");
    Maker().Reset(script);
    grpc::ClientContext ctx;
    SetDeadline(ctx);
    vsapi::pCommonError reply;
    auto stream = Stub().gWrite(&ctx, &reply);
    vsapi::pIoWriteDataReq first;
    *first.mutable_options() = DiskOptions(0);
    *first.mutable_vsphere_info() = Endpoint();
    ASSERT_TRUE(stream->Write(first));
    // All 500 writes are sent first. The handler, slowed by io_delay, is still far behind when the
    // cancel comes.
    for (int i = 0; i < REQUESTS; ++i) {
      vsapi::pIoWriteDataReq m;
      m.set_startsector(512 * i);
      m.set_numsectors(3);
      m.set_data("abc");
      ASSERT_TRUE(stream->Write(m));
    }
    // The cancel waits until the writer has taken at least one write, so it lands in the middle of
    // the stream.
    const size_t writes_at_cancel =
        WaitForJournal([](const Journal& j) { return !j.writes.empty(); }).writes.size();
    ASSERT_GT(writes_at_cancel, 0u) << "the stream never started writing";
    ctx.TryCancel();
    const Journal j = WaitForJournal(released);
    EXPECT_EQ(1, j.destroyed);
    EXPECT_EQ(1, j.deleted);
    // After the cancel, at most the write already in progress may be recorded.
    EXPECT_LE(j.writes.size(), writes_at_cancel + MAX_WRITES_AFTER_CANCEL);
    stream->Finish();
  }
}

}  // namespace
