// A private temporary directory for one test, removed with everything in it.
#ifndef TESTS_BL_TEST_TEMP_DIR_H
#define TESTS_BL_TEST_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_temp_path.h"

// Creates a directory with the /tmp/bl_test_ prefix when constructed and removes it with all its
// contents when destroyed, ignoring errors; it cannot be copied, so one object owns the directory,
// and operator/ joins a name onto its path.
class TestTempDir {
 public:
  TestTempDir() : _path(test_fixtures::MakeTempFolder("/tmp/bl_test_")) {}
  ~TestTempDir() {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

// Binary mode keeps the bytes exactly as written, with no line-end translation.
inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

#endif  // TESTS_BL_TEST_TEMP_DIR_H
