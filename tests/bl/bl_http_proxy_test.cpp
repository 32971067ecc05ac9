/*
 * Tests BlHttpProxy against real httplib servers on loopback. There are plain servers on IPv4 and
 * IPv6, and TLS servers with a good, a wrong-name and an untrusted certificate, all made once per
 * suite and shared. Each TestServer records every routed request in a mutex-guarded list; tests
 * compare what the client sent with what the server saw and Clear the list between cases. Separate
 * tests cover URL building, query text, URL encoding, HTTP dates and the libcurl callbacks without
 * any server. Standard error is captured wherever a check reads the client's trace text.
 */
#include "bl_http_proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_temp_dir.h"
#include "vcsim_process.h"

namespace {

const char* const LOOPBACK4 = "127.0.0.1";
const char* const LOOPBACK6 = "::1";
// The user, realm and nonce here must match both the 401 challenge and DigestValid; the client
// learns realm and nonce only from the challenge.
const char* const DIGEST_USER = "backup";
const char* const DIGEST_PASSWORD = "s3cret-word";
const char* const DIGEST_REALM = "proxy-test";
const char* const DIGEST_NONCE = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
// How long a stalled response waits at most before the server gives up on its own.
const auto STALL_LIMIT = std::chrono::seconds(10);
// Pieces in which the test server makes generated bodies.
const size_t CHUNK_SIZE = 4096;

// One request as the server saw it.
struct Seen {
  std::string method;
  std::string target;  // path and query as sent
  std::string version;
  std::string body;
  // Copied out under the lock, so tests can read a request after its handler has returned.
  httplib::Headers headers;
};

// Gives the MD5 digest as lower-case hex. MD5 yields 16 bytes, and each becomes two characters,
// high nibble first, so the text is 32 characters long.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xf];
  }
  return out;
}

// Checks an "Authorization: Digest ..." header against RFC 7616 (MD5, qop=auth).
bool DigestValid(const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  if (auth.rfind("Digest ", 0) != 0) return false;
  std::map<std::string, std::string> f;
  // A field is name=value, quoted or bare; group 3 holds a quoted value without its quotes, and
  // group 2 holds a bare value.
  std::regex field(R"re((\w+)=("([^"]*)"|[^,\s]+))re");
  for (std::sregex_iterator it(auth.begin(), auth.end(), field), end; it != end; ++it) {
    f[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
  }
  // A wrong user, realm or nonce fails before any hashing.
  if (f["username"] != DIGEST_USER || f["realm"] != DIGEST_REALM || f["nonce"] != DIGEST_NONCE) {
    return false;
  }
  // The response is checked as MD5(HA1:nonce:nc:cnonce:qop:HA2), with HA1 =
  // MD5(user:realm:password) and HA2 = MD5(method:uri). The uri is the one the client named in the
  // header.
  std::string ha1 = Md5Hex(std::string(DIGEST_USER) + ":" + DIGEST_REALM + ":" + DIGEST_PASSWORD);
  std::string ha2 = Md5Hex(req.method + ":" + f["uri"]);
  std::string want = Md5Hex(ha1 + ":" + f["nonce"] + ":" + f["nc"] + ":" + f["cnonce"] + ":" +
                            f["qop"] + ":" + ha2);
  // A missing field reads as empty through operator[]; an empty qop is not "auth" and an empty
  // response never equals the 32-character digest, so either fails.
  return f["qop"] == "auth" && f["response"] == want;
}

// A real HTTP(S) server on a loopback port, run on its own thread for the suite's life.
class TestServer {
 public:
  // Plain HTTP when `cert` is empty.
  TestServer(const std::string& host, const std::string& cert, const std::string& key) {
    if (cert.empty()) {
      _server.reset(new httplib::Server());
    } else {
      _server.reset(new httplib::SSLServer(cert.c_str(), key.c_str()));
    }
    // Routes are set before the listener thread starts, so that thread never sees the route table
    // change.
    Routes();
    // bind_to_any_port returns the chosen port, or a non-positive value on failure. In that case
    // no thread starts and ok() stays false.
    _port = _server->bind_to_any_port(host);
    if (_port > 0) {
      _thread = std::thread([this] { _server->listen_after_bind(); });
      // The socket listens from bind on: requests queue until the loop runs.
    }
  }
  ~TestServer() {
    // Released first so a stalled handler stops waiting on _cv instead of holding its worker for
    // up to STALL_LIMIT.
    ReleaseStalls();
    _server->stop();
    if (_thread.joinable()) _thread.join();
  }

  int port() const { return _port; }
  // A usable server needs a bound port and a valid httplib object; for TLS, validity means the
  // certificate and key were loaded.
  bool ok() const { return _port > 0 && _server->is_valid(); }

  // Returns a copy taken under the lock, so the caller can read it while handlers keep recording.
  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _seen;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _seen.clear();
  }
  // The flag is never reset. Once called, every current and later /stall response on this server
  // finishes at once.
  void ReleaseStalls() {
    std::lock_guard<std::mutex> lock(_mutex);
    _release = true;
    _cv.notify_all();
  }

 private:
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(_mutex);
    _seen.push_back({req.method, req.target, req.version, req.body, req.headers});
  }

  void Routes() {
    // The reply carries the method and body, so the returned text shows both; the two X- headers
    // let response-header parsing be checked.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_header("X-Reply", "yes");
      res.set_header("X-Method", req.method);
      res.set_content("answer to " + req.method + " " + req.body, "text/plain");
    };
    _server->Get("/echo", echo);
    _server->Post("/echo", echo);
    _server->Put("/echo", echo);
    _server->Delete("/echo", echo);

    // Answers with the status in the path; 3xx point at /echo.
    _server->Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      // The status comes from the path: for /status/302 the answer is 302 with Location /echo,
      // which a client that follows redirects fetches as a GET.
      res.status = std::stoi(req.matches[1]);
      if (res.status / 100 == 3) res.set_header("Location", "/echo");
      res.set_content("status body " + req.matches[1].str(), "text/plain");
    });

    // A redirect out of HTTP, to a local file.
    _server->Get("/to-file", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = 302;
      res.set_header("Location", "file:///etc/hostname");
    });

    // Sends the status line and headers, then nothing until released.
    _server->Get("/stall", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      // One byte goes out first so the status line and headers are sent; then the provider blocks
      // on _cv. wait_for bounds the block by STALL_LIMIT even when nobody releases it.
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        sink.write("x", 1);
        std::unique_lock<std::mutex> lock(_mutex);
        _cv.wait_for(lock, STALL_LIMIT, [this] { return _release; });
        sink.done();
        return true;
      });
    });

    // A body of the length in the path, every byte the letter in the query's "fill".
    _server->Get(R"(/file/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      // fill defaults to "a" and only its first character is used, so /file/3?fill=bc gives "bbb".
      std::string fill = req.has_param("fill") ? req.get_param_value("fill") : "a";
      res.set_content(std::string(std::stoul(req.matches[1]), fill[0]), "application/octet-stream");
    });

    // A chunked body (no Content-Length) of the length in the path.
    _server->Get(R"(/chunked/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider(
          "application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
              sink.done();
              return true;
            }
            // Each call gives at most CHUNK_SIZE bytes from offset; /chunked/5000 goes out as 4096
            // then 904 bytes, and the next call, at offset 5000, ends the body.
            std::string piece(std::min(total - offset, CHUNK_SIZE), 'c');
            return sink.write(piece.data(), piece.size());
          });
    });

    // A body of the length in the path, announced by Content-Length and made only as it is
    // read, so a client that stops early costs nothing.
    _server->Get(R"(/declared/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      // The provider is asked for length bytes and sends at most CHUNK_SIZE of 'd'; httplib asks
      // again until the announced length is covered.
      res.set_content_provider(std::stoul(req.matches[1]), "application/octet-stream",
                               [](size_t, size_t length, httplib::DataSink& sink) {
                                 std::string piece(std::min(length, CHUNK_SIZE), 'd');
                                 return sink.write(piece.data(), piece.size());
                               });
    });

    // Without a valid digest the answer is a 401 carrying the challenge. A client must then retry
    // with an Authorization header built from it, so one successful login records two requests.
    _server->Get("/digest", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      if (!DigestValid(req)) {
        res.status = 401;
        res.set_header("WWW-Authenticate", std::string("Digest realm=\"") + DIGEST_REALM +
                                               "\", qop=\"auth\", nonce=\"" + DIGEST_NONCE +
                                               "\", algorithm=MD5");
        return;
      }
      res.set_content("welcome", "text/plain");
    });
  }

  std::unique_ptr<httplib::Server> _server;
  std::thread _thread;
  int _port = -1;
  std::mutex _mutex;
  std::condition_variable _cv;
  // _release and _seen are both guarded by _mutex, which _cv also waits on.
  bool _release = false;
  std::vector<Seen> _seen;
};

// On failure a test failure is recorded and an empty certificate set is returned, so suite set-up
// still runs to its end.
const test_fixtures::TestCerts& Certs() {
  std::string error;
  const test_fixtures::TestCerts* certs = test_fixtures::GetTestCerts(&error);
  if (certs == nullptr) {
    ADD_FAILURE() << error;
    static test_fixtures::TestCerts none;
    return none;
  }
  return *certs;
}

// A test subclass that shows the URL parts the object builds.
class ProbeProxy : public bl::BlHttpProxy {
 public:
  using bl::BlHttpProxy::BlHttpProxy;
  // Exposes the protected base URL and query text so URL tests need no server.
  const std::string& server() const { return _server; }
  std::string params() const { return _GetParamsString(); }
};

// A port on loopback where nothing listens: bound, never listened on, closed at the end.
class ClosedPort {
 public:
  // Bound but never listened on, the port stays reserved so nothing else takes it, while a connect
  // to it is refused.
  ClosedPort() {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      // _port stays 0 when bind or getsockname fails; tests check this before using the port.
      _port = ntohs(addr.sin_port);
    }
  }
  ~ClosedPort() { close(_fd); }
  int port() const { return _port; }

 private:
  int _fd = -1;
  int _port = 0;
};

// Servers shared by the suite: plain on 127.0.0.1 and ::1, TLS with the good, the wrong-name
// and the untrusted certificate. The client trusts the test CA through SSL_CERT_FILE.
class BlHttpProxyTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const test_fixtures::TestCerts& certs = Certs();
    // Set before any client is made, so every TLS client in the suite sees the test CA.
    setenv("SSL_CERT_FILE", certs.ca_pem.c_str(), 1);
    _plain = new TestServer(LOOPBACK4, "", "");
    _plain6 = new TestServer(LOOPBACK6, "", "");
    _tls = new TestServer(LOOPBACK4, certs.server_pem, certs.server_key);
    _tls_wrong_name = new TestServer(LOOPBACK4, certs.wrong_pem, certs.wrong_key);
    _tls_untrusted = new TestServer(LOOPBACK4, certs.untrusted_pem, certs.untrusted_key);
  }
  static void TearDownTestSuite() {
    // Deletes through pointers to the statics so each one is also reset to null.
    for (TestServer** s : {&_plain, &_plain6, &_tls, &_tls_wrong_name, &_tls_untrusted}) {
      delete *s;
      *s = nullptr;
    }
  }

 protected:
  void SetUp() override {
    // Every fixture test relies on the plain server; emptying its record makes each test see only
    // its own requests.
    ASSERT_TRUE(_plain->ok());
    _plain->Clear();
  }

  // A fresh client per call, so headers, parameters and settings never carry over between cases.
  static bl::BlHttpProxy Plain() { return bl::BlHttpProxy(LOOPBACK4, _plain->port(), false); }

  static TestServer* _plain;
  static TestServer* _plain6;
  static TestServer* _tls;
  static TestServer* _tls_wrong_name;
  static TestServer* _tls_untrusted;
};

TestServer* BlHttpProxyTest::_plain = nullptr;
TestServer* BlHttpProxyTest::_plain6 = nullptr;
TestServer* BlHttpProxyTest::_tls = nullptr;
TestServer* BlHttpProxyTest::_tls_wrong_name = nullptr;
TestServer* BlHttpProxyTest::_tls_untrusted = nullptr;

// The scheme comes from the https flag unless the server text already begins with one. Port 0
// leaves the port out, including for a server text that already holds a port. An IPv6 literal is
// bracketed once, and an empty server gives an empty URL.
TEST(BlHttpProxyUrl, BaseUrlFromServerPortAndScheme) {
  struct Case {
    std::string server;
    int port;
    bool https;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"10.0.0.5", 8000, true, "https://10.0.0.5:8000"},
      {"10.0.0.5", 0, true, "https://10.0.0.5"},
      {"10.0.0.5", 80, false, "http://10.0.0.5:80"},
      {"http://10.0.0.5", 8000, true, "http://10.0.0.5:8000"},
      {"HTTPS://store.example", 443, false, "HTTPS://store.example:443"},
      // A host whose name merely holds "http" is still a host name.
      {"httpgw01", 8443, true, "https://httpgw01:8443"},
      {"myhttp.example", 0, false, "http://myhttp.example"},
      {"10.0.0.5:8080", 0, false, "http://10.0.0.5:8080"},
      {"fe80::1", 443, true, "https://[fe80::1]:443"},
      {"[::1]", 8080, false, "http://[::1]:8080"},
      {"", 8000, true, ""},
  };
  for (const Case& c : cases) {
    ProbeProxy proxy(c.server, c.port, c.https);
    EXPECT_EQ(c.want, proxy.server()) << c.server << " port " << c.port;
  }
}

TEST(BlHttpProxyUrl, QueryTextInKeyOrderPercentEncoded) {
  ProbeProxy proxy("h", 0, false);
  EXPECT_EQ("", proxy.params());
  proxy.AddParam("uuid", "a b/c");
  proxy.AddParam("scope", "all");
  proxy.AddParam("scope", "some");  // replaces
  // Parameters are ordered by key, so scope comes before uuid whatever the order they were added.
  // Values are percent-encoded with '/' kept.
  EXPECT_EQ("?scope=some&uuid=a%20b/c", proxy.params());
  EXPECT_EQ("some", proxy.GetParamValue("scope"));
  EXPECT_EQ("", proxy.GetParamValue("missing"));
}

// Unreserved characters pass through, and every other byte becomes %XX in upper-case hex, one per
// byte, so é's two UTF-8 bytes give %C3%A9. '/' is encoded only when asked.
TEST(BlHttpProxyUrl, UrlEncode) {
  struct Case {
    std::string in;
    bool encode_slash;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a/b c", false, "a/b%20c"},
      {"a/b c", true, "a%2Fb%20c"},
      {"AZaz09-_.~", true, "AZaz09-_.~"},
      {"k=v&x?#%+", false, "k%3Dv%26x%3F%23%25%2B"},
      {std::string("\0\xff\xc3\xa9", 4), false, "%00%FF%C3%A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, bl::BlHttpProxy::UrlEncode(c.in, c.encode_slash)) << c.in;
  }
}

// Only the fixed "Www, DD Mon YYYY HH:MM:SS GMT" form is accepted; any departure, including a
// one-digit day, a two-digit year or a trailing space, gives 0. 4102444800 for 2100 lies beyond
// 2^31 = 2147483648, so 32-bit time would not hold it.
TEST(BlHttpProxyUrl, FromHttpTime) {
  // 1994-11-06 08:49:37 UTC, the example date of RFC 7231.
  const int64_t rfc_example = 784111777;
  struct Case {
    std::string text;
    int64_t want;
  };
  const std::vector<Case> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", rfc_example},
      {"Mon, 06 Nov 1994 08:49:37 GMT", rfc_example},  // weekday only checked as a name
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
      {"Sat, 01 Jan 2100 00:00:00 GMT", 4102444800},
      {"Sun, 06 Nov 1994 08:49:37 UTC", 0},
      {"Sun, 6 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", 0},
      {"Sun, 06 Now 1994 08:49:37 GMT", 0},
      {"Sux, 06 Nov 1994 08:49:37 GMT", 0},
      {"Sun 06 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 94 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 08-49-37 GMT", 0},
      {"Sun, 06 Nov 1994 08:49:37 GM", 0},
      {"", 0},
  };
  // These zones differ from UTC by hours, so a conversion through local time would move the
  // result; the same expected values under each show it does not.
  for (const char* zone : {"UTC0", "EST5EDT", "Asia/Tokyo"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (const Case& c : cases) {
      EXPECT_EQ(c.want, bl::BlHttpProxy::FromHttpTime(c.text)) << "\"" << c.text << "\" " << zone;
    }
  }
  // Unset and reloaded so later tests do not run under the last zone set here.
  unsetenv("TZ");
  tzset();
}

// Every line tested reports its whole length as taken; libcurl treats any other count as an error.
// A name and value are stored only for a line with a colon that ends in CRLF. The split is at the
// first colon and the space after it is dropped, so "X-Colon: a:b" gives "a:b".
TEST(BlHttpProxyCallbacks, HeaderLines) {
  struct Case {
    std::string line;
    std::string name;  // empty: nothing stored
    std::string value;
  };
  const std::vector<Case> cases = {
      {"Content-Length: 12\r\n", "Content-Length", "12"},
      {"X-Empty: \r\n", "X-Empty", ""},
      {"X-Colon: a:b\r\n", "X-Colon", "a:b"},
      {"HTTP/1.1 200 OK\r\n", "", ""},
      {"\r\n", "", ""},
      {"no colon here\r\n", "", ""},
      {"X-No-End: 1", "", ""},
  };
  for (const Case& c : cases) {
    bl::StringMap map;
    std::string line = c.line;
    EXPECT_EQ(line.size(), bl::headerCallBack(&line[0], 1, line.size(), &map)) << c.line;
    if (c.name.empty()) {
      EXPECT_TRUE(map.empty()) << c.line;
    } else {
      EXPECT_EQ((bl::StringMap{{c.name, c.value}}), map) << c.line;
    }
  }
}

// The list is built in key order as "name:value" with no space. IsHttpStatusOK accepts 100 through
// 300 inclusive, so 99 and 301 both fail.
TEST(BlHttpProxyCallbacks, HeaderListAndStatusRange) {
  curl_slist* list = bl::newHeader({{"B", "2"}, {"A", "1"}});
  ASSERT_NE(nullptr, list);
  EXPECT_STREQ("A:1", list->data);
  ASSERT_NE(nullptr, list->next);
  EXPECT_STREQ("B:2", list->next->data);
  EXPECT_EQ(nullptr, list->next->next);
  bl::freeHeader(list);

  for (int status : {99, 301, 400, 404, 500, 0}) EXPECT_FALSE(bl::IsHttpStatusOK(status)) << status;
  for (int status : {100, 200, 204, 300}) EXPECT_TRUE(bl::IsHttpStatusOK(status)) << status;
}

TEST_F(BlHttpProxyTest, EveryMethodSendsHeadersParamsAndBody) {
  struct Case {
    bl::HTTP_TYPE method;
    std::string name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {bl::HTTP_GET, "GET", ""},
      {bl::HTTP_POST, "POST", std::string("{\"a\":1}\0tail", 12)},
      {bl::HTTP_POST, "POST", ""},
      {bl::HTTP_PUT, "PUT", "{\"b\":2}"},
      {bl::HTTP_DELETE, "DELETE", "{\"c\":3}"},
      {bl::HTTP_DELETE, "DELETE", ""},
      {bl::HTTP_HEAD, "HEAD", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " body " + std::to_string(c.body.size()));
    _plain->Clear();
    bl::BlHttpProxy http = Plain();
    http.AddHeader("X-Challenge", "abc123");
    http.AddParam("uuid", "a b");
    http.AddParam("scope", "all");
    std::string reply;
    switch (c.method) {
      case bl::HTTP_GET:
        reply = http.Get("/echo");
        break;
      case bl::HTTP_POST:
        reply = http.Post("/echo", c.body);
        break;
      case bl::HTTP_PUT:
        reply = http.Put("/echo", c.body);
        break;
      case bl::HTTP_DELETE:
        reply = http.Delete("/echo", c.body);
        break;
      default:
        reply = http.Head("/echo", c.body);
        break;
    }
    // Success is reported as 0 in GetStatusCode, while GetResponseCode holds the HTTP code.
    EXPECT_EQ(0, http.GetStatusCode());
    EXPECT_EQ(200, http.GetResponseCode());
    // HEAD returns no body.
    EXPECT_EQ(c.method == bl::HTTP_HEAD ? "" : "answer to " + c.name + " " + c.body, reply);
    EXPECT_EQ("yes", http.GetResponseHeaderValue("X-Reply"));
    EXPECT_EQ(c.name, http.GetResponseHeaderValue("X-Method"));
    EXPECT_EQ("application/json", http.GetHeaderValue("Content-Type"));

    std::vector<Seen> seen = _plain->Requests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.name, seen[0].method);
    // The query keys are sorted and the space is sent as %20.
    EXPECT_EQ("/echo?scope=all&uuid=a%20b", seen[0].target);
    EXPECT_EQ("HTTP/1.1", seen[0].version);
    // The POST body with an embedded NUL arrives whole, so the body is sent by its length, not as
    // C text.
    EXPECT_EQ(c.body, seen[0].body);
    auto header = [&](const std::string& name) {
      auto it = seen[0].headers.find(name);
      return it == seen[0].headers.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ("abc123", header("X-Challenge"));
    EXPECT_EQ("application/json", header("Content-Type"));
    // Content-Length is checked for POST and PUT even with an empty body, and for any other method
    // that sends one.
    if (c.method == bl::HTTP_POST || c.method == bl::HTTP_PUT || !c.body.empty()) {
      EXPECT_EQ(std::to_string(c.body.size()), header("Content-Length"));
    }
  }
}

// CR, LF or NUL in any text that goes into the request line or a header fails the request before
// anything is sent; the first case is a header value that would smuggle a second request.
TEST_F(BlHttpProxyTest, LineBreaksAndNulInRequestTextAreRefused) {
  struct Case {
    const char* name;
    std::function<void(bl::BlHttpProxy&)> set_up;
    std::string relative_url;
  };
  const std::vector<Case> cases = {
      {"header value smuggling a request",
       [](bl::BlHttpProxy& h) {
         h.AddHeader("X-Challenge", "abc\r\n\r\nDELETE /echo?uuid=victim HTTP/1.1\r\nHost: x");
       },
       "/echo"},
      {"LF in a header value", [](bl::BlHttpProxy& h) { h.AddHeader("X-A", "a\nX-Evil: 1"); },
       "/echo"},
      {"CR in a header value", [](bl::BlHttpProxy& h) { h.AddHeader("X-A", "a\rb"); }, "/echo"},
      {"NUL in a header value",
       [](bl::BlHttpProxy& h) { h.AddHeader("X-A", std::string("a\0b", 3)); }, "/echo"},
      {"CR LF in a header name", [](bl::BlHttpProxy& h) { h.AddHeader("X-A\r\nX-Evil", "1"); },
       "/echo"},
      {"CR LF in the content type",
       [](bl::BlHttpProxy& h) { h.SetHeadType("application/json\r\nX-Evil: 1"); }, "/echo"},
      {"CR LF in the url", [](bl::BlHttpProxy&) {}, "/echo\r\nX-Evil: 1"},
      {"NUL in the url", [](bl::BlHttpProxy&) {}, std::string("/echo\0/more", 10)},
      {"CR LF in the digest credentials",
       [](bl::BlHttpProxy& h) { h.SetDigest(true, "user\r\nX-Evil: 1:pw"); }, "/echo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _plain->Clear();
    bl::BlHttpProxy http = Plain();
    // set_up puts the bad text in place; the Get must then refuse before opening any connection.
    c.set_up(http);
    testing::internal::CaptureStderr();
    std::string body = http.Get(c.relative_url);
    std::string traces = testing::internal::GetCapturedStderr();
    EXPECT_EQ("", body);
    EXPECT_EQ(0, http.GetStatusCode());
    EXPECT_EQ(0, http.GetResponseCode());
    // A refusal leaves a "request refused" trace with zero status and response codes.
    EXPECT_NE(std::string::npos, traces.find("request refused")) << traces;
    // (A request that went out was recorded before its answer came back.)
    EXPECT_TRUE(_plain->Requests().empty());
  }

  // A refused header is not kept; an acceptable value under that name clears the refusal.
  bl::BlHttpProxy http = Plain();
  http.AddHeader("X-Challenge", "ok");
  testing::internal::CaptureStderr();
  http.AddHeader("X-Challenge", "bad\r\nX-Evil: 1");
  http.Get("/echo");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ("", http.GetHeaderValue("X-Challenge"));
  EXPECT_TRUE(_plain->Requests().empty());
  http.AddHeader("X-Challenge", "good");
  EXPECT_EQ("answer to GET ", http.Get("/echo"));
  EXPECT_EQ(0, http.GetStatusCode());
  std::vector<Seen> seen = _plain->Requests();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("good", seen[0].headers.find("X-Challenge")->second);
  // Nothing from the earlier bad value reaches the server as a separate header.
  EXPECT_EQ(seen[0].headers.end(), seen[0].headers.find("X-Evil"));
}

// A body kept in memory is capped: past the cap (announced by Content-Length or counted as it
// arrives) the request fails and nothing of the body is returned. The default cap holds too.
TEST_F(BlHttpProxyTest, ResponseBodyIsCapped) {
  const size_t cap = 1000;
  // The default cap is 64 << 20 bytes, 64 MiB. The small cap lets /file and /chunked cases sit
  // exactly at it or one byte past it.
  const size_t default_cap = size_t(64) << 20;
  struct Case {
    const char* name;
    std::string path;
    size_t max_body_size;  // 0: the object's default
    bool head;
    bool want_ok;
    size_t want_size;
  };
  // /declared announces 64 MiB + 1 but makes bytes only as they are read, so refusing on
  // Content-Length alone costs almost nothing.
  const std::vector<Case> cases = {
      {"announced, at the cap", "/file/1000", cap, false, true, cap},
      {"announced, one past the cap", "/file/1001", cap, false, false, 0},
      {"chunked, at the cap", "/chunked/1000", cap, false, true, cap},
      {"chunked, past the cap", "/chunked/50000", cap, false, false, 0},
      {"HEAD of a longer body", "/file/5000", cap, true, true, 0},
      {"default cap, a 1 MiB body", "/file/1048576", 0, false, true, 1048576},
      {"default cap, announced one past it", "/declared/" + std::to_string(default_cap + 1), 0,
       false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bl::BlHttpProxy http = Plain();
    if (c.max_body_size != 0) http.SetMaxBodySize(c.max_body_size);
    testing::internal::CaptureStderr();
    // HEAD of a 5000-byte body returns nothing and is not counted against the 1000-byte cap.
    std::string body = c.head ? http.Head(c.path, "") : http.Get(c.path);
    std::string traces = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.want_size, body.size());
    EXPECT_EQ(200, http.GetResponseCode());
    // A capped failure sets GetStatusCode to the HTTP code 200 even though the server answered OK;
    // success leaves it 0.
    EXPECT_EQ(c.want_ok ? 0 : 200, http.GetStatusCode());
    EXPECT_EQ(!c.want_ok, traces.find("response body longer than") != std::string::npos) << traces;
  }

  // A download goes to its file, not to memory: the cap does not apply.
  TestTempDir dir;
  std::string path = dir / "download.bin";
  bl::BlHttpProxy http = Plain();
  http.SetMaxBodySize(cap);
  EXPECT_TRUE(http.GetFile("/file/3000", path));
  EXPECT_EQ(0, http.GetStatusCode());
  EXPECT_EQ(3000u, ReadFileText(path).size());
}

// Content type and headers set on the object stay for every later request, and a second AddHeader
// under the same name replaces the value.
TEST_F(BlHttpProxyTest, ContentTypeAndHeadersPersistAcrossRequests) {
  bl::BlHttpProxy http = Plain();
  http.SetHeadType("text/xml");
  http.AddHeader("X-One", "1");
  http.Get("/echo");
  http.AddHeader("X-One", "2");
  http.Post("/echo", "<a/>");
  std::vector<Seen> seen = _plain->Requests();
  ASSERT_EQ(2u, seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ("text/xml", seen[i].headers.find("Content-Type")->second) << i;
    EXPECT_EQ(std::to_string(i + 1), seen[i].headers.find("X-One")->second) << i;
  }
}

// Codes 100 through 300 count as success. Any other code becomes GetStatusCode and is logged as
// "IsHttpStatusOK failed:_status_code = N", and the body is returned either way.
TEST_F(BlHttpProxyTest, StatusOutcomes) {
  struct Case {
    int status;
    bool follow;
    int want_status_code;
    int want_response_code;
    std::string want_body;
  };
  const std::vector<Case> cases = {
      {200, false, 0, 200, "status body 200"},
      {300, false, 0, 300, "status body 300"},
      {301, false, 301, 301, "status body 301"},
      {302, true, 0, 200, "answer to GET "},  // followed to /echo
      {404, false, 404, 404, "status body 404"},
      {500, false, 500, 500, "status body 500"},
  };
  for (const Case& c : cases) {
    bl::BlHttpProxy http = Plain();
    // Redirects are followed only when asked; the followed 302 ends at /echo and reports its final
    // 200.
    http.SetFollowRedirect(c.follow);
    testing::internal::CaptureStderr();
    std::string body = http.Get("/status/" + std::to_string(c.status));
    std::string traces = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.want_body, body) << c.status;
    EXPECT_EQ(c.want_status_code, http.GetStatusCode()) << c.status;
    EXPECT_EQ(c.want_response_code, http.GetResponseCode()) << c.status;
    bool failed = c.want_status_code != 0;
    EXPECT_EQ(failed, traces.find("IsHttpStatusOK failed:_status_code = " +
                                  std::to_string(c.status)) != std::string::npos)
        << c.status << ": " << traces;
  }
}

// The file: Location is not followed. The transfer fails with 302 kept as the status code and no
// body.
TEST_F(BlHttpProxyTest, RedirectsStayOnHttp) {
  bl::BlHttpProxy http = Plain();
  http.SetFollowRedirect(true);
  testing::internal::CaptureStderr();
  std::string body = http.Get("/to-file");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ("", body);
  EXPECT_EQ(302, http.GetStatusCode());
}

// A refused connect is libcurl error 7. No HTTP code exists, so both codes stay 0, and the log
// names the full URL.
TEST_F(BlHttpProxyTest, RefusedConnectionIsATransportFailure) {
  ClosedPort closed;
  ASSERT_NE(0, closed.port());
  bl::BlHttpProxy http(LOOPBACK4, closed.port(), false);
  testing::internal::CaptureStderr();
  EXPECT_EQ("", http.Get("/echo"));
  std::string traces = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, http.GetStatusCode());
  EXPECT_EQ(0, http.GetResponseCode());
  EXPECT_NE(std::string::npos, traces.find("curl_easy_perform failed with error 7:")) << traces;
  EXPECT_NE(std::string::npos,
            traces.find("url:http://127.0.0.1:" + std::to_string(closed.port()) + "/echo"))
      << traces;
}

// The status line has already arrived, so both codes read 200. The time-out then fails the
// transfer with libcurl error 28, well before STALL_LIMIT.
TEST_F(BlHttpProxyTest, StalledServerHitsTheTimeOutAfterItsStatusLine) {
  bl::BlHttpProxy http = Plain();
  http.SetTimeOut(1);
  auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  http.Get("/stall");
  std::string traces = testing::internal::GetCapturedStderr();
  auto took = std::chrono::steady_clock::now() - start;
  // Released at once so the handler stops waiting; the flag stays set for the rest of the suite.
  _plain->ReleaseStalls();
  EXPECT_LT(took, STALL_LIMIT);
  EXPECT_EQ(200, http.GetStatusCode());
  EXPECT_EQ(200, http.GetResponseCode());
  EXPECT_NE(std::string::npos, traces.find("curl_easy_perform failed with error 28:")) << traces;
}

// A wrong password and no digest at all both end at the server's 401, which GetStatusCode reports.
TEST_F(BlHttpProxyTest, DigestAuthentication) {
  struct Case {
    bool digest;
    std::string userpwd;
    int want_status;
  };
  const std::vector<Case> cases = {
      {true, std::string(DIGEST_USER) + ":" + DIGEST_PASSWORD, 0},
      {true, std::string(DIGEST_USER) + ":wrong", 401},
      {false, "", 401},
  };
  for (const Case& c : cases) {
    _plain->Clear();
    bl::BlHttpProxy http = Plain();
    http.SetDigest(c.digest, c.userpwd);
    std::string body = http.Get("/digest");
    EXPECT_EQ(c.want_status, http.GetStatusCode()) << c.userpwd;
    if (c.want_status == 0) {
      EXPECT_EQ("welcome", body);
      // The challenge, then the answer; the password itself never travels.
      std::vector<Seen> seen = _plain->Requests();
      ASSERT_EQ(2u, seen.size());
      for (const Seen& s : seen) {
        for (const auto& h : s.headers) {
          EXPECT_EQ(std::string::npos, h.second.find(DIGEST_PASSWORD)) << h.first;
        }
      }
    }
  }
}

// The chain is checked against the test CA and the host name against the certificate. A refused
// handshake yields no HTTP code, so the response code stays 0 and the status code stays 0, as for
// any transport failure.
TEST_F(BlHttpProxyTest, HttpsVerifiesChainAndName) {
  struct Case {
    std::string name;
    TestServer* server;
    std::string host;
    int want_status;
    bool want_body;
  };
  const std::vector<Case> cases = {
      {"trusted by IP", _tls, "127.0.0.1", 0, true},
      {"trusted by name", _tls, "localhost", 0, true},
      {"wrong name", _tls_wrong_name, "127.0.0.1", 0, false},
      {"untrusted issuer", _tls_untrusted, "127.0.0.1", 0, false},
      {"plain HTTP scheme against TLS", _tls, "http://127.0.0.1", 0, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.server->ok()) << c.name;
    bl::BlHttpProxy http(c.host, c.server->port(), true);
    testing::internal::CaptureStderr();
    std::string body = http.Get("/echo");
    std::string traces = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.want_status, http.GetStatusCode()) << c.name;
    if (c.want_body) {
      EXPECT_EQ("answer to GET ", body) << c.name;
      EXPECT_EQ(200, http.GetResponseCode()) << c.name;
    } else {
      EXPECT_EQ("", body) << c.name;
      EXPECT_EQ(0, http.GetResponseCode()) << c.name;
      // (libcurl's text for a refused certificate names a "key": the log drops that line.)
      std::string url = (c.host.find("://") == std::string::npos ? "https://" : "") + c.host + ":" +
                        std::to_string(c.server->port()) + "/echo";
      EXPECT_NE(std::string::npos, traces.find("url:" + url)) << c.name << ": " << traces;
    }
  }
}

TEST_F(BlHttpProxyTest, HttpsNotTrustedWithoutTheTestCa) {
  // Only the system's store: the test CA is unknown there.
  const char* saved = getenv("SSL_CERT_FILE");
  // Kept so the variable can be put back and later tests still see the test CA.
  std::string keep = saved ? saved : "";
  unsetenv("SSL_CERT_FILE");
  bl::BlHttpProxy http(LOOPBACK4, _tls->port(), true);
  testing::internal::CaptureStderr();
  EXPECT_EQ("", http.Get("/echo"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, http.GetResponseCode());
  setenv("SSL_CERT_FILE", keep.c_str(), 1);
}

// A bare and a bracketed IPv6 literal both reach the server; the bare one is bracketed by the
// object.
TEST_F(BlHttpProxyTest, Ipv6LiteralIsBracketed) {
  if (!_plain6->ok()) GTEST_SKIP() << "no IPv6 loopback";
  for (const char* host : {"::1", "[::1]"}) {
    bl::BlHttpProxy http(host, _plain6->port(), false);
    EXPECT_EQ("answer to GET ", http.Get("/echo")) << host;
    EXPECT_EQ(0, http.GetStatusCode()) << host;
  }
}

TEST_F(BlHttpProxyTest, DownloadLeavesOnlyTheNewBytes) {
  TestTempDir dir;
  std::string path = dir / "download.bin";
  // The old content is longer than the download, so any old bytes left past the new length would
  // show in the read-back.
  std::ofstream(path) << std::string(5000, 'o');  // older, longer content

  bl::BlHttpProxy http = Plain();
  EXPECT_TRUE(http.GetFile("/file/3000", path));
  EXPECT_EQ(0, http.GetStatusCode());
  EXPECT_EQ(std::string(3000, 'a'), ReadFileText(path));

  // A second, shorter download into the same file through the same object.
  http.AddParam("fill", "b");
  EXPECT_TRUE(http.GetFile("/file/100", path));
  EXPECT_EQ(std::string(100, 'b'), ReadFileText(path));

  // Large enough to arrive in several chunks: they are appended to each other.
  const size_t large = 1 << 20;
  EXPECT_TRUE(http.GetFile("/file/" + std::to_string(large), path));
  EXPECT_EQ(std::string(large, 'b'), ReadFileText(path));

  // A failed transfer leaves the file as it was.
  ClosedPort closed;
  bl::BlHttpProxy refused(LOOPBACK4, closed.port(), false);
  testing::internal::CaptureStderr();
  // Against a closed port the transfer fails, yet the call reports true; the file must still hold
  // the earlier 1 MiB.
  EXPECT_TRUE(refused.GetFile("/file/10", path));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(large, ReadFileText(path).size());

  // A file that cannot be opened aborts the transfer.
  testing::internal::CaptureStderr();
  // The missing directory leaves no file to write to. The transfer aborts after the server has
  // answered, so both codes read 200.
  http.GetFile("/file/10", dir / "missing/dir/file");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(200, http.GetStatusCode());
  EXPECT_EQ(200, http.GetResponseCode());
}

// An empty server gives an empty base URL. Get then sends nothing, returns empty text and leaves
// the status code 0 and the received headers empty.
TEST(BlHttpProxyEmpty, EmptyServerTouchesNothing) {
  bl::BlHttpProxy http("", 8000, true);
  EXPECT_EQ("", http.Get("/echo"));
  EXPECT_EQ(0, http.GetStatusCode());
  EXPECT_TRUE(http.GetHeaders().empty());
}

}  // namespace
