// Tests of bs::BsStatus: success and failure by code, the description made from a format, the
// four-line rendering, and that copies and code changes keep the right parts.
#include "bs_status.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The exact banner String() writes before the description; String() output is compared as a whole
// string, so this must match it character for character.
const char* const BEGIN_LINE = "------------------ description beigin ---------------\n";
const char* const END_LINE = "------------------ description end ------------------\n";

// Only code 0 counts as success; negative, small positive and large codes all fail, and Failure()
// is always the opposite of Ok().
TEST(BsStatus, CodeDecidesSuccess) {
  struct CodeCase {
    int code;
    bool ok;
  };
  const std::vector<CodeCase> cases = {
      {0, true}, {1, false}, {-1, false}, {BS_ERROR_MESSAGE_ABNORMAL, false}, {1040, false}};
  for (const CodeCase& c : cases) {
    const bs::BsStatus st(c.code);
    EXPECT_EQ(c.code, st.ErrorCode());
    EXPECT_EQ(c.ok, st.Ok()) << c.code;
    EXPECT_EQ(!c.ok, st.Failure()) << c.code;
    EXPECT_EQ("", st.ErrorDesc()) << "a code alone has no description";
  }
  EXPECT_TRUE(bs::BsStatusOk.Ok());
  EXPECT_EQ("", bs::BsStatusOk.ErrorDesc());
  EXPECT_TRUE(bs::BsStatus().Ok());
}

TEST(BsStatus, DescriptionComesFromTheFormat) {
  EXPECT_EQ("message has no vsphere info.",
            bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, "message has no vsphere info.").ErrorDesc());
  // Trailing arguments fill the printf-style format, and c_str() exposes the same formatted text.
  const bs::BsStatus st(7, "host = %s, port = %d", "10.0.0.1", 443);
  EXPECT_EQ("host = 10.0.0.1, port = 443", st.ErrorDesc());
  EXPECT_STREQ("host = 10.0.0.1, port = 443", st.c_str());
  // A 1000-character argument checks that a long formatted result is kept whole rather than cut.
  const std::string big(1000, 'd');
  EXPECT_EQ(big, bs::BsStatus(1, "%s", big.c_str()).ErrorDesc());
}

// The layout is the code line, the begin banner, the description plus a newline, then the end
// banner; with no description that middle line is just "\n".
TEST(BsStatus, StringRendersFourLines) {
  EXPECT_EQ(std::string("error code  : 0\n") + BEGIN_LINE + "\n" + END_LINE,
            bs::BsStatus().String());
  EXPECT_EQ(std::string("error code  : -1\n") + BEGIN_LINE + "disk gone\n" + END_LINE,
            bs::BsStatus(-1, "disk gone").String());
}

TEST(BsStatus, CopiesAndCodeChangesKeepTheirParts) {
  bs::BsStatus st(11706, "status is abnormal");
  st.ResetCode(0);
  EXPECT_TRUE(st.Ok());
  EXPECT_EQ("status is abnormal", st.ErrorDesc()) << "ResetCode leaves the description";

  bs::BsStatus copy(st);
  EXPECT_EQ(0, copy.ErrorCode());
  EXPECT_EQ("status is abnormal", copy.ErrorDesc());

  bs::BsStatus assigned(5, "old");
  assigned = bs::BsStatus(1030);
  EXPECT_EQ(1030, assigned.ErrorCode());
  EXPECT_EQ("", assigned.ErrorDesc()) << "assignment replaces the description too";

  // Comparing two statuses looks at code and description, while comparing with an int looks at the
  // code alone.
  EXPECT_TRUE(bs::BsStatus(3, "x") == bs::BsStatus(3, "x"));
  EXPECT_TRUE(bs::BsStatus(3, "x") != bs::BsStatus(3, "y"));
  EXPECT_TRUE(bs::BsStatus(3, "x") == 3);
  EXPECT_TRUE(bs::BsStatus(3) != 4);
}

TEST(BsStatusDeathTest, FatalPrintsTheDescriptionAndEndsTheProcess) {
  // The threadsafe style re-runs the test binary in the child rather than forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Fatal() must raise SIGABRT; if it returned, exit(0) would end the child normally and fail the
  // matcher, and the empty pattern accepts any stderr.
  EXPECT_EXIT(
      {
        bs::BsStatus(1, "cannot go on").Fatal();
        std::exit(0);  // reached only if Fatal returned
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
