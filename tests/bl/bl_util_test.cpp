/*
 * Checks BlUtil's conversions between text and numbers, its text encoders and S3Decode. Number
 * parsing runs tables through ExpectToNum, which labels each failure with the type and the input
 * text. S3Decode gets its input from SealS3Key, which enciphers a secret with BlAES under the
 * BlMd5 SHA-256 of an endpoint text and writes it as Base64. Decoding must then yield the secret
 * only when host, port and bucket rebuild the same endpoint text.
 */
#include "bl_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <string>
#include <vector>

#include "bl_aes.h"
#include "bl_base64.h"
#include "bl_md5.h"

namespace {

template <typename T>
struct ToNumCase {
  std::string text;
  T want;
};

template <typename T>
void ExpectToNum(const char* type, const std::vector<ToNumCase<T>>& cases) {
  for (const ToNumCase<T>& c : cases) {
    EXPECT_EQ(c.want, bl::BlUtil::BlStringToNum<T>(c.text)) << type << " of \"" << c.text << "\"";
  }
}

// Leading whitespace and one sign are read, then digits up to the first non-digit. So "0x10" stops
// at the x with 0, and "- 5" gives 0 because a space follows the sign. Values out of range
// saturate, e.g. "2147483648" gives INT_MAX.
TEST(BlUtilTest, StringToIntReadsLeadingNumberAndSaturates) {
  ExpectToNum<int>("int", {{"12abc", 12},
                           {"0x10", 0},
                           {" 7 ", 7},
                           {"\t\n-42", -42},
                           {"+5", 5},
                           {"1.5", 1},
                           {"", 0},
                           {"   ", 0},
                           {"abc", 0},
                           {"- 5", 0},
                           {"2147483647", INT_MAX},
                           {"2147483648", INT_MAX},
                           {"99999999999999999999", INT_MAX},
                           {"-2147483648", INT_MIN},
                           {"-2147483649", INT_MIN}});
}

TEST(BlUtilTest, StringToSixtyFourBitTypes) {
  // "1e3" gives 1: no exponent is read, only the leading digits.
  ExpectToNum<long>("long", {{"-12", -12L},
                             {"1e3", 1L},
                             {"9223372036854775807", LONG_MAX},
                             {"9223372036854775808", LONG_MAX},
                             {"-9223372036854775809", LONG_MIN}});
  // Unsigned types take a "-" and wrap modulo 2^64.
  ExpectToNum<unsigned long>("unsigned long", {{"42", 42UL},
                                               {"abc", 0UL},
                                               {"-1", ULONG_MAX},
                                               {"-2", ULONG_MAX - 1},
                                               {"18446744073709551615", ULONG_MAX},
                                               {"18446744073709551616", ULONG_MAX}});
  ExpectToNum<unsigned long long>(
      "unsigned long long", {{" 8589934592 bytes", 8589934592ULL}, {"-1", ULLONG_MAX}, {"", 0ULL}});
}

// Any nonzero integer is true, even a saturated one. "true" is not a number and so reads as false.
TEST(BlUtilTest, StringToBoolReadsAnInteger) {
  ExpectToNum<bool>("bool", {{"0", false},
                             {"00", false},
                             {" 0 ", false},
                             {"1", true},
                             {"2", true},
                             {"-1", true},
                             {"99999999999999999999", true},
                             {"true", false},
                             {"", false}});
}

TEST(BlUtilTest, NumToStringIsPlainDecimal) {
  EXPECT_EQ("-5", bl::BlUtil::BlNumToString<int>(-5));
  EXPECT_EQ("0", bl::BlUtil::BlNumToString<int>(0));
  EXPECT_EQ("-2147483648", bl::BlUtil::BlNumToString<int>(INT_MIN));
  EXPECT_EQ("4294967295", bl::BlUtil::BlNumToString<unsigned int>(UINT_MAX));
  EXPECT_EQ("18446744073709551615", bl::BlUtil::BlNumToString<unsigned long>(ULONG_MAX));
}

// A global locale with thousands grouping must change neither direction.
struct GroupingPunct : std::numpunct<char> {
  // "\3" groups digits in threes, so with this facet 1234567 would print as 1,234,567.
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(BlUtilTest, GlobalLocaleDoesNotChangeTheFormat) {
  // locale::global returns the locale it replaces, and it is put back before the checks, so the
  // grouping locale never outlives this test.
  std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
  std::string text = bl::BlUtil::BlNumToString<int>(1234567);
  int number = bl::BlUtil::BlStringToNum<int>("1,234");
  std::locale::global(previous);

  EXPECT_EQ("1234567", text);
  // The comma ends the number, so "1,234" reads as 1.
  EXPECT_EQ(1, number);
}

}  // namespace

namespace {

TEST(BlUtilTest, TextEncoders) {
  // Eight characters of the literal are taken, then a NUL byte and a byte above 0x7F are appended,
  // so bytes that a C string would cut off or that are not ASCII are still encoded.
  std::string form = std::string("a b&c\t\n~", 8) + std::string(1, '\0') + "\xe9Z9";
  // Space, tab and newline all become '+'. Other bytes are written as % with two uppercase hex
  // digits, while letters and digits stay as they are.
  EXPECT_EQ("a+b%26c++%7E%00%E9Z9", bl::BlUtil::BlUrlEncode(form));
  EXPECT_EQ("C\\:/my\\ dir", bl::BlUtil::BlPathEscape("C:/my dir"));
  // Escaping stops at the embedded NUL, so " c" after it is dropped.
  EXPECT_EQ("a\\ b", bl::BlUtil::BlPathEscape(std::string("a b\0 c", 6)));

  unsigned char bytes[] = {0x00, 0xab, 0x7f, 0xff};
  EXPECT_EQ("00AB7FFF", bl::BlUtil::BlHexToString(bytes, 4, true));
  EXPECT_EQ("00ab7fff", bl::BlUtil::BlHexToString(bytes, 4, false));
  EXPECT_EQ("", bl::BlUtil::BlHexToString(bytes, 0, true));

  // The dashes are removed and the hex digits keep their case.
  EXPECT_EQ("123e4567e89b12d3a456426614174000",
            bl::BlUtil::BlToUUID2("123e4567-e89b-12d3-a456-426614174000"));
}

// Enciphers `secret` as the object store does: the buffer transform under the SHA-256 of the
// endpoint text, written as Base64.
std::string SealS3Key(const std::string& secret, const std::string& endpoint) {
  char key[bl::BlMd5::SHA256_DIGEST_SIZE];
  bl::BlMd5::GetDataSha256(endpoint.data(), endpoint.size(), key, sizeof(key));
  bl::BlAES aes;
  aes.SetKey(std::string(key, sizeof(key)));
  if (!aes.Encrypt(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), "cbc")) {
    return "";
  }
  return bl::BlBase64::Encode(reinterpret_cast<const char*>(aes.Get()), aes.Len());
}

TEST(BlUtilTest, S3DecodeRoundTrip) {
  const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  std::string with_port = SealS3Key(secret, "10.1.2.3:9000/backups");
  std::string without_port = SealS3Key(secret, "10.1.2.3/backups");
  ASSERT_FALSE(with_port.empty());
  // A port of 9000 rebuilds "host:9000/bucket"; port 0 rebuilds "host/bucket" with no colon.
  EXPECT_EQ(secret, bl::BlUtil::S3Decode(with_port, "10.1.2.3", 9000, "backups"));
  EXPECT_EQ(secret, bl::BlUtil::S3Decode(without_port, "10.1.2.3", 0, "backups"));
  // Another endpoint derives another key: never the secret.
  EXPECT_NE(secret, bl::BlUtil::S3Decode(with_port, "10.1.2.3", 9000, "other"));
  // With port 0 the key comes from the text without the port, which differs from the key used to
  // seal.
  EXPECT_NE(secret, bl::BlUtil::S3Decode(with_port, "10.1.2.3", 0, "backups"));
  EXPECT_EQ("", bl::BlUtil::S3Decode("", "10.1.2.3", 9000, "backups"));
  // Base64 input too short to hold a single 16-byte cipher block yields an empty result.
  EXPECT_EQ("", bl::BlUtil::S3Decode("c2hvcnQ=", "10.1.2.3", 9000, "backups"));
}

}  // namespace
