// Helpers for tests of the installation-relative path rules: temporary installation trees
// holding a copy of the probe program, running it, and system paths a test creates and must
// remove again.
#ifndef TESTS_COMMON_QV_TEST_PROBE_H
#define TESTS_COMMON_QV_TEST_PROBE_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_temp_path.h"

// The probe program's build path, given by the build; the tests that need it skip without it.
#ifdef QV_PATH_PROBE_EXE
const char* const QV_PROBE_EXE = QV_PATH_PROBE_EXE;
#else
const char* const QV_PROBE_EXE = nullptr;
#endif

namespace qv_test {

// True when `text` holds something that would change the outcome of a path or log test: "opt"
// (the path rules start after it), "_" (the sibling rule splits at it) or a word the log
// manager's secret filter drops lines for.
inline bool HasSpecialText(const std::string& text) {
  return test_fixtures::NameChangesChecks(text, {"opt", "_"});
}

// A lower-case name starting with `prefix` that no earlier run left behind and that holds no
// special text, for directories the tests must create under system folders.
inline std::string UniqueName(const std::string& prefix) {
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<int> letter('a', 'z');
  for (;;) {
    std::string name = prefix;
    for (int i = 0; i < 10; ++i) name += static_cast<char>(letter(gen));
    if (!HasSpecialText(name)) return name;
  }
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A temporary directory under /tmp whose own path holds no special text, removed with all it
// holds.
class TempRoot {
 public:
  TempRoot() : _path(test_fixtures::MakeTempFolder("/tmp/qvtest", {"opt", "_"})) {}
  ~TempRoot() {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return _path; }

  // Copies the probe to "<root>/<relative_exe>" (directories created) and returns its path;
  // empty when that fails or the probe is not built.
  std::string InstallProbe(const std::string& relative_exe) const {
    namespace fs = std::filesystem;
    if (QV_PROBE_EXE == nullptr) return "";
    fs::path exe = fs::path(_path) / relative_exe;
    std::error_code ec;
    fs::create_directories(exe.parent_path(), ec);
    if (ec) return "";
    fs::copy_file(QV_PROBE_EXE, exe, fs::copy_options::overwrite_existing, ec);
    if (ec) return "";
    return exe.string();
  }

 private:
  std::string _path;
};

struct ProbeResult {
  int exit_code = -1;  // -1 when the probe did not run or did not exit normally
  std::string out;
  std::string err;
  std::map<std::string, std::string> values;  // the "key=value" lines of `out`
};

// Runs in the probe's process after the fork and before the program starts, for set-up of its
// own (a mount namespace); it may end that process with an exit code of its choice. It must not
// allocate: the test process may have threads.
using ProbeSetUp = std::function<void()>;

// Runs `exe` with the arguments `args` (mode first) in `work_dir` (the working directory must
// not matter to the path rules) and collects its output; `scratch` is a directory for the
// output files. `set_up`, when given, runs first in the probe's process.
inline ProbeResult RunProbe(const std::string& exe, const std::vector<std::string>& args,
                            const std::string& work_dir, const std::string& scratch,
                            const ProbeSetUp& set_up = nullptr) {
  ProbeResult result;
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::string out_path = scratch + "/probe.out";
  std::string err_path = scratch + "/probe.err";
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (set_up) set_up();
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(work_dir.c_str()) != 0) {
      _exit(127);
    }
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = ReadText(out_path);
  result.err = ReadText(err_path);
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::string::size_type eq = line.find('=');
    if (eq != std::string::npos) result.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return result;
}

inline ProbeResult RunProbe(const std::string& exe, const std::string& mode,
                            const std::string& work_dir, const std::string& scratch) {
  return RunProbe(exe, std::vector<std::string>{mode}, work_dir, scratch);
}

// A path under a system folder that the test creates and removes again. Only paths that did
// not exist are taken; the topmost directory this object created (or the path itself) is
// removed with everything below it, and nothing else.
class ScopedSystemPath {
 public:
  explicit ScopedSystemPath(const std::string& path) : _path(path) {}
  ~ScopedSystemPath() {
    std::error_code ec;
    if (!_created.empty()) std::filesystem::remove_all(_created, ec);
  }
  ScopedSystemPath(const ScopedSystemPath&) = delete;
  ScopedSystemPath& operator=(const ScopedSystemPath&) = delete;

  // Creates the path as a directory, parents included. False when it already existed or
  // cannot be made.
  bool MakeDirectory() {
    if (!MarkTopmostMissing()) return false;
    std::error_code ec;
    return std::filesystem::create_directories(_path, ec) && !ec;
  }

  // Creates the path as a file holding `text`, parents included. False when it already
  // existed or cannot be made.
  bool MakeFile(const std::string& text) {
    if (!MarkTopmostMissing()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(_path).parent_path(), ec);
    if (ec) return false;
    WriteText(_path, text);
    return std::filesystem::is_regular_file(_path, ec);
  }

  // Takes a path that the code under test will create: it is removed at the end. False when
  // it already exists.
  bool ExpectCreated() { return MarkTopmostMissing(); }

 private:
  bool MarkTopmostMissing() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!_created.empty() || fs::symlink_status(_path, ec).type() != fs::file_type::not_found) {
      return false;
    }
    fs::path top = _path;
    while (top.has_parent_path() && top.parent_path() != top &&
           fs::symlink_status(top.parent_path(), ec).type() == fs::file_type::not_found) {
      top = top.parent_path();
    }
    _created = top.string();
    return true;
  }

  std::string _path;
  std::string _created;
};

// True when this process may create entries in `dir` (the tests that touch system folders
// run as root in CI and skip elsewhere).
inline bool CanWrite(const std::string& dir) {
  return access(dir.c_str(), W_OK) == 0;
}

}  // namespace qv_test

#endif  // TESTS_COMMON_QV_TEST_PROBE_H
