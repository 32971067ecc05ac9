/*
 * Exercises QvBasicProxy against an in-process fake daemon: what each method and status returns,
 * how headers, bodies and query strings are sent, and how the auth challenge is fetched, cached,
 * checked for expiry and validated. TestProxy stores challenge and expiry in one static
 * QvChallengeCache keyed by DaemonKey(), so every proxy aimed at the same daemon, on any thread,
 * shares them. It also exposes the protected steps for direct calls. Before each test the fixture
 * clears the fake's scripts, its recorded requests and the cache. Each test scripts replies, calls
 * the proxy, then reads back what the fake recorded.
 */
#include "qv_basic_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qv_rest_test.h"

using test_fixtures::FakeDaemon;
using test_fixtures::FakeDaemonOptions;
using test_fixtures::FakeReply;
using test_fixtures::FakeRequest;

namespace {

// The one resource every request test scripts on the fake and sends to.
const char* const PATH = "/w4/r/v2/things";
// A challenge and the authentication value that belongs to it under qv_rest_test::PASSPHRASE,
// worked out by hand with sha256sum.
const char* const EXAMPLE_CHALLENGE = "c3a1f09d2e";
// Its length is 64 characters followed by the challenge itself, as the first test checks.
const char* const EXAMPLE_AUTH =
    "b581e2960047cf482ecb77d56a21dc569b833d1a135ba60eff309b2e2afb961e"
    "c3a1f09d2e";

// A client of its own daemon kind, pointed at a fake, with the protected steps in reach.
class TestProxy : public QvBasicProxy {
 public:
  // Static, so it outlives each proxy and each test. Fixture helpers can seed or read it through a
  // throwaway proxy, and SetUp must empty it so no test inherits a challenge.
  static QvChallengeCache cache;

  // The address fields are set after the base constructor runs, so a test can aim at the fake's
  // ephemeral port and choose TLS freely.
  TestProxy(const std::string& host, int port, bool https) : QvBasicProxy(host) {
    _ip = host;
    _port = port;
    _is_https = https;
  }
  // HTTPS is chosen exactly when the fake was started with a certificate.
  explicit TestProxy(const FakeDaemon& fake)
      : TestProxy(fake.options().host, fake.port(), !fake.options().cert_pem.empty()) {}

  // These four overrides route all challenge and expiry storage into the shared cache under this
  // daemon's key.
  std::string GetChanllegeKey() override { return cache.GetChallenge(DaemonKey()); }
  int64_t GetExpireTime() override { return cache.GetExpires(DaemonKey()); }
  void SetChanllegeKey(const std::string& challenge) override {
    cache.SetChallenge(DaemonKey(), challenge);
  }
  void SetExpireTime(int64_t expires) override { cache.SetExpires(DaemonKey(), expires); }

  using QvBasicProxy::_CheckChallengeExpired;
  using QvBasicProxy::_CheckEmpty;
  using QvBasicProxy::_CheckError;
  using QvBasicProxy::_GetAuthHeader;
  using QvBasicProxy::_GetChallenge;
};
QvChallengeCache TestProxy::cache;

// Each test gets a running fake from the base suite, exposed as _fake.
class QvBasicProxyTest : public qv_rest_test::FakeDaemonSuite {
 protected:
  // Clearing requests makes ChallengeFetches count from zero. Emptying the cache forces the first
  // request of each test to fetch a challenge.
  void SetUp() override {
    qv_rest_test::FakeDaemonSuite::SetUp();
    // If the base suite failed to start the fake, _fake cannot be used.
    if (HasFatalFailure()) return;
    _fake->ClearScripts();
    _fake->ClearRequests();
    SetCache("", 0);
  }

  // The cached challenge of the suite's fake daemon.
  static void SetCache(const std::string& challenge, int64_t expires) {
    // A fresh proxy is enough because the cache is static and keyed by daemon, not by instance.
    TestProxy proxy(*_fake);
    proxy.SetChanllegeKey(challenge);
    proxy.SetExpireTime(expires);
  }
  static std::string CachedChallenge() { return TestProxy(*_fake).GetChanllegeKey(); }
  static int64_t CachedExpiry() { return TestProxy(*_fake).GetExpireTime(); }

  qv_rest_test::PassphraseFile _passphrase;
};

// The fake's AuthValue and the proxy's header must both equal the constant worked out by hand.
TEST_F(QvBasicProxyTest, AuthValueMatchesTheWorkedExample) {
  EXPECT_EQ(EXAMPLE_AUTH, FakeDaemon::AuthValue(qv_rest_test::PASSPHRASE, EXAMPLE_CHALLENGE));
  TestProxy proxy(*_fake);
  // An expiry 600 seconds ahead keeps the seeded challenge valid, so no fetch should happen.
  SetCache(EXAMPLE_CHALLENGE, qv_rest_test::NowSeconds() + 600);
  std::string value = proxy._GetAuthHeader();
  EXPECT_EQ(EXAMPLE_AUTH, value);
  // For this 10-character challenge that is 64 + 10 = 74 characters.
  EXPECT_EQ(64 + strlen(EXAMPLE_CHALLENGE), value.size());
  EXPECT_EQ(0u, qv_rest_test::ChallengeFetches(*_fake)) << "a valid cached challenge is used";
}

// One request per row against the fake: the replies scripted for PATH, what the caller gets,
// and what reached the fake.
struct CycleCase {
  const char* name;
  std::string method;
  std::vector<FakeReply> replies;
  bool want_ok;
  // Compared against the UNTOUCHED sentinel that the loop preloads into output.
  std::string want_output;  // "<untouched>" when output must stay as it was
  // Zero means the proxy sent nothing at all, as for an unknown method.
  size_t want_requests;     // requests that reached PATH
};

// Preloaded into output so a case can prove that a failing call never writes it. DELETE answered
// with 404 still returns true without writing output.
const char* const UNTOUCHED = "<untouched>";

TEST_F(QvBasicProxyTest, RequestCycle) {
  const std::string doc = R"({"total":1,"rows":[{"uuid":"u1"}]})";
  // A 401 leads to exactly one retry: "401 then success" sends 2 requests and succeeds, while "401
  // twice" stops after 2 and fails. An error object whose code is 0 or missing passes. A
  // non-object error, or a code that is a string or past integer range, fails.
  const std::vector<CycleCase> cases = {
      {"documented reply", "get", {{200, doc}}, true, doc, 1},
      {"empty body", "get", {{200, ""}}, true, "", 1},
      {"error code 0 passes",
       "get",
       {{200, R"({"error":{"code":0}})"}},
       true,
       R"({"error":{"code":0}})",
       1},
      {"error without code passes", "post", {{200, R"({"error":{}})"}}, true, R"({"error":{}})", 1},
      {"error code", "get", {{200, R"({"error":{"code":7,"message":"no"}})"}}, false, UNTOUCHED, 1},
      {"error not an object", "get", {{200, R"({"error":"bad"})"}}, false, UNTOUCHED, 1},
      {"error code a string", "put", {{200, R"({"error":{"code":"7"}})"}}, false, UNTOUCHED, 1},
      {"error code too big", "get", {{200, R"({"error":{"code":1e40}})"}}, false, UNTOUCHED, 1},
      {"array reply", "get", {{200, "[1,2]"}}, true, "[1,2]", 1},
      {"not json", "get", {{200, "<html>"}}, false, UNTOUCHED, 1},
      {"server error", "get", {{500, doc}}, false, UNTOUCHED, 1},
      {"not found", "get", {{404, ""}}, false, UNTOUCHED, 1},
      {"delete not found succeeds", "delete", {{404, "gone"}}, true, UNTOUCHED, 1},
      {"delete", "delete", {{200, ""}}, true, "", 1},
      {"dropped connection", "get", {{200, doc, 0, true}}, false, UNTOUCHED, 1},
      {"401 then success", "get", {{401, ""}, {200, doc}}, true, doc, 2},
      {"401 twice", "post", {{401, ""}, {401, ""}}, false, UNTOUCHED, 2},
      {"unknown method", "patch", {{200, doc}}, false, UNTOUCHED, 0},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    _fake->ClearRequests();
    // The fake is scripted and records by upper-case HTTP method, while the proxy is called in
    // lower case.
    std::string upper = c.method;
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    _fake->Script(upper, PATH, c.replies);
    TestProxy proxy(*_fake);
    std::string output = UNTOUCHED;
    EXPECT_EQ(c.want_ok, proxy.QvDoHttp(c.method, PATH, nullptr, "{}", &output));
    EXPECT_EQ(c.want_output, output);
    std::vector<FakeRequest> seen = _fake->Requests(PATH);
    ASSERT_EQ(c.want_requests, seen.size());
    for (const FakeRequest& r : seen) {
      EXPECT_EQ(upper, r.method);
      // This holds even for an attempt answered by a scripted 401. The status comes from the
      // script, not from the header check.
      EXPECT_TRUE(r.authenticated) << "every attempt carries a valid header";
      EXPECT_EQ("true", r.Header("X-Legacy-Velmora"));
      EXPECT_EQ("application/json", r.Header("Content-Type"));
      // A GET goes out with no body even though "{}" is passed in.
      EXPECT_EQ(upper == "GET" ? "" : "{}", r.body);
      EXPECT_EQ(PATH, r.target) << "no query string without parameters";
    }
  }
}

TEST_F(QvBasicProxyTest, WrappersSendTheirMethodQueryAndBody) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE"})
    _fake->Script(method, PATH, {{200, "{}"}});
  TestProxy proxy(*_fake);
  // The value mixes a blank, &, = and / with a non-ASCII letter, so the query encoding is tested.
  UrlParams params = {{"scope", "all"}, {"name", "a b&c=d/é"}};
  EXPECT_TRUE(proxy.QvGet(PATH, &params, nullptr));
  EXPECT_TRUE(proxy.QvPost(PATH, &params, "{\"p\":1}", nullptr));
  EXPECT_TRUE(proxy.QvPut(PATH, nullptr, "{\"q\":2}", nullptr));
  EXPECT_TRUE(proxy.QvDelete(PATH, &params, "", nullptr));
  std::vector<FakeRequest> seen = _fake->Requests(PATH);
  ASSERT_EQ(4u, seen.size());
  const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
  const char* bodies[] = {"", "{\"p\":1}", "{\"q\":2}", ""};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(methods[i], seen[i].method);
    EXPECT_EQ(bodies[i], seen[i].body);
  }
  // Indexes 0, 1 and 3 are the calls made with params. Index 2 is the PUT with nullptr.
  for (size_t i : {0, 1, 3}) {
    // Keys are expected in sorted order, name before scope. In the value, a blank becomes %20, &
    // becomes %26 and = becomes %3D, / stays as it is, and é becomes its UTF-8 bytes %C3%A9.
    EXPECT_EQ((std::map<std::string, std::string>(params.begin(), params.end())), seen[i].params);
    // key order, percent-encoded
    EXPECT_EQ(0u, seen[i].target.find(std::string(PATH) + "?name=a%20b%26c%3Dd/%C3%A9&scope=all"))
        << seen[i].target;
  }
  EXPECT_TRUE(seen[2].params.empty());
  // One fetch serves all four requests because the cached challenge stays valid.
  EXPECT_EQ(1u, qv_rest_test::ChallengeFetches(*_fake)) << "the challenge is cached";
}

// After revocation, the stale challenge draws one unauthenticated 401. The proxy then fetches a
// new challenge and retries once.
TEST_F(QvBasicProxyTest, RevokedChallengeIsReplacedAfterOne401) {
  _fake->Script("GET", PATH, {{200, "{}"}});
  TestProxy proxy(*_fake);
  ASSERT_TRUE(proxy.QvGet(PATH, nullptr, nullptr));
  std::string first = CachedChallenge();
  _fake->RevokeChallenges();
  _fake->ClearRequests();
  ASSERT_TRUE(proxy.QvGet(PATH, nullptr, nullptr));
  std::vector<FakeRequest> seen = _fake->Requests(PATH);
  ASSERT_EQ(2u, seen.size());
  EXPECT_FALSE(seen[0].authenticated);
  EXPECT_EQ(401, seen[0].status);
  EXPECT_TRUE(seen[1].authenticated);
  // Requests were cleared after the first GET, so this one counted fetch is the replacement.
  EXPECT_EQ(1u, qv_rest_test::ChallengeFetches(*_fake));
  EXPECT_NE(first, CachedChallenge());
}

TEST_F(QvBasicProxyTest, CachedChallengeIsUsedUntilTenSecondsAfterExpiry) {
  struct Case {
    int64_t seconds_past_expiry;
    bool fetched;
  };
  // An expiry 10 seconds in the past is still used, 11 seconds past forces a fetch, and 300
  // seconds ahead is used. The cached challenge therefore serves until now exceeds expires + 10.
  for (const Case& c : {Case{10, false}, Case{11, true}, Case{-300, false}}) {
    SCOPED_TRACE(c.seconds_past_expiry);
    // A clock tick between setting the cache and the check would shift the case: retry then.
    for (int tries = 0; tries < 5; ++tries) {
      _fake->ClearRequests();
      int64_t before = qv_rest_test::NowSeconds();
      // The fake must issue the challenge so it will accept it if the proxy keeps using it.
      std::string challenge = _fake->IssueChallenge(before - c.seconds_past_expiry);
      SetCache(challenge, before - c.seconds_past_expiry);
      TestProxy proxy(*_fake);
      std::string used = proxy._GetChallenge();
      if (qv_rest_test::NowSeconds() != before) continue;
      EXPECT_EQ(c.fetched, qv_rest_test::ChallengeFetches(*_fake) == 1);
      // A fetched challenge is a new one from the fake, so it differs from the seeded one.
      EXPECT_EQ(c.fetched, used != challenge);
      EXPECT_FALSE(used.empty());
      break;
    }
  }
}

// The scripted reply has no "expires". The request still succeeds, the cached expiry stays 0, and
// the next request fetches again.
TEST_F(QvBasicProxyTest, ChallengeWithoutExpiryServesOneRequest) {
  std::string challenge = _fake->IssueChallenge(qv_rest_test::NowSeconds() + 600);
  _fake->Script("GET", test_fixtures::FAKE_CHALLENGE_PATH,
                {{200, "{\"challenge\":\"" + challenge + "\"}"}});
  _fake->Script("GET", PATH, {{200, "{}"}});
  TestProxy proxy(*_fake);
  EXPECT_TRUE(proxy.QvGet(PATH, nullptr, nullptr));
  EXPECT_EQ(0, CachedExpiry());
  EXPECT_TRUE(proxy.QvGet(PATH, nullptr, nullptr));
  std::vector<FakeRequest> seen = _fake->Requests(PATH);
  ASSERT_EQ(2u, seen.size());
  // Both requests carry the same challenge's value because the scripted reply hands it out each
  // time.
  for (const FakeRequest& r : seen) {
    EXPECT_EQ(FakeDaemon::AuthValue(qv_rest_test::PASSPHRASE, challenge),
              r.Header("X-Backupd-Local-Auth"));
  }
  EXPECT_EQ(2u, qv_rest_test::ChallengeFetches(*_fake)) << "fetched again for the next request";
}

// Challenge replies of the wrong shape: no header can be made, both attempts are refused, the
// cache keeps what it held, and no text of the reply reaches a request.
TEST_F(QvBasicProxyTest, HostileChallengeRepliesFailTheRequest) {
  const std::string smuggled_request = "DELETE /w4/r/hosts?uuid=victim HTTP/1.1";
  // Covers a CR LF injection, a body over 100 KiB, out-of-range or non-integer expiry, wrong JSON
  // types, a 500 status and a dropped connection.
  const std::vector<std::pair<const char*, FakeReply>> cases = {
      {"challenge smuggling a request",
       {200, R"({"challenge":"a\r\n\r\n)" + smuggled_request +
                 R"(\r\nHost: x\r\nX-Pad: ","expires":9999999999})"}},
      {"reply past its size cap",
       {200, R"({"challenge":"a","expires":9999999999,"pad":")" + std::string(100 * 1024, 'p') +
                 R"("})"}},
      {"negative expires", {200, R"({"challenge":"a","expires":-5})"}},
      {"huge expires", {200, R"({"challenge":"a","expires":1e30})"}},
      {"expires beyond 64 bits", {200, R"({"challenge":"a","expires":18446744073709551615})"}},
      {"expires a string", {200, R"({"challenge":"a","expires":"123"})"}},
      {"challenge a number", {200, R"({"challenge":7,"expires":9999999999})"}},
      {"challenge an object", {200, R"({"challenge":{},"expires":9999999999})"}},
      {"array", {200, R"(["a",1])"}},
      {"string", {200, R"("a")"}},
      {"not json", {200, "challenge=a"}},
      {"empty", {200, ""}},
      {"server error", {500, R"({"challenge":"a","expires":9999999999})"}},
      {"dropped", {200, "", 0, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    _fake->ClearRequests();
    _fake->Script("GET", test_fixtures::FAKE_CHALLENGE_PATH, {c.second});
    _fake->Script("GET", PATH, {{200, "{}"}});
    SetCache("", 0);
    TestProxy proxy(*_fake);
    std::string output = UNTOUCHED;
    // With no usable challenge, the first attempt is refused, the proxy retries once, and that
    // attempt is refused too.
    EXPECT_FALSE(proxy.QvGet(PATH, nullptr, &output));
    EXPECT_EQ(UNTOUCHED, output);
    std::vector<FakeRequest> seen = _fake->Requests(PATH);
    ASSERT_EQ(2u, seen.size());
    // Without a challenge, neither the auth header nor the X-Legacy-Velmora header is attached.
    EXPECT_EQ("", seen[0].Header("X-Backupd-Local-Auth"));
    EXPECT_EQ("", seen[0].Header("X-Legacy-Velmora"));
    EXPECT_EQ("", CachedChallenge());
    EXPECT_EQ(0, CachedExpiry());
    // Checks every recorded request, challenge fetches included, so any injected DELETE or leaked
    // reply text would show here.
    for (const FakeRequest& r : _fake->Requests()) {
      EXPECT_NE("DELETE", r.method) << r.target;
      EXPECT_EQ(std::string::npos, r.Header("X-Backupd-Local-Auth").find("victim"));
    }
  }
}

// A challenge goes into a header: only a plain token of printable ASCII without blanks, at most
// 256 characters, is taken; any other makes the reply malformed.
TEST_F(QvBasicProxyTest, ChallengeMustBeAPlainToken) {
  std::string printable;
  // '!' through '~' gives all 94 printable non-blank ASCII characters. The string is then padded
  // with 'x' to the 256-character limit.
  for (char c = '!'; c <= '~'; ++c) printable += c;
  std::string longest = printable;
  while (longest.size() < 256) longest += 'x';
  struct Case {
    const char* name;
    std::string challenge;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"every printable character, 256 of them", longest, true},
      {"one character", "z", true},
      {"257 characters", longest + "x", false},
      {"CR LF", "ab\r\nX-Evil: 1", false},
      {"LF", "ab\nc", false},
      {"CR", "ab\rc", false},
      {"blank", "ab c", false},
      {"tab", "ab\tc", false},
      {"NUL", std::string("ab\0c", 4), false},
      {"DEL", "ab\x7f", false},
      {"not ASCII", "caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value reply;
    // Building the reply through Json::Value escapes the control bytes, so only the challenge
    // check can reject these strings.
    reply["challenge"] = c.challenge;
    reply["expires"] = static_cast<Json::Int64>(qv_rest_test::NowSeconds() + 600);
    _fake->Script("GET", test_fixtures::FAKE_CHALLENGE_PATH, {{200, QvJsonStyled(reply)}});
    SetCache("", 0);
    TestProxy proxy(*_fake);
    // A rejected challenge leaves both the result and the cache empty.
    EXPECT_EQ(c.taken ? c.challenge : "", proxy._GetChallenge());
    EXPECT_EQ(c.taken ? c.challenge : "", CachedChallenge());
  }
}

// Two daemons of one kind (same address, other ports): each gets only its own challenge, and
// neither request is turned away for carrying the other's.
TEST_F(QvBasicProxyTest, ChallengeGoesOnlyToTheDaemonThatIssuedIt) {
  FakeDaemon other;
  std::string error;
  // Same host as _fake but a different port, so each daemon has its own cache key.
  ASSERT_TRUE(other.Start(FakeDaemonOptions(), &error)) << error;
  _fake->Script("GET", PATH, {{200, "{}"}});
  other.Script("GET", PATH, {{200, "{}"}});
  TestProxy to_fake(*_fake);
  TestProxy to_other(other);
  to_other.SetChanllegeKey("");  // a port used by an earlier fake may come round again
  ASSERT_TRUE(to_fake.QvGet(PATH, nullptr, nullptr));
  ASSERT_TRUE(to_other.QvGet(PATH, nullptr, nullptr));
  ASSERT_TRUE(to_fake.QvGet(PATH, nullptr, nullptr));
  EXPECT_NE(to_fake.GetChanllegeKey(), to_other.GetChanllegeKey());
  struct Expect {
    FakeDaemon* daemon;
    size_t requests;
  };
  // _fake received 2 GETs and other received 1. Each fetched only once, so neither request was
  // sent the other daemon's challenge.
  for (const Expect& e : {Expect{_fake, 2}, Expect{&other, 1}}) {
    SCOPED_TRACE(e.daemon->port());
    EXPECT_EQ(1u, qv_rest_test::ChallengeFetches(*e.daemon));
    std::vector<FakeRequest> seen = e.daemon->Requests(PATH);
    EXPECT_EQ(e.requests, seen.size());
    for (const FakeRequest& r : seen) EXPECT_TRUE(r.authenticated);
  }
}

// A daemon that stalls its challenge holds the client no longer than the client's time-out:
// the fetch gives up, and the request goes out without authentication.
TEST_F(QvBasicProxyTest, ChallengeFetchUsesTheClientTimeOut) {
  const int64_t expires = qv_rest_test::NowSeconds() + 600;
  std::string challenge = _fake->IssueChallenge(expires);
  // 2500 ms is longer than the 1-second time-out set below.
  const int stall_ms = 2500;
  _fake->Script(
      "GET", test_fixtures::FAKE_CHALLENGE_PATH,
      {{200, "{\"challenge\":\"" + challenge + "\",\"expires\":" + std::to_string(expires) + "}",
        stall_ms}});
  _fake->Script("GET", PATH, {{200, "{}"}});
  TestProxy proxy(*_fake);
  proxy.SetTimeOut(1);
  // Each attempt's challenge fetch times out, so both requests go out without auth and 2 fetches
  // are recorded.
  EXPECT_FALSE(proxy.QvGet(PATH, nullptr, nullptr));
  std::vector<FakeRequest> seen = _fake->Requests(PATH);
  ASSERT_EQ(2u, seen.size());
  for (const FakeRequest& r : seen) EXPECT_EQ("", r.Header("X-Backupd-Local-Auth"));
  EXPECT_EQ(2u, qv_rest_test::ChallengeFetches(*_fake));
  EXPECT_EQ("", CachedChallenge());
}

// 4102444800 is greater than 2147483647, so it would not fit in a signed 32-bit value.
TEST_F(QvBasicProxyTest, LargeExpiryIsKeptIn64Bits) {
  // 2100-01-01: past the 32-bit range of Unix seconds.
  const int64_t year_2100 = 4102444800LL;
  _fake->Script("GET", test_fixtures::FAKE_CHALLENGE_PATH,
                {{200, R"({"challenge":"late","expires":4102444800})"}});
  TestProxy proxy(*_fake);
  EXPECT_EQ("late", proxy._GetChallenge());
  EXPECT_EQ(year_2100, CachedExpiry());
  // The expiry lies far in the future, so the challenge counts as not expired.
  EXPECT_FALSE(proxy._CheckChallengeExpired());
}

TEST_F(QvBasicProxyTest, NoPassphraseSendsNoHeader) {
  // Replaces the fixture's passphrase for this test. With an empty passphrase no challenge is
  // fetched and no auth header is sent.
  qv_rest_test::PassphraseFile none("");
  _fake->Script("GET", PATH, {{200, "{}"}});
  TestProxy proxy(*_fake);
  EXPECT_FALSE(proxy.QvGet(PATH, nullptr, nullptr));
  for (const FakeRequest& r : _fake->Requests(PATH)) {
    EXPECT_EQ("", r.Header("X-Backupd-Local-Auth"));
  }
  EXPECT_EQ(0u, qv_rest_test::ChallengeFetches(*_fake));
}

TEST_F(QvBasicProxyTest, TimeOutBoundsEachAttempt) {
  // A 2.5-second stall exceeds the 1-second time-out.
  _fake->Script("GET", PATH, {{200, "{}", 2500}});
  TestProxy proxy(*_fake);
  proxy.SetTimeOut(1);
  EXPECT_FALSE(proxy.QvGet(PATH, nullptr, nullptr));
  // 0 keeps the client's 30 seconds.
  _fake->Script("GET", PATH, {{200, "{}", 1500}});
  proxy.SetTimeOut(0);
  EXPECT_TRUE(proxy.QvGet(PATH, nullptr, nullptr));
}

TEST_F(QvBasicProxyTest, NoDaemonListening) {
  FakeDaemon gone;
  std::string error;
  // Starting and then stopping a fake yields a port that no longer has a listener.
  ASSERT_TRUE(gone.Start(FakeDaemonOptions(), &error)) << error;
  int port = gone.port();
  gone.Stop();
  TestProxy proxy("127.0.0.1", port, false);
  std::string output = UNTOUCHED;
  EXPECT_FALSE(proxy.QvGet(PATH, nullptr, &output));
  // The 404 leniency for DELETE does not cover a failed connection. The call still fails and
  // output stays untouched.
  EXPECT_FALSE(proxy.QvDelete(PATH, nullptr, "", &output));
  EXPECT_EQ(UNTOUCHED, output);
}

TEST_F(QvBasicProxyTest, CheckEmpty) {
  TestProxy proxy(*_fake);
  // Of these cases, only the two with a positive integer "total" count as non-empty. Bad JSON, a
  // non-object, a missing, non-positive or non-integer total, and 1e300 all count as empty.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"nope", true},
      {"[]", true},
      {"{}", true},
      {R"({"total":0,"rows":[]})", true},
      {R"({"total":-1})", true},
      {R"({"total":1,"rows":[{}]})", false},
      {R"({"total":12})", false},
      {R"({"total":"3"})", true},
      {R"({"total":[3]})", true},
      {R"({"total":1e300})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, proxy._CheckEmpty(c.first)) << c.first;
}

TEST_F(QvBasicProxyTest, CheckErrorWithoutClient) {
  TestProxy proxy(*_fake);
  // Empty text, {}, [] and a code of 0 are not errors. A null error, a non-zero or boolean code,
  // and unparseable JSON are.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"{}", false},
      {"[]", false},
      {R"({"error":{"code":0}})", false},
      {R"({"error":{"code":-3}})", true},
      {R"({"error":null})", true},
      {R"({"error":{"code":true}})", true},
      {"{", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, proxy._CheckError(c.first, nullptr)) << c.first;
}

// A plain TEST, so it sets up its own passphrase file and trusts the test CA itself.
TEST(QvBasicProxyAddressTest, Ipv6AndHttps) {
  qv_rest_test::PassphraseFile passphrase;
  const test_fixtures::TestCerts* certs = qv_rest_test::TrustTestCa();
  ASSERT_NE(certs, nullptr);
  struct Case {
    const char* name;
    std::string host;
    bool tls;
    std::string cert, key;
    bool want_ok;
  };
  const std::vector<Case> cases = {
      {"IPv6 literal", "::1", false, "", "", true},
      {"HTTPS", "127.0.0.1", true, certs->server_pem, certs->server_key, true},
      {"HTTPS over IPv6", "::1", true, certs->server_pem, certs->server_key, true},
      {"HTTPS untrusted", "127.0.0.1", true, certs->untrusted_pem, certs->untrusted_key, false},
      {"HTTPS wrong name", "127.0.0.1", true, certs->wrong_pem, certs->wrong_key, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    FakeDaemonOptions options;
    options.host = c.host;
    options.cert_pem = c.cert;
    options.key_pem = c.key;
    std::string error;
    ASSERT_TRUE(fake.Start(options, &error)) << error;
    fake.Script("GET", PATH, {{200, R"({"ok":1})"}});
    TestProxy proxy(c.host, fake.port(), c.tls);
    proxy.SetChanllegeKey("");  // a port used by an earlier fake may come round again
    std::string output;
    EXPECT_EQ(c.want_ok, proxy.QvGet(PATH, nullptr, &output));
    if (c.want_ok) {
      EXPECT_EQ(R"({"ok":1})", output);
      ASSERT_EQ(1u, fake.Requests(PATH).size());
      EXPECT_TRUE(fake.Requests(PATH)[0].authenticated);
    } else {
      EXPECT_TRUE(fake.Requests(PATH).empty());
    }
  }
}

// Clients of one daemon kind on several threads share the cache and all authenticate.
TEST_F(QvBasicProxyTest, ClientsOnSeveralThreads) {
  _fake->Script("GET", PATH, {{200, "{}"}});
  const int threads = 6, rounds = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // Every round builds a new proxy, so 6 × 10 = 60 GETs all go through the one shared cache.
    pool.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        TestProxy proxy(*_fake);
        if (!proxy.QvGet(PATH, nullptr, nullptr)) ++failures;
        if (i % 3 == 0) proxy.SetExpireTime(0);  // force new fetches now and then
      }
    });
  }
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(0, failures.load());
  // Every request that reached the fake carried an accepted header, even while other threads were
  // resetting the expiry.
  for (const FakeRequest& r : _fake->Requests(PATH)) EXPECT_TRUE(r.authenticated);
}

}  // namespace
