// Tests of the service's string helpers: formatting (growth, failure, the caller's argument
// list left intact), hex and bit conversions, splitting and the small text functions.
#include "bs_string_helper.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

namespace sh = bs::string_helper;

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  std::string out;
  for (unsigned char b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(BsStringHelper, SprintfFormatsShortAndLongResults) {
  EXPECT_EQ("0.0.0.0:6108", sh::sprintf("%s:%u", "0.0.0.0", 6108u));
  EXPECT_EQ("", sh::sprintf("%s", ""));
  EXPECT_EQ("plain text", sh::sprintf("plain text"));
  // Around the first buffer's size: 127 and 128 fit it, 129 takes the second pass.
  for (size_t len : {size_t(127), size_t(128), size_t(129), size_t(500), size_t(100000)}) {
    const std::string want(len, 'q');
    EXPECT_EQ(want, sh::sprintf("%s", want.c_str())) << len;
  }
  EXPECT_EQ(std::string(499, ' ') + "7", sh::sprintf("%500d", 7));
}

TEST(BsStringHelper, SprintfGivesEmptyTextWhenFormattingFails) {
  // A wide character that the "C" locale cannot convert makes vsnprintf report an error.
  EXPECT_EQ("", sh::sprintf("%ls", L"\x4e2d"));
  EXPECT_EQ("",
            sh::sprintf("prefix %ls and more text than the first buffer holds", L"\x4e2d\x6587"));
  EXPECT_EQ("", sh::sprintf(nullptr));
}

// Formats twice from one argument list: the second result is only right when the first call
// left the caller's list untouched.
std::string FormatTwice(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTwice(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string first = sh::vsprintf(fmt, args);
  std::string second = sh::vsprintf(fmt, args);
  va_end(args);
  return first + "|" + second;
}

TEST(BsStringHelper, VsprintfLeavesTheCallersArgumentListUnused) {
  const std::string longer(300, 'x');  // forces the second pass inside vsprintf
  EXPECT_EQ("a-1-b|a-1-b", FormatTwice("%s-%d-%s", "a", 1, "b"));
  EXPECT_EQ(longer + "9|" + longer + "9", FormatTwice("%s%d", longer.c_str(), 9));
}

TEST(BsStringHelper, HexConversions) {
  EXPECT_EQ("0fa0", sh::binary_to_hex_string(Bytes({0x0F, 0xA0}).data(), 2));
  EXPECT_EQ("00ff7f80", sh::binary_to_hex_string(Bytes({0x00, 0xFF, 0x7F, 0x80}).data(), 4));
  EXPECT_EQ("", sh::binary_to_hex_string(nullptr, 0));

  struct HexCase {
    std::string hex;
    std::string want;
  };
  const std::vector<HexCase> cases = {
      {"", ""},
      {"abc", Bytes({0x0A, 0xBC})},   // odd count: the first digit stands alone
      {"0fA0", Bytes({0x0F, 0xA0})},  // cases mixed
      {"FFff", Bytes({0xFF, 0xFF})},
      {"7", Bytes({0x07})},
      {"0G", ""},  // a non-digit spoils the whole result
      {"12 4", ""},
      {"abcx", ""},
  };
  for (const HexCase& c : cases) {
    EXPECT_EQ(c.want, sh::hex_to_binary_string(c.hex.data(), c.hex.size())) << c.hex;
  }

  // Round trip over every byte value.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string hex = sh::binary_to_hex_string(all.data(), all.size());
  EXPECT_EQ(all, sh::hex_to_binary_string(hex.data(), hex.size()));
}

TEST(BsStringHelper, DigitAndBitHelpers) {
  const std::vector<std::pair<char, int>> digits = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15},
                                                    {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1},
                                                    {' ', -1}, {'/', -1}, {':', -1}, {'\xff', -1}};
  for (const auto& d : digits) EXPECT_EQ(d.second, sh::char2hex(d.first)) << int(d.first);

  EXPECT_EQ('0', sh::hex2char(0));
  EXPECT_EQ('f', sh::hex2char(15));
  EXPECT_EQ('a', sh::hex2char(0xFA));  // only the low four bits count

  const std::vector<std::pair<unsigned char, unsigned char>> reversals = {
      {0x01, 0x80}, {0x0F, 0xF0}, {0x00, 0x00}, {0xFF, 0xFF}, {0x12, 0x48}, {0xA0, 0x05}};
  for (const auto& r : reversals) {
    EXPECT_EQ(static_cast<char>(r.second), sh::charReverse(r.first)) << int(r.first);
  }
  EXPECT_EQ(Bytes({0x80, 0xF0}), sh::binary_reverse(Bytes({0x01, 0x0F}).data(), 2));
}

TEST(BsStringHelper, SplitString) {
  struct SplitCase {
    std::string full;
    std::string delim;
    std::vector<std::string> want;
  };
  const std::vector<SplitCase> cases = {
      {",a,,b,", ",", {"a", "b"}},
      {"a::b", "::", {"a", "b"}},
      {":a", "::", {"a"}},  // a leading character of the delimiter is skipped on its own
      {"a:b::c", "::", {"a:b", "c"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"one", ",", {"one"}},
      {"a b", "", {"a b"}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> got = {"stale"};
    sh::splitString(c.full, c.delim, got);
    EXPECT_EQ(c.want, got) << "'" << c.full << "' at '" << c.delim << "'";
  }
}

TEST(BsStringHelper, SmallTextFunctions) {
  EXPECT_EQ("\r", sh::removeSpace("\t\n \r"));
  EXPECT_EQ("ab\rc", sh::removeSpace(" a\tb\r\nc "));

  EXPECT_EQ("archive.tar", sh::FileName("archive.tar.gz"));
  EXPECT_EQ("gz", sh::SuffixName("archive.tar.gz"));
  EXPECT_EQ("", sh::FileName("README"));
  EXPECT_EQ("", sh::SuffixName("README"));
  EXPECT_EQ("", sh::FileName(".hidden"));
  EXPECT_EQ("hidden", sh::SuffixName(".hidden"));

  EXPECT_TRUE(sh::startWith("vmware", ""));
  EXPECT_TRUE(sh::startWith("vmware", "vm"));
  EXPECT_FALSE(sh::startWith("vm", "vmware"));
  EXPECT_FALSE(sh::startWith("avm", "vm"));
  EXPECT_TRUE(sh::endWith("disk.vmdk", ".vmdk"));
  EXPECT_TRUE(sh::endWith("ab", ""));
  EXPECT_FALSE(sh::endWith("ab", "abc"));
  EXPECT_FALSE(sh::endWith("abx", "ab"));

  EXPECT_EQ("mixed case 1\xe4", sh::tolower("MiXeD CASE 1\xe4"));
  EXPECT_EQ("MIXED CASE 1\xe4", sh::toupper("MiXeD case 1\xe4"));
}

}  // namespace
