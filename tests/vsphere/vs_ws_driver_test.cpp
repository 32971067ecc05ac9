#include "vs_ws_driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "bl_log_manager.h"
#include "qv_debug_log.h"
#include "soap_capture_peer.h"
#include "vcsim_suite.h"
#include "vs_call_stop.h"

namespace {

// Non-ASCII on purpose: it only matches when the password goes out as its UTF-8 bytes.
const char SIM_USER[] = "backup@vsphere.local";
const char SIM_PASSWORD[] = "S3cr\xC3\xA9t-\xE5\xAF\x86\xE7\xA0\x81";  // "S3crét-密码"

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const test_fixtures::TestCerts& Certs() {
  return test_fixtures::RequireTestCerts();
}

std::unique_ptr<test_fixtures::VcsimProcess> StartSimulator(const std::string& model,
                                                            const std::string& listen,
                                                            const std::string& cert,
                                                            const std::string& key) {
  test_fixtures::VcsimOptions opts;
  opts.model = model;
  opts.listen = listen;
  opts.cert_path = cert;
  opts.key_path = key;
  opts.user = SIM_USER;
  opts.password = SIM_PASSWORD;
  return test_fixtures::StartSimulator(opts);
}

VsphereInfo LoginRecord(const std::string& address, int port, const std::string& password) {
  VsphereInfo info;
  info.address = address;
  info.port = static_cast<uint32_t>(port);
  info.user_name = SIM_USER;
  info.user_pwd = password;
  return info;
}

// One vCenter simulator for the suite, trusted through SSL_CERT_FILE, with the module logs in
// a private directory so the tests can read what the session wrote.
class VsWsDriverTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    setenv("SSL_CERT_FILE", Certs().ca_pem.c_str(), 1);
    _log_dir = new std::string(Certs().dir + "/logs");
    bl::BlLogManager& logs = bl::BlSingleton<bl::BlLogManager>::Instance();
    logs.UnInit(nullptr);  // file logs opened by earlier suites keep their old folder
    logs.SetLogDir(*_log_dir);
    bl::LogInfoSet modules = {{VMWARE_LOG, "vmware"}};
    logs.Init(&modules);
    _sim = StartSimulator("vpx", "127.0.0.1:0", Certs().server_pem, Certs().server_key).release();
  }
  static void TearDownTestSuite() {
    delete _sim;
    _sim = nullptr;
    bl::BlSingleton<bl::BlLogManager>::Instance().UnInit(nullptr);
  }

 protected:
  void SetUp() override { ASSERT_NE(nullptr, _sim); }

  static VsphereInfo Record(const std::string& password = SIM_PASSWORD) {
    return LoginRecord(_sim->info().host, _sim->info().port, password);
  }

  // Every module log written so far, concatenated.
  static std::string AllLogs() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(*_log_dir)) {
      text += ReadAll(entry.path());
    }
    return text;
  }

  static test_fixtures::VcsimProcess* _sim;
  static std::string* _log_dir;
};

test_fixtures::VcsimProcess* VsWsDriverTest::_sim = nullptr;
std::string* VsWsDriverTest::_log_dir = nullptr;

TEST_F(VsWsDriverTest, SessionOpensClosesAndOpensAgain) {
  VsWsDriver driver;
  driver.SetVsphereInfo(Record());
  EXPECT_EQ(nullptr, driver.GetPriServiceContent());
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(driver.GetServiceContent()) << round;
    ASSERT_NE(nullptr, driver.GetPriServiceContent());
    EXPECT_NE(nullptr, driver.GetPriServiceContent()->rootFolder);
    EXPECT_EQ("VirtualCenter", driver.GetApiType());
    ASSERT_TRUE(driver.Login()) << round;
    ASSERT_TRUE(driver.Logout()) << round;
    EXPECT_EQ(nullptr, driver.GetPriServiceContent());
  }
  EXPECT_EQ(_sim->info().host, driver.GetVcAddress());
}

TEST_F(VsWsDriverTest, SecondServiceContentIsRefusedAndSessionStays) {
  VsWsDriver driver;
  driver.SetVsphereInfo(Record());
  ASSERT_TRUE(driver.GetServiceContent());
  ns1__ServiceContent* content = driver.GetPriServiceContent();
  EXPECT_FALSE(driver.GetServiceContent());
  EXPECT_EQ(content, driver.GetPriServiceContent());
  EXPECT_NE(std::string::npos, AllLogs().find("|GetServiceContent:||_service_content != NULL"));
  EXPECT_TRUE(driver.Login());
  EXPECT_TRUE(driver.Logout());
}

TEST_F(VsWsDriverTest, WrongPasswordFailsAndNoPasswordReachesLogsOrStderr) {
  const std::string wrong = "Wr0ng-\xC3\xA9-guess";
  testing::internal::CaptureStderr();
  {
    VsWsDriver driver;
    driver.SetVsphereInfo(Record(wrong));
    ASSERT_TRUE(driver.GetServiceContent());
    EXPECT_FALSE(driver.Login());
  }
  {
    VsWsDriver driver;
    driver.SetVsphereInfo(Record());
    ASSERT_TRUE(driver.GetServiceContent());
    ASSERT_TRUE(driver.Login());
    ASSERT_TRUE(driver.Logout());
  }
  std::string echoed = testing::internal::GetCapturedStderr();
  std::string logs = AllLogs();
  EXPECT_NE(std::string::npos, logs.find("|Login:||Login failed!"));
  for (const std::string& secret : {wrong, std::string(SIM_PASSWORD)}) {
    EXPECT_EQ(std::string::npos, logs.find(secret));
    EXPECT_EQ(std::string::npos, echoed.find(secret));
  }
}

// Endpoints that each need a simulator of their own: other address families, the ESXi model,
// and certificates that must be refused.
TEST_F(VsWsDriverTest, EndpointsAndCertificateChecks) {
  struct Case {
    const char* name;
    std::string model, listen, cert, key, address;
    bool trusted;
    std::string api_type;
  };
  const test_fixtures::TestCerts& certs = Certs();
  const std::vector<Case> cases = {
      {"ipv6", "vpx", "[::1]:0", certs.server_pem, certs.server_key, "::1", true, "VirtualCenter"},
      {"ipv6 in brackets", "vpx", "[::1]:0", certs.server_pem, certs.server_key, "[::1]", true,
       "VirtualCenter"},
      {"host name", "esx", "127.0.0.1:0", certs.server_pem, certs.server_key, "localhost", true,
       "HostAgent"},
      {"wrong name", "vpx", "127.0.0.1:0", certs.wrong_pem, certs.wrong_key, "127.0.0.1", false,
       ""},
      {"untrusted authority", "vpx", "127.0.0.1:0", certs.untrusted_pem, certs.untrusted_key,
       "127.0.0.1", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<test_fixtures::VcsimProcess> sim =
        StartSimulator(c.model, c.listen, c.cert, c.key);
    ASSERT_NE(nullptr, sim);
    VsWsDriver driver;
    driver.SetVsphereInfo(LoginRecord(c.address, sim->info().port, SIM_PASSWORD));
    testing::internal::CaptureStderr();
    bool opened = driver.GetServiceContent();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(c.trusted, opened);
    if (!c.trusted) {
      EXPECT_EQ(nullptr, driver.GetPriServiceContent());
      continue;
    }
    EXPECT_EQ(c.api_type, driver.GetApiType());
    EXPECT_TRUE(driver.Login());
    EXPECT_TRUE(driver.Logout());
  }
  EXPECT_NE(std::string::npos, AllLogs().find("RetrieveServiceContent failed!"));
}

// What FrozenServerCall waits for and allows: the close's network deadline, from the start of
// the call, and a margin far more than the steps of the waits need and far less than a close
// that waits on the server.
const std::chrono::seconds CLOSE_IO_DEADLINE(1);
const std::chrono::seconds CLOSE_MARGIN(3);

// In a process whose close has its network deadline CLOSE_IO_DEADLINE after the call starts,
// opens a session with a server that freezes after reading the request (and sending `answer`,
// when not empty). 0 when the call failed within the deadline and the margin, with the server
// having read the whole request; 1 otherwise. Prints how long the call took.
int FrozenServerCall(const std::string& answer) {
  using std::chrono::steady_clock;
  const test_fixtures::TestCerts& certs = Certs();
  setenv("SSL_CERT_FILE", certs.ca_pem.c_str(), 1);
  bl::BlLogManager& logs = bl::BlSingleton<bl::BlLogManager>::Instance();
  logs.SetLogDir(certs.dir + "/close-logs");
  bl::LogInfoSet modules = {{VMWARE_LOG, "vmware"}};
  logs.Init(&modules);
  bool within = false;
  {
    FrozenTlsPeer peer(certs.server_pem, certs.server_key, answer);
    VsWsDriver driver;
    driver.SetVsphereInfo(LoginRecord("127.0.0.1", peer.Port(), SIM_PASSWORD));
    const steady_clock::time_point begin = steady_clock::now();
    VsRequestStop(begin + CLOSE_IO_DEADLINE);
    const bool opened = driver.GetServiceContent();
    const auto took = steady_clock::now() - begin;
    fprintf(stderr, "request read: %d, call ended after %lld ms\n", peer.RequestRead(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    within = !opened && peer.RequestRead() && took < CLOSE_IO_DEADLINE + CLOSE_MARGIN;
  }
  logs.UnInit(nullptr);
  return within ? 0 : 1;
}

// A vCenter that freezes mid-call, before its answer or after it, and never sends its close
// notice holds the call no longer than the process's close allows: the receive, and then the
// close of the connection, end at the close's network deadline. Each case runs in a child
// process of its own, since the close is process-wide and final.
TEST(VsWsDriverCloseTest, FrozenServerHoldsTheCallNoLongerThanTheCloseDeadline) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
      "<RetrieveServiceContentResponse xmlns=\"urn:vim25\"/></soapenv:Body></soapenv:Envelope>";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  struct Case {
    const char* name;
    std::string answer;  // what the server sends before it freezes
    const char* cut;     // the line of what was cut short
  };
  const std::vector<Case> cases = {
      {"frozen before its answer", "", "SOAP receive cut short: the process is closing!"},
      {"frozen after its answer", answer, "SOAP close cut short: the process is closing!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(exit(FrozenServerCall(c.answer)), testing::ExitedWithCode(0), c.cut);
  }
}

}  // namespace
