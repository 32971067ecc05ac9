/*
 * Tests the backup-daemon client against a scripted fake HTTP daemon that records the requests it
 * receives. Most tests are tables of Row values: RunRows clears the suite's shared fake, installs
 * each row's replies, builds a fresh TestBackupd aimed at the fake, compares the call's text
 * result, then checks the recorded requests (challenge fetches skipped, each one required to be
 * authenticated) and the last body as parsed JSON. Other tests check the readiness wait, JSON-RPC
 * envelopes, the UTC audit time, a request sent to the default HTTP port inside a private network
 * namespace, and that malformed replies make every listed reader fail without writing back.
 */
#include "qv_backupd_proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "qv_own_netns.h"
#include "qv_rest_test.h"
#include "qv_server_config.h"
#include "qv_storage_probe.h"

using test_fixtures::FakeDaemon;
using test_fixtures::FakeDaemonOptions;
using test_fixtures::FakeReply;
using test_fixtures::FakeRequest;

namespace {

// The same identifier in two spellings, upper case with dashes and lower case without them:
// HostGetInstanceUUID finds row i1, whose host_uuid is the second spelling, when asked with the
// first, and HostBindUser sends the first with its dashes removed.
const char* const HOST = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const char* const HOST_LOWER2 = "3f2504e04f8911d39a0c0305e82c3301";

// A backup-daemon client pointed at a fake, with its protected parts in reach.
class TestBackupd : public QvBackupdProxy {
 public:
  // Replaces the port, scheme and timeout that the base constructor took from the configuration,
  // so requests reach the fake; HTTPS is chosen exactly when the fake was given a certificate.
  explicit TestBackupd(const FakeDaemon& fake) : QvBackupdProxy(fake.options().host) {
    _port = fake.port();
    _is_https = !fake.options().cert_pem.empty();
    _http_timeout = REQUEST_TIMEOUT_SEC;
  }
  // Plain HTTP to any address and port; used where only the stored address matters and no request
  // is sent.
  TestBackupd(const std::string& ip, int port) : QvBackupdProxy(ip) {
    _port = port;
    _is_https = false;
    _http_timeout = REQUEST_TIMEOUT_SEC;
  }
  // Read-only views of the protected fields, for assertions.
  const std::string& ip() const { return _ip; }
  int port() const { return _port; }
  bool https() const { return _is_https; }
  int timeout() const { return _http_timeout; }
  using QvBackupdProxy::LanfreeLunidMatchStorageUuid;

 private:
  // Seconds given as the request timeout to every client built here.
  static const int REQUEST_TIMEOUT_SEC = 10;
};

// Replies for one method and path.
struct Scripted {
  std::string method;
  std::string path;
  // Replies are handed out in turn to successive requests on this method and path, so {401,
  // Ok(...)} makes the first request fail and the retry succeed.
  std::vector<FakeReply> replies;
};

// One operation against the fake: what is scripted, what the caller gets (as text), every
// request that reached the fake ("METHOD path?key=value&..." with the decoded parameters in key
// order; challenge fetches left out) and the body of the last one (JSON compared as values;
// empty: not checked).
struct Row {
  const char* name;
  std::vector<Scripted> scripts;
  // Results are rendered as text so one comparison covers every kind of result: bools go through
  // B, records through helpers such as Pool, Storage and Storaged.
  std::function<std::string(TestBackupd&)> call;
  std::string want;
  // Compared as a whole vector, so an extra request, a missing one or a different order fails the
  // row; an empty list means nothing may reach the fake besides challenge fetches.
  std::vector<std::string> want_sent;
  std::string want_body = std::string();
};

// Example: GET on /w4/r/v2/users with params scope=all and uuid=u2 gives "GET
// /w4/r/v2/users?scope=all&uuid=u2"; with no params only the method and path remain.
std::string Describe(const FakeRequest& r) {
  std::string text = r.method + " " + r.path;
  char sep = '?';
  for (const auto& p : r.params) {
    text += sep + p.first + "=" + p.second;
    sep = '&';
  }
  return text;
}

std::string B(bool value) {
  return value ? "true" : "false";
}

// An existence query (HostIsExist, InstanceIsExist) of `uuid` with its flag preset to `preset`:
// the result and the flag afterwards, as "<result><flag>".
using ExistQuery = bool (QvBackupdProxy::*)(const std::string&, bool*);
// The flag is preset so a row can see whether the query wrote it: preset true with a server error
// gives "falsetrue", showing that a failed request leaves the flag alone instead of reporting the
// item absent.
std::function<std::string(TestBackupd&)> ExistCall(ExistQuery query, const std::string& uuid,
                                                   bool preset) {
  // Captures by value, so the returned function keeps its own copies of the query, uuid and preset
  // after ExistCall returns.
  return [=](TestBackupd& c) {
    bool exist = preset;
    bool ok = (c.*query)(uuid, &exist);
    return B(ok) + B(exist);
  };
}

// Text that is not JSON becomes a string value naming it, so a failed parse shows its text in the
// mismatch message and two differing unparsable texts never compare equal.
Json::Value ParseOrNull(const std::string& text) {
  Json::Value v;
  if (!QvJsonParse(text, &v)) return Json::Value("<not json: " + text + ">");
  return v;
}

// Builds on a suite that owns one fake daemon, reached here through _fake and shared by these
// tests; each test, and each table row, starts from a fake with no scripts and no recorded
// requests.
class QvBackupdProxyTest : public qv_rest_test::FakeDaemonSuite {
 protected:
  void SetUp() override {
    qv_rest_test::FakeDaemonSuite::SetUp();
    // Reset is skipped when the base set-up already failed fatally.
    if (HasFatalFailure()) return;
    Reset();
  }
  // Static so that RunRows, itself static, can call it between rows; both scripts and recorded
  // requests are cleared so nothing from one row reaches the next.
  static void Reset() {
    _fake->ClearScripts();
    _fake->ClearRequests();
  }

  // Runs every row on a fresh script; a failing row names itself.
  static void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      // Every failure below carries the row's name, so a table failure points at its row.
      SCOPED_TRACE(row.name);
      Reset();
      for (const Scripted& s : row.scripts) _fake->Script(s.method, s.path, s.replies);
      // A new client per row, so nothing a client keeps from one call carries into the next row.
      TestBackupd client(*_fake);
      // The result is checked first; the request list is then read from what the fake recorded
      // during this one call.
      EXPECT_EQ(row.want, row.call(client));
      std::vector<std::string> sent;
      std::vector<FakeRequest> seen;
      // Recorded requests are in arrival order; challenge fetches are left out of both the
      // comparison and the body check, so rows list only the operation's own requests, and every
      // other request must carry authentication.
      for (const FakeRequest& r : _fake->Requests()) {
        if (r.path == test_fixtures::FAKE_CHALLENGE_PATH) continue;
        EXPECT_TRUE(r.authenticated) << Describe(r);
        sent.push_back(Describe(r));
        seen.push_back(r);
      }
      EXPECT_EQ(row.want_sent, sent);
      // The body is checked only when the row names one and some request was sent; a row expecting
      // a body but sending nothing already fails on want_sent. Both sides go through ParseOrNull,
      // so member order and spacing do not matter.
      if (!row.want_body.empty() && !seen.empty()) {
        EXPECT_EQ(ParseOrNull(row.want_body), ParseOrNull(seen.back().body)) << seen.back().body;
      }
    }
  }

  // A passphrase file from the test helpers, held for the lifetime of each test.
  qv_rest_test::PassphraseFile _passphrase;
};

FakeReply Ok(const std::string& body) {
  return FakeReply{200, body};
}
// A 500 status whose body is itself an error object, so readers must fail on the status rather
// than on the body.
const FakeReply SERVER_ERROR = {500, R"({"error":{"code":500}})"};
// Status 200 with an empty body and the last field set; the rows named "dropped connection" use
// it, and readers must treat it as a failure, never as an empty answer.
const FakeReply DROPPED = {200, "", 0, true};

// ---------------------------------------------------------------------------------------------
// Set-up and URL helpers

TEST_F(QvBackupdProxyTest, ConstructionTakesTheConfiguredDaemon) {
  // A default configuration, read for the control server's address and for the port, scheme and
  // timeout.
  QvServerConfig config;
  // An empty address selects the configured control server; a given one is kept as is.
  TestBackupd configured("", 0);
  EXPECT_EQ(config.GetControlServerIP(), configured.ip());
  TestBackupd named("10.1.2.3", 0);
  EXPECT_EQ("10.1.2.3", named.ip());
  // The port and scheme the configuration gives, read at construction.
  class Raw : public QvBackupdProxy {
   public:
    // TestBackupd overwrites the port, scheme and timeout, so an untouched subclass is needed to
    // see what the base constructor stores from the configuration.
    Raw() : QvBackupdProxy("h") {}
    bool Matches(QvServerConfig& c) const {
      return _port == c.GetBackupdPort() && _is_https == c.IsHttpsEnable() &&
             _http_timeout == c.GetHttpTimtout();
    }
  };
  EXPECT_TRUE(Raw().Matches(config));
}

TEST(QvBackupdProxyUrlTest, GetIpFromUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://10.0.0.8:50306/pool/storage", "10.0.0.8"},
      {"https://[fe80::1]:50306/pool/storage", "fe80::1"},
      {"https://[fe80::1%lo]:443/x", "fe80::1%lo"},  // scoped: the loopback always exists
      {"https://[fe80::1%no-such-if9]:443/x", ""},
      {"https://fe80::1:50306/p/s", "fe80::1"},
      {"http://localhost:50306/p/s", "127.0.0.1"},
      {"http://no-such-host.invalid:50306/p/s", ""},
      {"10.0.0.8:50306/p/s", ""},
      {"http//10.0.0.8/p", ""},
      {"", ""},
  };
  // Each failure names its input URL.
  for (const auto& c : cases) EXPECT_EQ(c.second, QvBackupdProxy::GetIpFromUrl(c.first)) << c.first;
}

TEST(QvBackupdProxyUrlTest, GetLunIdFromUrl) {
  struct Case {
    std::string url, sep, want;
  };
  const std::vector<Case> cases = {
      {"http://10.0.0.8:50306/pool-1/storage-1", "/", "storage-1"},
      {"http://10.0.0.8:50306/pool-1/storage-1/", "/", "storage-1"},
      {"http://10.0.0.8:50306/pool-1/storage-1/more", "/", "storage-1"},
      {"a,,b,c,d", ",", "d"},
      {"http://10.0.0.8:50306/pool-1", "/", ""},  // fewer than four pieces
      {"", "/", ""},
      {"a::b::c::d", "::", "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, QvBackupdProxy::GetLunIdFromUrl(c.url, c.sep)) << c.url;
  }
}

TEST_F(QvBackupdProxyTest, CheckBackupdIsReadyWaitsForAnAnswer) {
  // An empty body is no answer; the second try (after 1 + 2 seconds) gets one.
  _fake->Script("GET", "/w4/r/v2/storage/pools", {Ok(""), Ok(R"({"total":0,"rows":[]})")});
  TestBackupd client(*_fake);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.CheckBackupdIsReady());
  auto waited = std::chrono::steady_clock::now() - start;
  // Only a lower bound: the wait before the retry must have happened, however quickly the fake
  // answers.
  EXPECT_GE(waited, std::chrono::seconds(3));
  // Only requests on the pool-list path are counted: the empty reply and the retry.
  std::vector<FakeRequest> seen = _fake->Requests("/w4/r/v2/storage/pools");
  ASSERT_EQ(2u, seen.size());
  // The retry's query carries scope=all; the first request's parameters are not inspected.
  EXPECT_EQ("all", seen[1].params.at("scope"));
}

// The product is ready once the backup daemon and then the storage daemon of the configured
// control server answer; the probe's configuration points both at one fake.
TEST(QvBackupdProxyReadyTest, VelmoraIsReadyAfterBothDaemonsAnswerInTurn) {
  if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
  if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
  qv_test::TempRoot root;
  ASSERT_FALSE(root.path().empty());
  qv_rest_test::PassphraseFile passphrase;
  test_fixtures::FakeDaemon fake;
  std::string error;
  ASSERT_TRUE(fake.Start(test_fixtures::FakeDaemonOptions(), &error)) << error;
  const std::string pools = "/w4/r/v2/storage/pools";
  const std::string catalog_pools = "/w4/r/storage/catalog/pool";
  // The pool list fails once with a 500 and then answers, so the backup daemon is asked twice
  // before the storage daemon's catalog is asked once.
  fake.Script("GET", pools, {SERVER_ERROR, Ok(R"({"total":0,"rows":[]})")});
  fake.Script("GET", catalog_pools, {Ok(R"({"rows":[{"uuid":"p1"}]})")});
  qv_test::StorageProbe probe(root);
  ASSERT_TRUE(probe.ok());
  std::string port = std::to_string(fake.port());
  // Both daemon ports are this fake's, over plain HTTP, with the storage-daemon check turned on,
  // so both readiness queries reach the same fake.
  probe.WriteConfig("server_ip = 127.0.0.1\nstoraged_port = " + port +
                    "\ncontrol_server_ip = 127.0.0.1\nbackupd_port = " + port +
                    "\nhttps = 0\ncheck_storaged = 1\n");

  // The probe runs the "ready" step in its own process; it must exit 0 and report result=true.
  qv_test::ProbeResult result = probe.Run(std::vector<std::string>{"ready"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ("true", result.values["result"]);
  std::vector<std::string> paths;
  // Only the two readiness paths are kept for the order check; any other request the probe sends
  // is ignored.
  for (const FakeRequest& r : fake.Requests()) {
    if (r.path == pools || r.path == catalog_pools) paths.push_back(r.path);
  }
  // Order matters: both pool-list requests come before the catalog request, showing the storage
  // daemon is asked only after the backup daemon answered.
  EXPECT_EQ((std::vector<std::string>{pools, pools, catalog_pools}), paths);
}

// ---------------------------------------------------------------------------------------------
// Users and hosts

const char* const USERS = R"({"total":2,"rows":[{"uuid":"u1","name":"alice"},
                                                 {"uuid":"u2","name":"bob"}]})";
// A complete host row, used whole so the read-modify-write rows can show which fields change and
// which are sent back untouched.
const std::string HOST_ROW =
    R"({"uuid":"h1","state":"registered","online":false,"alias":"a","network_id":7,)"
    R"("modules":["vm","os"],"extended_attrs":{"state":"offline","x":1}})";
const std::string HOST_REPLY = R"({"total":1,"rows":[)" + HOST_ROW + "]}";
// A reply listing no rows; readers treat it as not found rather than as a failure.
const std::string NO_ROWS = R"({"total":0,"rows":[]})";

TEST_F(QvBackupdProxyTest, UsersAndHosts) {
  // The query every host lookup of uuid h1 sends.
  const std::string hosts_q = "GET /w4/r/v2/hosts?scope=all&uuid=h1";
  // A 401 is retried once with the same request; a value of the wrong JSON kind makes a read
  // return empty, 0 or false; HostIsExist writes its flag only after a successful lookup;
  // HostUpdateStatus reads the row and PUTs it back whole with online and extended_attrs.state
  // changed, keeping the row's own state; HostDelete counts 404 as done; HostBindUser sends the
  // host uuid without dashes; string arguments reach the body JSON-escaped.
  const std::vector<Row> rows = {
      {"UserGetName",
       {{"GET", "/w4/r/v2/users", {Ok(USERS)}}},
       [](TestBackupd& c) { return c.UserGetName("u2"); },
       "bob",
       {"GET /w4/r/v2/users?scope=all&uuid=u2"}},
      {"UserGetName no matching row",
       {{"GET", "/w4/r/v2/users", {Ok(USERS)}}},
       [](TestBackupd& c) { return c.UserGetName("u9"); },
       "",
       {"GET /w4/r/v2/users?scope=all&uuid=u9"}},
      {"UserGetUuid",
       {{"GET", "/w4/r/v2/users", {Ok(USERS)}}},
       [](TestBackupd& c) { return c.UserGetUuid("alice"); },
       "u1",
       {"GET /w4/r/v2/users?name=alice&scope=all"}},
      {"UserGetName rows of the wrong kind",
       {{"GET", "/w4/r/v2/users", {Ok(R"({"rows":{"uuid":"u2"}})")}}},
       [](TestBackupd& c) { return c.UserGetName("u2"); },
       "",
       {"GET /w4/r/v2/users?scope=all&uuid=u2"}},
      {"UserGetName name a number",
       {{"GET", "/w4/r/v2/users", {Ok(R"({"rows":[{"uuid":"u2","name":5}]})")}}},
       [](TestBackupd& c) { return c.UserGetName("u2"); },
       "",
       {"GET /w4/r/v2/users?scope=all&uuid=u2"}},
      {"UserGetName 401 then success",
       {{"GET", "/w4/r/v2/users", {{401, ""}, Ok(USERS)}}},
       [](TestBackupd& c) { return c.UserGetName("u1"); },
       "alice",
       {"GET /w4/r/v2/users?scope=all&uuid=u1", "GET /w4/r/v2/users?scope=all&uuid=u1"}},
      {"UserGetName empty body",
       {{"GET", "/w4/r/v2/users", {Ok("")}}},
       [](TestBackupd& c) { return c.UserGetName("u1"); },
       "",
       {"GET /w4/r/v2/users?scope=all&uuid=u1"}},
      {"UserGetState",
       {{"GET", "/w4/r/v2/storage/state", {Ok(R"({"state":"ok"})")}}},
       [](TestBackupd& c) { return c.UserGetState("u1", "p1"); },
       R"({"state":"ok"})",
       {"GET /w4/r/v2/storage/state?pool_uuid=p1&user_uuid=u1"}},
      {"UserGetState failed",
       {{"GET", "/w4/r/v2/storage/state", {SERVER_ERROR}}},
       [](TestBackupd& c) { return c.UserGetState("u1", "p1"); },
       "",
       {"GET /w4/r/v2/storage/state?pool_uuid=p1&user_uuid=u1"}},
      {"HostGetInfo",
       {{"GET", "/w4/r/v2/hosts", {Ok(HOST_REPLY)}}},
       [](TestBackupd& c) { return c.HostGetInfo("h1"); },
       HOST_REPLY,
       {hosts_q}},
      {"HostGetInfo not found",
       {{"GET", "/w4/r/v2/hosts", {Ok(NO_ROWS)}}},
       [](TestBackupd& c) { return c.HostGetInfo("h1"); },
       "",
       {hosts_q}},
      {"HostGetInfo total a string",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":"1","rows":[{}]})")}}},
       [](TestBackupd& c) { return c.HostGetInfo("h1"); },
       "",
       {hosts_q}},
      {"HostIsExist found",
       {{"GET", "/w4/r/v2/hosts", {Ok(HOST_REPLY)}}},
       ExistCall(&QvBackupdProxy::HostIsExist, "h1", false),
       "truetrue",
       {hosts_q}},
      {"HostIsExist not found",
       {{"GET", "/w4/r/v2/hosts", {Ok(NO_ROWS)}}},
       ExistCall(&QvBackupdProxy::HostIsExist, "h1", true),
       "truefalse",
       {hosts_q}},
      {"HostIsExist request failed is not 'absent'",
       {{"GET", "/w4/r/v2/hosts", {SERVER_ERROR}}},
       ExistCall(&QvBackupdProxy::HostIsExist, "h1", true),
       "falsetrue",
       {hosts_q}},
      {"HostIsExist dropped connection",
       {{"GET", "/w4/r/v2/hosts", {DROPPED}}},
       ExistCall(&QvBackupdProxy::HostIsExist, "h1", true),
       "falsetrue",
       {hosts_q}},
      {"HostIsExist empty 200",
       {{"GET", "/w4/r/v2/hosts", {Ok("")}}},
       ExistCall(&QvBackupdProxy::HostIsExist, "h1", true),
       "falsetrue",
       {hosts_q}},
      {"HostAdd",
       {{"POST", "/w4/r/hosts", {Ok("")}}},
       [](TestBackupd& c) { return B(c.HostAdd("h1", R"({"uuid":"h1","x":[1]})")); },
       "true",
       {"POST /w4/r/hosts"},
       R"({"uuid":"h1","x":[1]})"},
      {"HostUpdate error reply",
       {{"PUT", "/w4/r/hosts", {Ok(R"({"error":{"code":3}})")}}},
       [](TestBackupd& c) { return B(c.HostUpdate(HOST, "{}")); },
       "false",
       {std::string("PUT /w4/r/hosts?uuid=") + HOST},
       "{}"},
      {"HostUpdateAlias",
       {{"PUT", "/w4/r/hosts", {Ok("")}}},
       [](TestBackupd& c) { return B(c.HostUpdateAlias("h1", "new \"name\"")); },
       "true",
       {"PUT /w4/r/hosts?uuid=h1"},
       R"({"alias":"new \"name\""})"},
      {"HostUpdateUUID",
       {{"PUT", "/w4/r/v2/agent/uuid", {Ok("")}}},
       [](TestBackupd& c) { return B(c.HostUpdateUUID("old", "n\"ew")); },
       "true",
       {"PUT /w4/r/v2/agent/uuid?host_uuid=old"},
       R"("n\"ew")"},
      {"HostUpdateStatus online",
       {{"GET", "/w4/r/v2/hosts", {Ok(HOST_REPLY)}}, {"PUT", "/w4/r/hosts", {Ok("")}}},
       [](TestBackupd& c) { return B(c.HostUpdateStatus("h1", true)); },
       "true",
       {hosts_q, "PUT /w4/r/hosts?uuid=h1"},
       R"({"uuid":"h1","state":"registered","online":true,"alias":"a","network_id":7,)"
       R"("modules":["vm","os"],"extended_attrs":{"state":"online","x":1}})"},
      {"HostUpdateStatus offline keeps state",
       {{"GET",
         "/w4/r/v2/hosts",
         {Ok(R"({"total":1,"rows":[{"state":"pending","online":true}]})")}},
        {"PUT", "/w4/r/hosts", {Ok("")}}},
       [](TestBackupd& c) { return B(c.HostUpdateStatus("h1", false)); },
       "true",
       {hosts_q, "PUT /w4/r/hosts?uuid=h1"},
       R"({"state":"pending","online":false,"extended_attrs":{"state":"offline"}})"},
      {"HostUpdateStatus not registered",
       {{"GET", "/w4/r/v2/hosts", {Ok(NO_ROWS)}}},
       [](TestBackupd& c) { return B(c.HostUpdateStatus("h1", true)); },
       "false",
       {hosts_q}},
      {"HostUpdateStatus extended_attrs a string",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":1,"rows":[{"extended_attrs":"x"}]})")}}},
       [](TestBackupd& c) { return B(c.HostUpdateStatus("h1", true)); },
       "false",
       {hosts_q}},
      {"HostUpdateStatus total without rows",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":1})")}}},
       [](TestBackupd& c) { return B(c.HostUpdateStatus("h1", true)); },
       "false",
       {hosts_q}},
      {"HostDelete gone",
       {{"DELETE", "/w4/r/hosts", {{404, ""}}}},
       [](TestBackupd& c) { return B(c.HostDelete(HOST)); },
       "true",
       {std::string("DELETE /w4/r/hosts?uuid=") + HOST}},
      {"HostDelete server error",
       {{"DELETE", "/w4/r/hosts", {SERVER_ERROR}}},
       [](TestBackupd& c) { return B(c.HostDelete("h1")); },
       "false",
       {"DELETE /w4/r/hosts?uuid=h1"}},
      {"HostBindUser sends the host without dashes",
       {{"PUT", "/w4/r/hosts", {Ok("")}}},
       [](TestBackupd& c) { return B(c.HostBindUser(HOST, "u1")); },
       "true",
       {"PUT /w4/r/hosts?uuid=3F2504E04F8911D39A0C0305E82C3301"},
       R"({"user_uuid":"u1"})"},
      {"HostGetInstanceUUID",
       {{"GET",
         "/w4/r/v2/instances",
         {Ok(std::string(R"({"rows":[{"host_uuid":")") + HOST_LOWER2 +
             R"(","type":"os","uuid":"i0"},{"host_uuid":")" + HOST_LOWER2 +
             R"(","type":"vm","uuid":"i1"},{"host_uuid":"x","type":"vm","uuid":"i2"}]})")}}},
       [](TestBackupd& c) { return c.HostGetInstanceUUID(HOST, "vm"); },
       "i1",
       {std::string("GET /w4/r/v2/instances?host_uuid=") + HOST}},
      {"HostGetInstanceUUID type a number",
       {{"GET",
         "/w4/r/v2/instances",
         {Ok(std::string(R"({"rows":[{"host_uuid":")") + HOST_LOWER2 + R"(","type":1}]})")}}},
       [](TestBackupd& c) { return c.HostGetInstanceUUID(HOST, "vm"); },
       "",
       {std::string("GET /w4/r/v2/instances?host_uuid=") + HOST}},
      {"HostGetNetworkID",
       {{"GET", "/w4/r/v2/hosts", {Ok(HOST_REPLY)}}},
       [](TestBackupd& c) { return std::to_string(c.HostGetNetworkID("h1")); },
       "7",
       {hosts_q}},
      {"HostGetNetworkID absent",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":1,"rows":[{}]})")}}},
       [](TestBackupd& c) { return std::to_string(c.HostGetNetworkID("h1")); },
       "0",
       {hosts_q}},
      {"HostGetNetworkID a string",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":1,"rows":[{"network_id":"7"}]})")}}},
       [](TestBackupd& c) { return std::to_string(c.HostGetNetworkID("h1")); },
       "0",
       {hosts_q}},
      {"HostGetNetworkID rows[0] an array",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":1,"rows":[[7]]})")}}},
       [](TestBackupd& c) { return std::to_string(c.HostGetNetworkID("h1")); },
       "0",
       {hosts_q}},
      {"HostGetModules appends",
       {{"GET", "/w4/r/v2/hosts", {Ok(HOST_REPLY)}}},
       [](TestBackupd& c) {
         // Found modules are appended after what the vector already holds: "keep" stays first,
         // then vm and os from HOST_ROW.
         std::vector<std::string> m = {"keep"};
         bool ok = c.HostGetModules("h1", &m);
         std::string out = B(ok);
         for (const std::string& s : m) out += "," + s;
         return out;
       },
       "true,keep,vm,os",
       {hosts_q}},
      {"HostGetModules modules a string",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":1,"rows":[{"modules":"vm"}]})")}}},
       [](TestBackupd& c) {
         // A modules value that is not an array fails the read and leaves the vector empty.
         std::vector<std::string> m;
         bool ok = c.HostGetModules("h1", &m);
         return B(ok) + std::to_string(m.size());
       },
       "false0",
       {hosts_q}},
      {"HostGetModules element an object",
       {{"GET", "/w4/r/v2/hosts", {Ok(R"({"total":1,"rows":[{"modules":["vm",{}]}]})")}}},
       [](TestBackupd& c) {
         // One element of the wrong kind fails the whole read, and "vm" before it is not appended
         // either, so the size stays 0.
         std::vector<std::string> m;
         bool ok = c.HostGetModules("h1", &m);
         return B(ok) + std::to_string(m.size());
       },
       "false0",
       {hosts_q}},
      {"HostUpdateModules nothing missing",
       {{"GET", "/w4/r/v2/hosts", {Ok(HOST_REPLY)}}},
       [](TestBackupd& c) {
         // Both wanted modules are already listed, so only the GET is sent and the result is true.
         return B(c.HostUpdateModules("h1", {"os", "vm"}));
       },
       "true",
       {hosts_q}},
      {"HostUpdateModules adds the first missing one",
       {{"GET", "/w4/r/v2/hosts", {Ok(HOST_REPLY)}}, {"PUT", "/w4/r/hosts", {Ok("")}}},
       [](TestBackupd& c) {
         // Of db and ha, both missing, only db is added; the PUT carries the host's modules plus
         // db, just as InHostModules below does to its vector.
         return B(c.HostUpdateModules("h1", {"vm", "db", "ha"}));
       },
       "true",
       {hosts_q, "PUT /w4/r/hosts?uuid=h1"},
       R"({"modules":["vm","os","db"]})"},
      {"HostUpdateModules host unknown",
       {{"GET", "/w4/r/v2/hosts", {Ok(NO_ROWS)}}},
       [](TestBackupd& c) { return B(c.HostUpdateModules("h1", {"db"})); },
       "false",
       {hosts_q}},
      {"GetLocalHostInfo",
       {{"POST", "/w4/jr", {Ok(R"({"result":{"uuid":"me"}})")}}},
       [](TestBackupd& c) { return c.GetLocalHostInfo(); },
       R"({"result":{"uuid":"me"}})",
       {"POST /w4/jr"}},
      {"GetLocalHostInfo error",
       {{"POST", "/w4/jr", {Ok(R"({"error":{"code":-32601}})")}}},
       [](TestBackupd& c) { return c.GetLocalHostInfo(); },
       "",
       {"POST /w4/jr"}},
      {"MasterGetIP",
       {{"GET", "/w4/r/supervision/superior", {Ok(R"({"host":"10.9.9.9"})")}}},
       [](TestBackupd& c) { return c.MasterGetIP(); },
       "10.9.9.9",
       {"GET /w4/r/supervision/superior"}},
      {"MasterGetIP without host",
       {{"GET", "/w4/r/supervision/superior", {Ok("{}")}}},
       [](TestBackupd& c) { return c.MasterGetIP(); },
       "",
       {"GET /w4/r/supervision/superior"}},
      {"MasterGetIP host an array",
       {{"GET", "/w4/r/supervision/superior", {Ok(R"({"host":["a"]})")}}},
       [](TestBackupd& c) { return c.MasterGetIP(); },
       "",
       {"GET /w4/r/supervision/superior"}},
      {"MasterGetIP reply an array",
       {{"GET", "/w4/r/supervision/superior", {Ok(R"([{"host":"a"}])")}}},
       [](TestBackupd& c) { return c.MasterGetIP(); },
       "",
       {"GET /w4/r/supervision/superior"}},
  };
  RunRows(rows);
}

// Two calls, each checked for its JSON-RPC request body.
TEST_F(QvBackupdProxyTest, GetLocalHostInfoRequest) {
  _fake->Script("POST", "/w4/jr", {Ok("{}")});
  TestBackupd client(*_fake);
  ASSERT_EQ("{}", client.GetLocalHostInfo());
  ASSERT_EQ("{}", client.GetLocalHostInfo());
  std::vector<FakeRequest> seen = _fake->Requests("/w4/jr");
  ASSERT_EQ(2u, seen.size());
  Json::Value first = ParseOrNull(seen[0].body), second = ParseOrNull(seen[1].body);
  EXPECT_EQ("2.0", first["jsonrpc"].asString());
  EXPECT_EQ("host.info", first["method"].asString());
  EXPECT_FALSE(first.isMember("params"));
  // The id is 32 characters with no dashes, and the second call's differs, so each request gets a
  // fresh id.
  EXPECT_EQ(32u, first["id"].asString().size());
  EXPECT_EQ(std::string::npos, first["id"].asString().find('-'));
  EXPECT_NE(first["id"], second["id"]);
}

// Modules are matched with case counted, so "OS" is not "os". InHostModules with an empty list is
// true; otherwise it appends the first wanted module the host lacks and returns false.
TEST(QvBackupdProxyModulesTest, InHostModules) {
  std::vector<std::string> host = {"vm", "os"};
  EXPECT_TRUE(ModuleInHostModules(host, "os"));
  EXPECT_FALSE(ModuleInHostModules(host, "OS"));
  EXPECT_TRUE(InHostModules(host, {}));
  EXPECT_TRUE(InHostModules(host, {"os", "vm"}));
  EXPECT_FALSE(InHostModules(host, {"vm", "db", "ha"}));
  // The vector was changed by the call that returned false: db is appended, ha is not.
  EXPECT_EQ((std::vector<std::string>{"vm", "os", "db"}), host);
}

// ---------------------------------------------------------------------------------------------
// Resources and instances

const std::string INSTANCE_ONLINE =
    R"({"total":1,"rows":[{"uuid":"r1","extended_attrs":{"state":"online","k":2}}]})";
// The same row as INSTANCE_ONLINE with state offline; InstanceAdd PUTs over this one, while for
// the online one it sends nothing.
const std::string INSTANCE_OFFLINE =
    R"({"total":1,"rows":[{"uuid":"r1","extended_attrs":{"state":"offline","k":2}}]})";
// Two resources; the second one's instance has uuid "abc-def" and is found below when asked for
// "ABC-DEF", so instance uuids match without regard to case. The outputs then read host_uuid hh,
// resource res1, module agent1, instance name hostname and resource name n1.
const std::string RESOURCES =
    R"({"total":2,"rows":[{"uuid":"res0","name":"n0","module":"m0","instances":[{"uuid":"x"}]},)"
    R"({"uuid":"res1","name":"n1","module":"agent1","instances":[)"
    R"({"uuid":"abc-def","host_uuid":"hh","name":"hostname"}]}]})";

// Every output is preset to "-", so a failed lookup shows them all unwritten as "false|-|-|-|-|-".
std::string RelatedResource(TestBackupd& c, const std::string& instance) {
  std::string h = "-", r = "-", a = "-", hn = "-", rn = "-";
  bool ok = c.InstanceGetRelatedResource(instance, &h, &r, &a, &hn, &rn);
  return B(ok) + "|" + h + "|" + r + "|" + a + "|" + hn + "|" + rn;
}

TEST_F(QvBackupdProxyTest, ResourcesAndInstances) {
  // The lookup every instance operation on r1 starts with.
  const std::string lookup = "GET /w4/r/v2/instances?uuid=r1";
  // InstanceAdd looks the instance up first: not listed means POST, online means nothing is sent,
  // offline or no state means PUT with the given body; a failed or malformed lookup, or a state of
  // the wrong kind, returns false and writes nothing. ResourceUpdateStatus returns true without a
  // PUT for an unknown instance or one already in the wanted state; otherwise it PUTs the row back
  // with only the state changed.
  const std::vector<Row> rows = {
      {"ResourceGetInfo",
       {{"GET", "/w4/r/v2/instances", {Ok(INSTANCE_ONLINE)}}},
       [](TestBackupd& c) { return c.ResourceGetInfo("r1"); },
       INSTANCE_ONLINE,
       {lookup}},
      {"ResourceGetInfo not found",
       {{"GET", "/w4/r/v2/instances", {Ok(NO_ROWS)}}},
       [](TestBackupd& c) { return c.ResourceGetInfo("r1"); },
       "",
       {lookup}},
      {"ResourceGetInfo 401 then success",
       {{"GET", "/w4/r/v2/instances", {{401, ""}, Ok(INSTANCE_ONLINE)}}},
       [](TestBackupd& c) { return c.ResourceGetInfo("r1"); },
       INSTANCE_ONLINE,
       {lookup, lookup}},
      {"ResourceGetInfo dropped connection",
       {{"GET", "/w4/r/v2/instances", {DROPPED}}},
       [](TestBackupd& c) { return c.ResourceGetInfo("r1"); },
       "",
       {lookup}},
      {"InstanceIsExist",
       {{"GET", "/w4/r/v2/instances", {Ok(INSTANCE_ONLINE)}}},
       ExistCall(&QvBackupdProxy::InstanceIsExist, "r1", false),
       "truetrue",
       {lookup}},
      {"InstanceIsExist request failed",
       {{"GET", "/w4/r/v2/instances", {SERVER_ERROR}}},
       ExistCall(&QvBackupdProxy::InstanceIsExist, "r1", true),
       "falsetrue",
       {lookup}},
      {"InstanceAdd posts an unknown instance",
       {{"GET", "/w4/r/v2/instances", {Ok(NO_ROWS)}}, {"POST", "/w4/r/v2/instances", {Ok("")}}},
       [](TestBackupd& c) { return B(c.InstanceAdd("r1", R"({"uuid":"r1"})")); },
       "true",
       {lookup, "POST /w4/r/v2/instances"},
       R"({"uuid":"r1"})"},
      {"InstanceAdd never posts after a failed lookup",
       {{"GET", "/w4/r/v2/instances", {SERVER_ERROR}}, {"POST", "/w4/r/v2/instances", {Ok("")}}},
       [](TestBackupd& c) { return B(c.InstanceAdd("r1", R"({"uuid":"r1"})")); },
       "false",
       {lookup}},
      {"InstanceAdd never posts after a malformed lookup",
       {{"GET", "/w4/r/v2/instances", {Ok("[]")}}, {"POST", "/w4/r/v2/instances", {Ok("")}}},
       [](TestBackupd& c) { return B(c.InstanceAdd("r1", R"({"uuid":"r1"})")); },
       "false",
       {lookup}},
      {"InstanceAdd online: nothing sent",
       {{"GET", "/w4/r/v2/instances", {Ok(INSTANCE_ONLINE)}}},
       [](TestBackupd& c) { return B(c.InstanceAdd("r1", R"({"other":1})")); },
       "true",
       {lookup}},
      {"InstanceAdd offline: PUT",
       {{"GET", "/w4/r/v2/instances", {Ok(INSTANCE_OFFLINE)}},
        {"PUT", "/w4/r/v2/instances", {Ok("")}}},
       [](TestBackupd& c) { return B(c.InstanceAdd("r1", R"({"new":1})")); },
       "true",
       {lookup, "PUT /w4/r/v2/instances?uuid=r1"},
       R"({"new":1})"},
      {"InstanceAdd state missing: PUT",
       {{"GET", "/w4/r/v2/instances", {Ok(R"({"total":1,"rows":[{}]})")}},
        {"PUT", "/w4/r/v2/instances", {Ok("")}}},
       [](TestBackupd& c) { return B(c.InstanceAdd("r1", R"({"new":1})")); },
       "true",
       {lookup, "PUT /w4/r/v2/instances?uuid=r1"}},
      {"InstanceAdd state a number",
       {{"GET",
         "/w4/r/v2/instances",
         {Ok(R"({"total":1,"rows":[{"extended_attrs":{"state":1}}]})")}}},
       [](TestBackupd& c) { return B(c.InstanceAdd("r1", "{}")); },
       "false",
       {lookup}},
      {"ResourceUpdateStatus offline",
       {{"GET", "/w4/r/v2/instances", {Ok(INSTANCE_ONLINE)}},
        {"PUT", "/w4/r/v2/instances", {Ok("")}}},
       [](TestBackupd& c) { return B(c.ResourceUpdateStatus("r1", false)); },
       "true",
       {lookup, "PUT /w4/r/v2/instances?uuid=r1"},
       R"({"uuid":"r1","extended_attrs":{"state":"offline","k":2}})"},
      {"ResourceUpdateStatus already online",
       {{"GET", "/w4/r/v2/instances", {Ok(INSTANCE_ONLINE)}}},
       [](TestBackupd& c) { return B(c.ResourceUpdateStatus("r1", true)); },
       "true",
       {lookup}},
      {"ResourceUpdateStatus unknown instance",
       {{"GET", "/w4/r/v2/instances", {Ok(NO_ROWS)}}},
       [](TestBackupd& c) { return B(c.ResourceUpdateStatus("r1", true)); },
       "true",
       {lookup}},
      {"ResourceUpdateStatus failed lookup",
       {{"GET", "/w4/r/v2/instances", {DROPPED}}},
       [](TestBackupd& c) { return B(c.ResourceUpdateStatus("r1", true)); },
       "false",
       {lookup}},
      {"ResourceUpdateStatus PUT refused",
       {{"GET", "/w4/r/v2/instances", {Ok(INSTANCE_OFFLINE)}},
        {"PUT", "/w4/r/v2/instances", {SERVER_ERROR}}},
       [](TestBackupd& c) { return B(c.ResourceUpdateStatus("r1", true)); },
       "false",
       {lookup, "PUT /w4/r/v2/instances?uuid=r1"}},
      {"InstanceGetRelatedResource by upper-case uuid",
       {{"GET", "/w4/r/v2/resources", {Ok(RESOURCES)}}},
       [](TestBackupd& c) { return RelatedResource(c, "ABC-DEF"); },
       "true|hh|res1|agent1|hostname|n1",
       {"GET /w4/r/v2/resources?instance_uuid=ABC-DEF&scope=all"}},
      {"InstanceGetRelatedResource no match",
       {{"GET", "/w4/r/v2/resources", {Ok(RESOURCES)}}},
       [](TestBackupd& c) { return RelatedResource(c, "zzz"); },
       "false|-|-|-|-|-",
       {"GET /w4/r/v2/resources?instance_uuid=zzz&scope=all"}},
      {"InstanceGetRelatedResource instances an object",
       {{"GET", "/w4/r/v2/resources", {Ok(R"({"rows":[{"instances":{"uuid":"x"}}]})")}}},
       [](TestBackupd& c) { return RelatedResource(c, "x"); },
       "false|-|-|-|-|-",
       {"GET /w4/r/v2/resources?instance_uuid=x&scope=all"}},
      {"InstanceGetRelatedResource module a number",
       {{"GET",
         "/w4/r/v2/resources",
         {Ok(R"({"rows":[{"module":1,"instances":[{"uuid":"x"}]}]})")}}},
       [](TestBackupd& c) { return RelatedResource(c, "x"); },
       "false|-|-|-|-|-",
       {"GET /w4/r/v2/resources?instance_uuid=x&scope=all"}},
  };
  RunRows(rows);
}

// ---------------------------------------------------------------------------------------------
// Pools, storages and storage space

const std::string POOL_REPLY =
    R"({"total":1,"rows":[{"uuid":"p1","name":"pool one","type":"dedup",)"
    R"("extended_attrs":{"status":"ok","total_size":1,"keep":"me"},)"
    R"("storages":[{"uuid":"s1","extended_attrs":{"a":1}},{"uuid":"s2","extended_attrs":{"b":2}}]}]})";
// A pool with no storages member, for the paths that must cope without one.
const std::string POOL_NO_STORAGES =
    R"({"total":1,"rows":[{"uuid":"p1","name":"n","type":"t","extended_attrs":{"keep":"me"}}]})";
const std::string POOL_Q = "GET /w4/r/v2/storage/pools?scope=all&uuid=p1";

// Renders a pool record; each storage uuid is followed by a comma, so "s0,s1,s2," shows three
// entries and a bare trailing "|" shows none.
std::string Pool(const QvPoolInfo& p) {
  std::string out = p.uuid + "|" + p.pool_name + "|" + p.type + "|";
  for (const std::string& s : p.storage_uuids) out += s + ",";
  return out;
}

// Renders a storage record: the stored fields, then the address, LUN id, port, ssl flag and size
// from its extended attributes.
std::string Storage(const QvStorageInfo& s) {
  return s.uuid + "|" + s.pool_uuid + "|" + s.host_uuid + "|" + s.url + "|" + s.ext_attr.server_ip +
         "|" + s.ext_attr.lun_id + "|" + std::to_string(s.ext_attr.port) + "|" + B(s.ext_attr.ssl) +
         "|" + std::to_string(s.ext_attr.size);
}

std::string StorageRow(const std::string& uuid, const std::string& pool) {
  return R"({"uuid":")" + uuid + R"(","pool_uuid":")" + pool +
         R"(","host_uuid":"hx","url":"http://10.0.0.8:50306/)" + pool + "/" + uuid +
         R"(","extended_attrs":{"port":50306,"ssl":true,"size":1073741824.9}})";
}

std::string StorageReply(const std::string& uuid, const std::string& pool) {
  return R"({"total":1,"rows":[)" + StorageRow(uuid, pool) + "]}";
}

// A fresh record with recognisable values, to show what a read leaves alone.
QvStorageInfo MarkedStorage() {
  QvStorageInfo s;
  s.host_uuid = "old-host";
  s.ext_attr.ssl = true;
  s.ext_attr.port = 11;
  return s;
}

TEST_F(QvBackupdProxyTest, PoolsAndStorages) {
  // PoolUpdateSize stores the dedup rate as a rounded percentage (0.29 gives 29, 0.456 gives 46)
  // and fails before any request for a rate of 1e300. Its PUT, like PoolSetStatus's, carries
  // extended_attrs with the other attributes kept; when the pool has storages it also carries each
  // storage's extended_attrs, without their uuids. PoolDelete counts 404 as done.
  const std::vector<Row> rows = {
      {"PoolGetAllInfos",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(POOL_REPLY)}}},
       [](TestBackupd& c) { return c.PoolGetAllInfos(); },
       POOL_REPLY,
       {"GET /w4/r/v2/storage/pools?scope=all"}},
      {"PoolGetAllInfos 5xx",
       {{"GET", "/w4/r/v2/storage/pools", {SERVER_ERROR}}},
       [](TestBackupd& c) { return c.PoolGetAllInfos(); },
       "",
       {"GET /w4/r/v2/storage/pools?scope=all"}},
      {"PoolGetAllInfos 401 then success",
       {{"GET", "/w4/r/v2/storage/pools", {{401, ""}, Ok(POOL_REPLY)}}},
       [](TestBackupd& c) { return c.PoolGetAllInfos(); },
       POOL_REPLY,
       {"GET /w4/r/v2/storage/pools?scope=all", "GET /w4/r/v2/storage/pools?scope=all"}},
      {"PoolGetInfo dropped connection",
       {{"GET", "/w4/r/v2/storage/pools", {DROPPED}}},
       [](TestBackupd& c) { return c.PoolGetInfo("p1"); },
       "",
       {POOL_Q}},
      {"PoolGetInfo record empty body",
       {{"GET", "/w4/r/v2/storage/pools", {Ok("")}}},
       [](TestBackupd& c) {
         // The empty reply fails the read and the record stays empty.
         QvPoolInfo p;
         bool ok = c.PoolGetInfo("p1", &p);
         return B(ok) + "|" + Pool(p);
       },
       "false||||",
       {POOL_Q}},
      {"PoolGetInfo record appends storages",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(POOL_REPLY)}}},
       [](TestBackupd& c) {
         // Storage uuids are appended after the preset "s0".
         QvPoolInfo p;
         p.storage_uuids = {"s0"};
         bool ok = c.PoolGetInfo("p1", &p);
         return B(ok) + "|" + Pool(p);
       },
       "true|p1|pool one|dedup|s0,s1,s2,",
       {POOL_Q}},
      {"PoolGetInfo record without storages",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(POOL_NO_STORAGES)}}},
       [](TestBackupd& c) {
         QvPoolInfo p;
         bool ok = c.PoolGetInfo("p1", &p);
         return B(ok) + "|" + Pool(p);
       },
       "true|p1|n|t|",
       {POOL_Q}},
      {"PoolGetInfo record no rows",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(NO_ROWS)}}},
       [](TestBackupd& c) {
         QvPoolInfo p;
         bool ok = c.PoolGetInfo("p1", &p);
         return B(ok) + "|" + Pool(p);
       },
       "false||||",
       {POOL_Q}},
      {"PoolGetInfo record storage uuid a number leaves the record",
       {{"GET",
         "/w4/r/v2/storage/pools",
         {Ok(R"({"rows":[{"uuid":"p1","storages":[{"uuid":"s1"},{"uuid":2}]}]})")}}},
       [](TestBackupd& c) {
         // A storage uuid of the wrong kind fails the read, and the record keeps none of the
         // pool's fields, not even uuid p1 or the storage s1 listed before the bad one.
         QvPoolInfo p;
         bool ok = c.PoolGetInfo("p1", &p);
         return B(ok) + "|" + Pool(p);
       },
       "false||||",
       {POOL_Q}},
      {"PoolSetStatus keeps the other attributes",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(POOL_REPLY)}},
        {"PUT", "/w4/r/v2/storage/pools", {Ok("")}}},
       [](TestBackupd& c) { return B(c.PoolSetStatus("p1", "offline")); },
       "true",
       {POOL_Q, "PUT /w4/r/v2/storage/pools?uuid=p1"},
       R"({"extended_attrs":{"status":"offline","total_size":1,"keep":"me"}})"},
      {"PoolSetStatus pool not listed",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(NO_ROWS)}}},
       [](TestBackupd& c) { return B(c.PoolSetStatus("p1", "offline")); },
       "false",
       {POOL_Q}},
      {"PoolSetStatus extended_attrs an array",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(R"({"total":1,"rows":[{"extended_attrs":[1]}]})")}}},
       [](TestBackupd& c) { return B(c.PoolSetStatus("p1", "offline")); },
       "false",
       {POOL_Q}},
      {"PoolUpdateSize rounds the dedup rate",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(POOL_REPLY)}},
        {"PUT", "/w4/r/v2/storage/pools", {Ok("")}}},
       [](TestBackupd& c) { return B(c.PoolUpdateSize("p1", 5000000000LL, 1000, 2000, 0.29)); },
       "true",
       {POOL_Q, "PUT /w4/r/v2/storage/pools?uuid=p1"},
       R"({"extended_attrs":{"status":"ok","total_size":5000000000,"keep":"me",)"
       R"("used_size":2000,"free_size":1000,"dedup_rate":29},)"
       R"("storages":[{"extended_attrs":{"a":1}},{"extended_attrs":{"b":2}}]})"},
      {"PoolUpdateSize without storages",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(POOL_NO_STORAGES)}},
        {"PUT", "/w4/r/v2/storage/pools", {Ok("")}}},
       [](TestBackupd& c) { return B(c.PoolUpdateSize("p1", 3, 1, 2, 0.456)); },
       "true",
       {POOL_Q, "PUT /w4/r/v2/storage/pools?uuid=p1"},
       R"({"extended_attrs":{"keep":"me","total_size":3,"used_size":2,"free_size":1,)"
       R"("dedup_rate":46}})"},
      {"PoolUpdateSize rate out of range",
       {},
       [](TestBackupd& c) { return B(c.PoolUpdateSize("p1", 3, 1, 2, 1e300)); },
       "false",
       {}},
      {"PoolUpdateSize total a string",
       {{"GET", "/w4/r/v2/storage/pools", {Ok(R"({"total":"1","rows":[{}]})")}}},
       [](TestBackupd& c) { return B(c.PoolUpdateSize("p1", 3, 1, 2, 0.5)); },
       "false",
       {POOL_Q}},
      {"PoolDelete gone",
       {{"DELETE", "/w4/r/v2/storage/pools", {{404, ""}}}},
       [](TestBackupd& c) { return B(c.PoolDelete("p1")); },
       "true",
       {"DELETE /w4/r/v2/storage/pools?uuid=p1"}},
      {"StorageGetInfo",
       {{"GET", "/w4/r/v2/storages", {Ok(StorageReply("s1", "p1"))}}},
       [](TestBackupd& c) {
         // The full row fills every field; see StorageRow for how server_ip, lun_id and size come
         // out.
         QvStorageInfo s;
         bool ok = c.StorageGetInfo("s1", &s);
         return B(ok) + "|" + Storage(s);
       },
       "true|s1|p1|hx|http://10.0.0.8:50306/p1/s1|10.0.0.8|s1|50306|true|1073741824",
       {"GET /w4/r/v2/storages?scope=all&uuid=s1"}},
      {"StorageGetInfo keeps what the row lacks",
       {{"GET",
         "/w4/r/v2/storages",
         {Ok(R"({"rows":[{"uuid":"s1","pool_uuid":"p1","url":"u","extended_attrs":{"size":-5}}]})")}}},
       [](TestBackupd& c) {
         QvStorageInfo s = MarkedStorage();
         bool ok = c.StorageGetInfo("s1", &s);
         return B(ok) + "|" + Storage(s);
       },
       "true|s1|p1|old-host|u|||11|true|-5",
       {"GET /w4/r/v2/storages?scope=all&uuid=s1"}},
      {"StorageGetInfo storage without pool",
       {{"GET", "/w4/r/v2/storages", {Ok(R"({"rows":[{"uuid":"s1","pool_uuid":"","url":"u"}]})")}}},
       [](TestBackupd& c) {
         // An empty pool_uuid fails the read, yet uuid s1 is already written while url "u" is not,
         // so the record is partly filled after false.
         QvStorageInfo s;
         bool ok = c.StorageGetInfo("s1", &s);
         return B(ok) + "|" + Storage(s);
       },
       "false|s1||||||0|false|0",
       {"GET /w4/r/v2/storages?scope=all&uuid=s1"}},
      {"StorageGetInfo no rows",
       {{"GET", "/w4/r/v2/storages", {Ok(R"({"rows":[]})")}}},
       [](TestBackupd& c) {
         QvStorageInfo s;
         return B(c.StorageGetInfo("s1", &s));
       },
       "false",
       {"GET /w4/r/v2/storages?scope=all&uuid=s1"}},
      {"StorageGetInfo port a string leaves the record",
       {{"GET",
         "/w4/r/v2/storages",
         {Ok(R"({"rows":[{"uuid":"s1","pool_uuid":"p1","extended_attrs":{"port":"80"}}]})")}}},
       [](TestBackupd& c) {
         // A port of the wrong kind fails with nothing written: the uuid stays empty and the
         // marked host, port and ssl remain.
         QvStorageInfo s = MarkedStorage();
         bool ok = c.StorageGetInfo("s1", &s);
         return B(ok) + "|" + Storage(s);
       },
       "false|||old-host||||11|true|0",
       {"GET /w4/r/v2/storages?scope=all&uuid=s1"}},
      {"StorageGetInfo huge size",
       {{"GET",
         "/w4/r/v2/storages",
         {Ok(R"({"rows":[{"uuid":"s1","pool_uuid":"p1","extended_attrs":{"size":1e30}}]})")}}},
       [](TestBackupd& c) {
         // A size of 1e30 fails the read rather than being stored.
         QvStorageInfo s;
         return B(c.StorageGetInfo("s1", &s));
       },
       "false",
       {"GET /w4/r/v2/storages?scope=all&uuid=s1"}},
      {"StorageGetHostUUID",
       {{"GET",
         "/w4/r/storages/pools/host_id",
         {Ok(R"([{"device_uuid":"s0","host_id":"h0"},{"device_uuid":"s1","host_id":"h1"}])")}}},
       [](TestBackupd& c) { return c.StorageGetHostUUID("p1", "s1"); },
       "h1",
       {"GET /w4/r/storages/pools/host_id?pool_uuid=p1"}},
      {"StorageGetHostUUID not in the list",
       {{"GET", "/w4/r/storages/pools/host_id", {Ok(R"([{"device_uuid":"s0","host_id":"h0"}])")}}},
       [](TestBackupd& c) { return c.StorageGetHostUUID("p1", "s1"); },
       "",
       {"GET /w4/r/storages/pools/host_id?pool_uuid=p1"}},
      {"StorageGetHostUUID an object",
       {{"GET", "/w4/r/storages/pools/host_id", {Ok(R"({"device_uuid":"s1","host_id":"h1"})")}}},
       [](TestBackupd& c) { return c.StorageGetHostUUID("p1", "s1"); },
       "",
       {"GET /w4/r/storages/pools/host_id?pool_uuid=p1"}},
      {"StorageGetHostUUID elements of the wrong kind",
       {{"GET",
         "/w4/r/storages/pools/host_id",
         {Ok(R"(["s1",{"device_uuid":"s1","host_id":1}])")}}},
       [](TestBackupd& c) { return c.StorageGetHostUUID("p1", "s1"); },
       "",
       {"GET /w4/r/storages/pools/host_id?pool_uuid=p1"}},
      {"StorageUpdateSpace",
       {{"PUT", "/w4/r/v2/storage/used_bytes", {Ok("")}}},
       [](TestBackupd& c) { return B(c.StorageUpdateSpace("s1", -4096)); },
       "true",
       {"PUT /w4/r/v2/storage/used_bytes"},
       R"({"storage_uuid":"s1","increased_bytes":-4096})"},
      {"StorageCatalogSubmit",
       {{"POST", "/w4/r/storages/catalog/writer", {Ok("")}}},
       [](TestBackupd& c) { return B(c.StorageCatalogSubmit(R"({"files":[1,2]})")); },
       "true",
       {"POST /w4/r/storages/catalog/writer"},
       R"({"files":[1,2]})"},
      {"PoolReplicateGetNetLimit",
       {{"GET",
         "/w4/r/v2/storage/pool/replicates",
         {Ok(R"({"rows":[{"source_uuid":"p0"},{"source_uuid":"p1","extended_attrs":{)"
             R"("rate_limiting":{"start_time":"01:00","end_time":"05:00",)"
             R"("max_bytes_per_second":1048576.7}}}]})")}}},
       [](TestBackupd& c) {
         // Outputs are preset so the failure rows can show they are left alone; the row is chosen
         // by source_uuid, and the rate 1048576.7 is stored as 1048576.
         std::string start = "-", end = "-";
         int64_t rate = -1;
         bool ok = c.PoolReplicateGetNetLimit("p1", &start, &end, &rate);
         return B(ok) + "|" + start + "|" + end + "|" + std::to_string(rate);
       },
       "true|01:00|05:00|1048576",
       {"GET /w4/r/v2/storage/pool/replicates"}},
      {"PoolReplicateGetNetLimit no row",
       {{"GET", "/w4/r/v2/storage/pool/replicates", {Ok(R"({"rows":[{"source_uuid":"p0"}]})")}}},
       [](TestBackupd& c) {
         // No row has source_uuid p1, so the call fails and the outputs keep their presets.
         std::string start = "-", end = "-";
         int64_t rate = -1;
         bool ok = c.PoolReplicateGetNetLimit("p1", &start, &end, &rate);
         return B(ok) + "|" + start + "|" + end + "|" + std::to_string(rate);
       },
       "false|-|-|-1",
       {"GET /w4/r/v2/storage/pool/replicates"}},
      {"PoolReplicateGetNetLimit rate_limiting a string",
       {{"GET",
         "/w4/r/v2/storage/pool/replicates",
         {Ok(R"({"rows":[{"source_uuid":"p1","extended_attrs":{"rate_limiting":"x"}}]})")}}},
       [](TestBackupd& c) {
         // A rate_limiting of the wrong kind fails the same way, with nothing written.
         std::string start = "-", end = "-";
         int64_t rate = -1;
         bool ok = c.PoolReplicateGetNetLimit("p1", &start, &end, &rate);
         return B(ok) + "|" + start + "|" + end + "|" + std::to_string(rate);
       },
       "false|-|-|-1",
       {"GET /w4/r/v2/storage/pool/replicates"}},
  };
  RunRows(rows);
}

TEST_F(QvBackupdProxyTest, GetPoolStorageInfoStopsAtTheFirstUnreadableStorage) {
  _fake->Script("GET", "/w4/r/v2/storage/pools",
                {Ok(R"({"total":1,"rows":[{"uuid":"p1","storages":[{"uuid":"s1"},{"uuid":"s2"},)"
                    R"({"uuid":"s3"}]}]})")});
  // The fake answers every storage query alike; s2's own reply is the one that fails.
  _fake->Script("GET", "/w4/r/v2/storages",
                {Ok(StorageReply("s1", "p1")), SERVER_ERROR, Ok(StorageReply("s3", "p1"))});
  TestBackupd client(*_fake);
  // One entry already in the list shows GetPoolStorageInfo appends: after the failure the list
  // holds that entry and s1.
  std::vector<QvStorageInfo> list(1);
  EXPECT_FALSE(client.GetPoolStorageInfo("p1", list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("s1", list[1].uuid);
  std::vector<FakeRequest> seen = _fake->Requests("/w4/r/v2/storages");
  // Only two storage lookups: the loop stops at s2 and never asks for s3.
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("s2", seen[1].params.at("uuid"));

  // The same client is reused with new scripts; POOL_REPLY lists s1 and s2.
  Reset();
  _fake->Script("GET", "/w4/r/v2/storage/pools", {Ok(POOL_REPLY)});
  _fake->Script("GET", "/w4/r/v2/storages",
                {Ok(StorageReply("s1", "p1")), Ok(StorageReply("s2", "p1"))});
  list.clear();
  EXPECT_TRUE(client.GetPoolStorageInfo("p1", list));
  ASSERT_EQ(2u, list.size());
  // Each storage's LUN id comes from its url, so the second entry's is s2.
  EXPECT_EQ("s2", list[1].ext_attr.lun_id);

  // The LUN id found in a list names its storage: the first of equal ids wins.
  list[1].ext_attr.lun_id = "s1";
  // Preset so the result shows the output is written only on a match.
  std::string uuid = "-";
  // Both entries now have LUN id s1; list[0] is found first, giving uuid s1.
  EXPECT_TRUE(client.LanfreeLunidMatchStorageUuid(list, "s1", uuid));
  EXPECT_EQ("s1", uuid);
  uuid = "-";
  EXPECT_FALSE(client.LanfreeLunidMatchStorageUuid(list, "none", uuid));
  EXPECT_EQ("-", uuid);
}

// ---------------------------------------------------------------------------------------------
// Storage daemons

std::string Storaged(const QvStoragedInfo& s) {
  // Renders a storage-daemon record, then each external address as colon-separated fields: host,
  // port, ssl, network id, network name, flags, then the plat, ha, cdp and wos ports.
  std::string out = s.uuid + "|" + s.address + "|" + s.state + "|" + s.nodename + "|" +
                    B(s.online) + "|" + B(s.ssl);
  for (const QvExternalAddresses& a : s.external_addresses) {
    out += "|" + a.host + ":" + std::to_string(a.port) + ":" + B(a.ssl) + ":" +
           std::to_string(a.network_id) + ":" + a.network_name + ":" +
           std::to_string(a.network_flags) + ":" + std::to_string(a.plat_port) + ":" +
           std::to_string(a.ha_port) + ":" + std::to_string(a.cdp_port) + ":" +
           std::to_string(a.wos_port);
  }
  return out;
}

// Two daemons, with sd1 second, so a reader must pick the row by uuid. Its first address has flags
// control, data and an unknown word, read as 5, and extended_attrs vm_port 52222 and ha_port 8890,
// read as plat_port and ha_port; its second address gives only host and port.
const std::string STORAGEDS =
    R"({"total":2,"rows":[)"
    R"({"uuid":"other","address":"10.0.0.1","state":"s0","nodename":"n0","online":false,)"
    R"("ssl":false,"external_addresses":[{"host":"10.0.0.1","port":1}]},)"
    R"({"uuid":"sd1","address":"10.0.0.2","state":"ready","nodename":"node2","online":true,)"
    R"("ssl":true,"external_addresses":[)"
    R"({"host":"10.0.0.2","port":50306,"ssl":true,"network_id":3,"network_name":"lan",)"
    R"("network_flags":["control","data","bogus"],"extended_attrs":{"vm_port":52222,"ha_port":8890}},)"
    R"({"host":"10.1.0.2","port":50307}]}]})";

// The record starts with one address named "kept": a successful read appends the daemon's
// addresses after it, and a failed one leaves it as the only content.
std::string StoragedCall(TestBackupd& c, const std::string& uuid) {
  QvStoragedInfo info;
  info.external_addresses.resize(1);
  info.external_addresses[0].host = "kept";
  bool ok = c.StoragedGetInfo(uuid, &info);
  return B(ok) + "|" + Storaged(info);
}

TEST_F(QvBackupdProxyTest, StorageDaemons) {
  // How the fresh record from StoragedCall renders when the read wrote nothing.
  const std::string kept = "|||||false|false|kept:0:false:0::0:0:0:0:0";
  // The text form returns the reply as received. Row uuids match without regard to case. A member
  // of the wrong kind (online, port, network_flags, external_addresses, or a row that is not an
  // object) fails the read with nothing written, and a null record returns false before any
  // request.
  const std::vector<Row> rows = {
      {"text form",
       {{"GET", "/w4/r/v2/storageds", {Ok(STORAGEDS)}}},
       [](TestBackupd& c) { return c.StoragedGetInfo("sd1"); },
       STORAGEDS,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"record from the matching row only",
       {{"GET", "/w4/r/v2/storageds", {Ok(STORAGEDS)}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "true|sd1|10.0.0.2|ready|node2|true|true|kept:0:false:0::0:0:0:0:0"
       "|10.0.0.2:50306:true:3:lan:5:52222:8890:0:0|10.1.0.2:50307:false:0::0:0:0:0:0",
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"uuid matched without regard to case",
       {{"GET", "/w4/r/v2/storageds", {Ok(STORAGEDS)}}},
       [](TestBackupd& c) { return StoragedCall(c, "SD1").substr(0, 9); },
       "true|sd1|",
       {"GET /w4/r/v2/storageds?uuid=SD1"}},
      {"401 then success",
       {{"GET", "/w4/r/v2/storageds", {{401, ""}, Ok(STORAGEDS)}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1").substr(0, 9); },
       "true|sd1|",
       {"GET /w4/r/v2/storageds?uuid=sd1", "GET /w4/r/v2/storageds?uuid=sd1"}},
      {"dropped connection",
       {{"GET", "/w4/r/v2/storageds", {DROPPED}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"empty body",
       {{"GET", "/w4/r/v2/storageds", {Ok("")}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"no matching row",
       {{"GET", "/w4/r/v2/storageds", {Ok(STORAGEDS)}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd9"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd9"}},
      {"no rows",
       {{"GET", "/w4/r/v2/storageds", {Ok(R"({"rows":[]})")}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"request failed",
       {{"GET", "/w4/r/v2/storageds", {SERVER_ERROR}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"online a string",
       {{"GET", "/w4/r/v2/storageds", {Ok(R"({"rows":[{"uuid":"sd1","online":"yes"}]})")}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"port a string",
       {{"GET",
         "/w4/r/v2/storageds",
         {Ok(R"({"rows":[{"uuid":"sd1","external_addresses":[{"port":"1"}]}]})")}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"network_flags an object",
       {{"GET",
         "/w4/r/v2/storageds",
         {Ok(R"({"rows":[{"uuid":"sd1","external_addresses":[{"network_flags":{}}]}]})")}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"external_addresses an object",
       {{"GET",
         "/w4/r/v2/storageds",
         {Ok(R"({"rows":[{"uuid":"sd1","external_addresses":{"host":"x"}}]})")}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"row a string",
       {{"GET", "/w4/r/v2/storageds", {Ok(R"({"rows":["sd1"]})")}}},
       [](TestBackupd& c) { return StoragedCall(c, "sd1"); },
       "false" + kept,
       {"GET /w4/r/v2/storageds?uuid=sd1"}},
      {"null record: nothing sent",
       {},
       [](TestBackupd& c) { return B(c.StoragedGetInfo("sd1", nullptr)); },
       "false",
       {}},
  };
  RunRows(rows);
}

// control is 1, replicate 2 and data 4, combined so a repeated word counts once (["data","data"]
// gives 4). Words are matched with case counted, elements that are not strings are skipped, and a
// value that is not an array gives 0.
TEST(QvBackupdProxyFlagsTest, GetNetworkFlags) {
  const std::vector<std::pair<std::string, int>> cases = {
      {R"(["control","data"])", 5},
      {R"(["replicate"])", 2},
      {R"(["data","data"])", 4},
      {"[]", 0},
      {R"(["control","replicate","data"])", 7},
      // Unknown words are skipped, never "every role".
      {R"(["control","storage"])", 1},
      {R"(["Control"])", 0},
      {R"([1,null,{},"data"])", 4},
      {R"("control")", 0},
      {"null", 0},
  };
  for (const auto& c : cases) {
    Json::Value v;
    // Each input must parse first, so a failure names the input rather than hiding a bad JSON
    // literal.
    ASSERT_TRUE(QvJsonParse(c.first, &v)) << c.first;
    EXPECT_EQ(c.second, GetNetworkFlags(v)) << c.first;
  }
}

// ---------------------------------------------------------------------------------------------
// Job history, alerts, audit logs and copy-data management

TEST_F(QvBackupdProxyTest, HistoryAlertsAndCopyData) {
  // Mixed case with dashes; CdmSetCloneMountInfo sends it with the dashes removed and the case
  // left as written.
  const std::string client = "3F2504E0-4f89-11D3-9A0C-0305E82C3301";
  // The JSON-RPC rows compare whole bodies: CdmCopyDelete, CdmDeleteExportation and
  // CdmSetCloneMountInfo use the snapshot or clone uuid as the id, and none of these bodies has a
  // jsonrpc member. CdmCreateExportation returns the result only when it is a string in an object
  // reply with no error member; an error wins even when a result is present.
  const std::vector<Row> rows = {
      {"HistorySubmit",
       {{"POST", "/w4/r/v2/job/histories", {Ok("")}}},
       [](TestBackupd& c) { return B(c.HistorySubmit(R"({"job":1})")); },
       "true",
       {"POST /w4/r/v2/job/histories"},
       R"({"job":1})"},
      {"HistorySubmit dropped connection",
       {{"POST", "/w4/r/v2/job/histories", {DROPPED}}},
       [](TestBackupd& c) { return B(c.HistorySubmit("{}")); },
       "false",
       {"POST /w4/r/v2/job/histories"}},
      {"WarningReport",
       {{"POST", "/w4/r/v2/alerts", {Ok("")}}},
       [](TestBackupd& c) {
         std::string alert = R"({"level":"warn"})";
         return B(c.WarningReport(alert));
       },
       "true",
       {"POST /w4/r/v2/alerts"},
       R"({"level":"warn"})"},
      {"WarningReport refused",
       {{"POST", "/w4/r/v2/alerts", {{400, R"({"error":{"code":400}})"}}}},
       [](TestBackupd& c) {
         std::string alert = "{}";
         return B(c.WarningReport(alert));
       },
       "false",
       {"POST /w4/r/v2/alerts"}},
      {"CdmCopyCreate",
       {{"POST", "/w4/r/v2/cdm/copies", {Ok("")}}},
       [](TestBackupd& c) { return B(c.CdmCopyCreate(R"({"copy":true})")); },
       "true",
       {"POST /w4/r/v2/cdm/copies"},
       R"({"copy":true})"},
      {"CdmCopyDelete",
       {{"POST", "/w4/jr", {Ok(R"({"result":true})")}}},
       [](TestBackupd& c) { return B(c.CdmCopyDelete("pool-1", "snap-1")); },
       "true",
       {"POST /w4/jr"},
       R"({"id":"snap-1","method":"cdm.copy.request","params":{"action":"remove",)"
       R"("params":{"pool_uuid":"pool-1","snapshot_uuid":"snap-1"}}})"},
      {"CdmCopyDelete error",
       {{"POST", "/w4/jr", {Ok(R"({"error":{"code":12}})")}}},
       [](TestBackupd& c) { return B(c.CdmCopyDelete("pool-1", "snap-1")); },
       "false",
       {"POST /w4/jr"}},
      {"CdmDeleteExportation",
       {{"POST", "/w4/jr", {Ok("")}}},
       [](TestBackupd& c) { return B(c.CdmDeleteExportation("clone-1")); },
       "true",
       {"POST /w4/jr"},
       R"({"id":"clone-1","method":"cdm.copy.request","params":{"action":"unshare",)"
       R"("params":{"exportation_uuid":"clone-1"}}})"},
      {"CdmSetCloneMountInfo",
       {{"POST", "/w4/jr", {Ok("")}}},
       [client](TestBackupd& c) { return B(c.CdmSetCloneMountInfo("clone-1", client, "db", "t")); },
       "true",
       {"POST /w4/jr"},
       R"({"id":"clone-1","method":"cdm.exportation.notify","params":{"state":"mounted",)"
       R"("params":{"uuid":"clone-1","host_uuid":"3F2504E04f8911D39A0C0305E82C3301",)"
       R"("extended_attrs":{"mount_info":{"object_name":"db","task_name":"t"}}}}})"},
      {"CdmCreateExportation",
       {{"POST", "/w4/jr", {Ok(R"({"result":"export-7"})")}}},
       [](TestBackupd& c) { return c.CdmCreateExportation("snap-1"); },
       "export-7",
       {"POST /w4/jr"}},
      {"CdmCreateExportation without result",
       {{"POST", "/w4/jr", {Ok(R"({"id":"x"})")}}},
       [](TestBackupd& c) { return c.CdmCreateExportation("snap-1"); },
       "",
       {"POST /w4/jr"}},
      {"CdmCreateExportation result an object",
       {{"POST", "/w4/jr", {Ok(R"({"result":{"uuid":"e"}})")}}},
       [](TestBackupd& c) { return c.CdmCreateExportation("snap-1"); },
       "",
       {"POST /w4/jr"}},
      {"CdmCreateExportation reply an array",
       {{"POST", "/w4/jr", {Ok(R"(["export-7"])")}}},
       [](TestBackupd& c) { return c.CdmCreateExportation("snap-1"); },
       "",
       {"POST /w4/jr"}},
      {"CdmCreateExportation error",
       {{"POST", "/w4/jr", {Ok(R"({"error":{"code":2},"result":"x"})")}}},
       [](TestBackupd& c) { return c.CdmCreateExportation("snap-1"); },
       "",
       {"POST /w4/jr"}},
      {"CdmCreateExportation 401 then success",
       {{"POST", "/w4/jr", {{401, ""}, Ok(R"({"result":"export-8"})")}}},
       [](TestBackupd& c) { return c.CdmCreateExportation("snap-1"); },
       "export-8",
       {"POST /w4/jr", "POST /w4/jr"}},
  };
  RunRows(rows);
}

// Unlike the delete and notify calls, the create request's id is a fresh 32-character value per
// call.
TEST_F(QvBackupdProxyTest, CdmCreateExportationRequest) {
  _fake->Script("POST", "/w4/jr", {Ok(R"({"result":"e"})")});
  TestBackupd client(*_fake);
  ASSERT_EQ("e", client.CdmCreateExportation("snap-1"));
  ASSERT_EQ("e", client.CdmCreateExportation("snap-1"));
  std::vector<FakeRequest> seen = _fake->Requests("/w4/jr");
  ASSERT_EQ(2u, seen.size());
  Json::Value first = ParseOrNull(seen[0].body), second = ParseOrNull(seen[1].body);
  EXPECT_EQ("cdm.copy.request", first["method"].asString());
  EXPECT_EQ("share", first["params"]["action"].asString());
  EXPECT_EQ("snap-1", first["params"]["params"]["copy_uuid"].asString());
  // lun_num must be a JSON integer, not a string or a double, with the value 1.
  EXPECT_TRUE(first["params"]["params"]["lun_num"].isInt());
  EXPECT_EQ(1, first["params"]["params"]["lun_num"].asInt());
  EXPECT_FALSE(first.isMember("jsonrpc"));
  EXPECT_EQ(32u, first["id"].asString().size());
  EXPECT_NE(first["id"], second["id"]);
}

// The audit entry's time is UTC, whatever the process's zone.
TEST_F(QvBackupdProxyTest, AuditLogAdd) {
  _fake->Script("POST", "/w4/r/v2/audit/logs", {Ok("")});
  // CST-8 is a POSIX zone eight hours east of UTC, so a stamp written in local time would miss the
  // before..after window by eight hours.
  setenv("TZ", "CST-8", 1);
  tzset();
  TestBackupd client(*_fake);
  // before and after bracket all three calls; the first entry's stamp must fall between them.
  time_t before = time(nullptr);
  EXPECT_TRUE(client.AuditLogAdd("web", "backup", "vm", true, 1021, "u1",
                                 std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(
      client.AuditLogAdd("web", "backup", "vm", false, -3, "u1", std::vector<std::string>()));
  EXPECT_TRUE(client.AuditLogAdd("web", "backup", "vm", false, 0, "u1", std::string()));
  time_t after = time(nullptr);
  // The zone change is undone before the checks so that it does not reach later tests.
  unsetenv("TZ");
  tzset();

  std::vector<FakeRequest> seen = _fake->Requests("/w4/r/v2/audit/logs");
  ASSERT_EQ(3u, seen.size());
  Json::Value e0 = ParseOrNull(seen[0].body), e1 = ParseOrNull(seen[1].body),
              e2 = ParseOrNull(seen[2].body);
  struct tm tm = {};
  ASSERT_NE(nullptr, strptime(e0["audit_time"].asCString(), "%Y-%m-%d %H:%M:%S", &tm))
      << seen[0].body;
  // timegm reads the parsed fields as UTC, matching what the entry must hold.
  time_t stamped = timegm(&tm);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  // 19 characters is exactly "YYYY-MM-DD HH:MM:SS", so no fraction or zone suffix may follow.
  EXPECT_EQ(19u, e0["audit_time"].asString().size());
  EXPECT_EQ("web", e0["source"].asString());
  EXPECT_EQ("backup", e0["facility"].asString());
  EXPECT_EQ("vm", e0["module"].asString());
  // succeed and code must be a JSON bool and a JSON integer, not strings.
  EXPECT_TRUE(e0["succeed"].isBool());
  EXPECT_TRUE(e0["succeed"].asBool());
  EXPECT_TRUE(e0["code"].isInt());
  EXPECT_EQ(1021, e0["code"].asInt());
  EXPECT_EQ("u1", e0["user_uuid"].asString());
  EXPECT_EQ(ParseOrNull(R"(["a","b"])"), e0["params"]);
  // An empty vector leaves params out entirely, while the string overload given an empty string
  // sends [""].
  EXPECT_FALSE(e1.isMember("params"));
  EXPECT_EQ(-3, e1["code"].asInt());
  EXPECT_EQ(ParseOrNull(R"([""])"), e2["params"]);
}

// The history entry comes from the scheme's default port; later requests keep the client's.
// That port is the host's, so the daemons listen in a network namespace of the test's own.
TEST_F(QvBackupdProxyTest, CdHistoryGetUsesTheDefaultPortForItself) {
  // The history daemon listens on port 80, so the daemons run in a network namespace of the test's
  // own; InOwnNetworkNamespace brings loopback up there and runs the lambda, and its false result
  // makes the test skip.
  bool made = qv_test::InOwnNetworkNamespace("ip link set lo up", [] {
    const int HTTP_DEFAULT_PORT = 80;
    // The suite's daemon listens outside: this one stands for it in here.
    FakeDaemon backupd;
    std::string error;
    ASSERT_TRUE(backupd.Start(FakeDaemonOptions(), &error)) << error;
    FakeDaemon web;
    FakeDaemonOptions options;
    options.port = HTTP_DEFAULT_PORT;
    // Another daemon than the backup daemon: it cannot know its challenges.
    options.require_auth = false;
    ASSERT_TRUE(web.Start(options, &error)) << error;
    web.Script("GET", "/qv/velmoraHistory/", {Ok(R"({"id":42})")});
    backupd.Script("GET", "/w4/r/supervision/superior", {Ok(R"({"host":"h"})")});
    // The client is aimed at the in-namespace backup daemon, not the suite's shared fake.
    TestBackupd client(backupd);
    // The history query goes to port 80 with id=42 and carries a non-empty X-Backupd-Local-Auth
    // header.
    EXPECT_EQ(R"({"id":42})", client.CdHistoryGet(42));
    std::vector<FakeRequest> seen = web.Requests("/qv/velmoraHistory/");
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("42", seen[0].params.at("id"));
    EXPECT_FALSE(seen[0].Header("X-Backupd-Local-Auth").empty());
    // After the call the client's port is the backup daemon's again, and the next request,
    // MasterGetIP, reaches that daemon.
    EXPECT_EQ(backupd.port(), client.port());
    EXPECT_EQ("h", client.MasterGetIP());
    EXPECT_FALSE(backupd.Requests("/w4/r/supervision/superior").empty());

    // A failed history query gives "" and still leaves the client on the backup daemon's port.
    web.Script("GET", "/qv/velmoraHistory/", {SERVER_ERROR});
    EXPECT_EQ("", client.CdHistoryGet(-1));
    EXPECT_EQ(backupd.port(), client.port());
  });
  if (!made) GTEST_SKIP() << "cannot create a network namespace here";
}

// Every reader survives replies of the wrong kind anywhere and reports failure without writing
// anything back.
TEST_F(QvBackupdProxyTest, HostileRepliesFailEveryReader) {
  // Replies of the wrong kind at each level: top-level values that are not objects, total and rows
  // of the wrong kinds, null and string rows, a total of 1e300, and a row whose members all have
  // the wrong kinds.
  const std::vector<std::string> hostile = {
      "[]",
      "\"text\"",
      "42",
      "null",
      R"({"total":[],"rows":{}})",
      R"({"total":1,"rows":[null]})",
      R"({"total":1,"rows":["a"]})",
      R"({"total":1e300})",
      R"({"total":1,"rows":[{"uuid":[],"name":{},"extended_attrs":[],"modules":7}]})",
  };
  // Each gives "" when it failed or found nothing.
  const std::vector<std::pair<const char*, std::function<std::string(TestBackupd&)>>> ops = {
      {"UserGetName", [](TestBackupd& c) { return c.UserGetName("u"); }},
      {"HostGetNetworkID",
       [](TestBackupd& c) { return std::string(c.HostGetNetworkID("h") != 0 ? "id" : ""); }},
      {"HostGetModules",
       [](TestBackupd& c) {
         std::vector<std::string> m;
         // Counts as success only with true and at least one module.
         return std::string(c.HostGetModules("h", &m) && !m.empty() ? "modules" : "");
       }},
      {"HostUpdateModules",
       [](TestBackupd& c) { return std::string(c.HostUpdateModules("h", {"x"}) ? "sent" : ""); }},
      {"HostGetInstanceUUID", [](TestBackupd& c) { return c.HostGetInstanceUUID("h", "vm"); }},
      {"MasterGetIP", [](TestBackupd& c) { return c.MasterGetIP(); }},
      {"HostUpdateStatus",
       [](TestBackupd& c) { return std::string(c.HostUpdateStatus("h", true) ? "sent" : ""); }},
      {"InstanceAdd",
       [](TestBackupd& c) { return std::string(c.InstanceAdd("i", "{}") ? "sent" : ""); }},
      {"ResourceUpdateStatus",
       [](TestBackupd& c) { return std::string(c.ResourceUpdateStatus("i", true) ? "done" : ""); }},
      {"InstanceGetRelatedResource",
       [](TestBackupd& c) { return RelatedResource(c, "i") == "false|-|-|-|-|-" ? "" : "x"; }},
      {"PoolGetInfo",
       [](TestBackupd& c) {
         QvPoolInfo p;
         return std::string(c.PoolGetInfo("p", &p) ? "pool" : "");
       }},
      {"PoolSetStatus",
       [](TestBackupd& c) { return std::string(c.PoolSetStatus("p", "s") ? "sent" : ""); }},
      {"PoolUpdateSize",
       [](TestBackupd& c) {
         return std::string(c.PoolUpdateSize("p", 1, 1, 1, 0.5) ? "sent" : "");
       }},
      {"StorageGetInfo",
       [](TestBackupd& c) {
         QvStorageInfo s;
         return std::string(c.StorageGetInfo("s", &s) ? "storage" : "");
       }},
      {"StorageGetHostUUID", [](TestBackupd& c) { return c.StorageGetHostUUID("p", "s"); }},
      {"StoragedGetInfo",
       [](TestBackupd& c) {
         QvStoragedInfo s;
         return std::string(c.StoragedGetInfo("s", &s) ? "storaged" : "");
       }},
      {"CdmCreateExportation", [](TestBackupd& c) { return c.CdmCreateExportation("s"); }},
      {"PoolReplicateGetNetLimit",
       [](TestBackupd& c) {
         std::string a, b;
         int64_t r = 0;
         return std::string(c.PoolReplicateGetNetLimit("p", &a, &b, &r) ? "limit" : "");
       }},
  };
  // Each hostile body is served, on a freshly reset fake, for every GET path below and for the
  // JSON-RPC POST.
  for (const std::string& body : hostile) {
    SCOPED_TRACE(body);
    Reset();
    for (const char* path :
         {"/w4/r/v2/users", "/w4/r/v2/hosts", "/w4/r/v2/instances", "/w4/r/supervision/superior",
          "/w4/r/v2/resources", "/w4/r/v2/storage/pools", "/w4/r/v2/storages",
          "/w4/r/storages/pools/host_id", "/w4/r/v2/storageds",
          "/w4/r/v2/storage/pool/replicates"}) {
      _fake->Script("GET", path, {Ok(body)});
    }
    _fake->Script("POST", "/w4/jr", {Ok(body)});
    TestBackupd client(*_fake);
    // Each reader must return "", meaning failure or nothing found.
    for (const auto& op : ops) EXPECT_EQ("", op.second(client)) << op.first;
    // Writers that read first (HostUpdateModules, HostUpdateStatus, InstanceAdd,
    // ResourceUpdateStatus, PoolSetStatus, PoolUpdateSize) must not go on to write: only GETs and
    // the JSON-RPC POST may appear.
    for (const FakeRequest& r : _fake->Requests()) {
      EXPECT_TRUE(r.method == "GET" || r.path == "/w4/jr") << r.method << " " << r.path;
    }
  }
}

}  // namespace
