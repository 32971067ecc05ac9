#include "bl_directory.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "bl_file.h"
#include "bl_process.h"
#include "test_temp_dir.h"

namespace {

TEST(BlDirectoryTest, TextHelpers) {
  struct Case {
    std::string path, append, remove, parent, current;
  };
  const std::vector<Case> cases = {
      {"/a", "/a/", "/a", "", "a"},
      {"/a/b/", "/a/b/", "/a/b", "/a", "b"},
      {"a\\b\\", "a\\b\\", "a\\b", "a", "b"},
      {"x/y\\z", "x/y\\z/", "x/y\\z", "x", "y\\z"},
      {"b", "b/", "b", "", "b"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.append, bl::BlDirectory::BlAppendBackSlash(c.path)) << c.path;
    EXPECT_EQ(c.remove, bl::BlDirectory::BlRemoveBackSlash(c.path)) << c.path;
    EXPECT_EQ(c.parent, bl::BlDirectory::BlGetParentPath(c.path)) << c.path;
    EXPECT_EQ(c.current, bl::BlDirectory::BlGetCurrentPath(c.path)) << c.path;
  }
}

TEST(BlDirectoryTest, CreateMakesMissingParentsWithMode0750) {
  TestTempDir dir;
  mode_t old_mask = umask(022);
  std::string target = dir / "x/y/z";
  EXPECT_TRUE(bl::BlDirectory::BlDirCreate(target));
  umask(old_mask);
  for (const char* sub : {"x", "x/y", "x/y/z"}) {
    struct stat st;
    ASSERT_EQ(0, stat((dir / sub).c_str(), &st)) << sub;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
    EXPECT_EQ(0750u, st.st_mode & 0777) << sub;
  }
  EXPECT_TRUE(bl::BlDirectory::BlDirCreate(target + "/"));
  EXPECT_TRUE(bl::BlDirectory::BlDirIsExist(target));
}

TEST(BlDirectoryTest, CreateFailsWhereAComponentIsAFileOrPathIsEmpty) {
  TestTempDir dir;
  std::ofstream(dir / "plain") << "data";
  testing::internal::CaptureStderr();  // mkdir's own complaint
  EXPECT_FALSE(bl::BlDirectory::BlDirCreate(dir / "plain/sub"));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(bl::BlDirectory::BlDirCreate(""));
  EXPECT_FALSE(bl::BlDirectory::BlDirIsExist(dir / "plain"));
  EXPECT_TRUE(bl::BlFile::BlFileIsExist(dir / "plain"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(dir / "missing"));
}

// The executable's directory as found from the program's own name, a route independent of
// "/proc/self/exe".
std::string ExecutableDirFromArgv0() {
  char resolved[PATH_MAX];
  if (realpath(program_invocation_name, resolved) == nullptr) return "";
  return bl::BlDirectory::BlGetParentPath(resolved);
}

TEST(BlDirectoryTest, ExecutableDirectoryAndName) {
  std::string dir = ExecutableDirFromArgv0();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir, bl::BlDirectory::BlDirGetCurrent());
  testing::internal::CaptureStdout();
  EXPECT_EQ(dir + "/", bl::BlProcess::GetImagePath());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("bl_tests", bl::BlProcess::GetCurrentName());
  EXPECT_EQ(static_cast<int>(getpid()), bl::BlProcess::GetCurrentID());
}

}  // namespace
