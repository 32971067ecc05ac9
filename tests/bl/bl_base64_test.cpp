/*
 * Checks BlBase64 against known vectors in both the standard and URL-safe alphabets, then Decode's
 * buffer rules and DecodedSize's int bound. Decode with a null buffer and length 0 returns the
 * decoded byte count; given a buffer, it returns the bytes written, or -1 when they do not fit.
 */
#include "bl_base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Vector {
  std::string bytes;
  std::string text;
};

TEST(BlBase64Test, Rfc4648VectorsBothWays) {
  // RFC 4648 section 10, plus bytes that use "+" and "/".
  const std::vector<Vector> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"a", "YQ=="},
      {"\xfb\xff", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(v.text, bl::BlBase64::Encode(v.bytes.data(), static_cast<int>(v.bytes.size())))
        << v.text;
    ASSERT_EQ(static_cast<int>(v.bytes.size()), bl::BlBase64::Decode(v.text, nullptr, 0)) << v.text;
    // One spare byte shows that a buffer larger than needed is accepted.
    std::string out(v.bytes.size() + 1, '#');
    int n = bl::BlBase64::Decode(v.text, &out[0], static_cast<int>(out.size()));
    EXPECT_EQ(v.bytes, out.substr(0, n)) << v.text;
  }
}

TEST(BlBase64Test, UrlSafeAlphabet) {
  const std::string bytes = "\xfb\xff\xbf";
  // Bytes 0xfb 0xff give "+/8=" in the standard alphabet; the URL-safe one writes '-' and '_' in
  // place of '+' and '/'.
  EXPECT_EQ("-_8=", bl::BlBase64::Encode2(bytes.data(), 2));
  EXPECT_EQ("-_-_", bl::BlBase64::Encode2(bytes.data(), 3));
  char out[3] = {};
  ASSERT_EQ(3, bl::BlBase64::Decode2("-_-_", out, sizeof(out)));
  EXPECT_EQ(bytes, std::string(out, 3));
  EXPECT_EQ(2, bl::BlBase64::Decode2("-_8=", nullptr, 0));
}

TEST(BlBase64Test, DecodeBufferLimitsAndStops) {
  struct Case {
    std::string name;
    std::string text;
    int len;          // buffer size; 0 counts
    int want;         // result
    std::string out;  // bytes written (compared when want > 0)
  };
  const std::vector<Case> cases = {
      {"fits", "YWJjZA==", 4, 4, "abcd"},
      {"one byte short", "YWJjZA==", 3, -1, "abc"},
      {"counting", "YWJjZA==", 0, 4, ""},
      {"stops at a line break", "YWJj\nZGVm", 8, 3, "abc"},
      {"stops at the first =", "YQ==YWJj", 8, 1, "a"},
      {"stops outside the alphabet", "YW*Jj", 8, 1, "a"},
      {"lone last character gives nothing", "YWJjZ", 8, 3, "abc"},
  };
  for (const Case& c : cases) {
    std::string out(8, '#');
    int n = bl::BlBase64::Decode(c.text, c.len > 0 ? &out[0] : nullptr, c.len);
    EXPECT_EQ(c.want, n) << c.name;
    if (c.len > 0) {
      EXPECT_EQ(c.out, out.substr(0, c.out.size())) << c.name;
    }
  }
  EXPECT_TRUE(bl::is_base64('+'));
  // '=' is padding, outside the 64 characters, and '-' belongs only to the URL-safe alphabet.
  EXPECT_FALSE(bl::is_base64('='));
  EXPECT_FALSE(bl::is_base64('-'));
  EXPECT_EQ(64u, bl::base64_chars.size());
}

// Decoded sizes are ints: a text past 2,863,311,530 characters would wrap the count.
TEST(BlBase64Test, DecodedSizeRefusesCountsBeyondAnInt) {
  struct Case {
    size_t chars;
    int want;
  };
  // Four characters give three bytes and r leftover characters give r - 1. So 2,863,311,530 = 4 ×
  // 715,827,882 + 2 gives 2,147,483,646 + 1, the int maximum, and one more character gets -1.
  const std::vector<Case> cases = {
      {0, 0},
      {1, 0},
      {2, 1},
      {3, 2},
      {4, 3},
      {2863311528u, 2147483646},
      {2863311530u, 2147483647},  // the most an int holds
      {2863311531u, -1},
      {2863311532u, -1},
      {static_cast<size_t>(-1), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, bl::BlBase64::DecodedSize(c.chars)) << c.chars;
}

}  // namespace
