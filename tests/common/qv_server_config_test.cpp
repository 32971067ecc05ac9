#include "qv_server_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qv_test_probe.h"

namespace {

TEST(QvGetModuleNameTest, NamesEveryTypeAndUnknownOutsideTheTable) {
  struct Case {
    int type;
    std::string name;
  };
  const std::vector<Case> cases = {
      {-1, "Unknown"},
      {QV_MT_UNKOWN, "Unknown"},
      {QV_MT_PLAT, "seserver"},
      {QV_MT_VM, "vmserver"},
      {QV_MT_OS, "osserver"},
      {QV_MT_DB, "velmora"},
      {QV_MT_FILE, "sondrel"},
      {QV_MT_RTB, "cdpcontrolserver"},
      {QV_MT_HA, "haserver"},
      {QV_MT_CDP, "cdpcontrolserver"},
      {QV_MT_SFB, "cdpcontrolserver"},
      {QV_MT_VOL, "cdpcontrolserver"},
      {QV_MT_BFS, "bfsserver"},
      {QV_MT_BFS + 1, "Unknown"},
      {1000, "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, QvGetModuleName(c.type)) << "type " << c.type;
}

// The path rules read the executable's own location, so each case copies the probe program
// into a temporary tree and runs it there, with the working directory elsewhere.
class QvServerConfigPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
    ASSERT_FALSE(_root.path().empty());
  }

  // Runs the probe installed at "<root>/<relative_exe>" in paths mode.
  qv_test::ProbeResult RunAt(const std::string& relative_exe) {
    std::string exe = _root.InstallProbe(relative_exe);
    EXPECT_FALSE(exe.empty()) << relative_exe;
    qv_test::ProbeResult result = qv_test::RunProbe(exe, "paths", "/", _root.path());
    EXPECT_EQ(0, result.exit_code) << relative_exe << "\n" << result.err;
    return result;
  }

  // `text` with "{root}" replaced by the temporary root.
  std::string Expand(std::string text) const {
    const std::string mark = "{root}";
    for (std::string::size_type pos; (pos = text.find(mark)) != std::string::npos;) {
      text.replace(pos, mark.size(), _root.path());
    }
    return text;
  }

  qv_test::TempRoot _root;
};

TEST_F(QvServerConfigPathTest, DerivesDirectoriesFromTheExecutablesLocation) {
  struct Case {
    const char* what;
    std::string exe;  // below the temporary root
    std::map<std::string, std::string> expect;
  };
  const std::vector<Case> cases = {
      {"product installation",
       "opt/tarnvik/velmora_vmserver/vmserverd",
       {{"install.0", "{root}/opt/tarnvik/velmora_vmserver/"},
        {"install.3", "{root}/opt/tarnvik/velmora_osserver/"},
        {"config.0", "/etc/opt/tarnvik/velmora_vmserver/"},
        {"config.7", "/etc/opt/tarnvik/velmora_haserver/"},
        {"log.0", "/var/log/tarnvik/velmora_vmserver/"},
        {"log.2", "/var/log/tarnvik/velmora_vmserver/"},
        {"log.11", "/var/log/tarnvik/velmora_bfsserver/"},
        {"log.12", "/var/log/tarnvik/velmora_Unknown/"},
        {"config_file", "/etc/opt/tarnvik/cd_server.conf"},
        {"product_info", "1"},
        {"vendor", "tarnvik"},
        {"product", "velmora"},
        {"module", "vmserver"},
        {"module_lib", "/opt/tarnvik/velmora_lib/vmserver/"},
        {"common_lib", "/opt/tarnvik/velmora_lib/common/"}}},
      {"executable directly in opt",
       "opt/prog",
       {{"install.0", "{root}/opt/"},
        {"install.2", ""},
        {"config.0", "/etc/opt/"},
        {"config.2", ""},
        {"log.0", "/var/log/"},
        {"log.2", ""},
        {"config_file", "/etc/cd_server.conf"},
        {"product_info", "0"},
        {"vendor", "<unset>"},
        {"product", "<unset>"},
        {"module", "<unset>"},
        {"module_lib", "/opt//_lib//"},
        {"common_lib", "/opt//_lib/common/"}}},
      {"no opt in the path",
       "usr/local/bin/prog",
       {{"install.0", "{root}/usr/local/bin/"},
        {"config.0", "/etc/opt/"},
        {"log.0", "/var/log/"},
        {"log.2", ""},
        {"config.3", ""}}},
      {"vendor folder with an underscore: the last one counts",
       "opt/ven_dor/velmora_vmserver/x",
       {{"log.3", "/var/log/ven_dor/velmora_osserver/"},
        {"config.0", "/etc/opt/ven_dor/velmora_vmserver/"},
        {"vendor", "ven_dor"},
        {"product", "velmora"},
        {"module", "vmserver"}}},
      {"opt inside another word",
       "home/options/app_vm/x",
       {{"log.0", "/var/log/ons/app_vm/"},
        {"config.0", "/etc/opt/ons/app_vm/"},
        {"log.3", "/var/log/ons/app_osserver/"},
        {"config_file", "/etc/opt/ons/cd_server.conf"}}},
      {"module folder with two underscores",
       "opt/acme/prod_vm_server/x",
       {{"install.2", "{root}/opt/acme/prod_vm_vmserver/"},
        {"product", "prod"},
        {"module", "vm_server"},
        {"module_lib", "/opt/acme/prod_lib/vm_server/"}}},
  };
  for (const Case& c : cases) {
    qv_test::ProbeResult result = RunAt(c.exe);
    for (const auto& kv : c.expect) {
      auto found = result.values.find(kv.first);
      ASSERT_NE(result.values.end(), found) << c.what << ": no " << kv.first << "\n" << result.out;
      EXPECT_EQ(Expand(kv.second), found->second) << c.what << ": " << kv.first;
    }
  }
}

// The shared configuration file and the storage daemon's defaults file lie under /etc; these
// tests create uniquely named entries there and remove them again.
TEST_F(QvServerConfigPathTest, ConstructorLoadsTheSharedConfigurationFile) {
  if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
  std::string vendor = qv_test::UniqueName("qvtest");
  std::string exe = "opt/" + vendor + "/velmora_vmserver/x";

  qv_test::ProbeResult before = RunAt(exe);
  EXPECT_EQ("<unset>", before.values["loaded.probe_value"]) << "no file: the map stays empty";

  qv_test::ScopedSystemPath conf("/etc/opt/" + vendor + "/cd_server.conf");
  ASSERT_TRUE(conf.MakeFile("other = 1\nprobe_value = from the shared file\n"));
  qv_test::ProbeResult after = RunAt(exe);
  EXPECT_EQ("from the shared file", after.values["loaded.probe_value"]);
}

TEST_F(QvServerConfigPathTest, BackupdIpComesFromTheStoragedDefaultsFile) {
  if (!qv_test::CanWrite("/etc/default")) GTEST_SKIP() << "needs write access to /etc/default";
  std::string product = qv_test::UniqueName("qvtest");
  std::string exe = "opt/acme/" + product + "_vmserver/x";
  std::string defaults = "/etc/default/" + product + "-storaged";

  qv_test::ProbeResult missing = RunAt(exe);
  EXPECT_EQ("0.0.0.0", missing.values["backupd_ip"]);
  EXPECT_NE(std::string::npos, missing.err.find("BlFileIsExist failed:" + defaults))
      << missing.err;

  struct Case {
    const char* what;
    std::string text;
    std::string ip;
  };
  const std::vector<Case> cases = {
      {"address given", "OTHER = x\nBACKUPD_HOST = 10.1.1.9\n", "10.1.1.9"},
      {"first line of a repeated key", "BACKUPD_HOST=10.0.0.1\nBACKUPD_HOST=10.0.0.2\n",
       "10.0.0.1"},
      {"empty value", "BACKUPD_HOST=\n", "0.0.0.0"},
      {"key missing", "STORAGED_HOST=10.1.1.9\n", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    qv_test::ScopedSystemPath file(defaults);
    ASSERT_TRUE(file.MakeFile(c.text)) << c.what;
    qv_test::ProbeResult result = RunAt(exe);
    EXPECT_EQ(c.ip, result.values["backupd_ip"]) << c.what;
    EXPECT_EQ(std::string::npos, result.err.find("failed:")) << c.what << "\n" << result.err;
  }
}

TEST_F(QvServerConfigPathTest, ProductVelmoraLooksForVelmora3Defaults) {
  const std::string defaults = "/etc/default/velmora3-storaged";
  if (std::filesystem::exists(defaults)) GTEST_SKIP() << defaults << " is installed here";
  qv_test::ProbeResult result = RunAt("opt/acme/velmora_vmserver/x");
  EXPECT_EQ("0.0.0.0", result.values["backupd_ip"]);
  EXPECT_NE(std::string::npos, result.err.find("BlFileIsExist failed:" + defaults)) << result.err;
}

}  // namespace
