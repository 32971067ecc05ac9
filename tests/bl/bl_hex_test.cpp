/*
 * Tests BlHex. Encode turns bytes into lower-case hex with no separators. Decode fills a caller's
 * buffer only after checking there is room, and passes over characters that are not hex digits.
 */
#include "bl_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BlHexTest, EncodeIsLowerCaseWithoutSeparators) {
  // RFC 4648 section 10 (base16), in lower case.
  EXPECT_EQ("666f6f626172", bl::BlHex::Encode("foobar", 6));
  EXPECT_EQ("00ff7fab", bl::BlHex::Encode("\x00\xff\x7f\xab", 4));
  EXPECT_EQ("", bl::BlHex::Encode("", 0));
  // A null buffer gives empty text whatever length is passed.
  EXPECT_EQ("", bl::BlHex::Encode(nullptr, 3));
}

TEST(BlHexTest, DecodeChecksRoomAndSkipsNonDigits) {
  struct Case {
    std::string name;
    std::string text;
    int out_len;
    bool want;
    std::string bytes;  // decoded bytes when `want`
  };
  // Room counts whole digit pairs: "66f6f" has five digits, so two bytes 0x66 0xf6 fit in 2 and
  // the last digit is dropped, while 1 byte is too little.
  const std::vector<Case> cases = {
      {"upper case", "666F6F", 3, true, "foo"},
      {"lower case", "00ffab", 3, true, std::string("\x00\xff\xab", 3)},
      {"odd length into half the length", "66f6f", 2, true, "\x66\xf6"},
      {"odd length into less", "66f6f", 1, false, ""},
      {"room short by one", "666f6f", 2, false, ""},
      {"separators passed over", "66:6f:6f", 4, true, "foo"},
      {"empty", "", 0, true, ""},
  };
  for (const Case& c : cases) {
    // The '#' fill shows both how many bytes were written and that a refused decode wrote none.
    std::string out(8, '#');
    EXPECT_EQ(c.want, bl::BlHex::Decode(c.text, &out[0], c.out_len)) << c.name;
    if (c.want) {
      EXPECT_EQ(c.bytes, out.substr(0, c.bytes.size())) << c.name;
    } else {
      EXPECT_EQ(std::string(8, '#'), out) << c.name << ": nothing written";
    }
  }
}

}  // namespace
