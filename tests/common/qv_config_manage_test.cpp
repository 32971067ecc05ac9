#include "qv_config_manage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bl_log_manager.h"
#include "qv_test_probe.h"

namespace {

bl::BlLogManager& Manager() { return bl::BlSingleton<bl::BlLogManager>::Instance(); }

// Sets the log manager's output level for one test and puts the old one back.
class ScopedOutputLevel {
 public:
  explicit ScopedOutputLevel(int level) : _saved(Manager().GetOutputLevel()) {
    Manager().SetOutputLevel(level);
  }
  ~ScopedOutputLevel() { Manager().SetOutputLevel(_saved); }
  ScopedOutputLevel(const ScopedOutputLevel&) = delete;
  ScopedOutputLevel& operator=(const ScopedOutputLevel&) = delete;

 private:
  int _saved;
};

class GetLogLevelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(_root.path().empty()); }

  std::string LevelFile(const std::string& text) {
    std::string path = _root.path() + "/vmserverd.xml";
    qv_test::WriteText(path, text);
    return path;
  }

  qv_test::TempRoot _root;
};

TEST_F(GetLogLevelTest, MapsTheLevelNameOfTheFile) {
  struct Case {
    const char* what;
    std::string xml;
    int level;
  };
  auto doc = [](const std::string& name) {
    return "<?xml version=\"1.0\"?>\n<info>\n  <server_ip>10.0.0.1</server_ip>\n  <log_level>" +
           name + "</log_level>\n</info>\n";
  };
  const std::vector<Case> cases = {
      {"trace", doc("trace"), BL_LOG_LEVEL_TRACE},
      {"debug", doc("debug"), BL_LOG_LEVEL_DEBUG},
      {"info", doc("info"), BL_LOG_LEVEL_INFO},
      {"warning", doc("warning"), BL_LOG_LEVEL_WARN},
      {"error", doc("error"), BL_LOG_LEVEL_ERROR},
      {"hidden level", doc("hhhqqq"), BL_LOG_LEVEL_SEC},
      {"the log lines' name warn is not a file name", doc("warn"), BL_LOG_LEVEL_INFO},
      {"upper case", doc("ERROR"), BL_LOG_LEVEL_INFO},
      {"blanks around the name", doc(" error "), BL_LOG_LEVEL_INFO},
      {"empty element", doc(""), BL_LOG_LEVEL_INFO},
      {"the first of two elements counts",
       "<info><log_level>debug</log_level><log_level>error</log_level></info>",
       BL_LOG_LEVEL_DEBUG},
      {"no log_level element", "<info><server_ip>10.0.0.1</server_ip></info>", BL_LOG_LEVEL_INFO},
      {"only direct children of info count",
       "<info><group><log_level>error</log_level></group></info>", BL_LOG_LEVEL_INFO},
      {"element name is case-sensitive", "<info><LOG_LEVEL>error</LOG_LEVEL></info>",
       BL_LOG_LEVEL_INFO},
      // Without the info root nothing is entered, so the top level is searched.
      {"root named log_level", "<log_level>error</log_level>", BL_LOG_LEVEL_ERROR},
      {"other root", "<config><log_level>error</log_level></config>", BL_LOG_LEVEL_INFO},
      {"ill-formed file", "<info><log_level>error</log_level>", BL_LOG_LEVEL_INFO},
      {"two top-level elements", doc("error") + "<info/>", BL_LOG_LEVEL_INFO},
      {"empty file", "", BL_LOG_LEVEL_INFO},
  };
  ScopedOutputLevel quiet(BL_LOG_LEVEL_INFO);  // keeps the path lines off the test output
  for (const Case& c : cases) EXPECT_EQ(c.level, GetLogLevel(LevelFile(c.xml))) << c.what;

  EXPECT_EQ(BL_LOG_LEVEL_INFO, GetLogLevel(_root.path() + "/missing.xml")) << "missing file";
}

// The path line is a debug line of module VMWARE_LOG; whether or not the module is registered
// in this process, the log manager puts it on standard error.
TEST_F(GetLogLevelTest, LogsTheFileItReadsAtDebugLevel) {
  ScopedOutputLevel level(BL_LOG_LEVEL_TRACE);
  std::string path = LevelFile("<info><log_level>error</log_level></info>");

  testing::internal::CaptureStderr();
  GetLogLevel(path);
  GetLogLevel();
  std::string err = testing::internal::GetCapturedStderr();

  Manager().SetOutputLevel(BL_LOG_LEVEL_INFO);
  testing::internal::CaptureStderr();
  GetLogLevel(path);
  std::string quiet = testing::internal::GetCapturedStderr();

  EXPECT_NE(std::string::npos, err.find("|debug|")) << err;
  EXPECT_NE(std::string::npos, err.find("|GetLogLevel:||file = " + path + "\r\n")) << err;
  EXPECT_NE(std::string::npos,
            err.find("|GetLogLevel:||file = /etc/vmware_proxy/vmserverd.xml\r\n"))
      << "the production form reads the fixed file\n" << err;
  EXPECT_EQ(std::string::npos, quiet.find("file = ")) << "dropped above debug level\n" << quiet;
}

}  // namespace
