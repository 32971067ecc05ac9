#include "bl_directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bl_file.h"
#include "bl_function.h"
#include "bl_log_manager.h"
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

void MakeDir(const std::string& path) {
  ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << path;
}
void MakeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str())) << link;
}
void WriteBytes(const std::string& path, size_t bytes) {
  std::ofstream(path) << std::string(bytes, 'x');
}
uint64_t AllocatedBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

// A tree d with a file f, a subdirectory e holding g, a link e/back to d (a loop), and a
// link out to a directory beside the tree that holds a file of its own.
class DirTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    _d = _dir / "d";
    _outside = _dir / "outside";
    MakeDir(_d);
    MakeDir(_d + "/e");
    MakeDir(_outside);
    WriteBytes(_d + "/f", 1);
    WriteBytes(_d + "/e/g", 10);
    WriteBytes(_outside + "/h", 1000);
    MakeLink(_d, _d + "/e/back");
    MakeLink(_outside, _d + "/out");
  }

  TestTempDir _dir;
  std::string _d;
  std::string _outside;
};

TEST_F(DirTreeTest, OneLevelListingSortsDirectoriesAndFilesApart) {
  std::vector<std::string> dirs = {"kept"};
  std::vector<std::string> files;
  ASSERT_TRUE(bl::BlDirectory::BlDirGetSubDirsAndFiles(_d, &dirs, &files));
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ((std::vector<std::string>{"e", "kept", "out"}), dirs);  // a link to a directory too
  EXPECT_EQ(std::vector<std::string>{"f"}, files);
  EXPECT_TRUE(bl::BlDirectory::BlDirGetSubDirsAndFiles(_d, nullptr, nullptr));
  EXPECT_FALSE(bl::BlDirectory::BlDirGetSubDirsAndFiles(_dir / "missing", &dirs, &files));
}

TEST_F(DirTreeTest, RecursiveListingStaysInTheTreeAndDoesNotLoop) {
  std::vector<std::string> files;
  ASSERT_TRUE(bl::BlDirectory::BlGetFileNameList(_d, &files));
  EXPECT_EQ((std::vector<std::string>{_d + "/f", _d + "/e/g"}), files);

  // A link inside the tree is followed once.
  MakeDir(_d + "/x");
  WriteBytes(_d + "/x/y", 1);
  MakeLink(_d + "/x", _d + "/e/to_x");
  files.clear();
  ASSERT_TRUE(bl::BlDirectory::BlGetFileNameList(_d + "/", &files));
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{_d + "/e/g", _d + "/e/to_x/y", _d + "/f", _d + "/x/y"}),
            files);
  EXPECT_FALSE(bl::BlDirectory::BlGetFileNameList(_dir / "missing", &files));
}

TEST_F(DirTreeTest, SizesApparentAndAllocated) {
  EXPECT_EQ(1u, bl::BlDirectory::BlDirGetSize(_d, false));
  EXPECT_EQ(11u, bl::BlDirectory::BlDirGetSize(_d, true));  // neither the loop nor the link out
  EXPECT_EQ(AllocatedBytes(_d + "/f") + AllocatedBytes(_d + "/e/g"),
            bl::BlDirectory::BlDirGetStorageSize(_d));
  EXPECT_LT(0u, bl::BlDirectory::BlDirGetStorageSize(_d));
  EXPECT_EQ(10u, bl::BlDirectory::DirGetSize(_d + "/e/g", false, false));  // a file itself
  EXPECT_EQ(1000u, bl::BlDirectory::BlDirGetSize(_d + "/out", true));      // the given root
  EXPECT_EQ(0u, bl::BlDirectory::BlDirGetSize(_dir / "missing", true));
}

TEST_F(DirTreeTest, DeleteRemovesTheTreeButNoLinkTarget) {
  EXPECT_TRUE(bl::BlDirectory::BlDirDelete(_d));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(_d));
  EXPECT_EQ(std::string(1000, 'x'), ReadFileText(_outside + "/h"));

  MakeLink(_outside, _dir / "only_link");
  // The link alone, not the directory, also when the link is written as a directory path.
  EXPECT_TRUE(bl::BlDirectory::BlDirDelete(_dir / "only_link/"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(_dir / "only_link"));
  EXPECT_EQ(std::string(1000, 'x'), ReadFileText(_outside + "/h"));

  EXPECT_TRUE(bl::BlDirectory::BlDirDelete(_outside + "/h"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(_outside + "/h"));
  EXPECT_TRUE(bl::BlDirectory::BlDirDelete(_dir / "missing"));
}

TEST_F(DirTreeTest, DeleteReportsWhatItCannotRemove) {
  ASSERT_EQ(0, mkfifo((_d + "/e/fifo").c_str(), 0600));
  EXPECT_FALSE(bl::BlDirectory::BlDirDelete(_d));
  // Everything else went; the FIFO and the directories above it stay.
  EXPECT_TRUE(bl::BlFile::BlFileIsExist(_d + "/e/fifo"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(_d + "/f"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(_d + "/e/g"));
  EXPECT_TRUE(bl::BlDirectory::BlDirIsExist(_outside));
}

// Makes `depth` nested directories "d" below `top` through descriptors (their path outgrows
// PATH_MAX), with a file at the bottom. False when the system refuses.
bool MakeDeepChain(const std::string& top, int depth) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    int next =
        mkdirat(fd, "d", 0700) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  close(fd);
  if (file < 0) return false;
  close(file);
  return true;
}

// Highest descriptor number open now.
int HighestOpenFd() {
  int highest = 2;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 1024;
  while (struct dirent* entry = readdir(dir)) highest = std::max(highest, atoi(entry->d_name));
  closedir(dir);
  return highest;
}

struct DeleteCall {
  std::string path;
  bool result;
};

// BlDirDelete on a thread with a stack of `stack_bytes`.
bool DeleteOnThreadStack(const std::string& path, size_t stack_bytes) {
  DeleteCall call = {path, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        DeleteCall* c = static_cast<DeleteCall*>(arg);
        c->result = bl::BlDirectory::BlDirDelete(c->path);
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    ADD_FAILURE() << "pthread_create: " << rc;
    return false;
  }
  pthread_join(thread, nullptr);
  return call.result;
}

// The daemon raises its descriptor limit, so depth is bounded by memory, not by the stack: a
// walk that recursed per level would overflow this small stack thousands of levels down.
TEST(BlDirectoryTest, DeleteWalksTreesDeeperThanTheStackAllows) {
  const int DEPTH = 2500;
  const size_t SMALL_STACK = 512 * 1024;
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  const rlim_t need = static_cast<rlim_t>(HighestOpenFd()) + DEPTH + 64;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < need) {
    GTEST_SKIP() << "descriptor limit " << saved.rlim_max << " below " << need;
  }
  // On a memory file system where there is one: thousands of directory removals on a busy
  // disk wait on its journal.
  char shm_dir[] = "/dev/shm/bl_test_XXXXXX";
  TestTempDir disk_dir;
  const char* memory_dir = mkdtemp(shm_dir);
  const std::string base = memory_dir != nullptr ? memory_dir : disk_dir.path();
  struct RemoveBase {
    const char* dir;
    ~RemoveBase() {
      if (dir != nullptr) bl::BlFunction::ExeProgram({"rm", "-rf", "--", dir}, nullptr, false);
    }
  } remove_base = {memory_dir};
  const std::string top = base + "/deep";
  ASSERT_EQ(0, mkdir(top.c_str(), 0700));
  ASSERT_TRUE(MakeDeepChain(top, DEPTH));

  // Too few descriptors to reach the bottom: false, and the levels it could not empty stay.
  // The sanitizer build checks the log manager's type on its first trace through a pipe, which
  // it cannot make once descriptors run out: one trace now, while they are free.
  BL_TRACE("deleting %s with too few descriptors", top.c_str());
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(HighestOpenFd()) + 32;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  bool removed_low = DeleteOnThreadStack(top, SMALL_STACK);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_FALSE(removed_low);
  EXPECT_TRUE(bl::BlDirectory::BlDirIsExist(top));

  struct rlimit raised = saved;
  raised.rlim_cur = std::max(saved.rlim_cur, need);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
  bool removed = DeleteOnThreadStack(top, SMALL_STACK);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(top));
}

TEST(BlDirectoryTest, MoveRenamesAndMovesIntoDirectories) {
  TestTempDir dir;
  const std::string odd = dir / "a name; with 'quotes' $(x)";
  WriteBytes(odd, 3);
  MakeDir(dir / "into");
  ASSERT_TRUE(bl::BlDirectory::BlDirMove(odd, dir / "into"));
  EXPECT_TRUE(bl::BlFile::BlFileIsExist(dir / "into/a name; with 'quotes' $(x)"));
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(odd));

  WriteBytes(dir / "replaced", 1);
  ASSERT_TRUE(bl::BlDirectory::BlDirMove(dir / "into", dir / "renamed"));
  ASSERT_TRUE(
      bl::BlDirectory::BlDirMove(dir / "renamed/a name; with 'quotes' $(x)", dir / "replaced"));
  EXPECT_EQ(3, bl::BlFile::BlFileGetSize(dir / "replaced"));

  testing::internal::CaptureStderr();  // mv's own complaint
  EXPECT_FALSE(bl::BlDirectory::BlDirMove(dir / "missing", dir / "elsewhere"));
  testing::internal::GetCapturedStderr();
}

TEST(BlDirectoryTest, MountTest) {
  TestTempDir dir;
  MakeLink("/proc", dir / "to_proc");
  struct Case {
    std::string path;
    bool want;
  };
  const std::vector<Case> cases = {
      {"/proc", true}, {"/proc/", true}, {dir / "to_proc", true},  {dir.path(), false},
      {"/", false},    {"", false},      {dir / "missing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, bl::BlDirectory::BlDirIsMounted(c.path)) << c.path;
}

TEST(BlDirectoryTest, StorageInfo) {
  TestTempDir dir;
  int64_t total = -1;
  int64_t free_size = -1;
  ASSERT_TRUE(bl::BlDirectory::BlDirGetStorageInfo(dir.path(), &total, &free_size));
  EXPECT_GT(total, 0);
  EXPECT_GE(free_size, 0);
  EXPECT_LE(free_size, total);
  int64_t total_only = -1;
  EXPECT_TRUE(bl::BlDirectory::BlDirGetStorageInfo(dir.path(), &total_only, nullptr));
  EXPECT_EQ(total, total_only);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(bl::BlDirectory::BlDirGetStorageInfo(dir / "missing", &total, &free_size));
  EXPECT_EQ("statfs failed!/n", testing::internal::GetCapturedStderr());
}

}  // namespace
