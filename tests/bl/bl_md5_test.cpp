/*
 * Checks the MD5 helpers of bl::BlMd5, the incremental StringMD5 hasher, SHA-256 into a caller's
 * buffer and BlMdGenerator's digests chosen by name against known vectors. GetDataMd5 and
 * GetFileMd5 are compared with upper-case hex and GetStringMd5 with lower case, which is why Upper
 * is applied to only some expected values. SHA-256 results are raw bytes, turned into lower-case
 * hex with BlHex::Encode before they are compared.
 */
#include "bl_md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "bl_hex.h"
#include "test_temp_dir.h"

namespace {

std::string Upper(std::string s) {
  // Taking the character as unsigned char keeps toupper defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

struct Vector {
  std::string data;
  std::string digest;  // lower-case hex
};

// RFC 1321 appendix A.5.
const std::vector<Vector>& Md5Vectors() {
  static const std::vector<Vector> vectors = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  return vectors;
}

TEST(BlMd5Test, Rfc1321VectorsForDataStringsAndFiles) {
  TestTempDir dir;
  for (const Vector& v : Md5Vectors()) {
    EXPECT_EQ(Upper(v.digest), bl::BlMd5::GetDataMd5(v.data.data(), v.data.size())) << v.data;
    EXPECT_EQ(v.digest, bl::BlMd5::GetStringMd5(v.data)) << v.data;
    std::string path = dir / "data";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // GetFileMd5 reads it; trunc lets the same path hold each vector in turn.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << v.data;
    EXPECT_EQ(Upper(v.digest), bl::BlMd5::GetFileMd5(path)) << v.data;
  }
  // A file that cannot be read gives an empty string, not a digest.
  EXPECT_EQ("", bl::BlMd5::GetFileMd5(dir / "absent"));
}

TEST(BlMd5Test, StringMd5AcrossBlockBoundariesAndAfterReading) {
  // Every length around the 56- and 64-byte padding edges, fed whole and in uneven pieces.
  for (size_t len = 50; len <= 130; ++len) {
    std::string data(len, '\0');
    // The truncated pattern mixes many byte values: bytes 3, 10 and 17 for i = 0, 1 and 2.
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<char>(i * 7 + 3);
    std::string want = Upper(bl::BlMd5::GetDataMd5(data.data(), data.size()));
    StringMD5 pieces("");
    // Pieces of 13 bytes fall unevenly on the 64-byte blocks: a length of 50 is fed as 13, 13, 13
    // and 11.
    for (size_t pos = 0; pos < len; pos += 13) {
      size_t n = std::min<size_t>(13, len - pos);
      // Each init call adds bytes to the input taken so far, so the pieces together must hash the
      // same as the whole.
      pieces.init(reinterpret_cast<const uint8_t*>(data.data()) + pos, n);
      pieces.getDigest();  // reading in between must not end the input
    }
    EXPECT_EQ(want, Upper(pieces.toStr())) << len;
  }
}

TEST(BlMd5Test, Sha256Fips180Vectors) {
  const std::vector<Vector> vectors = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    char out[bl::BlMd5::SHA256_DIGEST_SIZE];
    // A return of 0 means the digest was written.
    ASSERT_EQ(0, bl::BlMd5::GetDataSha256(v.data.data(), v.data.size(), out, sizeof(out)));
    EXPECT_EQ(v.digest, bl::BlHex::Encode(out, sizeof(out))) << v.data.substr(0, 10);

    BlMdGenerator gen(v.data.data(), v.data.size(), "sha256");
    ASSERT_EQ(32u, gen.length());
    EXPECT_EQ(v.digest, bl::BlHex::Encode(gen.get(), gen.length()));
  }
}

TEST(BlMd5Test, Sha256AsksForRoomFirst) {
  char out[bl::BlMd5::SHA256_DIGEST_SIZE];
  std::fill(std::begin(out), std::end(out), '#');
  // When the room given is below 32, the call returns the size it needs and, as the next check
  // shows, writes nothing.
  EXPECT_EQ(32, bl::BlMd5::GetDataSha256("abc", 3, out, 0));
  EXPECT_EQ(32, bl::BlMd5::GetDataSha256("abc", 3, out, 31));
  EXPECT_EQ(std::string(32, '#'), std::string(out, 32));
  EXPECT_EQ(0, bl::BlMd5::GetDataSha256("abc", 3, out, 32));
  EXPECT_NE(std::string(32, '#'), std::string(out, 32));
}

TEST(BlMd5Test, NamedDigests) {
  struct Case {
    const char* name;
    const void* buf;
    size_t size;
    size_t want_len;
  };
  const char* abc = "abc";
  // A null name, an unknown name, a null buffer or a zero size each give length 0.
  const std::vector<Case> cases = {
      {"sha256", abc, 3, 32},  {"md5", abc, 3, 16},  {"sha512", abc, 3, 64},
      {"nosuchmd", abc, 3, 0}, {nullptr, abc, 3, 0}, {"sha256", nullptr, 3, 0},
      {"sha256", abc, 0, 0},
  };
  for (const Case& c : cases) {
    BlMdGenerator gen(c.buf, c.size, c.name);
    EXPECT_EQ(c.want_len, gen.length()) << (c.name ? c.name : "null") << " size " << c.size;
  }
  BlMdGenerator gen(abc, 3, "md5");
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", bl::BlHex::Encode(gen.get(), gen.length()));
  // A failed set also clears the digest held from before, so the length drops to 0.
  EXPECT_FALSE(gen.set(abc, 3, "nosuchmd"));
  EXPECT_EQ(0u, gen.length());
}

}  // namespace
