#include "bl_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_temp_dir.h"

namespace {

TEST(BlProcessTest, LockFileIsExclusiveBetweenProcesses) {
  TestTempDir dir;
  int fd = open((dir / "lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, bl::LockFile(fd));
  EXPECT_EQ(0, bl::LockFile(fd));  // our own lock again
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int other = open((dir / "lock").c_str(), O_RDWR);
    _exit(bl::LockFile(other) == -1 && (errno == EACCES || errno == EAGAIN) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fd);
  EXPECT_EQ(-1, bl::LockFile(-1));
}

// The pid file of this program, held by this process; a second process (started from our own
// executable) is told the program already runs.
TEST(BlProcessTest, SecondInstanceFindsThePidFileTaken) {
  const std::string name = bl::BlProcess::GetCurrentName();
  const std::string pid_file = "/var/run/" + name + ".pid";
  if (access("/var/run/", W_OK) != 0) GTEST_SKIP() << "/var/run/ is not writable here";
  if (getenv("BL_TEST_SECOND_INSTANCE")) {
    // The second process: its answer is its exit code.
    _exit(bl::BlProcess::IsAlreadyRunning() ? 0 : 1);
  }
  ASSERT_FALSE(bl::BlProcess::IsAlreadyRunning());
  // The file is read only at the end: closing any descriptor of it would drop our record lock.

  TestTempDir dir;
  std::string log = dir / "second.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    setenv("BL_TEST_SECOND_INSTANCE", "1", 1);
    execl("/proc/self/exe", name.c_str(),
          "--gtest_filter=BlProcessTest.SecondInstanceFindsThePidFileTaken", nullptr);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFileText(log);
  EXPECT_NE(std::string::npos,
            ReadFileText(log).find("ERROR: the " + name + " already running...\n"))
      << ReadFileText(log);
  // The holder's id, left alone by the second process.
  EXPECT_EQ(std::to_string(getpid()) + "\n", ReadFileText(pid_file));
  unlink(pid_file.c_str());
}

}  // namespace
