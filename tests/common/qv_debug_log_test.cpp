#include "qv_debug_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bl_time.h"
#include "qv_config_manage.h"
#include "qv_test_probe.h"

namespace {

std::string Today() {
  std::string now = bl::BlTime::GetTimeString();
  return now.substr(0, now.find(' '));
}

// Start of the first debug line of `text` that holds `part`; npos when there is none.
std::string::size_type LineWith(const std::string& text, const std::string& part) {
  std::string::size_type pos = text.find(part);
  if (pos == std::string::npos) return pos;
  std::string::size_type start = text.rfind('\n', pos);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = text.substr(start, pos - start);
  return line.find("|debug|") != std::string::npos ? start : std::string::npos;
}

std::string ProbeLine(int id) {
  return "probe line of module <" + std::to_string(id) + ">";
}

// InitDebugLog runs in a copy of the probe program placed under a temporary installation
// tree, so the log manager of each run is fresh. The tree's module log path is
// "/var/log/<unique vendor>/velmora_vmserver/"; each test removes what it created there.
class QvDebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
    if (!qv_test::CanWrite("/var/log")) GTEST_SKIP() << "needs write access to /var/log";
    ASSERT_FALSE(_root.path().empty());
    _vendor = qv_test::UniqueName("qvtest");
    _exe = _root.InstallProbe("opt/" + _vendor + "/velmora_vmserver/vmproxyd");
    ASSERT_FALSE(_exe.empty());
    _log_dir = "/var/log/" + _vendor + "/velmora_vmserver/vmproxyd";
  }

  qv_test::ProbeResult Run() {
    qv_test::ProbeResult result = qv_test::RunProbe(_exe, "initlog", "/", _root.path());
    EXPECT_EQ(0, result.exit_code) << result.err;
    return result;
  }

  qv_test::TempRoot _root;
  std::string _vendor;
  std::string _exe;
  std::string _log_dir;
};

TEST_F(QvDebugLogTest, RegistersOneDailyFilePerPlatformModule) {
  const std::vector<std::string> names = {
      "common",    "vmware", "xen",         "kvm",  "hyperv", "citrix",        "huawei", "h3c",
      "openstack", "cnware", "fusioncloud", "rhev", "tstack", "incloudsphere", "smartx", "zstack"};
  const int expected_level = GetLogLevel();  // the host's level file decides, as in production

  for (bool dir_exists : {false, true}) {
    SCOPED_TRACE(dir_exists ? "log directory already there" : "log directory created");
    qv_test::ScopedSystemPath made(_log_dir);
    ASSERT_TRUE(dir_exists ? made.MakeDirectory() : made.ExpectCreated());

    qv_test::ProbeResult result = Run();
    EXPECT_EQ("1", result.values["init"]);
    EXPECT_EQ(_log_dir, result.values["log_dir"]) << "log path + program name, no separator";
    EXPECT_EQ(std::to_string(expected_level), result.values["level"]);

    // Exactly one file per registered module, each holding only that module's line.
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(_log_dir, ec)) {
      files.insert(entry.path().filename().string());
    }
    std::set<std::string> expected_files;
    for (const std::string& name : names) expected_files.insert(name + "_" + Today() + ".log");
    EXPECT_EQ(expected_files, files);
    for (size_t i = 0; i < names.size(); ++i) {
      int id = static_cast<int>(i) + COMMON_LOG;
      std::string text = qv_test::ReadText(_log_dir + "/" + names[i] + "_" + Today() + ".log");
      EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << names[i] << ":\n" << text;
      EXPECT_NE(std::string::npos, text.find("|error|")) << names[i];
      EXPECT_NE(std::string::npos, text.find(ProbeLine(id) + "\n")) << names[i] << ":\n" << text;
    }

    // MAX_LOG is not a module: its line only reaches standard error.
    EXPECT_NE(std::string::npos,
              result.err.find("Get log object failed(using std out): module_id = 17\n"))
        << result.err;
    EXPECT_NE(std::string::npos, result.err.find(ProbeLine(MAX_LOG))) << result.err;

    // The set-up's own debug lines come before any module exists, so they too reach only
    // stderr, the directory first, then the level file.
    std::string::size_type path_line =
        LineWith(result.err, "|InitDebugLog:||log_path = " + _log_dir + "\r");
    std::string::size_type file_line =
        LineWith(result.err, "|GetLogLevel:||file = /etc/vmware_proxy/vmserverd.xml\r");
    ASSERT_NE(std::string::npos, path_line) << result.err;
    ASSERT_NE(std::string::npos, file_line) << result.err;
    EXPECT_LT(path_line, file_line);
  }
}

TEST_F(QvDebugLogTest, FailsWithoutTouchingTheManagerWhenTheDirectoryCannotBeMade) {
  // A file where the vendor directory should be: no directory can be made below it.
  qv_test::ScopedSystemPath blocker("/var/log/" + _vendor);
  ASSERT_TRUE(blocker.MakeFile(""));

  qv_test::ProbeResult result = Run();
  EXPECT_EQ("0", result.values["init"]);
  EXPECT_EQ("", result.values["log_dir"]);
  EXPECT_EQ("0", result.values["level"]);
  EXPECT_NE(std::string::npos, result.err.find("log_path = " + _log_dir + "\r\n")) << result.err;
  // No module registered: even the vmware line falls back to standard error.
  EXPECT_NE(std::string::npos,
            result.err.find("Get log object failed(using std out): module_id = 2\n"))
      << result.err;
  EXPECT_EQ(std::string::npos, result.err.find("file = /etc/vmware_proxy/vmserverd.xml"))
      << "the level is not read after a failure\n"
      << result.err;
  EXPECT_TRUE(std::filesystem::is_regular_file("/var/log/" + _vendor));
}

}  // namespace
