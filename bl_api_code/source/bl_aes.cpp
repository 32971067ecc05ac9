#include "bl_aes.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "bl_base64.h"
#include "bl_log_manager.h"

namespace bl {

const char* const BlAES::DEFAULT_PASSPHRASE_FILE = "/etc/vmware_proxy/aes_passphrase";
const char* const BlAES::PASSPHRASE_FILE_ENV = "VMWARE_PROXY_AES_PASSPHRASE_FILE";

namespace {

// The salted format of "openssl enc": magic, salt, ciphertext.
const char SALT_MAGIC[] = "Salted__";
const size_t SALT_MAGIC_LEN = sizeof(SALT_MAGIC) - 1;
const size_t SALT_LEN = 8;
const size_t HEADER_LEN = SALT_MAGIC_LEN + SALT_LEN;
// "openssl enc -md md5" derives key and IV with one MD5 iteration.
const int KEY_DERIVATION_ROUNDS = 1;
const char* const STRING_CIPHER_NAME = "aes-256-cbc";
// Printed (without a line end) when a string transform fails; it names only the cipher.
const char* const STRING_FAILURE_FORMAT = "ExeSystem failed:%s";
const char LINE_FEED = '\n';
const char CARRIAGE_RETURN = '\r';
const int BITS_PER_BYTE = 8;
// The passphrase is one line; longer files are not a passphrase.
const size_t MAX_PASSPHRASE_LEN = 1024;
// Base64 comes in groups of four characters, the last one ending in at most two "=".
const size_t BASE64_GROUP_CHARS = 4;
const size_t BASE64_MAX_PADDING = 2;
// Largest value of the string transform: its Base64 text must still be counted in an int.
const size_t MAX_STRING_DATA = INT32_MAX / 2;
// Room for "aes-<bits>-<mode>" with any mode name a caller passes.
const size_t CIPHER_NAME_SIZE = 64;
// The vector in front of a buffer transform's ciphertext: one AES block, or none.
const int BUFFER_IV_LEN = 16;

// Digest and cipher names resolve only once OpenSSL's name tables are loaded.
void LoadOpenSslNames() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

void PrintStringFailure() {
  printf(STRING_FAILURE_FORMAT, STRING_CIPHER_NAME);
  fflush(stdout);
}

// Wipes a byte string holding key material before it is released.
void Wipe(std::string* text) {
  if (!text->empty()) OPENSSL_cleanse(&(*text)[0], text->size());
}

// Frees a cipher context and wipes what it held.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Runs one whole AES-256-CBC transform of the string family. Key and IV come from the
// passphrase and salt. False on any failing step (a bad padding on decryption included).
bool StringCipher(const std::string& passphrase, const unsigned char* salt, const std::string& in,
                  bool encrypt, std::string* out) {
  if (in.size() > MAX_STRING_DATA) return false;
  const EVP_CIPHER* cipher = EVP_aes_256_cbc();
  unsigned char key[EVP_MAX_KEY_LENGTH];
  unsigned char iv[EVP_MAX_IV_LENGTH];
  if (EVP_BytesToKey(cipher, EVP_md5(), salt,
                     reinterpret_cast<const unsigned char*>(passphrase.data()),
                     static_cast<int>(passphrase.size()), KEY_DERIVATION_ROUNDS, key, iv) <= 0) {
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::vector<unsigned char> buf(in.size() + EVP_CIPHER_block_size(cipher));
  int len = 0;
  int final_len = 0;
  bool ok = ctx != nullptr &&
            EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx.get(), buf.data(), &len,
                             reinterpret_cast<const unsigned char*>(in.data()),
                             static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx.get(), buf.data() + len, &final_len) == 1;
  OPENSSL_cleanse(key, sizeof(key));
  OPENSSL_cleanse(iv, sizeof(iv));
  if (ok) out->assign(reinterpret_cast<const char*>(buf.data()), len + final_len);
  OPENSSL_cleanse(buf.data(), buf.size());
  return ok;
}

// Strict Base64 after dropping CR and LF: whole groups of four, padding only at the end.
bool DecodeBase64Text(const std::string& text, std::string* bytes) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != LINE_FEED && c != CARRIAGE_RETURN) clean += c;
  }
  if (clean.empty() || clean.size() % BASE64_GROUP_CHARS != 0) return false;
  size_t data_end = clean.find_last_not_of('=');
  if (data_end == std::string::npos || clean.size() - data_end - 1 > BASE64_MAX_PADDING) {
    return false;
  }
  for (size_t i = 0; i <= data_end; ++i) {
    if (!is_base64(static_cast<unsigned char>(clean[i]))) return false;
  }
  int size = BlBase64::Decode(clean, nullptr, 0);
  if (size <= 0) return false;
  bytes->assign(static_cast<size_t>(size), '\0');
  return BlBase64::Decode(clean, &(*bytes)[0], size) == size;
}

}  // namespace

std::string BlAES::ReadDefaultPassphrase() {
  const char* env_path = getenv(PASSPHRASE_FILE_ENV);
  const char* path = env_path != nullptr && *env_path != '\0' ? env_path : DEFAULT_PASSPHRASE_FILE;
  try {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line.size() > MAX_PASSPHRASE_LEN) return std::string();
    if (!line.empty() && line.back() == CARRIAGE_RETURN) line.pop_back();
    return line;
  } catch (...) {
    return std::string();
  }
}

BlAES::BlAES()
    : ctx_(EVP_CIPHER_CTX_new()), _key(ReadDefaultPassphrase()), _len(0), _result_size(0) {
  LoadOpenSslNames();
}

BlAES::~BlAES() {
  ClearResult();
  Wipe(&_key);
  EVP_CIPHER_CTX_free(ctx_);
}

void BlAES::SetKey(const std::string& key) {
  if (key.empty()) return;
  Wipe(&_key);
  _key = key;
}

std::string BlAES::Encrypt(const std::string& data) {
  try {
    unsigned char salt[SALT_LEN];
    std::string cipher_text;
    if (!_key.empty() && RAND_bytes(salt, sizeof(salt)) == 1 &&
        StringCipher(_key, salt, data, true, &cipher_text)) {
      std::string raw(SALT_MAGIC, SALT_MAGIC_LEN);
      raw.append(reinterpret_cast<const char*>(salt), SALT_LEN);
      raw += cipher_text;
      std::string text = BlBase64::Encode(raw.data(), static_cast<int>(raw.size()));
      if (!text.empty()) return text;
    }
  } catch (...) {
  }
  PrintStringFailure();
  return std::string();
}

std::string BlAES::Decrypt(const std::string& base64_data) {
  try {
    std::string raw;
    const int block = EVP_CIPHER_block_size(EVP_aes_256_cbc());
    if (!_key.empty() && DecodeBase64Text(base64_data, &raw) && raw.size() > HEADER_LEN &&
        raw.compare(0, SALT_MAGIC_LEN, SALT_MAGIC) == 0 &&
        (raw.size() - HEADER_LEN) % static_cast<size_t>(block) == 0) {
      const unsigned char* salt =
          reinterpret_cast<const unsigned char*>(raw.data()) + SALT_MAGIC_LEN;
      std::string plain;
      if (StringCipher(_key, salt, raw.substr(HEADER_LEN), false, &plain)) {
        if (!plain.empty() && plain.back() == LINE_FEED) plain.pop_back();
        return plain;
      }
    }
  } catch (...) {
  }
  PrintStringFailure();
  return std::string();
}

const EVP_CIPHER* BlAES::CipherFor(const char* mode) const {
  char name[CIPHER_NAME_SIZE];
  snprintf(name, sizeof(name), "aes-%d-%s", static_cast<int>(_key.size()) * BITS_PER_BYTE,
           mode != nullptr ? mode : "");
  LoadOpenSslNames();
  const EVP_CIPHER* cipher = EVP_get_cipherbyname(name);
  if (cipher == nullptr) {
    BL_TRACE("EVP_get_cipherbyname failed with modename %s", name);
    return nullptr;
  }
  // The name only picks a cipher: OpenSSL reads as much key and vector as that cipher takes,
  // whatever we hold (the XTS modes take two keys, the AEAD ones a 12-byte nonce).
  const int key_len = EVP_CIPHER_key_length(cipher);
  const int iv_len = EVP_CIPHER_iv_length(cipher);
  if (static_cast<size_t>(key_len) != _key.size() || (iv_len != 0 && iv_len != BUFFER_IV_LEN)) {
    BL_TRACE("cipher %s takes a %d-byte key and a %d-byte iv: refused", name, key_len, iv_len);
    return nullptr;
  }
  return cipher;
}

void BlAES::ClearResult() {
  if (_result != nullptr) OPENSSL_cleanse(_result.get(), _result_size);
  _result.reset();
  _result_size = 0;
  _len = 0;
}

bool BlAES::AllocResult(size_t size) {
  _result.reset(new (std::nothrow) unsigned char[size]);
  _result_size = _result != nullptr ? size : 0;
  return _result != nullptr;
}

bool BlAES::Encrypt(const unsigned char* msg, size_t msg_len, const char* mode) {
  ClearResult();
  const EVP_CIPHER* cipher = CipherFor(mode);
  if (cipher == nullptr || ctx_ == nullptr) return false;
  if (msg == nullptr && msg_len > 0) return false;
  const int iv_len = EVP_CIPHER_iv_length(cipher);
  const int block = EVP_CIPHER_block_size(cipher);
  if (msg_len > static_cast<size_t>(INT32_MAX - iv_len - 2 * block)) return false;
  if (!AllocResult(iv_len + msg_len + 2 * block)) return false;
  // A fresh random vector for every message: equal plaintexts never look equal.
  if (iv_len > 0 && RAND_bytes(_result.get(), iv_len) != 1) {
    BL_TRACE("RAND_bytes failed");
    return false;
  }
  _len = iv_len;
  int out = 0;
  if (EVP_EncryptInit_ex(ctx_, cipher, nullptr, reinterpret_cast<const unsigned char*>(_key.data()),
                         iv_len > 0 ? _result.get() : nullptr) != 1 ||
      EVP_EncryptUpdate(ctx_, _result.get() + _len, &out, msg, static_cast<int>(msg_len)) != 1) {
    BL_TRACE("EVP_EncryptUpdate failed");
    return false;
  }
  _len += out;
  if (EVP_EncryptFinal_ex(ctx_, _result.get() + _len, &out) != 1) {
    BL_TRACE("EVP_EncryptFinal_ex failed");
    return false;
  }
  _len += out;
  return true;
}

bool BlAES::Decrypt(const unsigned char* msg, size_t msg_len, const char* mode) {
  if (_key.empty()) return false;
  ClearResult();
  const EVP_CIPHER* cipher = CipherFor(mode);
  if (cipher == nullptr || ctx_ == nullptr) return false;
  const size_t iv_len = static_cast<size_t>(EVP_CIPHER_iv_length(cipher));
  const int block = EVP_CIPHER_block_size(cipher);
  if (msg == nullptr || msg_len < iv_len ||
      msg_len - iv_len > static_cast<size_t>(INT32_MAX - block)) {
    BL_TRACE("decrypt error");
    return false;
  }
  const size_t cipher_len = msg_len - iv_len;
  if (!AllocResult(cipher_len + block)) return false;
  int out = 0;
  int final_out = 0;
  if (EVP_DecryptInit_ex(ctx_, cipher, nullptr, reinterpret_cast<const unsigned char*>(_key.data()),
                         iv_len > 0 ? msg : nullptr) != 1 ||
      EVP_DecryptUpdate(ctx_, _result.get(), &out, msg + iv_len, static_cast<int>(cipher_len)) !=
          1 ||
      EVP_DecryptFinal_ex(ctx_, _result.get() + out, &final_out) != 1) {
    BL_TRACE("decrypt error");
    _len = 0;
    return false;
  }
  _len = out + final_out;
  return true;
}

}  // namespace bl
