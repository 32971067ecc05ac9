/*
 * Tests the helpers that build the SDK URL, classify address text as IPv4 or IPv6, run a shell
 * command and collect its output lines, and read a server's SHA-1 certificate thumbprint. The
 * thumbprint tests start a simulator from the suite fixtures that serves a chosen certificate and
 * key. SetUp points SSL_CERT_FILE at the test CA before each test. Results are compared with the
 * fingerprint the openssl command prints for the same PEM file. The failure cases use certificates
 * that do not verify, a closed port, and a local listener that never answers the handshake, and
 * each expects an empty thumbprint.
 */
#include "vmware_lib_tool.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vcsim_suite.h"

namespace {

// IPv6 literals gain brackets, and an address that is already bracketed keeps a single pair. The
// port is printed exactly as given: 0 and the largest unsigned int both appear with no range
// check.
TEST(VmwareLibToolTest, BuildSDKUrl) {
  struct Case {
    std::string address;
    unsigned int port;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", 443, "https://10.0.0.1:443/sdk"},
      {"vc.example.com", 443, "https://vc.example.com:443/sdk"},
      {"fe80::1", 443, "https://[fe80::1]:443/sdk"},
      {"::1", 8443, "https://[::1]:8443/sdk"},
      {"[fe80::1]", 443, "https://[fe80::1]:443/sdk"},
      {"127.0.0.1", 0, "https://127.0.0.1:0/sdk"},
      {"127.0.0.1", 4294967295u, "https://127.0.0.1:4294967295/sdk"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.url, BuildSDKUrl(c.address, c.port)) << c.address;
}

// Only plain dotted IPv4 gives 4 and only plain IPv6 text gives 6. Brackets, a zone suffix after
// "%", host names, empty text and a three-part dotted address all give -1.
TEST(VmwareLibToolTest, IpTypeCheck) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"192.168.1.10", 4},
      {"fe80::1", 6},
      {"::ffff:10.0.0.1", 6},
      {"[fe80::1]", -1},
      {"fe80::1%eth0", -1},
      {"vc.local", -1},
      {"", -1},
      {"1.2.3", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, VmwareIpTypeCheck(c.first)) << c.first;
}

TEST(VmwareLibToolTest, ExecCmdAppendsOneEntryPerLine) {
  struct Case {
    const char* name;
    const char* cmd;
    std::vector<std::string> lines;
  };
  // The 2000-byte case comes back as two entries of 1023 and 977 bytes (1023 + 977 = 2000). A long
  // line is therefore split, not truncated and not kept whole.
  const std::string x1023(1023, 'x');
  const std::string x977(977, 'x');
  const std::vector<Case> cases = {
      {"three lines", "printf 'one\\ntwo\\nthree\\n'", {"one", "two", "three"}},
      {"no final line feed", "printf 'alpha\\nbeta'", {"alpha", "beta"}},
      {"empty lines kept", "printf '\\n\\nz\\n'", {"", "", "z"}},
      {"2000-byte line", "head -c 2000 /dev/zero | tr '\\0' x; echo", {x1023, x977}},
      {"no output", "true", {}},
      {"failing status", "echo partial; exit 3", {"partial"}},
      {"standard error not collected", "echo out; echo err >&2", {"out"}},
  };
  for (const Case& c : cases) {
    // The result starts with one entry, so the comparison shows that ExecCmd appends after what is
    // there. ExecCmd must return true in every case, the one exiting with status 3 included, and
    // lines written to standard error never appear.
    std::vector<std::string> result = {"earlier entry"};
    EXPECT_TRUE(ExecCmd(c.cmd, result)) << c.name;
    std::vector<std::string> want = {"earlier entry"};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(want, result) << c.name;
  }
}

// ---- Server thumbprint ----

const test_fixtures::TestCerts& Certs() {
  return test_fixtures::RequireTestCerts();
}

// The fingerprint that OpenSSL's command line gives for a PEM certificate: the text after "=".
std::string OpensslSha1Fingerprint(const std::string& pem) {
  // The PEM path is wrapped in single quotes for the shell. Only the first output line is read,
  // and the fingerprint is the text after its "=".
  std::string cmd = "openssl x509 -fingerprint -sha1 -noout -in '" + pem + "'";
  std::unique_ptr<FILE, decltype(&pclose)> out(popen(cmd.c_str(), "r"), &pclose);
  // Every failure returns "". The caller asserts on the length, so an empty result fails the test
  // there.
  if (out == nullptr) return "";
  char line[256] = {0};
  if (fgets(line, sizeof(line), out.get()) == nullptr) return "";
  std::string text = line;
  size_t eq = text.find('=');
  if (eq == std::string::npos) return "";
  text = text.substr(eq + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A simulator serving `cert`/`key` on `listen`, or null (with a failure recorded).
std::unique_ptr<test_fixtures::VcsimProcess> ServeCertificate(const std::string& listen,
                                                              const std::string& cert,
                                                              const std::string& key) {
  test_fixtures::VcsimOptions opts;
  opts.listen = listen;
  opts.cert_path = cert;
  opts.key_path = key;
  // Fields not set here keep their defaults from VcsimOptions.
  return test_fixtures::StartSimulator(opts);
}

// Passing 1 to setenv replaces any SSL_CERT_FILE already in the environment, so each test starts
// verifying against the test CA.
class VmwareLibToolThumbprintTest : public ::testing::Test {
 protected:
  // The client trusts the test CA only, as the vim25 session tests do.
  void SetUp() override { setenv("SSL_CERT_FILE", Certs().ca_pem.c_str(), 1); }
};

TEST_F(VmwareLibToolThumbprintTest, MatchesOpensslFingerprintForEveryAddressForm) {
  const std::string want = OpensslSha1Fingerprint(Certs().server_pem);
  // 59 characters are 20 SHA-1 bytes written as 40 hex digits plus 19 colons. The loop requires a
  // colon wherever i % 3 == 2 (2, 5, ... 56) and an uppercase hex digit everywhere else, so the
  // helper must produce exactly that form.
  ASSERT_EQ(59u, want.size()) << want;
  for (size_t i = 0; i < want.size(); ++i) {
    if (i % 3 == 2) {
      ASSERT_EQ(':', want[i]) << want;
    } else {
      ASSERT_TRUE(isxdigit(static_cast<unsigned char>(want[i])) &&
                  !islower(static_cast<unsigned char>(want[i])))
          << want;
    }
  }
  struct Case {
    std::string listen;
    std::vector<std::string> addresses;  // every form by which the client names the server
  };
  // Each simulator listens on port 0, so the system picks a free port, which is read back through
  // info().port. The same certificate is reached by an IPv4 literal and a host name, and by bare
  // and bracketed IPv6.
  const std::vector<Case> cases = {
      {"127.0.0.1:0", {"127.0.0.1", "localhost"}},
      {"[::1]:0", {"::1", "[::1]"}},
  };
  for (const Case& c : cases) {
    auto sim = ServeCertificate(c.listen, Certs().server_pem, Certs().server_key);
    ASSERT_NE(nullptr, sim) << c.listen;
    for (const std::string& address : c.addresses) {
      EXPECT_EQ(want, GetVcSslThumbprint(address, sim->info().port)) << address;
    }
  }
}

TEST_F(VmwareLibToolThumbprintTest, CertificatesThatDoNotVerifyGiveNoThumbprint) {
  struct Case {
    std::string name;
    std::string cert;
    std::string key;
    std::string address;
  };
  // The first two cases serve the same certificate to an address and to a host name that it does
  // not cover. The third is issued by a CA other than the one in SSL_CERT_FILE.
  const std::vector<Case> cases = {
      {"address not in the certificate", Certs().wrong_pem, Certs().wrong_key, "127.0.0.1"},
      {"host name not in the certificate", Certs().wrong_pem, Certs().wrong_key, "localhost"},
      {"issuer not trusted", Certs().untrusted_pem, Certs().untrusted_key, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    auto sim = ServeCertificate("127.0.0.1:0", c.cert, c.key);
    ASSERT_NE(nullptr, sim) << c.name;
    EXPECT_EQ("", GetVcSslThumbprint(c.address, sim->info().port)) << c.name;
    // The certificate itself has a fingerprint: only the verification makes the result empty.
    EXPECT_FALSE(OpensslSha1Fingerprint(c.cert).empty()) << c.name;
  }
}

// A listening socket on 127.0.0.1 that accepts connections (through its backlog) and never
// says a word.
class SilentListener {
 public:
  // Binding to port 0 lets the system choose a port, and getsockname reads the chosen one back. On
  // any failure _port stays 0, which the test asserts against.
  SilentListener() {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The backlog of 4 lets the kernel complete connections without any accept call, so a client
    // connects and then waits for a handshake that never comes.
    if (_fd < 0 || bind(_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(_fd, 4) != 0 ||
        getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    _port = ntohs(addr.sin_port);
  }
  ~SilentListener() {
    // Closing the socket ends the listening, so the port has no listener afterwards.
    if (_fd >= 0) close(_fd);
  }
  int port() const { return _port; }

 private:
  int _fd = -1;
  int _port = 0;
};

TEST_F(VmwareLibToolThumbprintTest, NoServerGivesNoThumbprint) {
  SilentListener silent;
  ASSERT_NE(0, silent.port());
  // A port where nothing listens: bind one, note it, and close it again.
  int closed_port = 0;
  {
    // Once this listener leaves the block its socket is closed, so connecting to closed_port finds
    // nothing listening.
    SilentListener gone;
    closed_port = gone.port();
  }
  struct Case {
    std::string name;
    std::string address;
    int port;
  };
  // Besides the refused connection and the silent server, the cases cover ports outside 1..65535
  // and addresses that are empty or only brackets; each is expected to give "".
  const std::vector<Case> cases = {
      {"nothing listens", "127.0.0.1", closed_port},
      {"handshake never answered", "127.0.0.1", silent.port()},
      {"port 0", "127.0.0.1", 0},
      {"port above 65535", "127.0.0.1", 65536 + silent.port()},
      {"empty address", "", silent.port()},
      {"empty brackets", "[]", silent.port()},
  };
  for (const Case& c : cases) {
    // A short bound so that the silent server ends the handshake wait quickly.
    EXPECT_EQ("", GetVcSslThumbprint(c.address, c.port, 1)) << c.name;
  }
}

}  // namespace
