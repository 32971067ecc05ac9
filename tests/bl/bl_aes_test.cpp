#include "bl_aes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_temp_dir.h"

namespace {

// The tests' own passphrase, 18 printable characters as installations use.
const char* const TEST_PASSPHRASE = "Test-Passphrase-01";
// "stored db password" as "openssl enc -aes-256-cbc -md md5 -base64" writes it under
// TEST_PASSPHRASE with the salt 00 01 02 ... 07: fixed, so a wrong passphrase fails for sure.
const char* const FIXED_VECTOR = "U2FsdGVkX18AAQIDBAUGB6AbqpIqXPS9Z0olmOgp/brUcLC8RONuVCY6gxxlFo9H";
const char* const FIXED_PLAIN = "stored db password";
const char* const FAILURE_TEXT = "ExeSystem failed:aes-256-cbc";
const size_t AES_BLOCK = 16;

// Runs `argv` (a program found on PATH and its arguments) with standard input from `in_path`
// and standard output to `out_path`; its standard error (the tool's key-derivation warning) is
// dropped. The exit status, or -1 when it could not run.
int RunProgram(std::vector<std::string> argv, const std::string& in_path,
               const std::string& out_path) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(&a[0]);
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class BlAESTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    _pass_file = _dir / "passphrase";
    std::ofstream(_pass_file) << TEST_PASSPHRASE << "\n";
  }

  // The tool's "enc" in the given direction, the passphrase read from our file.
  bool Tool(bool decrypt, const std::string& input, std::string* output) {
    std::string in = _dir / "tool.in", out = _dir / "tool.out";
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> args = {"openssl", "enc",     "-aes-256-cbc", "-md",
                                     "md5",     "-base64", "-pass",        "file:" + _pass_file};
    if (decrypt) args.push_back("-d");
    if (RunProgram(args, in, out) != 0) return false;
    *output = ReadFileText(out);
    return true;
  }

  static bl::BlAES* Keyed(bl::BlAES* aes) {
    aes->SetKey(TEST_PASSPHRASE);
    return aes;
  }

  TestTempDir _dir;
  std::string _pass_file;
};

// Texts of several lengths: empty, short, 31 and 32 bytes (the one-line limit of the wrapped
// form), 40 bytes, long, binary.
std::vector<std::string> Plaintexts() {
  return {"",
          "p",
          std::string(31, 'a'),
          std::string(32, 'b'),
          "0123456789012345678901234567890123456789",
          std::string(300, 'z'),
          std::string("bin\0\x01\xff\n\r=", 10)};
}

TEST_F(BlAESTest, ToolDecryptsOurText) {
  bl::BlAES aes;
  Keyed(&aes);
  for (const std::string& plain : Plaintexts()) {
    std::string text = aes.Encrypt(plain);
    ASSERT_FALSE(text.empty()) << plain.size();
    EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << plain.size();
    std::string out;
    ASSERT_TRUE(Tool(true, text + "\n", &out)) << "tool refused text of " << plain.size();
    EXPECT_EQ(plain, out) << plain.size();
  }
}

TEST_F(BlAESTest, WeDecryptTheToolsText) {
  bl::BlAES aes;
  Keyed(&aes);
  for (const std::string& plain : Plaintexts()) {
    std::string text;
    ASSERT_TRUE(Tool(false, plain, &text));
    // The tool wraps at 64 characters; line ends of either kind are ignored.
    EXPECT_EQ(plain, aes.Decrypt(text)) << plain.size();
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(plain, aes.Decrypt(crlf)) << plain.size();
  }
  // A trailing line feed given to the tool is dropped, exactly one.
  std::string text;
  ASSERT_TRUE(Tool(false, "secret\n\n", &text));
  EXPECT_EQ("secret\n", aes.Decrypt(text));
  EXPECT_EQ(FIXED_PLAIN, aes.Decrypt(FIXED_VECTOR));
}

TEST_F(BlAESTest, FortyBytesStayOnOneLineAndEachEncryptionDiffers) {
  bl::BlAES aes;
  Keyed(&aes);
  const std::string plain = "0123456789012345678901234567890123456789";
  std::string first = aes.Encrypt(plain);
  std::string second = aes.Encrypt(plain);
  // "Salted__", salt and 48 bytes of ciphertext: 64 bytes, 88 Base64 characters.
  EXPECT_EQ(88u, first.size());
  EXPECT_EQ(std::string::npos, first.find('\n'));
  EXPECT_NE(first, second);
  EXPECT_EQ(plain, aes.Decrypt(first));
  EXPECT_EQ(plain, aes.Decrypt(second));
}

TEST_F(BlAESTest, BadInputGivesEmptyAndReportsOnlyTheCipher) {
  bl::BlAES aes;
  Keyed(&aes);
  std::string good = FIXED_VECTOR;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"not Base64", "!!!!not base64!!!!"},
      {"no salted header", "c3RvcmVkIGRiIHBhc3N3b3JkIHBsYWludGV4dA=="},
      {"header and salt only", "U2FsdGVkX18AAQIDBAUGBw=="},
      {"cut inside a block", good.substr(0, good.size() - 4) + "AA=="},
      {"missing last block", good.substr(0, 44)},
      {"flipped last byte", good.substr(0, good.size() - 2) + "9I"},
      {"character outside the alphabet", good.substr(0, 20) + "*" + good.substr(21)},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    std::string plain = aes.Decrypt(c.second);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", plain) << c.first;
    EXPECT_EQ(FAILURE_TEXT, printed) << c.first;
  }

  bl::BlAES wrong;
  wrong.SetKey("Test-Passphrase-02");
  testing::internal::CaptureStdout();
  EXPECT_EQ("", wrong.Decrypt(FIXED_VECTOR));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(FAILURE_TEXT, printed);
  EXPECT_EQ(std::string::npos, printed.find("Passphrase"));
}

TEST_F(BlAESTest, DefaultPassphraseComesFromTheInstallationFile) {
  setenv(bl::BlAES::PASSPHRASE_FILE_ENV, _pass_file.c_str(), 1);
  {
    bl::BlAES aes;  // reads the file: the line without its line feed
    EXPECT_EQ(FIXED_PLAIN, aes.Decrypt(FIXED_VECTOR));
  }
  setenv(bl::BlAES::PASSPHRASE_FILE_ENV, (_dir / "absent").c_str(), 1);
  {
    bl::BlAES aes;  // no passphrase: the string transforms fail until SetKey
    testing::internal::CaptureStdout();
    EXPECT_EQ("", aes.Encrypt("data"));
    EXPECT_EQ("", aes.Decrypt(FIXED_VECTOR));
    EXPECT_EQ(std::string(FAILURE_TEXT) + FAILURE_TEXT, testing::internal::GetCapturedStdout());
    aes.SetKey("");  // ignored
    aes.SetKey(TEST_PASSPHRASE);
    EXPECT_EQ(FIXED_PLAIN, aes.Decrypt(FIXED_VECTOR));
  }
  unsetenv(bl::BlAES::PASSPHRASE_FILE_ENV);
}

TEST_F(BlAESTest, InstallStepMakesAPassphraseOnce) {
  const std::string file = _dir / "etc/vmware_proxy/aes_passphrase";
  const std::string log = _dir / "install.out";
  ASSERT_EQ(0, RunProgram({"bash", BL_AES_PASSPHRASE_SCRIPT, file}, "/dev/null", log));
  struct stat st = {};
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  std::string made = ReadFileText(file);
  ASSERT_EQ(19u, made.size());  // 18 characters and a line feed
  for (size_t i = 0; i < 18; ++i) EXPECT_TRUE(isgraph(static_cast<unsigned char>(made[i]))) << i;

  // Run again: kept, so stored values stay readable.
  ASSERT_EQ(0, RunProgram({"bash", BL_AES_PASSPHRASE_SCRIPT, file}, "/dev/null", log));
  EXPECT_EQ(made, ReadFileText(file));

  setenv(bl::BlAES::PASSPHRASE_FILE_ENV, file.c_str(), 1);
  bl::BlAES aes;
  std::string text = aes.Encrypt("db-user");
  unsetenv(bl::BlAES::PASSPHRASE_FILE_ENV);
  ASSERT_FALSE(text.empty());
  bl::BlAES keyed;
  keyed.SetKey(made.substr(0, 18));
  EXPECT_EQ("db-user", keyed.Decrypt(text));
}

TEST_F(BlAESTest, BufferRoundTripWithRandomVectors) {
  const std::string key(32, '\x5a');
  for (size_t len : {size_t(0), size_t(1), AES_BLOCK, size_t(100)}) {
    std::string plain(len, 'q');
    const unsigned char* msg = reinterpret_cast<const unsigned char*>(plain.data());
    bl::BlAES first, second, back;
    for (bl::BlAES* aes : {&first, &second, &back}) aes->SetKey(key);
    ASSERT_TRUE(first.Encrypt(msg, len, "cbc")) << len;
    ASSERT_TRUE(second.Encrypt(msg, len, "cbc")) << len;
    const size_t padded = (len / AES_BLOCK + 1) * AES_BLOCK;
    ASSERT_EQ(static_cast<int>(AES_BLOCK + padded), first.Len()) << len;
    // Two encryptions of one plaintext differ from their vector on.
    EXPECT_NE(0, memcmp(first.Get(), second.Get(), AES_BLOCK)) << len;
    EXPECT_NE(std::string(reinterpret_cast<char*>(first.Get()), first.Len()),
              std::string(reinterpret_cast<char*>(second.Get()), second.Len()));

    ASSERT_TRUE(back.Decrypt(first.Get(), first.Len(), "cbc")) << len;
    EXPECT_EQ(plain, std::string(reinterpret_cast<char*>(back.Get()), back.Len())) << len;
  }
}

TEST_F(BlAESTest, BufferFailures) {
  bl::BlAES aes;
  Keyed(&aes);  // 18 characters: "aes-144-cbc" does not exist
  const unsigned char msg[AES_BLOCK * 2] = {1, 2, 3};
  EXPECT_FALSE(aes.Encrypt(msg, sizeof(msg), "cbc"));
  EXPECT_FALSE(aes.Decrypt(msg, sizeof(msg), "cbc"));

  aes.SetKey(std::string(16, 'k'));
  EXPECT_FALSE(aes.Encrypt(msg, sizeof(msg), "nosuchmode"));
  EXPECT_FALSE(aes.Decrypt(msg, AES_BLOCK - 1, "cbc"));  // shorter than the vector
  ASSERT_TRUE(aes.Encrypt(msg, sizeof(msg), "cbc"));
  std::vector<unsigned char> sealed(aes.Get(), aes.Get() + aes.Len());
  bl::BlAES other;
  other.SetKey(std::string(16, 'K'));
  // A wrong key fails the padding check except by chance; it never gives the plaintext.
  if (other.Decrypt(sealed.data(), sealed.size(), "cbc")) {
    EXPECT_NE(0, memcmp(msg, other.Get(), std::min<size_t>(other.Len(), sizeof(msg))));
  }
  EXPECT_FALSE(other.Decrypt(sealed.data(), sealed.size() - 1, "cbc"));  // not whole blocks
}

// OpenSSL's cipher names "aes-<bits>-<mode>" (aliases included), as a caller could reach them
// with a key of bits / 8 bytes and that mode.
std::vector<std::string> AesCipherNames() {
  std::vector<std::string> names;
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr);
  EVP_CIPHER_do_all_sorted(
      [](const EVP_CIPHER*, const char* from, const char*, void* arg) {
        if (from != nullptr && strncasecmp(from, "aes-", 4) == 0) {
          static_cast<std::vector<std::string>*>(arg)->push_back(from);
        }
      },
      &names);
  return names;
}

// The name picks the cipher, but the cipher decides how much key and vector OpenSSL reads: a
// cipher that wants more than the call holds must be refused before it reads past the key.
TEST_F(BlAESTest, BufferRefusesCiphersWhoseKeyOrVectorIsNotTheCallers) {
  const unsigned char msg[AES_BLOCK * 4] = {7, 7, 7};
  int refused = 0;
  for (const std::string& name : AesCipherNames()) {
    unsigned bits = 0;
    int mode_at = 0;
    if (sscanf(name.c_str(), "%*[aAeEsS]-%u-%n", &bits, &mode_at) != 1 || mode_at == 0) continue;
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(name.c_str());
    if (cipher == nullptr) continue;
    const int iv_len = EVP_CIPHER_iv_length(cipher);
    if (EVP_CIPHER_key_length(cipher) * 8 == static_cast<int>(bits) &&
        (iv_len == 0 || iv_len == static_cast<int>(AES_BLOCK))) {
      continue;  // the caller's key and vector are what the cipher reads
    }
    const std::string mode = name.substr(static_cast<size_t>(mode_at));
    bl::BlAES aes;
    // Held in a heap buffer of exactly its size, so a read past it shows under the sanitizer.
    aes.SetKey(std::string(bits / 8, '\x21'));
    EXPECT_FALSE(aes.Encrypt(msg, sizeof(msg), mode.c_str())) << name;
    EXPECT_FALSE(aes.Decrypt(msg, sizeof(msg), mode.c_str())) << name;
    ++refused;
  }
  EXPECT_LT(0, refused);  // the XTS modes at least
  // Named directly: a 32-byte key asks for "aes-256-xts" (64-byte key), "gcm" has a 12-byte
  // nonce.
  bl::BlAES aes;
  aes.SetKey(std::string(32, '\x21'));
  for (const char* mode : {"xts", "gcm", "ocb", "ccm", "wrap"}) {
    EXPECT_FALSE(aes.Encrypt(msg, sizeof(msg), mode)) << mode;
    EXPECT_FALSE(aes.Decrypt(msg, sizeof(msg), mode)) << mode;
  }
  // The modes whose key and vector fit still round trip.
  for (size_t key_len : {size_t(16), size_t(24), size_t(32)}) {
    for (const char* mode : {"ecb", "cbc", "ctr", "cfb", "ofb"}) {
      bl::BlAES enc, dec;
      enc.SetKey(std::string(key_len, '\x33'));
      dec.SetKey(std::string(key_len, '\x33'));
      ASSERT_TRUE(enc.Encrypt(msg, sizeof(msg), mode)) << key_len << mode;
      ASSERT_TRUE(dec.Decrypt(enc.Get(), enc.Len(), mode)) << key_len << mode;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg), sizeof(msg)),
                std::string(reinterpret_cast<char*>(dec.Get()), dec.Len()))
          << key_len << mode;
    }
  }
}

}  // namespace
