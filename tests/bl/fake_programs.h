// Fake programs for tests: small shell scripts in a temporary folder put in front of PATH.
#ifndef TESTS_BL_FAKE_PROGRAMS_H
#define TESTS_BL_FAKE_PROGRAMS_H

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

// Writes `script` (a body for /bin/sh) to `path` and makes it executable.
inline bool WriteScript(const std::string& path, const std::string& script) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << script;
    if (!out) return false;
  }
  return chmod(path.c_str(), 0755) == 0;
}

// Puts `dir` in front of PATH for the lifetime of the object.
class ScopedPathPrefix {
 public:
  explicit ScopedPathPrefix(const std::string& dir) {
    const char* old = getenv("PATH");
    _had_old = old != nullptr;
    if (old) _old = old;
    std::string path = dir + (old ? ":" + _old : "");
    setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPathPrefix() {
    if (_had_old) {
      setenv("PATH", _old.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  ScopedPathPrefix(const ScopedPathPrefix&) = delete;
  ScopedPathPrefix& operator=(const ScopedPathPrefix&) = delete;

 private:
  bool _had_old = false;
  std::string _old;
};

#endif  // TESTS_BL_FAKE_PROGRAMS_H
