// Shared set-up of the REST client tests: the installation's passphrase in a private file
// (named through bl::BlAES::PASSPHRASE_FILE_ENV), the test CA trusted through SSL_CERT_FILE,
// and helpers over the fake daemon of tests/fixtures.
#ifndef TESTS_COMMON_QV_REST_TEST_H
#define TESTS_COMMON_QV_REST_TEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bl_aes.h"
#include "fake_daemon.h"
#include "vcsim_process.h"

namespace qv_rest_test {

// The secret shared by the clients and the fake daemon (18 printable characters).
const char* const PASSPHRASE = "Qv7#backup-Secret1";

// Writes PASSPHRASE (or `text`) into a private file and points the passphrase setting at it for
// the object's life.
class PassphraseFile {
 public:
  explicit PassphraseFile(const std::string& text = PASSPHRASE) {
    char tmpl[] = "/tmp/qv_rest_pass_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    _path = tmpl;
    std::ofstream(_path) << text << "\n";
    setenv(bl::BlAES::PASSPHRASE_FILE_ENV, _path.c_str(), 1);
  }
  ~PassphraseFile() {
    unsetenv(bl::BlAES::PASSPHRASE_FILE_ENV);
    unlink(_path.c_str());
  }
  PassphraseFile(const PassphraseFile&) = delete;
  PassphraseFile& operator=(const PassphraseFile&) = delete;

 private:
  std::string _path;
};

// The test CA, trusted by the HTTP client from now on; null (with a test failure) when the
// certificates cannot be made.
inline const test_fixtures::TestCerts* TrustTestCa() {
  std::string error;
  const test_fixtures::TestCerts* certs = test_fixtures::GetTestCerts(&error);
  if (certs == nullptr) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  setenv("SSL_CERT_FILE", certs->ca_pem.c_str(), 1);
  return certs;
}

inline int64_t NowSeconds() {
  return static_cast<int64_t>(time(nullptr));
}

// How many challenges the fake handed out (or was asked for).
inline size_t ChallengeFetches(const test_fixtures::FakeDaemon& fake) {
  return fake.Requests(test_fixtures::FAKE_CHALLENGE_PATH).size();
}

// A suite whose tests share one fake daemon (plain HTTP on 127.0.0.1), started once for the
// suite in _fake. Tests reset its scripts and records themselves.
class FakeDaemonSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    _fake = new test_fixtures::FakeDaemon;
    std::string error;
    ASSERT_TRUE(_fake->Start(test_fixtures::FakeDaemonOptions(), &error)) << error;
  }
  static void TearDownTestSuite() {
    delete _fake;
    _fake = nullptr;
  }

 protected:
  void SetUp() override { ASSERT_NE(_fake, nullptr); }

  static inline test_fixtures::FakeDaemon* _fake = nullptr;
};

}  // namespace qv_rest_test

#endif  // TESTS_COMMON_QV_REST_TEST_H
