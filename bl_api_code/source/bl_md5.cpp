/*
 * Computes message digests three ways: Crypto++ MD5 and SHA-256 over memory buffers and whole
 * files, a self-contained RFC 1321 MD5 in StringMD5 that GetStringMd5 uses, and OpenSSL EVP
 * digests chosen by name in BlMdGenerator. The BlMd5 wrappers catch every exception and turn it
 * into an empty string or -1. StringMD5 collects input in 64-byte blocks: init() appends bytes and
 * runs transform() on each full block, and getDigest() pads a saved copy of the state so that
 * reading does not end the input. BlMdGenerator keeps one EVP context for its lifetime and reuses
 * it on every set().
 */
#include "bl_md5.h"

// Crypto++ declares MD5 only inside CryptoPP::Weak, and only when this macro is defined before its
// headers are included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <openssl/crypto.h>

#include <cstring>

#include "bl_util.h"

namespace bl {
namespace BlMd5 {

namespace {
const int MD5_DIGEST_SIZE = CryptoPP::Weak::MD5::DIGESTSIZE;
}  // namespace

std::string GetDataMd5(const char* data, int data_len) {
  try {
    unsigned char digest[MD5_DIGEST_SIZE];
    CryptoPP::Weak::MD5 md5;
    // A null pointer or a length of 0 or below skips Update, so the result is the digest of the
    // empty input.
    if (data != nullptr && data_len > 0) {
      md5.Update(reinterpret_cast<const CryptoPP::byte*>(data), static_cast<size_t>(data_len));
    }
    md5.Final(digest);
    return BlUtil::BlHexToString(digest, MD5_DIGEST_SIZE, true);
  } catch (...) {
    return std::string();
  }
}

std::string GetFileMd5(const std::string& file_path) {
  try {
    CryptoPP::Weak::MD5 md5;
    // Filled by the StringSink at the end of the pipeline below; the pipeline owns and deletes
    // each filter passed by new, and the true argument pumps the whole file before the constructor
    // returns.
    std::string digits;
    // The source throws when the file cannot be opened or read.
    CryptoPP::FileSource source(
        file_path.c_str(), true,
        new CryptoPP::HashFilter(md5,
                                 new CryptoPP::HexEncoder(new CryptoPP::StringSink(digits), true)));
    // A read failure throws out of the constructor into the catch, so a partly filled `digits` is
    // never returned.
    return digits;
  } catch (...) {
    return std::string();
  }
}

std::string GetStringMd5(const std::string& data) {
  try {
    // Hashes the whole text in one StringMD5 and formats its digest as lower-case hex.
    return StringMD5(data).toStr();
  } catch (...) {
    return std::string();
  }
}

int GetDataSha256(const char* data, int data_len, char* out_put, int out_len) {
  // Ties the public constant to the library's size, so the room check below matches what Final
  // writes.
  static_assert(SHA256_DIGEST_SIZE == CryptoPP::SHA256::DIGESTSIZE, "SHA-256 digest size");
  // The room check comes before the null check: out_len 0 with a null out_put returns 32 (the size
  // query), while out_len 32 with a null out_put returns -1.
  if (out_len < SHA256_DIGEST_SIZE) return SHA256_DIGEST_SIZE;
  if (out_put == nullptr) return -1;
  try {
    CryptoPP::SHA256 sha;
    if (data != nullptr && data_len > 0) {
      sha.Update(reinterpret_cast<const CryptoPP::byte*>(data), static_cast<size_t>(data_len));
    }
    // Final writes exactly 32 bytes; any bytes after them in a larger buffer are left as they
    // were.
    sha.Final(reinterpret_cast<CryptoPP::byte*>(out_put));
  } catch (...) {
    return -1;
  }
  return 0;
}

}  // namespace BlMd5
}  // namespace bl

// ---------------------------------------------------------------------------------------------
// StringMD5: RFC 1321.

namespace {

// Initial chaining values A, B, C, D.
const uint32_t MD5_INIT_STATE[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
// Per-round left rotations.
const int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
const int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
const int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
const int S41 = 6, S42 = 10, S43 = 15, S44 = 21;
// The message length is appended as 8 bytes after padding to 56 modulo 64.
const size_t LENGTH_BYTES = 8;
const size_t PAD_TARGET = 56;
const int BITS_PER_BYTE = 8;

// F takes each bit from y where x is 1 and from z where x is 0; G does the same choice between x
// and y under z; H is the parity of the three.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
  return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
  return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}
// Valid only for n from 1 to 31; every shift amount above lies in that range.
inline uint32_t RotateLeft(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  // All sums wrap modulo 2^32 because every operand is uint32_t.
  a = RotateLeft(a + Fn(b, c, d) + x + ac, s) + b;
}

}  // namespace

// Only the first byte is given; the other 63 are zero, so padding is a single 1 bit followed by
// zeros.
const uint8_t StringMD5::PADDING[StringMD5::BLOCK_SIZE] = {0x80};
const char StringMD5::HEX_NUMBERS[] = "0123456789abcdef";

StringMD5::StringMD5(const std::string& message) : finished(false) {
  std::memcpy(state, MD5_INIT_STATE, sizeof(state));
  count[0] = count[1] = 0;
  std::memset(buffer, 0, sizeof(buffer));
  std::memset(digest, 0, sizeof(digest));
  init(reinterpret_cast<const uint8_t*>(message.data()), message.size());
}

void StringMD5::init(const uint8_t* input, size_t len) {
  finished = false;
  if (input == nullptr || len == 0) return;
  // Bytes already waiting in buffer: count[0] holds bits, >> 3 turns them into bytes and & 63
  // gives the position inside the current block.
  size_t index = (count[0] >> 3) & (BLOCK_SIZE - 1);
  // Length in bits modulo 2^64, carried into the high word.
  uint64_t bits = (static_cast<uint64_t>(count[1]) << 32 | count[0]) +
                  static_cast<uint64_t>(len) * BITS_PER_BYTE;
  // Example of the carry: a low word of 0xFFFFFFF8 plus 8 bits becomes 0, with the high word one
  // larger.
  count[0] = static_cast<uint32_t>(bits);
  count[1] = static_cast<uint32_t>(bits >> 32);

  size_t part = BLOCK_SIZE - index;
  size_t i = 0;
  // Example: 10 bytes waiting and len 100 give part 54; 54 bytes complete the buffer, which is
  // transformed; 54 + 64 exceeds 100, so no whole block follows and the last 46 bytes go to
  // buffer[0].
  if (len >= part) {
    std::memcpy(&buffer[index], input, part);
    transform(buffer);
    for (i = part; i + BLOCK_SIZE <= len; i += BLOCK_SIZE) transform(&input[i]);
    index = 0;
  }
  // When len is below part nothing is transformed and i stays 0, so the input lands right after
  // the waiting bytes.
  std::memcpy(&buffer[index], &input[i], len - i);
}

const uint8_t* StringMD5::getDigest() {
  // Every init() clears finished, so the cached digest is returned only when nothing was appended
  // since it was computed.
  if (finished) return digest;
  uint32_t saved_state[4];
  uint32_t saved_count[2];
  uint8_t saved_buffer[BLOCK_SIZE];
  // Padding goes through init(), which changes state, count and buffer; saving them here and
  // restoring them below lets later input continue from the unpadded message.
  std::memcpy(saved_state, state, sizeof(state));
  std::memcpy(saved_count, count, sizeof(count));
  std::memcpy(saved_buffer, buffer, sizeof(buffer));

  uint8_t bits[LENGTH_BYTES];
  // Encoded before padding so it holds the message length, not the padded one; the low word comes
  // first, giving the bit count in little-endian order.
  encode(count, bits, LENGTH_BYTES);
  size_t index = (count[0] >> 3) & (BLOCK_SIZE - 1);
  // Pads to 56 modulo 64: index 10 gives 46 bytes, index 56 gives 64, and index 60 gives 60, so
  // padding and the 8 length bytes span two blocks (60 + 60 + 8 = 128).
  size_t pad_len = index < PAD_TARGET ? PAD_TARGET - index : BLOCK_SIZE + PAD_TARGET - index;
  init(PADDING, pad_len);
  init(bits, LENGTH_BYTES);
  // After the length bytes the buffer is empty, so every byte has passed through transform and
  // state holds the final values.
  encode(state, digest, DIGEST_SIZE);

  // Restore, so more input may follow.
  std::memcpy(state, saved_state, sizeof(state));
  std::memcpy(count, saved_count, sizeof(count));
  std::memcpy(buffer, saved_buffer, sizeof(buffer));
  // Set after the init() calls, which had cleared it.
  finished = true;
  return digest;
}

std::string StringMD5::toStr() {
  const uint8_t* d = getDigest();
  std::string out;
  out.reserve(DIGEST_SIZE * 2);
  for (size_t i = 0; i < DIGEST_SIZE; ++i) {
    // High nibble first, so the byte 0x0f gives "0f".
    out += HEX_NUMBERS[d[i] >> 4];
    out += HEX_NUMBERS[d[i] & 0x0f];
  }
  return out;
}

void StringMD5::transform(const uint8_t block[BLOCK_SIZE]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t x[16];
  decode(block, x, BLOCK_SIZE);

  // Four rounds of 16 steps; rotating the order of a, b, c and d in each call makes each step
  // update the next register in turn.
  Step<F>(a, b, c, d, x[0], S11, 0xd76aa478);
  Step<F>(d, a, b, c, x[1], S12, 0xe8c7b756);
  Step<F>(c, d, a, b, x[2], S13, 0x242070db);
  Step<F>(b, c, d, a, x[3], S14, 0xc1bdceee);
  Step<F>(a, b, c, d, x[4], S11, 0xf57c0faf);
  Step<F>(d, a, b, c, x[5], S12, 0x4787c62a);
  Step<F>(c, d, a, b, x[6], S13, 0xa8304613);
  Step<F>(b, c, d, a, x[7], S14, 0xfd469501);
  Step<F>(a, b, c, d, x[8], S11, 0x698098d8);
  Step<F>(d, a, b, c, x[9], S12, 0x8b44f7af);
  Step<F>(c, d, a, b, x[10], S13, 0xffff5bb1);
  Step<F>(b, c, d, a, x[11], S14, 0x895cd7be);
  Step<F>(a, b, c, d, x[12], S11, 0x6b901122);
  Step<F>(d, a, b, c, x[13], S12, 0xfd987193);
  Step<F>(c, d, a, b, x[14], S13, 0xa679438e);
  Step<F>(b, c, d, a, x[15], S14, 0x49b40821);

  Step<G>(a, b, c, d, x[1], S21, 0xf61e2562);
  Step<G>(d, a, b, c, x[6], S22, 0xc040b340);
  Step<G>(c, d, a, b, x[11], S23, 0x265e5a51);
  Step<G>(b, c, d, a, x[0], S24, 0xe9b6c7aa);
  Step<G>(a, b, c, d, x[5], S21, 0xd62f105d);
  Step<G>(d, a, b, c, x[10], S22, 0x02441453);
  Step<G>(c, d, a, b, x[15], S23, 0xd8a1e681);
  Step<G>(b, c, d, a, x[4], S24, 0xe7d3fbc8);
  Step<G>(a, b, c, d, x[9], S21, 0x21e1cde6);
  Step<G>(d, a, b, c, x[14], S22, 0xc33707d6);
  Step<G>(c, d, a, b, x[3], S23, 0xf4d50d87);
  Step<G>(b, c, d, a, x[8], S24, 0x455a14ed);
  Step<G>(a, b, c, d, x[13], S21, 0xa9e3e905);
  Step<G>(d, a, b, c, x[2], S22, 0xfcefa3f8);
  Step<G>(c, d, a, b, x[7], S23, 0x676f02d9);
  Step<G>(b, c, d, a, x[12], S24, 0x8d2a4c8a);

  Step<H>(a, b, c, d, x[5], S31, 0xfffa3942);
  Step<H>(d, a, b, c, x[8], S32, 0x8771f681);
  Step<H>(c, d, a, b, x[11], S33, 0x6d9d6122);
  Step<H>(b, c, d, a, x[14], S34, 0xfde5380c);
  Step<H>(a, b, c, d, x[1], S31, 0xa4beea44);
  Step<H>(d, a, b, c, x[4], S32, 0x4bdecfa9);
  Step<H>(c, d, a, b, x[7], S33, 0xf6bb4b60);
  Step<H>(b, c, d, a, x[10], S34, 0xbebfbc70);
  Step<H>(a, b, c, d, x[13], S31, 0x289b7ec6);
  Step<H>(d, a, b, c, x[0], S32, 0xeaa127fa);
  Step<H>(c, d, a, b, x[3], S33, 0xd4ef3085);
  Step<H>(b, c, d, a, x[6], S34, 0x04881d05);
  Step<H>(a, b, c, d, x[9], S31, 0xd9d4d039);
  Step<H>(d, a, b, c, x[12], S32, 0xe6db99e5);
  Step<H>(c, d, a, b, x[15], S33, 0x1fa27cf8);
  Step<H>(b, c, d, a, x[2], S34, 0xc4ac5665);

  Step<I>(a, b, c, d, x[0], S41, 0xf4292244);
  Step<I>(d, a, b, c, x[7], S42, 0x432aff97);
  Step<I>(c, d, a, b, x[14], S43, 0xab9423a7);
  Step<I>(b, c, d, a, x[5], S44, 0xfc93a039);
  Step<I>(a, b, c, d, x[12], S41, 0x655b59c3);
  Step<I>(d, a, b, c, x[3], S42, 0x8f0ccc92);
  Step<I>(c, d, a, b, x[10], S43, 0xffeff47d);
  Step<I>(b, c, d, a, x[1], S44, 0x85845dd1);
  Step<I>(a, b, c, d, x[8], S41, 0x6fa87e4f);
  Step<I>(d, a, b, c, x[15], S42, 0xfe2ce6e0);
  Step<I>(c, d, a, b, x[6], S43, 0xa3014314);
  Step<I>(b, c, d, a, x[13], S44, 0x4e0811a1);
  Step<I>(a, b, c, d, x[4], S41, 0xf7537e82);
  Step<I>(d, a, b, c, x[11], S42, 0xbd3af235);
  Step<I>(c, d, a, b, x[2], S43, 0x2ad7d2bb);
  Step<I>(b, c, d, a, x[9], S44, 0xeb86d391);

  // Adding into the chaining values, rather than replacing them, carries every earlier block into
  // the next one.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void StringMD5::encode(const uint32_t* input, uint8_t* output, size_t length) {
  // `length` must be a multiple of 4; each word yields four bytes, lowest first.
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<uint8_t>(input[i] & 0xff);
    output[j + 1] = static_cast<uint8_t>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<uint8_t>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<uint8_t>((input[i] >> 24) & 0xff);
  }
}

void StringMD5::decode(const uint8_t* input, uint32_t* output, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                (static_cast<uint32_t>(input[j + 2]) << 16) |
                (static_cast<uint32_t>(input[j + 3]) << 24);
  }
}

// ---------------------------------------------------------------------------------------------
// BlMdGenerator.

BlMdGenerator::BlMdGenerator(const void* buf, size_t size, const char* name)
    : _ctx(EVP_MD_CTX_new()), _len(0) {
  // Zeroed so that get() points at defined bytes even when set() fails.
  std::memset(_result, 0, sizeof(_result));
  set(buf, size, name);
}

BlMdGenerator::~BlMdGenerator() {
  EVP_MD_CTX_free(_ctx);
}

bool BlMdGenerator::set(const void* buf, size_t size, const char* name) {
  // Cleared first so that every failing path below leaves length() at 0.
  _len = 0;
  if (_ctx == nullptr || buf == nullptr || size == 0 || name == nullptr) return false;
  // Digest names resolve only once OpenSSL's name tables are loaded.
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  const EVP_MD* md = EVP_get_digestbyname(name);
  if (md == nullptr) return false;
  unsigned int len = 0;
  if (EVP_DigestInit_ex(_ctx, md, nullptr) != 1 || EVP_DigestUpdate(_ctx, buf, size) != 1 ||
      EVP_DigestFinal_ex(_ctx, _result, &len) != 1) {
    return false;
  }
  // The size of the chosen algorithm's digest, at most EVP_MAX_MD_SIZE, which _result has room
  // for.
  _len = len;
  return true;
}
