// Command runners and sleep of BlFunction on Linux.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "bl_function.h"

extern char** environ;

namespace bl {

namespace {

const char SHELL_PATH[] = "/bin/sh";
const char SHELL_COMMAND_OPTION[] = "-c";
const char NULL_DEVICE[] = "/dev/null";
// Added to a command line whose standard error is to be captured with its output.
const char STDERR_TO_STDOUT[] = " 2>&1";
// A command line holding this already redirects its standard error itself.
const char STDERR_REDIRECT_MARK[] = "2>";
const char SHELL_START_ERROR[] = "shell exec error.";
// Line buffer of the line-by-line runners: pieces of at most 1023 characters.
const int LINE_BUF_SIZE = 1024;
const long MSEC_PER_SEC = 1000;
const long NSEC_PER_MSEC = 1000000;

// A started child whose standard output, when captured, is read from `out_fd`.
struct Child {
  pid_t pid = -1;
  int out_fd = -1;
};

// Frees the spawn descriptions on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool ok = false;

  SpawnSetup() {
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    ok = true;
  }
  ~SpawnSetup() {
    if (!ok) return;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A child starts clean whatever the calling thread has blocked or ignored: the daemon's
// threads may block SIGTERM or ignore SIGPIPE, and a program run from them must still end on
// either. It also leads a process group of its own: a process-wide SIGCHLD reaper that collects
// only its own group's children (waitpid(0, ...)) then never takes the status a runner waits for.
int ResetChildSignals(posix_spawnattr_t* attr) {
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int rc = posix_spawnattr_setsigmask(attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setpgroup(attr, 0);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(
        attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  return rc;
}

// Starts `args` with standard output into a fresh pipe (`capture`) or onto the null device,
// standard error joined to it when `with_error`. Returns 0 with `*child` set, or an errno value.
// The pipe is close-on-exec, so children started meanwhile by other threads never hold it.
int StartChild(const std::vector<std::string>& args, bool capture, bool with_error, Child* child) {
  std::vector<std::string> owned(args);  // posix_spawn wants writable strings
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.ok) return ENOMEM;
  int pipe_fds[2] = {-1, -1};
  if (capture && pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
  int rc = ResetChildSignals(&setup.attr);
  if (rc == 0 && capture) {
    rc = posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], STDOUT_FILENO);
  } else if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, NULL_DEVICE, O_WRONLY, 0);
  }
  if (rc == 0 && with_error) {
    rc = posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  if (capture) close(pipe_fds[1]);
  if (rc != 0) {
    if (capture) close(pipe_fds[0]);
    return rc;
  }
  child->pid = pid;
  child->out_fd = capture ? pipe_fds[0] : -1;
  return 0;
}

// Waits for the child to end; its raw wait status, or -1 when it cannot be waited for.
int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Closes a stream opened over a child's pipe and waits for the child: the raw wait status,
// or -1. Closing first lets a child still writing end on SIGPIPE instead of blocking.
struct ChildPipe {
  Child child;
  FILE* stream = nullptr;

  int Close() {
    if (stream != nullptr) {
      fclose(stream);
      stream = nullptr;
    } else if (child.out_fd >= 0) {
      close(child.out_fd);
    }
    child.out_fd = -1;
    int status = WaitChild(child.pid);
    child.pid = -1;
    return status;
  }
  ~ChildPipe() {
    if (child.pid >= 0) Close();
  }
};

// Starts `cmd` as "/bin/sh -c cmd" with its standard output readable from `pipe->stream`, as
// popen(cmd, "r") does. False, with the perror line, when that fails.
bool StartShell(const std::string& cmd, ChildPipe* pipe) {
  int rc = StartChild({SHELL_PATH, SHELL_COMMAND_OPTION, cmd}, true, false, &pipe->child);
  if (rc == 0) {
    pipe->stream = fdopen(pipe->child.out_fd, "r");
    if (pipe->stream == nullptr) rc = errno;
  }
  if (rc != 0) {
    errno = rc;
    perror(SHELL_START_ERROR);
    return false;
  }
  return true;
}

// The line-by-line reading shared by the vector runners: the raw wait status, or -1 when the
// shell cannot be started or the output cannot be read.
int RunShellLines(const std::string& cmd, std::vector<std::string>& out_put) {
  if (cmd.empty()) return -1;
  ChildPipe pipe;
  if (!StartShell(cmd, &pipe)) return -1;
  char line[LINE_BUF_SIZE];
  while (fgets(line, sizeof(line), pipe.stream) != nullptr) {
    size_t len = strlen(line);  // a zero byte inside the piece cuts it there
    if (len > 0 && line[len - 1] == '\n') --len;
    out_put.emplace_back(line, len);
  }
  if (ferror(pipe.stream)) {
    pipe.Close();
    return -1;
  }
  return pipe.Close();
}

}  // namespace

const size_t BlFunction::kSHELL_OUTPUT_BUFFER;

bool BlFunction::ExeSystemCmd(const std::string& cmd, std::string* out_put, bool with_error) {
  if (cmd.empty() || out_put == nullptr) return false;
  std::string full_cmd = cmd;
  if (with_error && cmd.find(STDERR_REDIRECT_MARK) == std::string::npos) {
    full_cmd += STDERR_TO_STDOUT;
  }
  ChildPipe pipe;
  if (!StartShell(full_cmd, &pipe)) return false;

  std::unique_ptr<char[]> buf(new char[kSHELL_OUTPUT_BUFFER]);
  size_t got = fread(buf.get(), 1, kSHELL_OUTPUT_BUFFER, pipe.stream);
  out_put->assign(buf.get(), strnlen(buf.get(), got));
  bool failed = ferror(pipe.stream) != 0;
  bool complete = feof(pipe.stream) != 0;
  buf.reset();
  pipe.Close();
  return !failed && complete;
}

bool BlFunction::ExeCmd(const std::string& cmd, std::string* out_put) {
  return ExeSystemCmd(cmd, out_put, true);
}

bool BlFunction::ExeSystem(const std::string& cmd, std::string* out_put) {
  return ExeSystemCmd(cmd, out_put, false);
}

bool BlFunction::ExeSystem(const std::string& cmd, std::vector<std::string>& out_put) {
  return RunShellLines(cmd, out_put) == 0;
}

int BlFunction::ExeSystem2(const std::string& cmd, std::vector<std::string>& out_put) {
  int status = RunShellLines(cmd, out_put);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : status;
}

int BlFunction::ExeProgram(const std::vector<std::string>& args, std::string* out_put,
                           bool with_error) {
  if (args.empty()) return -1;
  // The program would see such an argument cut at its zero byte: something else than asked.
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return -1;
  }
  bool capture = out_put != nullptr;
  ChildPipe pipe;
  if (StartChild(args, capture, with_error, &pipe.child) != 0) return -1;

  bool kept_all = true;
  if (capture) {
    out_put->clear();
    std::unique_ptr<char[]> buf(new char[kSHELL_OUTPUT_BUFFER]);
    size_t got = 0;
    while (true) {
      if (got == kSHELL_OUTPUT_BUFFER) {
        // Full: one more byte means the output did not fit.
        char probe;
        ssize_t n = read(pipe.child.out_fd, &probe, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 0) kept_all = false;
        break;
      }
      ssize_t n = read(pipe.child.out_fd, buf.get() + got, kSHELL_OUTPUT_BUFFER - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) kept_all = false;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out_put->assign(buf.get(), got);
  }
  int status = pipe.Close();
  if (!kept_all || status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void BlFunction::BlMSleep(int million_second) {
  if (million_second <= 0) return;
  struct timespec left;
  left.tv_sec = million_second / MSEC_PER_SEC;
  left.tv_nsec = (million_second % MSEC_PER_SEC) * NSEC_PER_MSEC;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace bl
