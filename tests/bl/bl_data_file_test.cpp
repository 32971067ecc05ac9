/*
 * Checks how bl::BlDataFile opens, reads, writes and closes files, each test working inside its
 * own TestTempDir. Open takes a path, a read flag, a share flag and a fourth flag that every test
 * passes as false. Open is shown to create a missing file but never a missing directory or a
 * dangling link's target. Read and Write take an explicit offset and report the transferred count
 * through a pointer. Close clears the path and may be called again, and a second Open replaces the
 * first file.
 */
#include "bl_data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bl_file.h"
#include "test_temp_dir.h"

namespace {

TEST(BlDataFileTest, OpeningAMissingFileForReadingCreatesItEmpty) {
  TestTempDir dir;
  const std::string path = dir / "uuid";
  bl::BlDataFile file;
  // The read flag is true, yet Open still creates the file.
  ASSERT_TRUE(file.Open(path, true, false, false));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(path, file.GetFilePath());
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
  EXPECT_EQ(0640u, st.st_mode & 0777);

  char buf[100];
  int64_t got = -1;
  // Reading an empty file is not an error: the call succeeds and reports zero bytes.
  EXPECT_TRUE(file.Read(buf, 0, sizeof(buf), &got));
  EXPECT_EQ(0, got);
  int64_t wrote = -1;
  EXPECT_FALSE(file.Write("x", 0, 1, &wrote));  // opened read-only
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  // After Close the path is cleared, and a second Close still reports success.
  EXPECT_EQ("", file.GetFilePath());
  EXPECT_TRUE(file.Close());
}

// Creation never goes through a final link: a dangling link's target does not appear, for
// reading or writing, and a linked file keeps its mode and content.
TEST(BlDataFileTest, OpensCreateNothingForReadingOrThroughALink) {
  TestTempDir dir;
  const std::string target = dir / "target";
  // The target holds the four bytes "data" and has mode 0600, so any chmod, truncation or rewrite
  // made through the link shows up in the checks at the end of each case.
  std::ofstream(target) << "data";
  ASSERT_EQ(0, chmod(target.c_str(), 0600));
  ASSERT_EQ(0, symlink(target.c_str(), (dir / "link").c_str()));
  ASSERT_EQ(0, symlink((dir / "absent").c_str(), (dir / "dangling").c_str()));
  struct Case {
    const char* what;
    std::string path;
    bool is_read;
    bool opens;
  };
  // Both dangling cases must fail: opening them for writing would otherwise create "absent"
  // through the link.
  const std::vector<Case> cases = {
      {"dangling link, read", dir / "dangling", true, false},
      {"dangling link, write", dir / "dangling", false, false},
      {"link to a file, read", dir / "link", true, true},
      {"link to a file, write", dir / "link", false, true},
  };
  for (const Case& c : cases) {
    bl::BlDataFile file;
    EXPECT_EQ(c.opens, file.Open(c.path, c.is_read, false, false)) << c.what;
    EXPECT_EQ(c.opens, file.IsOpen()) << c.what;
    if (c.opens) {
      char buf[8] = {};
      int64_t got = 0;
      EXPECT_TRUE(file.Read(buf, 0, 4, &got)) << c.what;
      EXPECT_EQ("data", std::string(buf, static_cast<size_t>(got))) << c.what;
    }
    // Close runs for every case, including the ones whose Open failed.
    file.Close();
    EXPECT_FALSE(bl::BlFile::BlFileIsExist(dir / "absent")) << c.what;
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st)) << c.what;
    EXPECT_EQ(0600u, st.st_mode & 0777) << c.what;
    EXPECT_EQ("data", ReadFileText(target)) << c.what;
  }
}

TEST(BlDataFileTest, WritesAndReadsAtOffsets) {
  TestTempDir dir;
  bl::BlDataFile file;
  ASSERT_TRUE(file.Open(dir / "data", false, false, false));
  int64_t done = -1;
  ASSERT_TRUE(file.Write("abcdef", 0, 6, &done));
  EXPECT_EQ(6, done);
  ASSERT_TRUE(file.Write("XY", 2, 2, &done));
  // The write at offset 10 ends at 10 + 3 = 13, which becomes the file length. Bytes 6 to 9 were
  // never written and read back as zeros.
  ASSERT_TRUE(file.Write("end", 10, 3, &done));  // beyond the end: a hole of zero bytes
  EXPECT_EQ(13, file.GetFileLength());

  struct Case {
    int64_t offset, length;
    std::string want;
  };
  // Case {4, 9} spans "ef", the four zero bytes and "end". Case {11, 100} asks past the end and
  // gets 2 bytes, "nd", with Read still returning true. Case {13, 5} starts exactly at the end and
  // gets 0 bytes.
  const std::vector<Case> cases = {
      {0, 6, "abXYef"},
      {4, 9, std::string("ef\0\0\0\0end", 9)},
      {11, 100, "nd"},  // the file ends first
      {13, 5, ""},
  };
  for (const Case& c : cases) {
    // The buffer is prefilled with '?' and only the first `got` bytes are compared, so a short
    // read passes when its count and content are right.
    std::string buf(static_cast<size_t>(c.length), '?');
    int64_t got = -1;
    ASSERT_TRUE(file.Read(&buf[0], c.offset, c.length, &got)) << c.offset;
    EXPECT_EQ(c.want, buf.substr(0, static_cast<size_t>(got))) << c.offset;
  }
  file.Close();
  EXPECT_EQ(std::string("abXYef\0\0\0\0end", 13), ReadFileText(dir / "data"));

  // Reopening keeps the content; a second Open closes the first file.
  ASSERT_TRUE(file.Open(dir / "data", false, false, false));
  // Length 0 shows that the object now refers to the new, empty "other" and not to the 13-byte
  // "data".
  ASSERT_TRUE(file.Open(dir / "other", false, false, false));
  EXPECT_EQ(dir / "other", file.GetFilePath());
  EXPECT_EQ(0, file.GetFileLength());
}

TEST(BlDataFileTest, BadParametersAndFailedOpens) {
  TestTempDir dir;
  bl::BlDataFile file;
  EXPECT_FALSE(file.Open("", false, false, false));
  // Open does not create the missing parent directory, so this call fails.
  EXPECT_FALSE(file.Open(dir / "missing/data", false, false, false));
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.Open(dir / "data", false, false, false));

  char buf[8] = {};
  int64_t done = 0;
  struct Case {
    char* data;
    int64_t offset, length;
    int64_t* done;
  };
  // The five cases are a null buffer, a negative offset, a zero length, a negative length and a
  // null count pointer. Read and Write must reject each one.
  const std::vector<Case> cases = {
      {nullptr, 0, 1, &done}, {buf, -1, 1, &done},  {buf, 0, 0, &done},
      {buf, 0, -5, &done},    {buf, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(file.Read(c.data, c.offset, c.length, c.done)) << c.offset << "/" << c.length;
    EXPECT_FALSE(file.Write(c.data, c.offset, c.length, c.done)) << c.offset << "/" << c.length;
  }
}

// Positioning and transferring are one step under the lock of a file opened with `is_share`,
// so threads writing and reading their own blocks through one object never mix them up.
TEST(BlDataFileTest, SharedOpenSerialisesThreads) {
  TestTempDir dir;
  bl::BlDataFile file;
  // The third argument, is_share, is true here.
  ASSERT_TRUE(file.Open(dir / "shared", false, true, false));
  const int THREADS = 4;
  const int ROUNDS = 200;
  const int64_t BLOCK = 512;
  std::vector<std::thread> threads;
  std::vector<int> failures(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::string mine(static_cast<size_t>(BLOCK), static_cast<char>('a' + t));
      std::string back(static_cast<size_t>(BLOCK), '\0');
      for (int r = 0; r < ROUNDS; ++r) {
        // Blocks interleave across threads. For example, thread 1 in round 2 writes at (2 * 4 + 1)
        // * 512 = 4608. No two writes overlap, and together they tile the file with no gaps.
        int64_t offset = (static_cast<int64_t>(r) * THREADS + t) * BLOCK;
        int64_t done = 0;
        if (!file.Write(mine.data(), offset, BLOCK, &done) || done != BLOCK) ++failures[t];
        // The read-back follows right away. If another thread repositioned the shared file between
        // positioning and transfer, the block would hold another thread's letter.
        if (!file.Read(&back[0], offset, BLOCK, &done) || back != mine) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
  // The expected length is 4 * 200 * 512 = 409600, the end of the last block written.
  EXPECT_EQ(THREADS * ROUNDS * BLOCK, file.GetFileLength());
}

}  // namespace
