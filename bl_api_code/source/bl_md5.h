// Digests: MD5 and SHA-256 of data and files (Crypto++), MD5 of strings (our own RFC 1321
// code, StringMD5), and digests named at run time (OpenSSL EVP, BlMdGenerator).
//
// The BlMd5 functions are reentrant and never throw; any thread may call them. A StringMD5 or
// BlMdGenerator object is used by one thread at a time.
#ifndef BL_MD5_H
#define BL_MD5_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace bl {
namespace BlMd5 {

// Size in bytes of a SHA-256 digest.
const int SHA256_DIGEST_SIZE = 32;

// MD5 of the `data_len` bytes as 32 upper-case hexadecimal digits. Null `data` counts as no
// bytes (the MD5 of the empty text); the empty string only when memory runs out.
std::string GetDataMd5(const char* data, int data_len);

// MD5 of the whole file, read in binary, as 32 upper-case hexadecimal digits; the empty string
// when the file cannot be opened or read.
std::string GetFileMd5(const std::string& file_path);

// MD5 of the text as 32 lower-case hexadecimal digits (StringMD5).
std::string GetStringMd5(const std::string& data);

// SHA-256 (FIPS 180-4) of the `data_len` bytes. When `out_len` is below SHA256_DIGEST_SIZE,
// writes nothing and returns SHA256_DIGEST_SIZE (the size to provide: call with 0 first);
// otherwise writes the 32 raw digest bytes to the start of `out_put` and returns 0.
// Null `data` counts as no bytes. -1 (nothing written) for a null `out_put` of enough room.
int GetDataSha256(const char* data, int data_len, char* out_put, int out_len);

}  // namespace BlMd5
}  // namespace bl

// MD5 (RFC 1321) computed incrementally: construct with the first text, append with init(),
// read with getDigest() or toStr(). Reading does not end the input: more may be appended.
class StringMD5 {
 public:
  explicit StringMD5(const std::string& message);

  // Appends `len` bytes of `input`.
  void init(const uint8_t* input, size_t len);
  // The 16-byte digest of everything appended so far; valid until the next init().
  const uint8_t* getDigest();
  // getDigest() as 32 lower-case hexadecimal digits.
  std::string toStr();

 private:
  static const size_t BLOCK_SIZE = 64;
  static const size_t DIGEST_SIZE = 16;
  static const uint8_t PADDING[BLOCK_SIZE];
  static const char HEX_NUMBERS[];

  void transform(const uint8_t block[BLOCK_SIZE]);
  // Little-endian conversions between 32-bit words and bytes; `length` counts bytes.
  static void encode(const uint32_t* input, uint8_t* output, size_t length);
  static void decode(const uint8_t* input, uint32_t* output, size_t length);

  bool finished;
  uint32_t state[4];
  uint32_t count[2];  // message length in bits modulo 2^64, low word first
  uint8_t buffer[BLOCK_SIZE];
  uint8_t digest[DIGEST_SIZE];
};

// A digest whose OpenSSL name ("sha256", "md5", ...) is chosen at run time.
class BlMdGenerator {
 public:
  // Computes the digest of the `size` bytes at `buf` at once (see set()).
  BlMdGenerator(const void* buf, size_t size, const char* name);
  ~BlMdGenerator();

  BlMdGenerator(const BlMdGenerator&) = delete;
  BlMdGenerator& operator=(const BlMdGenerator&) = delete;

  // Replaces the digest with that of the `size` bytes at `buf` under the digest `name`. False,
  // with length() 0, for a null `buf`, a `size` of 0, a null or unknown `name` or a failing
  // digest step.
  bool set(const void* buf, size_t size, const char* name);
  // The digest bytes (never null; meaningful only while length() is above 0).
  const char* get() const { return reinterpret_cast<const char*>(_result); }
  // Number of digest bytes; 0 when there is none.
  size_t length() const { return _len; }

 private:
  // Room for the longest digest (64 bytes) and one more.
  static const size_t RESULT_SIZE = EVP_MAX_MD_SIZE + 1;

  EVP_MD_CTX* _ctx;
  unsigned char _result[RESULT_SIZE];
  unsigned int _len;
};

#endif  // BL_MD5_H
