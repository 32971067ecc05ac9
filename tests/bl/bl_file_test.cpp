/*
 * Tests the BlFile helpers in a real temporary directory. Creation sets mode 0640 whatever the
 * umask, keeps existing content and refuses a final symbolic link. Sizes follow links, while types
 * describe the path itself, and removal takes only names. Fixtures are built with plain system
 * calls, and results are mostly read back through stat (ModeOf) and ReadFileText rather than
 * through BlFile itself.
 */
#include "bl_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "test_temp_dir.h"

namespace {

// Gives the permission and special bits of whatever the path resolves to, since stat follows
// links. The mask 07777 drops the file-type bits. A failed stat gives 0, a mode no test expects.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(BlFileTest, CreateKeepsContentAndSetsMode0640) {
  TestTempDir dir;
  const std::string fresh = dir / "fresh";
  mode_t old_mask = umask(077);  // the mode is set explicitly, whatever the umask
  EXPECT_TRUE(bl::BlFile::BlFileCreate(fresh));
  // Restored at once so the narrow mask does not reach later tests in the same process.
  umask(old_mask);
  // Under umask 077, a mode passed only to open would come out as 0600, so 0640 here shows the
  // mode is applied explicitly after creation.
  EXPECT_EQ(0640u, ModeOf(fresh));
  EXPECT_EQ(0, bl::BlFile::BlFileGetSize(fresh));

  const std::string existing = dir / "existing";
  std::ofstream(existing) << "keep";
  chmod(existing.c_str(), 0600);
  // The file already exists at 0600: creation still succeeds, leaves "keep" untruncated and resets
  // the mode to 0640.
  EXPECT_TRUE(bl::BlFile::BlFileCreate(existing));
  EXPECT_EQ("keep", ReadFileText(existing));
  EXPECT_EQ(0640u, ModeOf(existing));

  // Missing parent directories are not made, so creation fails.
  EXPECT_FALSE(bl::BlFile::BlFileCreate(dir / "missing/file"));
}

// Creation does not follow a final link: a linked file keeps its mode and content, and a
// dangling link's target does not appear.
TEST(BlFileTest, CreateDoesNotFollowAFinalLink) {
  TestTempDir dir;
  const std::string target = dir / "target";
  std::ofstream(target) << "keep";
  ASSERT_EQ(0, chmod(target.c_str(), 0600));
  ASSERT_EQ(0, symlink(target.c_str(), (dir / "link").c_str()));
  ASSERT_EQ(0, symlink((dir / "absent").c_str(), (dir / "dangling").c_str()));

  // The link points at an existing file; it is refused, and the target's mode and content are
  // checked next to show nothing went through the link.
  EXPECT_FALSE(bl::BlFile::BlFileCreate(dir / "link"));
  EXPECT_EQ(0600u, ModeOf(target));
  EXPECT_EQ("keep", ReadFileText(target));
  // A dangling link is refused too, and its absent target must not be created through it.
  EXPECT_FALSE(bl::BlFile::BlFileCreate(dir / "dangling"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(dir / "absent"));
}

// A link reports its target's size (5 for "12345"), and a dangling link gives -1 because the size
// follows the link to nothing.
TEST(BlFileTest, SizeFollowsLinks) {
  TestTempDir dir;
  std::ofstream(dir / "five") << "12345";
  ASSERT_EQ(0, symlink((dir / "five").c_str(), (dir / "link").c_str()));
  ASSERT_EQ(0, symlink((dir / "gone").c_str(), (dir / "dangling").c_str()));
  EXPECT_EQ(5, bl::BlFile::BlFileGetSize(dir / "five"));
  EXPECT_EQ(5, bl::BlFile::BlFileGetSize(dir / "link"));
  EXPECT_EQ(-1, bl::BlFile::BlFileGetSize(dir / "dangling"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(dir / "dangling"));
}

// The type is that of the path itself: a link to a directory reports LINK, not DIRENT. A fifo has
// no case of its own and falls to BL_FILE_TYPE_UNKOWN.
TEST(BlFileTest, TypeOfThePathItself) {
  TestTempDir dir;
  std::ofstream(dir / "file") << "x";
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0700));
  ASSERT_EQ(0, symlink((dir / "sub").c_str(), (dir / "link").c_str()));
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string sock_path = dir / "sock";
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  // sun_path stays NUL-terminated because addr was zeroed and the length was checked to be
  // strictly below the array size.
  memcpy(addr.sun_path, sock_path.c_str(), sock_path.size());
  ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  // Closing the socket leaves its file in the directory, which is all the type check needs.
  close(sock);

  struct Case {
    std::string path;
    int want;
  };
  const std::vector<Case> cases = {
      {dir / "sub", BL_FILE_TYPE_DIRENT}, {dir / "file", BL_FILE_TYPE_FILE},
      {dir / "link", BL_FILE_TYPE_LINK},  {"/dev/null", BL_FILE_TYPE_CHAR},
      {sock_path, BL_FILE_TYPE_SOCK},     {dir / "fifo", BL_FILE_TYPE_UNKOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, bl::BlFile::BlGetFileType(c.path)) << c.path;

  // A stat failure is printed on standard output as "failed to stat <path>,err(<strerror text>)"
  // with no newline, and the type falls back to UNKOWN.
  testing::internal::CaptureStdout();
  EXPECT_EQ(BL_FILE_TYPE_UNKOWN, bl::BlFile::BlGetFileType(dir / "missing"));
  EXPECT_EQ("failed to stat " + (dir / "missing") + ",err(No such file or directory)",
            testing::internal::GetCapturedStdout());
}

// Unlinking a link removes only the name, so the target keeps "data"; a second unlink fails
// because the name is gone.
TEST(BlFileTest, DeleteAndUnlinkRemoveNamesOnly) {
  TestTempDir dir;
  std::ofstream(dir / "target") << "data";
  ASSERT_EQ(0, symlink((dir / "target").c_str(), (dir / "link").c_str()));
  EXPECT_TRUE(bl::BlFile::BlFileUnlink(dir / "link"));
  EXPECT_EQ("data", ReadFileText(dir / "target"));
  EXPECT_FALSE(bl::BlFile::BlFileUnlink(dir / "link"));

  ASSERT_EQ(0, mkdir((dir / "full").c_str(), 0700));
  std::ofstream(dir / "full/f") << "x";
  EXPECT_FALSE(bl::BlFile::BlFileDelete(dir / "full"));  // not empty
  EXPECT_TRUE(bl::BlFile::BlFileDelete(dir / "full/f"));
  // Once emptied, the directory is removed by the same call that removes files.
  EXPECT_TRUE(bl::BlFile::BlFileDelete(dir / "full"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(dir / "full"));
  EXPECT_FALSE(bl::BlFile::BlFileDelete(dir / "full"));
}

}  // namespace
