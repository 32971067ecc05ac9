// Tests of the service's error table: which codes have rows and in what order, the errno
// mapping, the texts that must read word for word, and three usable texts in every row.
#include "bs_error_define.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// This works because G_BsErrorMsgs is an array of known size, not a pointer; each element is one
// BsErrorMsg row.
const size_t ROW_COUNT = sizeof(G_BsErrorMsgs) / sizeof(G_BsErrorMsgs[0]);

// Linear search that returns the first row holding `code`, or null when none does; the order test
// rules out duplicates.
const BsErrorMsg* FindRow(int32_t code) {
  for (const BsErrorMsg& row : G_BsErrorMsgs) {
    if (row.error_code == code) return &row;
  }
  return nullptr;
}

// The errno numbers that have an enumerator, in table order.
const std::vector<int> ERRNO_ROWS = {
    1,   2,   3,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
    21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    40,  42,  52,  53,  56,  57,  61,  62,  63,  64,  66,  70,  71,  74,  76,  77,  78,  88,  89,
    90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108,
    110, 111, 112, 113, 114, 115, 116, 117, 121, 122, 123, 125, 126, 127, 128, 129};

TEST(BsErrorTable, RowsStandInCodeOrderWithOneRowPerCode) {
  std::vector<int32_t> want;
  // The expected order is the errno rows first, each at BS_ERROR_BEGIN plus its number, then the
  // block from 11700 to 11743 with 11712 left out.
  for (int e : ERRNO_ROWS) want.push_back(BS_ERROR_BEGIN + e);
  for (int32_t code = 11700; code <= 11743; ++code) {
    if (code != 11712) want.push_back(code);
  }
  // Counting the list gives 92 errno rows, and 11700 to 11743 is 44 codes less one, so 43; the
  // table must therefore hold exactly 135 rows.
  ASSERT_EQ(92u + 43u, want.size());
  ASSERT_EQ(want.size(), ROW_COUNT);
  for (size_t i = 0; i < ROW_COUNT; ++i) {
    // Checked row by row, so a missing or moved row is reported at its index.
    EXPECT_EQ(want[i], G_BsErrorMsgs[i].error_code) << "row " << i;
  }
  std::set<int32_t> seen;
  // Inserting into a set returns false for a second copy of a code, which flags any duplicate.
  for (const BsErrorMsg& row : G_BsErrorMsgs) {
    EXPECT_TRUE(seen.insert(row.error_code).second) << row.error_code << " twice";
  }
}

TEST(BsErrorTable, ErrnoCodesAreBeginPlusTheSystemNumber) {
  // This platform's errno values give the same codes as the table's fixed numbers.
  const std::vector<std::pair<int32_t, int>> pairs = {{BS_ERROR_EPERM, EPERM},
                                                      {BS_ERROR_ENOENT, ENOENT},
                                                      {BS_ERROR_EIO, EIO},
                                                      {BS_ERROR_EAGAIN, EAGAIN},
                                                      {BS_ERROR_EINVAL, EINVAL},
                                                      {BS_ERROR_ENOSPC, ENOSPC},
                                                      {BS_ERROR_ELOOP, ELOOP},
                                                      {BS_ERROR_ENOMSG, ENOMSG},
                                                      {BS_ERROR_EBADE, EBADE},
                                                      {BS_ERROR_EBADRQC, EBADRQC},
                                                      {BS_ERROR_EBADSLT, EBADSLT},
                                                      {BS_ERROR_ENODATA, ENODATA},
                                                      {BS_ERROR_EREMOTE, EREMOTE},
                                                      {BS_ERROR_EBADMSG, EBADMSG},
                                                      {BS_ERROR_EREMCHG, EREMCHG},
                                                      {BS_ERROR_ENOTSOCK, ENOTSOCK},
                                                      {BS_ERROR_EOPNOTSUPP, EOPNOTSUPP},
                                                      {BS_ERROR_EADDRINUSE, EADDRINUSE},
                                                      {BS_ERROR_ECONNRESET, ECONNRESET},
                                                      {BS_ERROR_ESHUTDOWN, ESHUTDOWN},
                                                      {BS_ERROR_ETIMEDOUT, ETIMEDOUT},
                                                      {BS_ERROR_ECONNREFUSED, ECONNREFUSED},
                                                      {BS_ERROR_ESTALE, ESTALE},
                                                      {BS_ERROR_EUCLEAN, EUCLEAN},
                                                      {BS_ERROR_EREMOTEIO, EREMOTEIO},
                                                      {BS_ERROR_ENOMEDIUM, ENOMEDIUM},
                                                      {BS_ERROR_ECANCELED, ECANCELED},
                                                      {BS_ERROR_ENOKEY, ENOKEY},
                                                      {BS_ERROR_EKEYREJECTED, EKEYREJECTED}};
  // Each pair proves that the enumerator equals BS_ERROR_BEGIN plus this platform's errno value,
  // so the fixed numbers in the header match the system.
  for (const auto& p : pairs) EXPECT_EQ(BS_ERROR_BEGIN + p.second, p.first) << p.second;
  // BS_ERRNO_BUTT must equal the last errno enumerator.
  EXPECT_EQ(BS_ERROR_EKEYREJECTED, BS_ERRNO_BUTT);
}

TEST(BsErrorTable, CodesWithoutRows) {
  // Each pair first pins the enumerator's value and then shows that no row carries it; 11712 is
  // the gap in the 11700 block, and 11744 to 11749 lie past its end.
  const std::vector<std::pair<int32_t, int32_t>> rowless = {
      {BS_ERROR_FS_FAILED, 11712},
      {BS_ERROR_REST_BAD_REQUEST, 11744},
      {BS_ERROR_REST_UNAUTHORIZED, 11745},
      {BS_ERROR_REST_FORBIDDEN, 11746},
      {BS_ERROR_REST_NOT_FOUND, 11747},
      {BS_ERROR_REST_CONFLICT, 11748},
      {BS_ERROR_REST_INTERNAL_SERVER_ERROR, 11749},
      {11004, 11004}};  // no errno name for 4 in the list
  for (const auto& r : rowless) {
    EXPECT_EQ(r.second, r.first);
    EXPECT_EQ(nullptr, FindRow(r.first)) << r.first;
  }
}

TEST(BsErrorTable, TextsReadWordForWord) {
  struct TextCase {
    int32_t code;
    const char* en;
    const char* cn;  // null: not checked
    const char* tw;
  };
  // The comparisons are exact, so the trailing blanks in the texts for 11002 and 11034, and the
  // spelling of the last two English texts, are part of what is checked.
  const std::vector<TextCase> cases = {
      {11001, "Operation not permitted", "不允许操作", "不允許操作"},
      {11002, "No such file or directory ", nullptr, nullptr},  // trailing blank kept
      {11034, "Math result not representable ", nullptr, nullptr},
      {11009, "Bad file number", nullptr, nullptr},  // not today's strerror text
      {11011, "Try again", nullptr, nullptr},
      {11056, "Exchange full", nullptr, nullptr},
      {11125, "Operation Canceled", nullptr, nullptr},
      {11129, "Key was rejected by service", nullptr, nullptr},
      {BS_ERROR_MESSAGE_ABNORMAL, "message is abnormal", "消息异常", "消息異常"},
      {BS_ERROR_IOF, "io finish", "io读写完成", "io讀寫完成"},
      {BS_ERROR_TASK_LOCKED, "task is locked", "任务被锁定，暂时无法操作",
       "任務被鎖定，暫時無法操作"},
      {BS_ERROR_CLONE_DISK, "clone disk failed", "克隆或者导出磁盘失败", "克隆或者導出磁盤失敗"},
      {BS_ERROR_NO_AVAILABLE_FLAVORS, "no availiable flavor", nullptr, nullptr},
      {BS_ERROR_NO_PROXY, "no availiable proxy", nullptr, nullptr},
  };
  for (const TextCase& c : cases) {
    const BsErrorMsg* row = FindRow(c.code);
    ASSERT_NE(nullptr, row) << c.code;
    EXPECT_EQ(c.en, row->error_msg) << c.code;
    // A null expected text skips the check for that language in this row.
    if (c.cn != nullptr) {
      EXPECT_EQ(c.cn, row->error_msg_cn) << c.code;
    }
    if (c.tw != nullptr) {
      EXPECT_EQ(c.tw, row->error_msg_tw) << c.code;
    }
  }
}

// A Chinese text is non-empty and holds at least one character outside ASCII.
bool LooksChinese(const std::string& s) {
  // Any byte at 0x80 or above counts, and UTF-8 text outside ASCII always contains such a byte; an
  // empty string returns false.
  for (unsigned char c : s) {
    if (c >= 0x80) return true;
  }
  return false;
}

TEST(BsErrorTable, EveryRowHasThreeTexts) {
  for (const BsErrorMsg& row : G_BsErrorMsgs) {
    // The English text must be non-empty and pure ASCII, checked byte by byte so that a failure
    // reports the row's code.
    EXPECT_FALSE(row.error_msg.empty()) << row.error_code;
    for (unsigned char c : row.error_msg) EXPECT_LT(c, 0x80) << row.error_code;
    // Both Chinese texts must be non-empty and hold at least one non-ASCII byte; the test does not
    // check which script those bytes encode.
    EXPECT_TRUE(LooksChinese(row.error_msg_cn)) << row.error_code;
    EXPECT_TRUE(LooksChinese(row.error_msg_tw)) << row.error_code;
  }
}

}  // namespace
