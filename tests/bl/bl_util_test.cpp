#include "bl_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <string>
#include <vector>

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
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(BlUtilTest, GlobalLocaleDoesNotChangeTheFormat) {
  std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
  std::string text = bl::BlUtil::BlNumToString<int>(1234567);
  int number = bl::BlUtil::BlStringToNum<int>("1,234");
  std::locale::global(previous);

  EXPECT_EQ("1234567", text);
  EXPECT_EQ(1, number);
}

}  // namespace
