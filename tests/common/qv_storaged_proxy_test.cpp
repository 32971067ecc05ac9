/*
 * Tests the storage-daemon client against a fake daemon on loopback. Each table case scripts the
 * fake's replies for a method and path, runs one client call through TestStoragedProxy and renders
 * its result and outputs as one text. It then compares that text and the exact order of requests
 * sent, with the challenge fetches left out. TestStoragedProxy fills in port, scheme and the
 * storage-daemon switch after construction, and it records readiness pauses instead of sleeping.
 * SetUp starts the fake and clears the class-wide challenge cache, and RunCases clears scripts and
 * requests before each case. The configuration and LAN-free join tests run the probe program
 * through StorageProbe instead, and they are skipped when the probe is not built or /etc is not
 * writable.
 */
#include "qv_storaged_proxy.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_daemon.h"
#include "qv_rest_test.h"
#include "qv_storage_probe.h"

namespace {

using test_fixtures::FakeReply;
using test_fixtures::FakeRequest;

// A client of the fake daemon. The configuration file that the test program would read names
// neither the fake's port nor a storage daemon, so the fields are set after construction.
class TestStoragedProxy : public QvStoragedProxy {
 public:
  // With `storaged_installed` false the client acts as if no storage daemon were expected, which
  // the readiness test uses to check that nothing is sent. Port 0 is used only where no request is
  // made.
  explicit TestStoragedProxy(int port, bool storaged_installed = true)
      : QvStoragedProxy("127.0.0.1") {
    _port = port;
    _is_https = false;
    _storaged_installed = storaged_installed;
  }
  // Exposes the protected time-out so tests can see it change. It reads 0 on a fresh object and
  // 3600 after a SCSI-pool operation.
  int http_timeout() const { return _http_timeout; }

  // Kept in call order, so a test can compare the whole back-off sequence. Four tries give {1000,
  // 2000, 3000, 4000}.
  std::vector<int> pauses;  // readiness pauses asked for, in milliseconds

 protected:
  // Recording instead of waiting lets the readiness tests run at once and still see every pause
  // asked for.
  void PauseBeforeReadyTry(int milliseconds) override { pauses.push_back(milliseconds); }
};

// One scripted answer of the fake.
struct Scripted {
  std::string method;
  std::string path;
  // Consumed in order by successive requests of this method and path, as the cases rely on:
  // {OK_EMPTY, SERVER_ERROR, OK_EMPTY} answers the first, second and third metadata POST.
  std::vector<FakeReply> replies;
};

// One request the client must send, in order. A JSON `body` is compared as JSON, any other
// text byte for byte (empty: no body).
struct Want {
  std::string method;
  std::string path;
  // Compared as a whole map, so an extra or missing query parameter fails the case. For example,
  // "force" must appear only when the call forces.
  std::map<std::string, std::string> params;
  std::string body;
};

// One operation against a scripted fake: its result as text and the requests it must send.
struct OpCase {
  const char* what;
  std::vector<Scripted> script;
  // Renders the call's result and its outputs as one text, so a single EXPECT_EQ checks both. A
  // failed call must also show its outputs unchanged.
  std::function<std::string(TestStoragedProxy&)> call;
  std::string result;
  std::vector<Want> requests;
};

std::string Text(bool value) {
  // Gives the same spelling JSON uses, so bool results read the same in every rendered text.
  return value ? "true" : "false";
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  // Puts a comma only between items, with no leading comma: {"a","b"} gives "a,b" and an empty
  // list gives "".
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// StoragePoolGetCatalogUuids over lists that already hold "u0" and size 7, with the size list
// or without: the result, the uuids and the sizes.
std::function<std::string(TestStoragedProxy&)> CatalogUuidsCall(bool sizes) {
  // The lists start non-empty so the text shows whether the call appends or replaces.
  // "true|u0,c1,c2|7;5;0;" means both rows went after "u0" and 7. Without sizes a null pointer is
  // passed and the size list stays "7;".
  return [sizes](TestStoragedProxy& p) {
    std::vector<std::string> uuids = {"u0"};
    std::vector<int64_t> size_list = {7};
    bool ok = p.StoragePoolGetCatalogUuids("pool", &uuids, sizes ? &size_list : nullptr);
    std::string text = Text(ok) + "|" + Join(uuids) + "|";
    for (int64_t s : size_list) text += std::to_string(s) + ";";
    return text;
  };
}

// False for text that is not JSON (the empty text included).
bool ParseJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  // Empty text fails to parse, so a Want with an empty body takes the byte-for-byte branch in
  // ExpectRequests, and that branch requires the sent body to be empty too.
  return Json::parseFromStream(builder, in, value, &errors);
}

// The requests the fake saw, without the challenge fetches.
std::vector<FakeRequest> Sent(const test_fixtures::FakeDaemon& fake) {
  std::vector<FakeRequest> sent;
  for (const FakeRequest& request : fake.Requests()) {
    // Challenge fetches are dropped, so a want list names only the operation's own requests,
    // whether or not a challenge had to be fetched first.
    if (request.path != test_fixtures::FAKE_CHALLENGE_PATH) sent.push_back(request);
  }
  return sent;
}

void ExpectRequests(const std::vector<Want>& want, const std::vector<FakeRequest>& sent,
                    const std::string& what) {
  // An ASSERT inside a void helper returns from the helper only. On a count mismatch it skips the
  // per-request checks that would index past the end of `sent`, and the test goes on.
  ASSERT_EQ(want.size(), sent.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    std::string where = what + ", request " + std::to_string(i);
    EXPECT_EQ(want[i].method, sent[i].method) << where;
    EXPECT_EQ(want[i].path, sent[i].path) << where;
    EXPECT_EQ(want[i].params, sent[i].params) << where;
    // Every request, reads included, must reach the fake authenticated.
    EXPECT_TRUE(sent[i].authenticated) << where;
    Json::Value want_body;
    // A JSON want body is compared as a value, so key order and spacing in the sent body do not
    // matter. Text like "{not json, sent as it is" falls to the exact comparison instead.
    if (ParseJson(want[i].body, &want_body)) {
      Json::Value sent_body;
      EXPECT_TRUE(ParseJson(sent[i].body, &sent_body)) << where << "\n" << sent[i].body;
      EXPECT_EQ(want_body, sent_body) << where << "\n" << sent[i].body;
    } else {
      EXPECT_EQ(want[i].body, sent[i].body) << where;
    }
  }
}

class QvStoragedProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // If the fake cannot start, the test ends here before any case runs, with the fake's reason as
    // the message.
    ASSERT_TRUE(_fake.Start(test_fixtures::FakeDaemonOptions(), &error)) << error;
    // The challenge cache is class-wide: start each test without one of an earlier fake.
    TestStoragedProxy proxy(_fake.port());
    // Only the class-wide cache is touched, so this throwaway proxy's port plays no part.
    proxy.SetChanllegeKey("");
    proxy.SetExpireTime(0);
  }

  // Runs each case against a fresh script and checks result and requests.
  void RunCases(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases) {
      // Clearing scripts stops a reply left unused by an earlier case from being served to this
      // one.
      _fake.ClearScripts();
      // Clearing requests makes Sent() return only this case's traffic.
      _fake.ClearRequests();
      for (const Scripted& s : c.script) _fake.Script(s.method, s.path, s.replies);
      // A fresh object per case keeps a time-out raised by one case out of the next. The share
      // case relies on this when it expects 0 after the read-only snapshot case showed 3600.
      TestStoragedProxy proxy(_fake.port());
      // EXPECT rather than ASSERT, so one failing case still lets the rest of the table run and
      // report.
      EXPECT_EQ(c.result, c.call(proxy)) << c.what;
      ExpectRequests(c.requests, Sent(_fake), c.what);
    }
  }

  // Declared before the fake, so it is built first and destroyed last, and it exists for every
  // request of the test.
  qv_rest_test::PassphraseFile _passphrase;
  test_fixtures::FakeDaemon _fake;
};

// Status 200 with no body, for cases where only success matters.
const FakeReply OK_EMPTY = {200, ""};
const FakeReply SERVER_ERROR = {500, R"({"error":{"code":5,"message":"broken"}})"};
// Status 200 but a body that is not JSON, which tells a parse failure apart from an HTTP failure.
const FakeReply NOT_JSON = {200, "<html>oops</html>"};
// The cases show that LUN deletion and metadata deletion count this status as done.
const FakeReply NOT_FOUND = {404, R"({"error":{"code":404}})"};

TEST_F(QvStoragedProxyTest, PoolsAndMountPath) {
  const std::string pools = "/w4/r/storage/catalog/pool";
  const std::string uris = "/w4/r/file_uris";
  // The list starts as {"before"} to show that uuids are appended. Every failed reply, including
  // rows that are not an array, leaves it unchanged with no partial append.
  auto pool_get_all = [](TestStoragedProxy& p) {
    std::vector<std::string> uuids = {"before"};
    bool ok = p.PoolGetAll(&uuids);
    return Text(ok) + "|" + Join(uuids);
  };
  // The empty text is the failure result here, so every refused or unreadable reply expects "".
  auto mount = [](TestStoragedProxy& p) { return p.StorageGetMountPath(); };
  const Want get_pools = {"GET", pools, {}, ""};
  const Want get_uris = {"GET", uris, {}, ""};
  auto uri_reply = [&](const std::string& body) {
    return std::vector<Scripted>{{"GET", uris, {{200, body}}}};
  };
  // The first "/w4/data" entry wins ("/one/" over "/two") and a missing slash is added.
  // "/srv/a..b/.c" is kept because only whole ".." components are refused. A relative dir is
  // refused even without "..", and so are an empty dir and a dir that is not a string.
  const std::vector<OpCase> cases = {
      {"pools appended behind the list",
       {{"GET", pools, {{200, R"({"total":2,"rows":[{"uuid":"p1"},{"uuid":"p2"}]})"}}}},
       pool_get_all,
       "true|before,p1,p2",
       {get_pools}},
      {"no rows",
       {{"GET", pools, {{200, R"({"total":0,"rows":[]})"}}}},
       pool_get_all,
       "true|before",
       {get_pools}},
      {"reply without rows",
       {{"GET", pools, {{200, "{}"}}}},
       pool_get_all,
       "true|before",
       {get_pools}},
      {"pool list fails",
       {{"GET", pools, {SERVER_ERROR}}},
       pool_get_all,
       "false|before",
       {get_pools}},
      {"pool list not JSON",
       {{"GET", pools, {NOT_JSON}}},
       pool_get_all,
       "false|before",
       {get_pools}},
      {"rows of the wrong kind",
       {{"GET", pools, {{200, R"({"rows":{"uuid":"p1"}})"}}}},
       pool_get_all,
       "false|before",
       {get_pools}},
      {"mount path, slash added",
       uri_reply(R"([{"uri":"/w4/logs","dir":"/a"},{"uri":"/w4/data","dir":"/srv/backup"}])"),
       mount,
       "/srv/backup/",
       {get_uris}},
      {"mount path with its slash",
       uri_reply(R"([{"uri":"/w4/data","dir":"/srv/b/"}])"),
       mount,
       "/srv/b/",
       {get_uris}},
      {"first data entry counts",
       uri_reply(R"([{"uri":"/w4/data","dir":"/one"},{"uri":"/w4/data","dir":"/two"}])"),
       mount,
       "/one/",
       {get_uris}},
      {"dots inside a name are fine",
       uri_reply(R"([{"uri":"/w4/data","dir":"/srv/a..b/.c"}])"),
       mount,
       "/srv/a..b/.c/",
       {get_uris}},
      {"relative path climbing out",
       uri_reply(R"([{"uri":"/w4/data","dir":"data/../../etc"}])"),
       mount,
       "",
       {get_uris}},
      {"absolute path climbing out",
       uri_reply(R"([{"uri":"/w4/data","dir":"/srv/../etc"}])"),
       mount,
       "",
       {get_uris}},
      {"ending in ..", uri_reply(R"([{"uri":"/w4/data","dir":"/srv/.."}])"), mount, "", {get_uris}},
      {"relative path",
       uri_reply(R"([{"uri":"/w4/data","dir":"srv/backup"}])"),
       mount,
       "",
       {get_uris}},
      {"empty dir", uri_reply(R"([{"uri":"/w4/data","dir":""}])"), mount, "", {get_uris}},
      {"no data entry", uri_reply(R"([{"uri":"/w4/logs","dir":"/a"}])"), mount, "", {get_uris}},
      {"empty list", uri_reply("[]"), mount, "", {get_uris}},
      {"not JSON", {{"GET", uris, {NOT_JSON}}}, mount, "", {get_uris}},
      {"dir of the wrong kind",
       uri_reply(R"([{"uri":"/w4/data","dir":7}])"),
       mount,
       "",
       {get_uris}},
      {"request fails", {{"GET", uris, {SERVER_ERROR}}}, mount, "", {get_uris}},
  };
  RunCases(cases);
}

TEST_F(QvStoragedProxyTest, ReadinessWaitsLongerAfterEachFailedTry) {
  const std::string pools = "/w4/r/storage/catalog/pool";
  // Three failures then success give four tries. Since four pauses are recorded for four requests,
  // a pause comes before every try, the first included.
  _fake.Script("GET", pools,
               {SERVER_ERROR, SERVER_ERROR, SERVER_ERROR, {200, R"({"rows":[{"uuid":"p1"}]})"}});
  TestStoragedProxy proxy(_fake.port());
  EXPECT_TRUE(proxy.CheckStoragedIsReady());
  // Each pause is 1000 ms longer than the one before.
  EXPECT_EQ((std::vector<int>{1000, 2000, 3000, 4000}), proxy.pauses);
  // Requests(path) counts only pool-list requests, so challenge fetches do not change the count.
  EXPECT_EQ(4u, _fake.Requests(pools).size());

  // Without a storage daemon expected: no request, no pause, and the list stays as it was.
  _fake.ClearRequests();
  // Same fake, but the client is told no storage daemon is expected.
  TestStoragedProxy absent(_fake.port(), false);
  EXPECT_TRUE(absent.CheckStoragedIsReady());
  std::vector<std::string> uuids = {"kept"};
  // Reports success without any request and without touching the caller's list.
  EXPECT_TRUE(absent.PoolGetLocallAll(&uuids));
  EXPECT_EQ(std::vector<std::string>{"kept"}, uuids);
  EXPECT_TRUE(absent.pauses.empty());
  // The unfiltered list is empty as well, so not even a challenge fetch was made.
  EXPECT_TRUE(_fake.Requests().empty());
}

TEST_F(QvStoragedProxyTest, ReadinessPausesStayAtTenSeconds) {
  const std::string pools = "/w4/r/storage/catalog/pool";
  // Twelve failures then success make thirteen tries, enough to pass the cap.
  std::vector<FakeReply> replies(12, SERVER_ERROR);
  replies.push_back({200, R"({"rows":[]})"});
  _fake.Script("GET", pools, replies);
  TestStoragedProxy proxy(_fake.port());
  EXPECT_TRUE(proxy.CheckStoragedIsReady());
  std::vector<int> want;
  // Pause t is min(t, 10) seconds: 1000 up to 10000 ms at the tenth try, then 10000 for tries 11
  // to 13.
  for (int t = 1; t <= 13; ++t) want.push_back(std::min(t, 10) * 1000);
  EXPECT_EQ(want, proxy.pauses);
}

TEST(QvStoragedProxyUrlTest, HostAndLunIdFromStorageUrls) {
  struct IpCase {
    std::string url;
    std::string ip;
  };
  const std::vector<IpCase> ips = {
      {"fc://10.0.0.1:3260/lun", "10.0.0.1"},
      {"10.0.0.1:3260", ""},
      {"fc://host/path", "host/path"},
      {"fc://host", "host"},
      {"no-colon//x", ""},
      {"http://[fe80::1]:80/x", "[fe80::1]"},
  };
  for (const IpCase& c : ips) EXPECT_EQ(c.ip, QvStoragedProxy::GetIpFromUrl(c.url)) << c.url;

  struct LunCase {
    std::string url;
    std::string separator;
    std::string lun;
  };
  const std::vector<LunCase> luns = {
      {"fc://10.0.0.5//pool-1/lun-7", "/", "lun-7"},
      {"fc://10.0.0.5:3260/pool-1/lun-7/more", "/", "lun-7"},
      {"/fc:/10.0.0.5/pool-1/lun-7/", "/", "lun-7"},
      {"fc://10.0.0.5/pool-1", "/", ""},
      {"fc://10.0.0.5/pool-1/", "/", ""},
      {"", "/", ""},
      {"a::b::c::d", "::", "d"},
      {"fc://10.0.0.5/pool-1/lun-7", "", ""},
  };
  for (const LunCase& c : luns) {
    EXPECT_EQ(c.lun, QvStoragedProxy::GetLunIdFromUrl(c.url, c.separator)) << c.url;
  }
}

TEST_F(QvStoragedProxyTest, CatalogueDevicesReplicationAndFcTargets) {
  const std::string device = "/w4/r/storage/catalog/device";
  const std::string metadata = "/w4/r/storage/catalog/device/metadata";
  const std::string catalog = "/w4/r/storage/catalog";
  // The middle size is the largest 64-bit unsigned value. The expected body holds all its digits,
  // so the size must be sent as an unsigned integer. Size 0 is still sent.
  const std::vector<BPFileInfo> files = {
      {"/a/f1", 10}, {"/a/f2", 18446744073709551615ULL}, {"/a/f3", 0}};
  auto meta_body = [](const std::string& file, const std::string& size) {
    return R"({"pool_uuid":"pool","device_uuid":"dev","grouping":"Linux","file":")" + file +
           R"(","size":)" + size + "}";
  };
  auto submit = [&](TestStoragedProxy& p) {
    return Text(p.DeviceSubmitMetadata("pool", "dev", files));
  };
  auto delete_meta = [](TestStoragedProxy& p) {
    // The space in "/a/f 2" must reach the daemon's "path" parameter unchanged.
    return Text(p.DeviceDeleteMetadata("pool", {"/a/f1", "/a/f 2", "/a/f3"}));
  };
  auto del_params = [](const std::string& path) {
    return std::map<std::string, std::string>{
        {"pool_uuid", "pool"}, {"path", path}, {"grouping", "Linux"}};
  };
  auto bind_host = [](TestStoragedProxy& p) {
    // Starts as "caller" to show the host is written only when a bound host is found.
    std::string host = "caller";
    bool bound = p.StorageGetBindHost("pool", "dev2", host);
    return Text(bound) + "|" + host;
  };
  auto device_rows = [&](const std::string& rows) {
    // "total" stays 3 whatever the rows hold, so the cases show that only the rows decide the
    // result.
    return std::vector<Scripted>{{"GET", device, {{200, R"({"total":3,"rows":)" + rows + "}"}}}};
  };
  const Want get_devices = {"GET", device, {{"pool_uuid", "pool"}}, ""};
  // Not JSON, so ExpectRequests compares it byte for byte, and the catalogue text must go out
  // exactly as given.
  const std::string catalog_text = "{not json, sent as it is";
  // HostBindDevice defaults the system name to "Linux". Metadata is posted once per file and stops
  // at the first failure, while an empty file list sends nothing and succeeds. Catalogue uuids are
  // all or nothing: one size of the wrong kind leaves both lists unchanged. A bound host is taken
  // only from a row with the asked uuid, an object "extended_attrs" and a non-empty host id.
  const std::vector<OpCase> cases = {
      {"bind with a system group",
       {{"PUT", device, {OK_EMPTY}}},
       [](TestStoragedProxy& p) { return Text(p.HostBindDevice("host", "dev", "Windows")); },
       "true",
       {{"PUT", device, {{"uuid", "dev"}}, R"({"host_id":"host","sysname":"Windows"})"}}},
      {"bind as Linux",
       {{"PUT", device, {SERVER_ERROR}}},
       [](TestStoragedProxy& p) { return Text(p.HostBindDevice("host", "dev")); },
       "false",
       {{"PUT", device, {{"uuid", "dev"}}, R"({"host_id":"host","sysname":"Linux"})"}}},
      {"metadata of every file",
       {{"POST", metadata, {OK_EMPTY}}},
       submit,
       "true",
       {{"POST", metadata, {}, meta_body("/a/f1", "10")},
        {"POST", metadata, {}, meta_body("/a/f2", "18446744073709551615")},
        {"POST", metadata, {}, meta_body("/a/f3", "0")}}},
      {"metadata stops at the first failure",
       {{"POST", metadata, {OK_EMPTY, SERVER_ERROR, OK_EMPTY}}},
       submit,
       "false",
       {{"POST", metadata, {}, meta_body("/a/f1", "10")},
        {"POST", metadata, {}, meta_body("/a/f2", "18446744073709551615")}}},
      {"no files",
       {},
       [](TestStoragedProxy& p) { return Text(p.DeviceSubmitMetadata("p", "d", {})); },
       "true",
       {}},
      {"delete metadata, 404 counts as done",
       {{"DELETE", metadata, {OK_EMPTY, NOT_FOUND}}},
       delete_meta,
       "true",
       {{"DELETE", metadata, del_params("/a/f1"), ""},
        {"DELETE", metadata, del_params("/a/f 2"), ""},
        {"DELETE", metadata, del_params("/a/f3"), ""}}},
      {"delete metadata stops at a failure",
       {{"DELETE", metadata, {SERVER_ERROR}}},
       delete_meta,
       "false",
       {{"DELETE", metadata, del_params("/a/f1"), ""}}},
      {"catalogue added as given",
       {{"POST", catalog, {OK_EMPTY}}},
       [&](TestStoragedProxy& p) { return Text(p.StorageCatalogAdd(catalog_text)); },
       "true",
       {{"POST", catalog, {}, catalog_text}}},
      {"catalogue deletion fails",
       {{"PUT", "/w4/r/storage/catalog/deleter", {SERVER_ERROR}}},
       [](TestStoragedProxy& p) { return Text(p.StorageCatalogDelete("{}")); },
       "false",
       {{"PUT", "/w4/r/storage/catalog/deleter", {}, "{}"}}},
      {"catalogue uuids with sizes",
       {{"GET", catalog, {{200, R"({"rows":[{"uuid":"c1","size":5},{"uuid":"c2","size":0}]})"}}}},
       CatalogUuidsCall(true),
       "true|u0,c1,c2|7;5;0;",
       {{"GET", catalog, {{"pool_uuid", "pool"}}, ""}}},
      {"catalogue uuids alone",
       {{"GET", catalog, {{200, R"({"rows":[{"uuid":"c1","size":5}]})"}}}},
       CatalogUuidsCall(false),
       "true|u0,c1|7;",
       {{"GET", catalog, {{"pool_uuid", "pool"}}, ""}}},
      {"catalogue of the wrong kind: nothing appended",
       {{"GET", catalog, {{200, R"({"rows":[{"uuid":"c1","size":5},{"uuid":"c2","size":"x"}]})"}}}},
       CatalogUuidsCall(true),
       "false|u0|7;",
       {{"GET", catalog, {{"pool_uuid", "pool"}}, ""}}},
      {"device bound",
       device_rows(R"([{"uuid":"dev1","extended_attrs":{"bound_host":{"host_id":"h1"}}},
                       {"uuid":"dev2","extended_attrs":{"bound_host":{"host_id":"h2"}}}])"),
       bind_host,
       "true|h2",
       {get_devices}},
      {"another device's host is never taken",
       device_rows(R"([{"uuid":"dev2","extended_attrs":{}},
                       {"uuid":"dev3","extended_attrs":{"bound_host":{"host_id":"h3"}}}])"),
       bind_host,
       "false|caller",
       {get_devices}},
      {"empty host id is not bound",
       device_rows(R"([{"uuid":"dev2","extended_attrs":{"bound_host":{"host_id":""}}}])"),
       bind_host,
       "false|caller",
       {get_devices}},
      {"row without attributes passed over",
       device_rows(R"([{"uuid":"dev2","extended_attrs":"none"},
                       {"uuid":"dev2","extended_attrs":{"bound_host":{"host_id":"h9"}}}])"),
       bind_host,
       "true|h9",
       {get_devices}},
      {"device in no row", device_rows("[]"), bind_host, "false|caller", {get_devices}},
      {"device list fails",
       {{"GET", device, {SERVER_ERROR}}},
       bind_host,
       "false|caller",
       {get_devices}},
      {"replication status as sent",
       {{"GET", "/w4/r/storage/catalog/replicate/job", {{200, R"({"jobs":[1]})"}}}},
       [](TestStoragedProxy& p) { return p.ReplicateStatusGet(); },
       R"({"jobs":[1]})",
       {{"GET", "/w4/r/storage/catalog/replicate/job", {}, ""}}},
      {"FC hosts fail",
       {{"GET", "/w4/r/lio/express/fc/hosts", {SERVER_ERROR}}},
       [](TestStoragedProxy& p) { return p.FcTargetGetStatus(); },
       "",
       {{"GET", "/w4/r/lio/express/fc/hosts", {}, ""}}},
      {"FC targets",
       {{"GET", "/w4/r/lio/express/fc/targets", {{200, "[]"}}}},
       [](TestStoragedProxy& p) { return p.FcTargetsGet(); },
       "[]",
       {{"GET", "/w4/r/lio/express/fc/targets", {}, ""}}},
  };
  RunCases(cases);
}

TEST_F(QvStoragedProxyTest, ScsiPoolsLunsAndSnapshots) {
  const std::string lun = "/w4/r/scsipool/lun";
  const std::string snapshot = "/w4/r/scsipool/snapshot";
  const std::string pool = "/w4/r/pool";
  // Total minus used of the first entry with the asked pool id: 1000.9 − 200.5 is shown as 800,
  // and the later p2 entry is ignored. The result is not clamped (1 − 3 gives -2), and a failure
  // gives 0.
  auto pool_size = [](TestStoragedProxy& p) { return std::to_string(p.ZfsGetPoolSize("p2")); };
  auto pools_reply = [&](const std::string& body) {
    return std::vector<Scripted>{{"GET", pool, {{200, body}}}};
  };
  const Want get_size = {"GET", pool, {{"type", "scsi"}, {"pool_id", "p2"}}, ""};
  // Lists the SCSI pools, then each pool's LUNs in order until one holds "l2". A failed LUN list
  // ends the search empty-handed, even when a later pool would have held it.
  auto find_pool = [](TestStoragedProxy& p) { return p.IscsiLunGetPoolUuid("l2"); };
  const Want list_pools = {"GET", pool, {{"type", "scsi"}}, ""};
  auto list_luns = [&](const std::string& id) { return Want{"GET", lun, {{"pool_id", id}}, ""}; };
  // A negative size sends nothing, and "export":false is always sent. A LUN deletion always
  // carries force=true and counts 404 as done. "catalog_uuid" goes into the snapshot body only
  // when non-empty, and a creation reply without its id gives "".
  const std::vector<OpCase> cases = {
      {"create a LUN",
       {{"POST", lun, {{200, R"({"lun_id":"l9"})"}}}},
       [](TestStoragedProxy& p) { return p.ZfsPoolCreateDevice("p1", 1073741824); },
       "l9",
       {{"POST", lun, {}, R"({"pool_id":"p1","lun_size":1073741824,"export":false})"}}},
      {"created LUN without id",
       {{"POST", lun, {{200, "{}"}}}},
       [](TestStoragedProxy& p) { return p.ZfsPoolCreateDevice("p1", 1); },
       "",
       {{"POST", lun, {}, R"({"pool_id":"p1","lun_size":1,"export":false})"}}},
      {"negative size asks nothing",
       {},
       [](TestStoragedProxy& p) { return p.ZfsPoolCreateDevice("p1", -1); },
       "",
       {}},
      {"LUN creation fails",
       {{"POST", lun, {SERVER_ERROR}}},
       [](TestStoragedProxy& p) { return p.ZfsPoolCreateDevice("p1", 1); },
       "",
       {{"POST", lun, {}, R"({"pool_id":"p1","lun_size":1,"export":false})"}}},
      {"delete a LUN, always forced",
       {{"DELETE", lun, {NOT_FOUND}}},
       [](TestStoragedProxy& p) { return Text(p.ZfsPoolDeleteDevice("p1", "l1")); },
       "true",
       {{"DELETE", lun, {{"pool_id", "p1"}, {"lun_id", "l1"}, {"force", "true"}}, ""}}},
      {"revert without force",
       {{"PUT", lun, {{200, R"({"ok":1})"}}}},
       [](TestStoragedProxy& p) { return Text(p.IscsiPoolRevert("p1", "l1", false)); },
       "true",
       {{"PUT", lun, {}, R"({"pool_id":"p1","lun_id":"l1","force":false})"}}},
      {"revert fails",
       {{"PUT", lun, {SERVER_ERROR}}},
       [](TestStoragedProxy& p) { return Text(p.IscsiPoolRevert("p1", "l1", true)); },
       "false",
       {{"PUT", lun, {}, R"({"pool_id":"p1","lun_id":"l1","force":true})"}}},
      {"snapshot with a catalogue",
       {{"POST", snapshot, {{200, R"({"snapshot_id":"s1"})"}}}},
       [](TestStoragedProxy& p) { return p.ZfsSnapshotCreate("p1", "l1", "c1"); },
       "s1",
       {{"POST", snapshot, {}, R"({"pool_id":"p1","lun_id":"l1","catalog_uuid":"c1"})"}}},
      {"snapshot without a catalogue",
       {{"POST", snapshot, {NOT_JSON}}},
       [](TestStoragedProxy& p) { return p.ZfsSnapshotCreate("p1", "l1", ""); },
       "",
       {{"POST", snapshot, {}, R"({"pool_id":"p1","lun_id":"l1"})"}}},
      {"delete a snapshot",
       {{"DELETE", snapshot, {SERVER_ERROR}}},
       [](TestStoragedProxy& p) { return Text(p.ZfsSnapshotDelete("p1", "s1")); },
       "false",
       {{"DELETE", snapshot, {{"pool_id", "p1"}, {"snapshot_id", "s1"}}, ""}}},
      {"free size of the pool's entry",
       pools_reply(R"([{"pool_id":"p1","total_size":5,"used_size":1},
                       {"pool_id":"p2","total_size":1000.9,"used_size":200.5},
                       {"pool_id":"p2","total_size":9,"used_size":0}])"),
       pool_size,
       "800",
       {get_size}},
      {"used above total",
       pools_reply(R"([{"pool_id":"p2","total_size":1,"used_size":3}])"),
       pool_size,
       "-2",
       {get_size}},
      {"no entry of the pool",
       pools_reply(R"([{"pool_id":"p1","total_size":5}])"),
       pool_size,
       "0",
       {get_size}},
      {"size of the wrong kind",
       pools_reply(R"([{"pool_id":"p2","total_size":"5"}])"),
       pool_size,
       "0",
       {get_size}},
      {"pool list fails", {{"GET", pool, {SERVER_ERROR}}}, pool_size, "0", {get_size}},
      {"SCSI pools appended",
       pools_reply(R"([{"pool_id":"p1"},{"pool_id":"p2"}])"),
       [](TestStoragedProxy& p) {
         std::vector<std::string> ids = {"p0"};
         bool ok = p.IscsiPoolGetUuids(&ids);
         return Text(ok) + "|" + Join(ids);
       },
       "true|p0,p1,p2",
       {list_pools}},
      {"snapshots of a pool fail",
       {{"GET", snapshot, {SERVER_ERROR}}},
       [](TestStoragedProxy& p) {
         std::vector<std::string> ids = {"s0"};
         bool ok = p.CdmPoolGetSnapshots("p1", &ids);
         return Text(ok) + "|" + Join(ids);
       },
       "false|s0",
       {{"GET", snapshot, {{"pool_id", "p1"}}, ""}}},
      {"pool of a LUN: the first listing it",
       {{"GET", pool, {{200, R"([{"pool_id":"p1"},{"pool_id":"p2"},{"pool_id":"p3"}])"}}},
        {"GET", lun, {{200, R"([{"lun_id":"l1"}])"}, {200, R"([{"lun_id":"l2"}])"}}}},
       find_pool,
       "p2",
       {list_pools, list_luns("p1"), list_luns("p2")}},
      {"LUN in no pool",
       {{"GET", pool, {{200, R"([{"pool_id":"p1"}])"}}}, {"GET", lun, {{200, "[]"}}}},
       find_pool,
       "",
       {list_pools, list_luns("p1")}},
      {"pool list fails: no further request",
       {{"GET", pool, {SERVER_ERROR}}},
       find_pool,
       "",
       {list_pools}},
      {"a pool's LUN list fails: the search stops",
       {{"GET", pool, {{200, R"([{"pool_id":"p1"},{"pool_id":"p2"}])"}}},
        {"GET", lun, {SERVER_ERROR, {200, R"([{"lun_id":"l2"}])"}}}},
       find_pool,
       "",
       {list_pools, list_luns("p1")}},
  };
  RunCases(cases);

  // Each operation of this family raises the object's time-out for every later request.
  _fake.Script("GET", "/w4/r/storage/catalog/replicate/job", {OK_EMPTY});
  // Both operations are scripted to succeed so the time-out is checked after normal completion.
  _fake.Script("DELETE", snapshot, {OK_EMPTY});
  TestStoragedProxy proxy(_fake.port());
  EXPECT_EQ(0, proxy.http_timeout());
  EXPECT_TRUE(proxy.ZfsSnapshotDelete("p1", "s1"));
  // The raised time-out stays on the object after the call returns.
  EXPECT_EQ(3600, proxy.http_timeout());
  proxy.ReplicateStatusGet();
  // A later call of another family keeps the raised value rather than resetting it.
  EXPECT_EQ(3600, proxy.http_timeout());
}

TEST_F(QvStoragedProxyTest, LanFreeSnapshotsSharesAndExports) {
  const std::string snapshot = "/w4/r/scsipool/snapshot";
  const std::string snapshot_export = "/w4/r/scsipool/snapshot/export";
  const std::string lun_export = "/w4/r/scsipool/lun/export";
  // Snapshots of two LUNs in one pool; the listing is not narrowed by the daemon.
  const std::string two_luns = R"([
      {"id":"s1","ctime":"t1","lun_id":"lunA"},
      {"id":"s2","ctime":"t2","lun_id":"lunB"},
      {"id":"s3","ctime":"t3","lun_id":"lunA"}])";
  auto delete_all = [](TestStoragedProxy& p) {
    return Text(p.LanfreePoolDeleteAllSnap("pool", "lunA"));
  };
  // The listing is asked for by pool and LUN, yet the cases feed it other LUNs' snapshots, so the
  // client must filter by each entry's "lun_id".
  const Want list = {"GET", snapshot, {{"pool_id", "pool"}, {"lun_id", "lunA"}}, ""};
  // A listing that must delete nothing, with a deletion answered should one be sent.
  auto listed = [&](const std::string& body) {
    return std::vector<Scripted>{{"GET", snapshot, {{200, body}}},
                                 {"DELETE", snapshot, {OK_EMPTY}}};
  };
  auto del = [&](const std::string& id) {
    return Want{"DELETE", snapshot, {{"pool_id", "pool"}, {"snapshot_id", id}}, ""};
  };
  // Renders a flag and a number as "flag|n", so an untouched output shows as the -5 it started
  // with.
  auto number = [](bool ok, int n) { return Text(ok) + "|" + std::to_string(n); };
  // The share reports its time-out too: it keeps the object's (here the default).
  auto share = [&](TestStoragedProxy& p) {
    // -5 is a sentinel: a failed share must leave it as it was.
    int n = -5;
    bool ok = p.LanfreePoolCreateSnapShare("pool", "r1", "wwn1", n);
    return number(ok, n) + "|" + std::to_string(p.http_timeout());
  };
  const Want share_request = {
      "POST",
      snapshot_export,
      {},
      R"({"pool_id":"pool","snapshot_id":"r1","acls":[{"initiator":"wwn1"}]})"};
  auto export_lun = [&](TestStoragedProxy& p) {
    int n = -5;
    bool ok = p.LanfreePoolExportLunToAgent("pool", "lunA", "wwn1", "host1", n);
    return number(ok, n);
  };
  const Want export_request = {
      "POST",
      lun_export,
      {},
      R"({"pool_id":"pool","lun_id":"lunA","acls":[{"initiator":"wwn1","host_uuid":"host1"}]})"};
  // Deletions go on past a failed one, and the call returns false at the end. Every entry is
  // checked before anything is deleted: one entry without a text "lun_id" or a string "id" means
  // no DELETE at all. An empty list succeeds, and an empty LUN name fails without a request. A
  // read-only snapshot raises the time-out to 3600 while sharing leaves it at 0. "force" is added
  // only to a forced unexport.
  const std::vector<OpCase> cases = {
      {"only the LUN's snapshots are deleted",
       {{"GET", snapshot, {{200, two_luns}}}, {"DELETE", snapshot, {OK_EMPTY}}},
       delete_all,
       "true",
       {list, del("s1"), del("s3")}},
      {"a failed deletion: the others still run, false at the end",
       {{"GET", snapshot, {{200, two_luns}}}, {"DELETE", snapshot, {SERVER_ERROR, OK_EMPTY}}},
       delete_all,
       "false",
       {list, del("s1"), del("s3")}},
      {"list fails", {{"GET", snapshot, {SERVER_ERROR}}}, delete_all, "false", {list}},
      // Entries of "id" and "ctime" alone cannot be told apart by LUN: none is deleted.
      {"entries that do not name their LUN: nothing deleted",
       listed(R"([{"id":"s1","ctime":"t1"},{"id":"s2","ctime":"t2"}])"),
       delete_all,
       "false",
       {list}},
      {"one entry without its LUN among named ones: nothing deleted",
       listed(R"([{"id":"s1","lun_id":"lunA"},{"id":"s9","ctime":"t9"}])"),
       delete_all,
       "false",
       {list}},
      {"a LUN that is not text: nothing deleted",
       listed(R"([{"id":"s1","lun_id":"lunA"},{"id":"s2","lun_id":7}])"),
       delete_all,
       "false",
       {list}},
      {"the LUN's entry without its id: nothing deleted",
       listed(R"([{"id":"s1","lun_id":"lunA"},{"lun_id":"lunA"}])"),
       delete_all,
       "false",
       {list}},
      {"empty list", {{"GET", snapshot, {{200, "[]"}}}}, delete_all, "true", {list}},
      {"malformed list deletes nothing",
       {{"GET", snapshot, {{200, R"([{"id":"s1","lun_id":"lunA"},{"id":2,"lun_id":"lunA"}])"}}}},
       delete_all,
       "false",
       {list}},
      {"no LUN named: nothing asked",
       {},
       [](TestStoragedProxy& p) { return Text(p.LanfreePoolDeleteAllSnap("pool", "")); },
       "false",
       {}},
      {"read-only snapshot",
       {{"POST", snapshot, {{200, R"({"snapshot_id":"r1"})"}}}},
       [](TestStoragedProxy& p) {
         std::string id = "old";
         bool ok = p.LanfreePoolCreateReadonlySnap("pool", "lunA", id);
         return Text(ok) + "|" + id + "|" + std::to_string(p.http_timeout());
       },
       "true|r1|3600",
       {{"POST", snapshot, {}, R"({"pool_id":"pool","lun_id":"lunA"})"}}},
      {"read-only snapshot fails",
       {{"POST", snapshot, {SERVER_ERROR}}},
       [](TestStoragedProxy& p) {
         std::string id = "old";
         bool ok = p.LanfreePoolCreateReadonlySnap("pool", "lunA", id);
         return Text(ok) + "|" + id;
       },
       "false|old",
       {{"POST", snapshot, {}, R"({"pool_id":"pool","lun_id":"lunA"})"}}},
      {"read-only snapshot removed",
       {{"DELETE", snapshot, {OK_EMPTY}}},
       [](TestStoragedProxy& p) { return Text(p.LanfreePoolDeleteReadonlySnap("pool", "r1")); },
       "true",
       {del("r1")}},
      {"share a snapshot",
       {{"POST", snapshot_export, {{200, R"({"lun_num":3})"}}}},
       share,
       "true|3|0",
       {share_request}},
      {"share fails",
       {{"POST", snapshot_export, {SERVER_ERROR}}},
       share,
       "false|-5|0",
       {share_request}},
      {"share withdrawn",
       {{"DELETE", snapshot_export, {OK_EMPTY}}},
       [](TestStoragedProxy& p) { return Text(p.LanfreePoolDeleteSnapShare("pool", "r1")); },
       "true",
       {{"DELETE", snapshot_export, {{"pool_id", "pool"}, {"snapshot_id", "r1"}}, ""}}},
      {"export to an agent",
       {{"POST", lun_export, {{200, R"({"lun_num":12})"}}}},
       export_lun,
       "true|12",
       {export_request}},
      {"export answer without a number of the right kind",
       {{"POST", lun_export, {{200, R"({"lun_num":"12"})"}}}},
       export_lun,
       "false|-5",
       {export_request}},
      {"unexport without force",
       {{"DELETE", lun_export, {OK_EMPTY}}},
       [](TestStoragedProxy& p) { return Text(p.LanfreePoolUnexport("pool", "lunA", false)); },
       "true",
       {{"DELETE", lun_export, {{"pool_id", "pool"}, {"lun_id", "lunA"}}, ""}}},
      {"unexport forced",
       {{"DELETE", lun_export, {SERVER_ERROR}}},
       [](TestStoragedProxy& p) { return Text(p.LanfreePoolUnexport("pool", "lunA", true)); },
       "false",
       {{"DELETE", lun_export, {{"pool_id", "pool"}, {"lun_id", "lunA"}, {"force", "true"}}, ""}}},
  };
  RunCases(cases);
}

// A reply that does not give the member an operation exists to return fails the operation,
// logged as a reply that cannot be read, and leaves the caller's outputs as they were: an
// absent id is no id, and an absent LUN number is not LUN 0.
TEST_F(QvStoragedProxyTest, RepliesWithoutTheReturnedMemberFail) {
  // `unchanged` is the rendered result with every output still at its starting value.
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    std::string reply;
    std::function<std::string(TestStoragedProxy&)> call;
    std::string unchanged;
  };
  const std::string snapshot = "/w4/r/scsipool/snapshot";
  const std::string lun = "/w4/r/scsipool/lun";
  auto readonly_snap = [](TestStoragedProxy& p) {
    std::string id = "old";
    bool ok = p.LanfreePoolCreateReadonlySnap("pool", "lunA", id);
    return Text(ok) + "|" + id;
  };
  auto share = [](TestStoragedProxy& p) {
    int n = -5;
    bool ok = p.LanfreePoolCreateSnapShare("pool", "r1", "wwn1", n);
    return Text(ok) + "|" + std::to_string(n);
  };
  auto export_lun = [](TestStoragedProxy& p) {
    int n = -5;
    bool ok = p.LanfreePoolExportLunToAgent("pool", "lunA", "wwn1", "host1", n);
    return Text(ok) + "|" + std::to_string(n);
  };
  // Takes a member-function pointer, so the LUN and snapshot listings, which share one signature,
  // reuse the same rendering. It is called through TestStoragedProxy because that class derives
  // from QvStoragedProxy.
  auto list = [](bool (QvStoragedProxy::*get)(const std::string&, std::vector<std::string>*)) {
    return [get](TestStoragedProxy& p) {
      std::vector<std::string> ids = {"x0"};
      bool ok = (p.*get)("pool", &ids);
      return Text(ok) + "|" + Join(ids);
    };
  };
  const std::vector<Case> cases = {
      {"read-only snapshot without its id", "POST", snapshot, "{}", readonly_snap, "false|old"},
      {"read-only snapshot with an empty id", "POST", snapshot, R"({"snapshot_id":""})",
       readonly_snap, "false|old"},
      {"share without a LUN number", "POST", "/w4/r/scsipool/snapshot/export", "{}", share,
       "false|-5"},
      {"share with a null LUN number", "POST", "/w4/r/scsipool/snapshot/export",
       R"({"lun_num":null})", share, "false|-5"},
      {"export without a LUN number", "POST", "/w4/r/scsipool/lun/export", "{}", export_lun,
       "false|-5"},
      {"new LUN without its id", "POST", lun, "{}",
       [](TestStoragedProxy& p) { return p.ZfsPoolCreateDevice("pool", 1); }, ""},
      {"new snapshot with an empty id", "POST", snapshot, R"({"snapshot_id":""})",
       [](TestStoragedProxy& p) { return p.ZfsSnapshotCreate("pool", "lunA", ""); }, ""},
      {"pool's entry without its used size", "GET", "/w4/r/pool",
       R"([{"pool_id":"pool","total_size":5}])",
       [](TestStoragedProxy& p) { return std::to_string(p.ZfsGetPoolSize("pool")); }, "0"},
      {"pool row without its uuid", "GET", "/w4/r/storage/catalog/pool",
       R"({"rows":[{"uuid":"p1"},{}]})",
       [](TestStoragedProxy& p) {
         std::vector<std::string> uuids = {"before"};
         bool ok = p.PoolGetAll(&uuids);
         return Text(ok) + "|" + Join(uuids);
       },
       "false|before"},
      {"catalogue row without the size asked for", "GET", "/w4/r/storage/catalog",
       R"({"rows":[{"uuid":"c1","size":5},{"uuid":"c2"}]})", CatalogUuidsCall(true), "false|u0|7;"},
      {"catalogue row without its uuid", "GET", "/w4/r/storage/catalog", R"({"rows":[{"size":5}]})",
       CatalogUuidsCall(false), "false|u0|7;"},
      {"SCSI pool without its id", "GET", "/w4/r/pool", R"([{"pool_id":"p1"},{"name":"x"}])",
       [](TestStoragedProxy& p) {
         std::vector<std::string> ids = {"x0"};
         bool ok = p.IscsiPoolGetUuids(&ids);
         return Text(ok) + "|" + Join(ids);
       },
       "false|x0"},
      {"LUN without its id", "GET", lun, "[{}]", list(&QvStoragedProxy::IscsiPoolGetLunUuids),
       "false|x0"},
      {"snapshot without its id", "GET", snapshot, R"([{"id":"s1"},{"ctime":"t"}])",
       list(&QvStoragedProxy::CdmPoolGetSnapshots), "false|x0"},
  };
  // Only scripts are cleared; requests pile up, but this test never looks at them.
  for (const Case& c : cases) {
    _fake.ClearScripts();
    _fake.Script(c.method, c.path, {{200, c.reply}});
    TestStoragedProxy proxy(_fake.port());
    std::string result;
    // The message is captured from stderr, so each case also checks that the failure was logged.
    testing::internal::CaptureStderr();
    result = c.call(proxy);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.unchanged, result) << c.what;
    // The same log prefix marks a reply that lacks the member whether the member is absent, null,
    // empty or of the wrong kind.
    EXPECT_NE(std::string::npos, log.find("parse json failed:")) << c.what << "\n" << log;
  }
}

// The documented listing names only "id" and "ctime": it cannot be split by LUN, so nothing is
// deleted and a line tells why.
TEST_F(QvStoragedProxyTest, SnapshotListWithoutLunsDeletesNothingAndSaysSo) {
  const std::string snapshot = "/w4/r/scsipool/snapshot";
  // The entries name only "id" and "ctime", with no "lun_id".
  _fake.Script("GET", snapshot,
               {{200, R"([{"id":"s1","ctime":"2024-01-01"},{"id":"s2","ctime":"2024-01-02"}])"}});
  // A DELETE reply is scripted, so a deletion sent by mistake would succeed and be visible in the
  // requests.
  _fake.Script("DELETE", snapshot, {OK_EMPTY});
  TestStoragedProxy proxy(_fake.port());
  testing::internal::CaptureStderr();
  bool ok = proxy.LanfreePoolDeleteAllSnap("pool", "lunA");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  // Exactly one request reached the snapshot path, and it is the listing, so no DELETE went out.
  EXPECT_TRUE(_fake.Requests(snapshot).size() == 1 && _fake.Requests(snapshot)[0].method == "GET");
  EXPECT_NE(std::string::npos,
            log.find("snap list of pool[pool] does not name the lun of each snap, lun[lunA] "
                     "snaps not deleted"))
      << log;
}

// The client's address, scheme, port and storage-daemon switch come from the shared
// configuration file, which the probe program reads from its own installation.
TEST(QvStoragedProxySetUpTest, FieldsComeFromTheServerConfiguration) {
  // The probe path is null when the probe program is not built, so the test is skipped rather than
  // failed.
  if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
  // The probe's configuration is written under /etc/opt, which needs write access there.
  if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
  qv_test::TempRoot root;
  ASSERT_FALSE(root.path().empty());
  struct Case {
    const char* what;
    std::string config;
    std::string configured;  // "<ip>|<port>|<https>|<installed>|<time-out>", no address given
    std::string given;       // the same, 10.0.0.7 given
  };
  // With IPv6 enabled, server_ipv6 is used over server_ip. When the file names none of them, the
  // port is 50306, HTTPS is off and the daemon counts as installed. A given address replaces the
  // configured one, but port and switches still come from the file. check_storaged = 0 clears the
  // installed flag, and the reported time-out stays 0 even with http_timeout = 77.
  const std::vector<Case> cases = {
      {"IPv6 enabled", "enable_ipv6 = 1\nserver_ipv6 = fd00::7\nserver_ip = 10.1.1.1\n",
       "fd00::7|50306|false|true|0", "10.0.0.7|50306|false|true|0"},
      {"IPv4",
       "server_ip = 10.1.1.1\nserver_ipv6 = fd00::7\nhttps = 1\nstoraged_port = 1234\n"
       "check_storaged = 0\nhttp_timeout = 77\n",
       "10.1.1.1|1234|true|false|0", "10.0.0.7|1234|true|false|0"},
  };
  for (const Case& c : cases) {
    // A new probe per case gets a new unique vendor directory, so no configuration of an earlier
    // case is read.
    qv_test::StorageProbe probe(root);
    ASSERT_TRUE(probe.ok()) << c.what;
    probe.WriteConfig(c.config);
    // The probe prints its values by name, and the test reads "configured" and "given" from them.
    qv_test::ProbeResult result = probe.Run(std::vector<std::string>{"storaged"});
    ASSERT_EQ(0, result.exit_code) << c.what << "\n" << result.err;
    EXPECT_EQ(c.configured, result.values["configured"]) << c.what;
    EXPECT_EQ(c.given, result.values["given"]) << c.what;
  }
}

TEST(QvStoragedProxyLanFreeTest, LunIdMatchesTheFirstStorageRecord) {
  std::vector<QvStorageInfo> storages(3);
  storages[0].uuid = "st0";
  storages[0].ext_attr.lun_id = "other";
  storages[1].uuid = "st1";
  storages[1].ext_attr.lun_id = "lunA";
  storages[2].uuid = "st2";
  storages[2].ext_attr.lun_id = "lunA";
  // Port 0 is enough here because the match works on the given records without a request.
  TestStoragedProxy proxy(0);
  std::string uuid = "kept";
  // Two records hold "lunA", and the first of them, "st1", is the one returned.
  EXPECT_TRUE(proxy.LanfreeLunidMatchStorageUuid(storages, "lunA", uuid));
  EXPECT_EQ("st1", uuid);
  uuid = "kept";
  EXPECT_FALSE(proxy.LanfreeLunidMatchStorageUuid(storages, "lunZ", uuid));
  // On no match the call returns false and the caller's uuid is left as it was.
  EXPECT_EQ("kept", uuid);
}

// The LUN records join the storage records of the backup daemon, which the client finds at the
// configured control server: the probe's configuration points both daemons at one fake.
TEST(QvStoragedProxyLanFreeTest, LunRecordsJoinTheBackupDaemonsStorages) {
  if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
  if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
  qv_test::TempRoot root;
  ASSERT_FALSE(root.path().empty());
  // Kept alive for the whole test, like the fixture member, while the probe makes its requests.
  qv_rest_test::PassphraseFile passphrase;
  const std::string pools = "/w4/r/v2/storage/pools";
  const std::string storages = "/w4/r/v2/storages";
  const std::string luns = "/w4/r/scsipool/lun";
  auto storage = [](const std::string& uuid, const std::string& lun) {
    return FakeReply{200, R"({"total":1,"rows":[{"uuid":")" + uuid +
                              R"(","pool_uuid":"pool","url":"fc://10.0.0.5:3260/pool/)" + lun +
                              R"("}]})"};
  };
  // The pool names three storages, so the client asks for three storage records, answered in order
  // st1, st2, st3.
  const FakeReply pool_row = {200, R"({"total":1,"rows":[{"uuid":"pool","name":"p","type":"scsi",
      "storages":[{"uuid":"st1"},{"uuid":"st2"},{"uuid":"st3"}]}]})"};
  // lunB has no "lun_num" (rendered -1) and acls that are not an array (no initiators). lunC has
  // no type (empty) and no sizes (0).
  const std::string three_luns = R"([
      {"lun_id":"lunA","lun_num":1,"target":"t1","type":"fc","max_size":100,"size":50,
       "acls":[{"initiator":"A"},{"initiator":"B"}]},
      {"lun_id":"lunB","type":"fc","acls":"none"},
      {"lun_id":"lunC","lun_num":3}])";
  // Record fields in order: LUN number, type, LUN id, target, storage uuid, maximum size, size,
  // initiators joined by commas.
  const std::string lun_a = "1|fc|lunA|t1|st1|100|50|A,B";
  struct Case {
    const char* what;
    FakeReply lun_list;
    FakeReply pool;
    std::vector<FakeReply> storages;
    std::string result;
    std::vector<std::string> records;  // after the caller's own record
    size_t pool_requests;
    std::string logged;
  };
  // When lunB finds no storage record, the call fails and the records stop after lunA, so lunC is
  // never appended. With no LUNs the pool is still asked for once. When the LUN list fails, the
  // pool is never asked for.
  const std::vector<Case> cases = {
      {"every LUN with its storage",
       {200, three_luns},
       pool_row,
       {storage("st1", "lunA"), storage("st2", "lunB"), storage("st3", "lunC")},
       "true",
       {lun_a, "-1|fc|lunB||st2|0|0|", "3||lunC||st3|0|0|"},
       1,
       ""},
      {"second LUN without a storage record",
       {200, three_luns},
       pool_row,
       {storage("st1", "lunA"), storage("st2", "lunX"), storage("st3", "lunC")},
       "false",
       {lun_a},
       1,
       "the lun[lunB][-1] find storage uuid failed"},
      {"no LUNs: the storage records are still asked for",
       {200, "[]"},
       pool_row,
       {storage("st1", "lunA"), storage("st2", "lunB"), storage("st3", "lunC")},
       "true",
       {},
       1,
       ""},
      {"storage records not obtained",
       {200, three_luns},
       {500, R"({"error":{"code":2}})"},
       {},
       "false",
       {},
       1,
       "get pool[pool] storage list failed "},
      {"LUN without its id is joined with no storage",
       {200, R"([{"lun_num":1,"type":"fc"}])"},
       pool_row,
       {storage("st1", ""), storage("st2", "lunB"), storage("st3", "lunC")},
       "false",
       {},
       1,
       "parse json failed:"},
      {"LUN list fails",
       {500, R"({"error":{"code":2}})"},
       pool_row,
       {},
       "false",
       {},
       0,
       "LanfreePoolGetLunInfo failed"},
  };
  for (const Case& c : cases) {
    // A new fake per case makes the request counts below cover this case only.
    test_fixtures::FakeDaemon fake;
    std::string error;
    ASSERT_TRUE(fake.Start(test_fixtures::FakeDaemonOptions(), &error)) << error;
    fake.Script("GET", luns, {c.lun_list});
    fake.Script("GET", pools, {c.pool});
    // Without storage replies nothing is scripted for that path, as in cases that never reach it.
    if (!c.storages.empty()) fake.Script("GET", storages, c.storages);
    qv_test::StorageProbe probe(root);
    ASSERT_TRUE(probe.ok()) << c.what;
    std::string port = std::to_string(fake.port());
    // Both the storage daemon and the backup daemon point at the one fake, through the same port.
    probe.WriteConfig("server_ip = 127.0.0.1\nstoraged_port = " + port +
                      "\ncontrol_server_ip = 127.0.0.1\nbackupd_port = " + port + "\nhttps = 0\n");

    qv_test::ProbeResult result = probe.Run(std::vector<std::string>{"lanfree", "pool"});
    ASSERT_EQ(0, result.exit_code) << c.what << "\n" << result.err;
    EXPECT_EQ(c.result, result.values["result"]) << c.what;
    // The count includes the caller's record, which always comes first.
    EXPECT_EQ(std::to_string(c.records.size() + 1), result.values["count"]) << c.what;
    // The caller's starting record must stay first and unchanged, so the LUN records are appended
    // after it.
    EXPECT_EQ("-1||before|||0|0|", result.values["lun.0"]) << c.what << ": the caller's record";
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(c.records[i], result.values["lun." + std::to_string(i + 1)]) << c.what;
    }
    EXPECT_EQ(c.pool_requests, fake.Requests(pools).size()) << c.what;
    std::vector<FakeRequest> lun_requests = fake.Requests(luns);
    // Exactly one LUN listing, narrowed by the pool id, whatever happens afterwards.
    ASSERT_EQ(1u, lun_requests.size()) << c.what;
    EXPECT_EQ((std::map<std::string, std::string>{{"pool_id", "pool"}}), lun_requests[0].params);
    if (!c.logged.empty()) {
      // The message must appear exactly once, which catches a failure logged twice as well as one
      // not logged.
      EXPECT_EQ(1, qv_test::CountOf(result.err, c.logged)) << c.what << "\n" << result.err;
    }
  }
}

}  // namespace
