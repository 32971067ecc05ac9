// File-system half of BlDirectory on Linux.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "bl_directory.h"

extern char** environ;

namespace bl {

namespace {

const mode_t NEW_DIR_MODE = 0750;       // mode of directories we create (less the umask)
const size_t EXE_PATH_BUF_SIZE = 1024;  // "/proc/self/exe" targets must fit below this
const char SELF_EXE_LINK[] = "/proc/self/exe";

// Runs `mkdir -p -- <path>` from an argument vector: no shell, and "--" keeps a path that
// starts with "-" from being read as options. True when the program ran and exited with 0.
bool RunMkdirParents(const std::string& path) {
  char prog[] = "mkdir";
  char parents[] = "-p";
  char end_of_options[] = "--";
  std::string path_arg = path;
  char* argv[] = {prog, parents, end_of_options, &path_arg[0], nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool BlDirectory::BlDirIsExist(const std::string& dir_path) {
  struct stat st;
  return stat(dir_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool BlDirectory::BlDirCreate(const std::string& create_path) {
  if (create_path.empty()) return false;
  std::string path = create_path;
  if (path.back() != '/' && path.back() != '\\') path += '/';

  // The first character is never a separator of its own, so "/" itself is never created.
  bool walked = true;
  for (std::string::size_type i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string component = path.substr(0, i);
    if (BlDirIsExist(component)) continue;
    if (mkdir(component.c_str(), NEW_DIR_MODE) != 0) {
      walked = false;
      break;
    }
  }
  if (walked) return true;

  // A component could not be made one by one (for example another process created it
  // meanwhile): let mkdir -p settle it and judge by the result.
  RunMkdirParents(create_path);
  return BlDirIsExist(create_path);
}

std::string BlDirectory::BlDirGetCurrent() {
  char buf[EXE_PATH_BUF_SIZE];
  ssize_t len = readlink(SELF_EXE_LINK, buf, sizeof(buf));
  if (len < 0 || static_cast<size_t>(len) >= sizeof(buf)) return "";
  std::string exe(buf, static_cast<size_t>(len));
  std::string::size_type pos = exe.rfind('/');
  if (pos == std::string::npos) return "";
  if (pos == 0) return "/";
  return exe.substr(0, pos);
}

}  // namespace bl
