#include "bl_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_mountns.h"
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

// Set in the environment of the second process of the pid file test.
const char SECOND_INSTANCE_ENV[] = "BL_TEST_SECOND_INSTANCE";

// The pid file of this program, held by one process; a second process (started from our own
// executable) is told the program already runs. Every run of a program with this name (another
// build, another checkout) takes the same file, so both processes run in a mount namespace of
// their own with a private folder shown at "/var/run/".
TEST(BlProcessTest, SecondInstanceFindsThePidFileTaken) {
  const std::string name = bl::BlProcess::GetCurrentName();
  if (getenv(SECOND_INSTANCE_ENV)) {
    // The second process, inside the holder's namespace: its answer is its exit code.
    _exit(bl::BlProcess::IsAlreadyRunning() ? 0 : 1);
  }
  TestTempDir dir;
  const std::string run_dir = dir / "run";
  ASSERT_EQ(0, mkdir(run_dir.c_str(), 0755));
  const std::string log = dir / "second.log";
  int rc = RunWithFilesOver({{run_dir, "/var/run/"}}, [&name, &log] {
    if (bl::BlProcess::IsAlreadyRunning()) {
      fprintf(stderr, "the holder was refused the pid file\n");
      return 1;
    }
    // The file is read only at the end: closing any descriptor of it would drop our record lock.
    pid_t second = fork();
    if (second < 0) return 2;
    if (second == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      setenv(SECOND_INSTANCE_ENV, "1", 1);
      execl("/proc/self/exe", name.c_str(),
            "--gtest_filter=BlProcessTest.SecondInstanceFindsThePidFileTaken", nullptr);
      _exit(2);
    }
    int status = 0;
    if (waitpid(second, &status, 0) != second || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "the second process was not told the program runs (status %d)\n", status);
      return 3;
    }
    // The holder's id, left alone by the second process.
    std::string held = ReadFileText("/var/run/" + name + ".pid");
    if (held != std::to_string(getpid()) + "\n") {
      fprintf(stderr, "the pid file holds [%s]\n", held.c_str());
      return 4;
    }
    return 0;
  });
  SKIP_IF_MOUNTNS_REFUSED(rc);
  EXPECT_EQ(0, rc) << ReadFileText(log);
  EXPECT_NE(std::string::npos,
            ReadFileText(log).find("ERROR: the " + name + " already running...\n"))
      << ReadFileText(log);
  // The file lay in the private folder, not in the host's.
  EXPECT_TRUE(std::filesystem::is_regular_file(run_dir + "/" + name + ".pid"));
}

}  // namespace
