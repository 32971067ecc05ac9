/*
 * Tests the server configuration code and the helpers beside it: module names, path rules, reading
 * and saving the shared key file, encrypted credentials, storage path splitting, the per-platform
 * socket table, local address checks, directory sizes, the host identity file and the storage
 * root. Rules that depend on where the executable lies, on the host identity or on the per-process
 * storage-root cache run in copies of the path probe program, each a process of its own, and are
 * read back from its "key=value" lines. Key tests load a fixture file through InitConfig before
 * any getter or setter. Tests that touch /etc skip themselves when it cannot be written.
 */
#include "qv_server_config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../bl/test_bounded_child.h"
#include "../bl/test_mountns.h"
#include "../bl/test_netns.h"
#include "bl_aes.h"
#include "bl_config_reader.h"
#include "bl_function.h"
#include "qv_common_define.h"
#include "qv_storage_probe.h"
#include "qv_test_probe.h"

namespace {

// Every module type maps to its name, and several types share one name. Any value outside the
// table falls back to "Unknown": a negative one, the one right after QV_MT_BFS, and a far one.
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
  // EXPECT_EQ keeps the loop going after a mismatch, so the streamed type tells which cases
  // failed.
  for (const Case& c : cases) EXPECT_EQ(c.name, QvGetModuleName(c.type)) << "type " << c.type;
}

// The path rules read the executable's own location, so each case copies the probe program
// into a temporary tree and runs it there, with the working directory elsewhere.
class QvServerConfigPathTest : public ::testing::Test {
 protected:
  // A null QV_PROBE_EXE means the probe was not built, which skips every case of this suite
  // instead of failing it. An empty root path means the temporary tree could not be made.
  void SetUp() override {
    if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
    ASSERT_FALSE(_root.path().empty());
  }

  // Runs the probe installed at "<root>/<relative_exe>" in paths mode.
  qv_test::ProbeResult RunAt(const std::string& relative_exe) {
    // An empty result marks a failed install. It is an EXPECT rather than an ASSERT, so the run
    // below still goes ahead and its failure shows in the same report.
    std::string exe = _root.InstallProbe(relative_exe);
    EXPECT_FALSE(exe.empty()) << relative_exe;
    qv_test::ProbeResult result = qv_test::RunProbe(exe, "paths", "/", _root.path());
    // The result is returned even on a non-zero exit, so callers can still report which keys are
    // missing, together with the probe's standard error.
    EXPECT_EQ(0, result.exit_code) << relative_exe << "\n" << result.err;
    return result;
  }

  // `text` with "{root}" replaced by the temporary root.
  std::string Expand(std::string text) const {
    // Each pass searches from the start and replaces the next "{root}". For example, with the root
    // "/tmp/r", "{root}/opt/" becomes "/tmp/r/opt/". Texts without the mark come back unchanged.
    const std::string mark = "{root}";
    for (std::string::size_type pos; (pos = text.find(mark)) != std::string::npos;) {
      text.replace(pos, mark.size(), _root.path());
    }
    return text;
  }

  // A fresh temporary tree for each test. Probes are installed below it.
  qv_test::TempRoot _root;
};

// The probe prints paths for module types 0, 2, 3, 7, 11 and 12, so "install.3" is the install
// path for type 3. Type 0 and the module's own type 2 give the module's own directories. Type 12,
// one past the table, still gives a path, with "Unknown" as the module part.
TEST_F(QvServerConfigPathTest, DerivesDirectoriesFromTheExecutablesLocation) {
  struct Case {
    const char* what;
    std::string exe;  // below the temporary root
    std::map<std::string, std::string> expect;
  };
  // With no folder above the executable in opt ("opt/prog"), every other module type gives "",
  // GetProductInfo fails and leaves its outputs at "<unset>", and the library paths keep the empty
  // vendor, product and module as doubled slashes. "opt" is found even inside "options", and what
  // follows it ("ons") is taken as the vendor. For "prod_vm_server", the product and module split
  // at the first underscore, but install.2 swaps only the text after the last underscore.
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
  // Each case starts its own probe in the same temporary tree. The install call places a new
  // executable at the case's relative path.
  for (const Case& c : cases) {
    qv_test::ProbeResult result = RunAt(c.exe);
    for (const auto& kv : c.expect) {
      auto found = result.values.find(kv.first);
      // An ASSERT here ends the whole test, not just this case. The full probe output is attached
      // so the keys the probe did print can be seen.
      ASSERT_NE(result.values.end(), found) << c.what << ": no " << kv.first << "\n" << result.out;
      EXPECT_EQ(Expand(kv.second), found->second) << c.what << ": " << kv.first;
    }
  }
}

// The shared configuration file and the storage daemon's defaults file lie under /etc; these
// tests create uniquely named entries there and remove them again.
TEST_F(QvServerConfigPathTest, ConstructorLoadsTheSharedConfigurationFile) {
  // The vendor name is unique, so the configuration path "/etc/opt/<vendor>/cd_server.conf"
  // belongs to no real installation and to no other run.
  if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
  std::string vendor = qv_test::UniqueName("qvtest");
  std::string exe = "opt/" + vendor + "/velmora_vmserver/x";

  qv_test::ProbeResult before = RunAt(exe);
  // The first run comes before the file exists. The loaded key keeps the probe's "<unset>", so the
  // second run can only see the file's value if the constructor loaded it.
  EXPECT_EQ("<unset>", before.values["loaded.probe_value"]) << "no file: the map stays empty";

  // The file is made only after the first run. It stays until the test ends, and is removed with
  // the scoped path.
  qv_test::ScopedSystemPath conf("/etc/opt/" + vendor + "/cd_server.conf");
  ASSERT_TRUE(conf.MakeFile("other = 1\nprobe_value = from the shared file\n"));
  qv_test::ProbeResult after = RunAt(exe);
  EXPECT_EQ("from the shared file", after.values["loaded.probe_value"]);
}

// A unique product folder gives a unique defaults file name, "/etc/default/<product>-storaged",
// which the backupd address is read from.
TEST_F(QvServerConfigPathTest, BackupdIpComesFromTheStoragedDefaultsFile) {
  if (!qv_test::CanWrite("/etc/default")) GTEST_SKIP() << "needs write access to /etc/default";
  std::string product = qv_test::UniqueName("qvtest");
  std::string exe = "opt/acme/" + product + "_vmserver/x";
  std::string defaults = "/etc/default/" + product + "-storaged";

  qv_test::ProbeResult missing = RunAt(exe);
  EXPECT_EQ("0.0.0.0", missing.values["backupd_ip"]);
  EXPECT_NE(std::string::npos, missing.err.find("BlFileIsExist failed:" + defaults)) << missing.err;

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
    // The scoped path is made anew in each iteration. The previous case's file is therefore gone
    // before this one is written.
    qv_test::ScopedSystemPath file(defaults);
    ASSERT_TRUE(file.MakeFile(c.text)) << c.what;
    qv_test::ProbeResult result = RunAt(exe);
    EXPECT_EQ(c.ip, result.values["backupd_ip"]) << c.what;
    // No cd_server.conf exists for this vendor, so server_ip has no key of its own and falls back
    // to the backupd address.
    EXPECT_EQ(c.ip, result.values["server_ip"]) << c.what << ": no server_ip configured";
    // A file that exists and is read leaves no "failed:" note, even when it lacks the key.
    EXPECT_EQ(std::string::npos, result.err.find("failed:")) << c.what << "\n" << result.err;
  }
}

// This product folder name is looked up under a defaults file name with "3" added. The test skips
// when that file is really installed, because its content would then give the address.
TEST_F(QvServerConfigPathTest, ProductVelmoraLooksForVelmora3Defaults) {
  const std::string defaults = "/etc/default/velmora3-storaged";
  if (std::filesystem::exists(defaults)) GTEST_SKIP() << defaults << " is installed here";
  qv_test::ProbeResult result = RunAt("opt/acme/velmora_vmserver/x");
  EXPECT_EQ("0.0.0.0", result.values["backupd_ip"]);
  EXPECT_NE(std::string::npos, result.err.find("BlFileIsExist failed:" + defaults)) << result.err;
}

// The keys of the shared configuration file, read from a fixture file that a test writes and
// loads through the public InitConfig (the object's own file depends on where the test
// program lies).
class QvServerConfigKeyTest : public ::testing::Test {
 protected:
  // Key tests need only the temporary root. The fixture file is written by Load.
  void SetUp() override { ASSERT_FALSE(_root.path().empty()); }

  // One configuration file per test, inside its temporary root. Each Load overwrites it.
  std::string ConfPath() const { return _root.path() + "/cd_server.conf"; }

  // Writes `text` as the configuration file and loads it into `config`.
  void Load(QvServerConfig& config, const std::string& text) {
    // InitConfig takes a non-const char*, hence the const_cast. A failed ASSERT here ends only
    // Load: the caller goes on with whatever the object holds.
    qv_test::WriteText(ConfPath(), text);
    ASSERT_TRUE(config.InitConfig(const_cast<char*>(ConfPath().c_str())));
  }

  qv_test::TempRoot _root;
};

using Getter = std::function<std::string(QvServerConfig&)>;

// Num and Flag turn every getter's result into text, so that one table of cases can compare them
// all as strings.
std::string Num(int n) {
  return std::to_string(n);
}
std::string Flag(bool b) {
  return b ? "true" : "false";
}

// Every getter of the key table, by name, its result as text.
const std::map<std::string, Getter>& Getters() {
  // Built once, on the first call. Case names must match these keys exactly; an unknown name is
  // caught by the ASSERT_NE in the loop below. Getter names are used as they stand.
  static const std::map<std::string, Getter> getters = {
      {"GetServerIP", [](QvServerConfig& c) { return c.GetServerIP(); }},
      {"GetStorageServerIP", [](QvServerConfig& c) { return c.GetStorageServerIP(); }},
      {"GetStoragedIP", [](QvServerConfig& c) { return c.GetStoragedIP(); }},
      {"GetServerIPv6", [](QvServerConfig& c) { return c.GetServerIPv6(); }},
      {"IsEnableIPv6", [](QvServerConfig& c) { return Flag(c.IsEnableIPv6()); }},
      {"GetHttpTimtout", [](QvServerConfig& c) { return Num(c.GetHttpTimtout()); }},
      {"GetDedupUpdateTime", [](QvServerConfig& c) { return Num(c.GetDedupUpdateTime()); }},
      {"GetStoragePathOld", [](QvServerConfig& c) { return c.GetStoragePathOld(); }},
      {"GetLogReserveDays", [](QvServerConfig& c) { return Num(c.GetLogReserveDays()); }},
      {"GetDedupPath", [](QvServerConfig& c) { return c.GetDedupPath(); }},
      {"CheckStoraged", [](QvServerConfig& c) { return Flag(c.CheckStoraged()); }},
      {"GetDbName", [](QvServerConfig& c) { return c.GetDbName(); }},
      {"GetDbPort", [](QvServerConfig& c) { return Num(c.GetDbPort()); }},
      {"GetControlServerIP", [](QvServerConfig& c) { return c.GetControlServerIP(); }},
      {"GetDbServerName", [](QvServerConfig& c) { return c.GetDbServerName(); }},
      {"GetControlServerUnixSocketPath",
       [](QvServerConfig& c) { return c.GetControlServerUnixSocketPath(); }},
      {"GetControlServerPort", [](QvServerConfig& c) { return Num(c.GetControlServerPort()); }},
      {"GetPlatServerPort", [](QvServerConfig& c) { return Num(c.GetPlatServerPort()); }},
      {"GetVmServerPort", [](QvServerConfig& c) { return Num(c.GetVmServerPort()); }},
      {"GetOsControlServerPort", [](QvServerConfig& c) { return Num(c.GetOsControlServerPort()); }},
      {"GetOsDataServerPort", [](QvServerConfig& c) { return Num(c.GetOsDataServerPort()); }},
      {"GetHaServerPort", [](QvServerConfig& c) { return Num(c.GetHaServerPort()); }},
      {"GetCdpControlServerPort",
       [](QvServerConfig& c) { return Num(c.GetCdpControlServerPort()); }},
      {"GetCdpDataServerPort", [](QvServerConfig& c) { return Num(c.GetCdpDataServerPort()); }},
      {"CheckVmEnableUnixSocket",
       [](QvServerConfig& c) { return Flag(c.CheckVmEnableUnixSocket()); }},
      {"IsCryptoEnabled", [](QvServerConfig& c) { return Flag(c.IsCryptoEnabled()); }},
      {"IsStrategyEnabled", [](QvServerConfig& c) { return Flag(c.IsStrategyEnabled()); }},
      {"IsHttpsEnable", [](QvServerConfig& c) { return Flag(c.IsHttpsEnable()); }},
      {"GetBackupdPort", [](QvServerConfig& c) { return Num(c.GetBackupdPort()); }},
      {"GetStoragedPort", [](QvServerConfig& c) { return Num(c.GetStoragedPort()); }},
      {"GetLogLevel", [](QvServerConfig& c) { return Num(c.GetLogLevel()); }},
      {"GetUserGroup", [](QvServerConfig& c) { return c.GetUserGroup(); }},
  };
  return getters;
}

// Stands for the object's GetBackupdIP() in expected values: the address fallback.
const char* const BACKUPD_IP = "{backupd}";

// For each case, a fresh object loads the case's file and one getter is compared.
TEST_F(QvServerConfigKeyTest, GettersApplyTheMissingEmptyAndValueRules) {
  struct Case {
    std::string file;
    std::string getter;
    std::string want;
  };
  // Load still writes this empty string, so the file exists but holds no key. That differs from
  // the missing file checked after the loop.
  const std::string no_file;  // an empty file has no key at all
  // Empty values do not all follow the default. log_reserve_days gives 0, not 10, and
  // vm_enable_unix_socket and enable_crypto give false, although both default to true.
  // storage_server_ip is not what GetStorageServerIP reads, and "Log_Level" is not "log_level".
  // Numbers take their leading digits ("3307x" gives 3307, "soon" gives 0). Only some ports treat
  // values below 1 as unset.
  const std::vector<Case> cases = {
      // Defaults of a file without the key.
      {no_file, "GetServerIP", BACKUPD_IP},
      {no_file, "GetStorageServerIP", BACKUPD_IP},
      {no_file, "GetStoragedIP", BACKUPD_IP},
      {no_file, "GetServerIPv6", "::"},
      {no_file, "IsEnableIPv6", "false"},
      {no_file, "GetHttpTimtout", "120"},
      {no_file, "GetDedupUpdateTime", "43200"},
      {no_file, "GetStoragePathOld", ""},
      {no_file, "GetLogReserveDays", "10"},
      {no_file, "GetDedupPath", ""},
      {no_file, "CheckStoraged", "true"},
      {no_file, "GetDbName", "qv_db"},
      {no_file, "GetDbPort", "3306"},
      {no_file, "GetControlServerIP", "0.0.0.0"},
      {no_file, "GetDbServerName", "0.0.0.0"},
      {no_file, "GetControlServerUnixSocketPath",
       "/opt/tarnvik/velmora_controlserver/controlserverd.sock"},
      {no_file, "GetControlServerPort", "9003"},
      {no_file, "GetPlatServerPort", "9527"},
      {no_file, "GetVmServerPort", "52222"},
      {no_file, "GetOsControlServerPort", "53888"},
      {no_file, "GetOsDataServerPort", "53666"},
      {no_file, "GetHaServerPort", "8890"},
      {no_file, "GetCdpControlServerPort", "9001"},
      {no_file, "GetCdpDataServerPort", "9002"},
      {no_file, "CheckVmEnableUnixSocket", "true"},
      {no_file, "IsCryptoEnabled", "true"},
      {no_file, "IsStrategyEnabled", "false"},
      {no_file, "IsHttpsEnable", "false"},
      {no_file, "GetBackupdPort", "50305"},
      {no_file, "GetStoragedPort", "50306"},
      {no_file, "GetLogLevel", "1"},
      {no_file, "GetUserGroup", ""},
      // Empty values: most give the default, some have an empty rule of their own.
      {"server_ip =\n", "GetServerIP", BACKUPD_IP},
      {"server_ipv6 =\n", "GetServerIPv6", "::"},
      {"http_timeout =\n", "GetHttpTimtout", "120"},
      {"log_reserve_days =\n", "GetLogReserveDays", "0"},
      {"check_storaged =\n", "CheckStoraged", "true"},
      {"db_name =\n", "GetDbName", "qv_db"},
      {"db_port =\n", "GetDbPort", "3306"},
      {"control_server_ip =\n", "GetDbServerName", "0.0.0.0"},
      {"control_server_socket_file =\n", "GetControlServerUnixSocketPath",
       "/opt/tarnvik/velmora_controlserver/controlserverd.sock"},
      {"vm_enable_unix_socket =\n", "CheckVmEnableUnixSocket", "false"},
      {"enable_crypto =\n", "IsCryptoEnabled", "false"},
      {"https =\n", "IsHttpsEnable", "false"},
      {"backupd_port =\n", "GetBackupdPort", "50305"},
      // Values.
      {"server_ip = 10.0.0.5\n", "GetServerIP", "10.0.0.5"},
      {"server_ip = 10.0.0.5\n", "GetStoragedIP", "10.0.0.5"},
      {"  server_ip\t=   10.0.0.5  \n", "GetServerIP", "10.0.0.5"},
      {"storage_server_ip = 10.9.9.9\n", "GetStorageServerIP", BACKUPD_IP},
      {"control_server_ip = 10.0.0.7\n", "GetDbServerName", "10.0.0.7"},
      {"http_timeout = 30\nhttp_timeout = 60\n", "GetHttpTimtout", "30"},
      {"http_timeout = soon\n", "GetHttpTimtout", "0"},
      {"log_reserve_days = -3\n", "GetLogReserveDays", "-3"},
      {"user_group = backup\n", "GetUserGroup", "backup"},
      {"Log_Level = 4\n", "GetLogLevel", "1"},
      // Ports: below 1 is "not configured"; the daemons' ports take any number.
      {"db_port = 0\n", "GetDbPort", "3306"},
      {"db_port = -5\n", "GetDbPort", "3306"},
      {"db_port = 3307x\n", "GetDbPort", "3307"},
      {"ha_server_port = 0\n", "GetHaServerPort", "8890"},
      {"vm_server_port = 1\n", "GetVmServerPort", "1"},
      {"backupd_port = 0\n", "GetBackupdPort", "0"},
      {"storaged_port = -1\n", "GetStoragedPort", "-1"},
      // Switches: strict ones only for 1, flags for any number but 0, words read as 0.
      {"enable_ipv6 = 1\n", "IsEnableIPv6", "true"},
      {"enable_ipv6 = 2\n", "IsEnableIPv6", "false"},
      {"enable_crypto = 2\n", "IsCryptoEnabled", "false"},
      {"enable_crypto = 0\n", "IsCryptoEnabled", "false"},
      {"enable_strategy = 1\n", "IsStrategyEnabled", "true"},
      {"vm_enable_unix_socket = 2\n", "CheckVmEnableUnixSocket", "true"},
      {"vm_enable_unix_socket = -1\n", "CheckVmEnableUnixSocket", "false"},
      {"https = 2\n", "IsHttpsEnable", "true"},
      {"https = true\n", "IsHttpsEnable", "false"},
      {"check_storaged = 0\n", "CheckStoraged", "false"},
      {"check_storaged = yes\n", "CheckStoraged", "false"},
  };
  for (const Case& c : cases) {
    QvServerConfig config;
    Load(config, c.file);
    auto getter = Getters().find(c.getter);
    ASSERT_NE(Getters().end(), getter) << c.getter;
    // The backupd fallback depends on the defaults file of wherever the test program is installed.
    // It is therefore read from the same object at run time rather than written into the table.
    std::string want = c.want == BACKUPD_IP ? config.GetBackupdIP() : c.want;
    EXPECT_EQ(want, getter->second(config)) << c.getter << " of \"" << c.file << "\"";
  }

  QvServerConfig missing;
  // InitConfig reports the missing file as false, but the object is still usable. Its getters give
  // the same defaults as a file without keys.
  EXPECT_FALSE(missing.InitConfig(const_cast<char*>((_root.path() + "/none.conf").c_str())));
  EXPECT_EQ("120", Getters().at("GetHttpTimtout")(missing)) << "missing file";
  EXPECT_EQ("true", Getters().at("CheckStoraged")(missing)) << "missing file";
}

// The fixture adds an unknown key, a line without "=", and a repeated key. The save keeps the
// unknown key, drops the line without "=", and keeps only the first http_timeout (30).
TEST_F(QvServerConfigKeyTest, SettersAndSaveConfigWriteEveryKeyInOrder) {
  QvServerConfig config;
  Load(config, "zz_unknown = kept\nhttp_timeout = 30\nno equals sign here\nhttp_timeout = 60\n");
  EXPECT_TRUE(config.SetServerIP("10.0.0.5"));
  // An IPv6 text goes to server_ipv6, so the server_ip set on the line before survives.
  EXPECT_TRUE(config.SetServerIP("fe80::1"));  // IPv6: server_ip stays 10.0.0.5
  EXPECT_TRUE(config.SetLogReserveDays(7));
  EXPECT_TRUE(config.SetCheckStoraged(false));
  EXPECT_TRUE(config.SetHttpsEnable(true));
  EXPECT_TRUE(config.SetCryptoEnabled(false));
  EXPECT_TRUE(config.SetDedupPath("/data/dedup"));
  EXPECT_TRUE(config.SetStoragePath("/data/store"));
  EXPECT_TRUE(config.SetLogPath("/data/log"));
  EXPECT_TRUE(config.SetControlServerIP("10.0.0.7"));
  EXPECT_TRUE(config.SetStorageServerIP("10.0.0.8"));
  ASSERT_TRUE(config.SaveConfig());

  // The saved file has one "key = value" line per key, sorted by key name, not kept in the loaded
  // order.
  EXPECT_EQ(
      "check_storaged = 0\n"
      "control_server_ip = 10.0.0.7\n"
      "dedup_path = /data/dedup\n"
      "enable_crypto = 0\n"
      "http_timeout = 30\n"
      "https = 1\n"
      "log_path = /data/log\n"
      "log_reserve_days = 7\n"
      "server_ip = 10.0.0.5\n"
      "server_ipv6 = fe80::1\n"
      "storage_path = /data/store\n"
      "storage_server_ip = 10.0.0.8\n"
      "zz_unknown = kept\n",
      qv_test::ReadText(ConfPath()));
  // The saved file gets mode 0640, whatever mode the fixture was written with.
  EXPECT_EQ(0640u, static_cast<unsigned>(std::filesystem::status(ConfPath()).permissions()));

  QvServerConfig reloaded;
  ASSERT_TRUE(reloaded.InitConfig(const_cast<char*>(ConfPath().c_str())));
  EXPECT_EQ(7, reloaded.GetLogReserveDays());
  EXPECT_EQ("10.0.0.5", reloaded.GetServerIP());
  EXPECT_EQ("fe80::1", reloaded.GetServerIPv6());
  EXPECT_FALSE(reloaded.CheckStoraged());
  EXPECT_TRUE(reloaded.IsHttpsEnable());
  EXPECT_FALSE(reloaded.IsCryptoEnabled());
  // control_server_ip, set by SetControlServerIP, is also what GetDbServerName reads.
  EXPECT_EQ("10.0.0.7", reloaded.GetDbServerName());
  EXPECT_EQ(30, reloaded.GetHttpTimtout());
}

// A value with a line break would add a line, and so a key, of its own to the file.
TEST_F(QvServerConfigKeyTest, SettersRefuseLineBreaksAndLeaveTheFileAlone) {
  const std::string original = "enable_crypto = 1\nserver_ip = 10.0.0.5\n";
  // An attacker-style value is not the point here: this one carries a line break followed by a
  // second key, which would turn crypto off if it were written out as it stands.
  const std::string injected = "10.0.0.6\nenable_crypto = 0";
  struct Case {
    const char* setter;
    std::function<bool(QvServerConfig&, const std::string&)> set;
  };
  const std::vector<Case> cases = {
      {"SetServerIP", [](QvServerConfig& c, const std::string& v) { return c.SetServerIP(v); }},
      {"SetServerIPV6", [](QvServerConfig& c, const std::string& v) { return c.SetServerIPV6(v); }},
      {"SetStoragePath",
       [](QvServerConfig& c, const std::string& v) { return c.SetStoragePath(v); }},
      {"SetLogPath", [](QvServerConfig& c, const std::string& v) { return c.SetLogPath(v); }},
      {"SetDedupPath", [](QvServerConfig& c, const std::string& v) { return c.SetDedupPath(v); }},
      {"SetControlServerIP",
       [](QvServerConfig& c, const std::string& v) { return c.SetControlServerIP(v); }},
      {"SetStorageServerIP",
       [](QvServerConfig& c, const std::string& v) { return c.SetStorageServerIP(v); }},
  };
  for (const Case& c : cases) {
    // Three kinds of line break: an LF in the middle, a trailing CR, and a trailing LF.
    for (const std::string& value : std::vector<std::string>{injected, "10.0.0.6\r", "::1\n"}) {
      QvServerConfig config;
      Load(config, original);
      EXPECT_FALSE(c.set(config, value)) << c.setter;
      // The refused setter must leave the loaded copy as it was, not just the file.
      EXPECT_EQ("10.0.0.5", config.GetServerIP()) << c.setter;
      ASSERT_TRUE(config.SaveConfig()) << c.setter;
      // The original text is already in the saved form (sorted, " = "), so an unchanged copy saves
      // back byte for byte. Any added key or line would show as a difference.
      EXPECT_EQ(original, qv_test::ReadText(ConfPath())) << c.setter;
    }
  }
}

TEST_F(QvServerConfigKeyTest, LongLinesSurviveASave) {
  const std::string long_value(2000, 'v');
  QvServerConfig config;
  // The long value sits between two short keys, so a cut or a split line would also damage the key
  // after it.
  Load(config, "a_first = 1\nlong_line = " + long_value + "\nz_last = 2\n");
  EXPECT_TRUE(config.SetLogReserveDays(3));
  ASSERT_TRUE(config.SaveConfig());

  QvServerConfig reloaded;
  ASSERT_TRUE(reloaded.InitConfig(const_cast<char*>(ConfPath().c_str())));
  for (const auto& kv : std::map<std::string, std::string>{{"a_first", "1"},
                                                           {"long_line", long_value},
                                                           {"log_reserve_days", "3"},
                                                           {"z_last", "2"}}) {
    std::string value;
    // The long line, its neighbours and the key set before the save all come back whole after a
    // reload.
    EXPECT_TRUE(reloaded.GetValueAsString(kv.first, &value)) << kv.first;
    EXPECT_EQ(kv.second, value) << kv.first;
  }
}

TEST_F(QvServerConfigKeyTest, SaveConfigReportsAFileItCannotWrite) {
  QvServerConfig config;
  std::string path = _root.path() + "/no/such/dir/cd_server.conf";
  // The load fails because the file is missing, but the setter still changes the copy in memory.
  // The save then fails because the directory does not exist.
  config.InitConfig(const_cast<char*>(path.c_str()));
  EXPECT_TRUE(config.SetLogReserveDays(7));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(config.SaveConfig());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("save config file failed")) << err;
  // A failed save leaves the loaded copy as set, so its new value is still returned.
  EXPECT_EQ(7, config.GetLogReserveDays()) << "the loaded copy stays as it was";
}

// A load that met a file it could not read leaves the copy empty: saving that copy would
// replace every key of the file with the few set since. Only a missing file may be saved anew.
// Each case runs in a child, whose standard error holds the traces.
TEST_F(QvServerConfigKeyTest, SaveAfterALoadThatFailedIsRefused) {
  struct Case {
    const char* name;
    std::string path;
    bool out_of_descriptors;  // the load runs with no descriptor to spare
    bool saves;
  };
  const std::string content = "a = 1\nb = 2\n";
  const std::string plain = _root.path() + "/plain.conf";
  qv_test::WriteText(plain, content);
  const std::string big = _root.path() + "/big.conf";
  // The big file is the size bound plus the twelve bytes of content, so it exceeds the bound even
  // though its first lines are valid.
  const std::string big_content = content + std::string(bl::BL_CONFIG_MAX_BYTES, '#');
  qv_test::WriteText(big, big_content);
  const std::string dir = _root.path() + "/dir.conf";
  // A directory where the file should be: a load meets something at the path that it cannot read
  // as a file.
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  const std::string missing = _root.path() + "/missing.conf";
  const std::vector<Case> cases = {
      {"out of descriptors", plain, true, false},
      {"file above the size bound", big, false, false},
      {"directory at the path", dir, false, false},
      {"missing file", missing, false, true},
  };
  const std::string err_file = _root.path() + "/stderr.txt";
  for (const Case& c : cases) {
    // The lambda runs in a child process. Its return value becomes the exit status, so "exit 1"
    // means the save went through. The descriptor limit and the traces stay in the child.
    BoundedChild child(
        [&c] {
          QvServerConfig config;
          struct rlimit saved;
          // The soft limit drops to 0 and the hard limit is kept. The load then cannot open the
          // file, and the saved limit can be set back afterwards.
          getrlimit(RLIMIT_NOFILE, &saved);
          if (c.out_of_descriptors) {
            struct rlimit none = saved;
            none.rlim_cur = 0;
            setrlimit(RLIMIT_NOFILE, &none);
          }
          config.InitConfig(const_cast<char*>(c.path.c_str()));
          // The limit is restored before the save, so only the load meets the shortage and the
          // save's refusal comes from that failed load.
          setrlimit(RLIMIT_NOFILE, &saved);
          return config.SetLogReserveDays(7) && config.SaveConfig() ? 1 : 0;
        },
        err_file);
    ASSERT_TRUE(child.Started()) << c.name;
    // Sixty seconds bound the wait, so a child that hangs does not stall the suite.
    EXPECT_EQ(c.saves ? "exit 1" : "exit 0", child.Wait(std::chrono::seconds(60))) << c.name;
    std::string err = qv_test::ReadText(err_file);
    // Refused saves leave two traces: the refusal, and the general save failure.
    if (!c.saves) {
      EXPECT_NE(std::string::npos, err.find("save refused")) << c.name << "\n" << err;
      EXPECT_NE(std::string::npos, err.find("save config file failed")) << c.name << "\n" << err;
    }
  }
  // After all four children, the refused saves have changed nothing. The missing file was saved
  // anew and holds only the one key that was set.
  EXPECT_EQ(content, qv_test::ReadText(plain));
  // A plain == inside EXPECT_TRUE keeps a failure from printing the large file twice.
  EXPECT_TRUE(big_content == qv_test::ReadText(big)) << "the large file was rewritten";
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ("log_reserve_days = 7\n", qv_test::ReadText(missing));
}

// Processes that each load the file, set a key of their own and save, over and over: every
// key survives, because each save applies its own keys to the file as the others left it.
TEST_F(QvServerConfigKeyTest, ProcessesSavingTogetherKeepEveryKey) {
  // Four processes with fifty saves each make 200 keys in the end.
  const int PROCESSES = 4;
  const int SAVES_PER_PROCESS = 50;
  const std::string path = ConfPath();
  qv_test::WriteText(path, "http_timeout = 30\n");
  // For example, process 2's eighteenth save sets key "p2_17" to "17".
  auto key = [](int process, int save) {
    return "p" + std::to_string(process) + "_" + std::to_string(save);
  };
  std::vector<std::unique_ptr<BoundedChild>> children;
  for (int p = 0; p < PROCESSES; ++p) {
    // Each child gets its own copy of path and key. p is captured by value so each child keeps its
    // own number.
    children.emplace_back(new BoundedChild([&, p] {
      int failures = 0;
      for (int i = 0; i < SAVES_PER_PROCESS; ++i) {
        // Each save starts from a fresh object that loads the file as the other processes last
        // left it.
        QvServerConfig config;
        config.InitConfig(const_cast<char*>(path.c_str()));
        if (!config.SetKeyValue(key(p, i), std::to_string(i)) || !config.SaveConfig()) {
          ++failures;
        }
      }
      // The number of failed set or save calls becomes the exit status, so "exit 0" means all
      // fifty worked.
      return failures;
    }));
    ASSERT_TRUE(children.back()->Started());
  }
  for (std::unique_ptr<BoundedChild>& child : children) {
    EXPECT_EQ("exit 0", child->Wait(std::chrono::seconds(120))) << "saves that failed";
  }

  QvServerConfig reloaded;
  ASSERT_TRUE(reloaded.InitConfig(const_cast<char*>(path.c_str())));
  int missing = 0;
  for (int p = 0; p < PROCESSES; ++p) {
    for (int i = 0; i < SAVES_PER_PROCESS; ++i) {
      std::string value;
      // A key counts as missing when it is absent or holds another save's number.
      if (!reloaded.GetValueAsString(key(p, i), &value) || value != std::to_string(i)) ++missing;
    }
  }
  EXPECT_EQ(0, missing) << "of " << PROCESSES * SAVES_PER_PROCESS << " keys";
  // http_timeout came only from the fixture. It must survive every process's rewrites.
  EXPECT_EQ(30, reloaded.GetHttpTimtout()) << "a key no process set";
}

// The database credentials are stored encrypted under the installation's passphrase, which
// the test names through the environment.
class QvServerConfigCredentialTest : public QvServerConfigKeyTest {
 protected:
  void SetUp() override {
    QvServerConfigKeyTest::SetUp();
    // The passphrase file lives in the temporary root. The environment variable names it, and
    // TearDown unsets it so that later tests do not inherit it.
    _pass_file = _root.path() + "/passphrase";
    qv_test::WriteText(_pass_file, "Test-Passphrase-17\n");
    setenv(bl::BlAES::PASSPHRASE_FILE_ENV, _pass_file.c_str(), 1);
  }
  void TearDown() override { unsetenv(bl::BlAES::PASSPHRASE_FILE_ENV); }

  std::string _pass_file;
};

TEST_F(QvServerConfigCredentialTest, StoredEncryptedOnOneLineAndReadBackWhole) {
  // 40 bytes with blanks, "=" and "#" that a plain key=value line would trim or split.
  const std::string password = " pa=ss #word with blanks, 40 bytes long ";
  // The ASSERT holds the text to the 40 bytes the comment above promises.
  ASSERT_EQ(40u, password.size());
  const std::string user = "qvadmin";

  // Both streams are captured, so the test can check that neither the password nor its stored form
  // was printed.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  QvServerConfig config;
  Load(config, "db_name = qv_db\n");
  EXPECT_TRUE(config.SetDbUserName(user));
  EXPECT_TRUE(config.SetDbPassword(password));
  ASSERT_TRUE(config.SaveConfig());
  QvServerConfig reloaded;
  ASSERT_TRUE(reloaded.InitConfig(const_cast<char*>(ConfPath().c_str())));
  std::string read_user = reloaded.GetDbUserName();
  std::string read_password = reloaded.GetDbPassword();
  std::string output = testing::internal::GetCapturedStdout();
  output += testing::internal::GetCapturedStderr();

  EXPECT_EQ(user, read_user);
  EXPECT_EQ(password, read_password);
  std::string file = qv_test::ReadText(ConfPath());
  EXPECT_EQ(std::string::npos, file.find("pa=ss")) << file;
  EXPECT_EQ(std::string::npos, file.find(user)) << file;
  // db_name, db_password and db_username each take exactly one line, however long the encrypted
  // value is.
  EXPECT_EQ(3, std::count(file.begin(), file.end(), '\n')) << "one line per key\n" << file;
  std::string stored;
  ASSERT_TRUE(reloaded.GetValueAsString("db_password", &stored));
  EXPECT_GT(stored.size(), 64u) << "longer than one line of the tool's wrapped output";
  // The stored value uses only the base64 alphabet and padding, so it holds no blank, "=" in the
  // middle, "#" or line break that the key file syntax could break on.
  EXPECT_EQ(std::string::npos,
            stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789+/="))
      << stored;
  // Neither the plain password nor its stored form may appear in anything printed on the way.
  EXPECT_EQ(std::string::npos, output.find("pa=ss")) << output;
  EXPECT_EQ(std::string::npos, output.find(stored)) << output;
}

TEST_F(QvServerConfigCredentialTest, UnreadableValuesGiveEmptyTextAndFailedEncryptionSetsNothing) {
  // "secret" under "Other-Passphrase-99", made once with the openssl command line. Fixed text:
  // CBC has no integrity check, so about one fresh encryption in 256 would decrypt under the
  // test's passphrase with valid padding and give garbage instead of "".
  const std::string foreign = "U2FsdGVkX18fTAER0P/uWNZ0BNIHC2dRqq6unSEa7ME=";
  struct Case {
    const char* what;
    std::string file;
  };
  // Each case leaves both getters with empty text: missing keys, empty values, plain base64 that
  // was never encrypted, and text encrypted under another passphrase.
  const std::vector<Case> cases = {
      {"missing", "db_name = qv_db\n"},
      {"empty", "db_username =\ndb_password =\n"},
      {"not encrypted", "db_username = qvadmin\ndb_password = c2VjcmV0\n"},
      {"another passphrase", "db_username = " + foreign + "\ndb_password = " + foreign + "\n"},
  };
  for (const Case& c : cases) {
    QvServerConfig config;
    Load(config, c.file);
    testing::internal::CaptureStdout();  // the AES helper's failure note
    EXPECT_EQ("", config.GetDbUserName()) << c.what;
    EXPECT_EQ("", config.GetDbPassword()) << c.what;
    // The captured note is thrown away. Only the empty results are checked.
    testing::internal::GetCapturedStdout();
  }

  QvServerConfig config;
  Load(config, "db_password = " + foreign + "\n");
  // The passphrase now names a file that does not exist, so any encryption for a setter fails.
  setenv(bl::BlAES::PASSPHRASE_FILE_ENV, (_root.path() + "/absent").c_str(), 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(config.SetDbPassword("secret")) << "no passphrase configured";
  EXPECT_FALSE(config.SetDbUserName("qvadmin")) << "no passphrase configured";
  testing::internal::GetCapturedStdout();
  std::string stored;
  // The failed setter leaves the stored password as loaded, and adds no username key.
  EXPECT_TRUE(config.GetValueAsString("db_password", &stored));
  EXPECT_EQ(foreign, stored) << "the copy stays as it was";
  EXPECT_FALSE(config.GetValueAsString("db_username", &stored));
}

// Storage paths: the storage uuid is the component right under the root.
TEST(QvServerConfigStoragePathTest, SplitsOnlyPathsBelowTheRoot) {
  // The root with its trailing slash. Most cases build their paths on it.
  const std::string root = "/var/lib/velmora3/storaged/data/";
  struct Case {
    const char* what;
    std::string root;
    std::string path;
    bool ok;
    std::string uuid;
    std::string rest;
  };
  // For example, root + "pool01/vm7/disk0.img" gives uuid "pool01" and rest "/vm7/disk0.img"; the
  // rest keeps its leading slash. A root without a slash matches only at a component boundary, so
  // "/srv/data2" is not below "/srv/data".
  const std::vector<Case> cases = {
      {"file of a storage", root, root + "pool01/vm7/disk0.img", true, "pool01", "/vm7/disk0.img"},
      {"storage directory with its slash", root, root + "pool01/", true, "pool01", "/"},
      {"root without its slash", "/srv/data", "/srv/data/p1/a", true, "p1", "/a"},
      {"uuid of one character", root, root + "p/x", true, "p", "/x"},
      {"nothing after the uuid", root, root + "pool01", false, "", ""},
      {"the root itself", root, root, false, "", ""},
      {"empty uuid", root, root + "/x", false, "", ""},
      {"sibling of a root without slash", "/srv/data", "/srv/data2/p1/a", false, "", ""},
      {"outside the root", root, "/other/pool01/x", false, "", ""},
      {"root inside, not at the start", root, "/x" + root + "pool01/a", false, "", ""},
      {"empty root", "", "/pool01/vm7/disk0.img", false, "", ""},
      {"empty path", root, "", false, "", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start as "<unset>", so a false result is seen to have written nothing.
    std::string uuid = "<unset>", rest = "<unset>";
    EXPECT_EQ(c.ok, QvServerConfig::SplitStoragePath(c.root, c.path, &uuid, &rest)) << c.what;
    EXPECT_EQ(c.ok ? c.uuid : "<unset>", uuid) << c.what;
    EXPECT_EQ(c.ok ? c.rest : "<unset>", rest) << c.what;
  }
  std::string rest;
  // A null uuid output is skipped while the rest is still written.
  EXPECT_TRUE(QvServerConfig::SplitStoragePath(root, root + "a/b", nullptr, &rest));
  EXPECT_EQ("/b", rest) << "a null output is skipped";
}

// The socket key of every platform; several platforms share one service.
TEST_F(QvServerConfigKeyTest, VmSocketPathAndServiceNameFollowThePlatformTable) {
  // The same key is shared by several platform types; each of those types reads that one key.
  const std::map<int, std::string> key_of_type = {
      {VMWARE, "vm_vmware_sock_path"},
      {XEN, "vm_xen_sock_path"},
      {KVM, "vm_kvm_sock_path"},
      {HYPER_V, "vm_hyperv_sock_path"},
      {CITRIX, "vm_citrix_sock_path"},
      {FUSION_SPHERE, "vm_fusionsphere_sock_path"},
      {H3C_CAS, "vm_h3c_sock_path"},
      {OPENSTACK, "vm_openstack_sock_path"},
      {CNWARE, "vm_cnware_sock_path"},
      {FUSION_CLOUD, "vm_fusioncloud_sock_path"},
      {RHEV, "rhev_sock_path"},
      {TSTACK, "vm_tstack_sock_path"},
      {WOCLOUD, "vm_openstack_sock_path"},
      {EASYSTACK, "vm_openstack_sock_path"},
      {STACKCUBE, "zstack_sock_path"},
      {INCLOUD_SPHERE, "incloudsphere_sock_path"},
      {SVMMS, "rhev_sock_path"},
      {VARNO_TELECOM, "vm_openstack_sock_path"},
      {SMARTX, "smartx_sock_path"},
      {ALIYUN, "zstack_sock_path"},
      {IROS, "zstack_sock_path"},
      {ZSTACK, "zstack_sock_path"},
  };
  // The service name of each key's default socket.
  const std::map<std::string, std::string> default_service = {
      {"vm_vmware_sock_path", "vmware_serverd"},
      {"vm_xen_sock_path", "xen_serverd"},
      {"vm_kvm_sock_path", "kvm_serverd"},
      {"vm_hyperv_sock_path", "hyperv_serverd"},
      {"vm_citrix_sock_path", "citrix_serverd"},
      {"vm_fusionsphere_sock_path", "fusionsphere_serverd"},
      {"vm_h3c_sock_path", "h3c_serverd"},
      {"vm_openstack_sock_path", "openstack_serverd"},
      {"vm_tstack_sock_path", "tstack_serverd"},
      {"vm_cnware_sock_path", "cnware_serverd"},
      {"vm_fusioncloud_sock_path", "fusioncloud_serverd"},
      {"rhev_sock_path", "rhev_serverd"},
      {"incloudsphere_sock_path", "incloudsphere_serverd"},
      {"smartx_sock_path", "smartx_serverd"},
      {"zstack_sock_path", "zstack_serverd"},
  };

  // Without keys (and with empty values): the defaults.
  for (const std::string& file : {std::string(), std::string("vm_vmware_sock_path =\n"
                                                             "rhev_sock_path =\n")}) {
    // A file without keys and one with empty values both give, for each type, the default socket
    // "<service>.sock" in the fixed folder, and the service name of its key.
    QvServerConfig config;
    Load(config, file);
    for (const auto& entry : key_of_type) {
      const std::string& service = default_service.at(entry.second);
      EXPECT_EQ("/var/lib/velmora_vmserver/" + service + ".sock", config.GetVmSockPath(entry.first))
          << "type " << entry.first;
      EXPECT_EQ(service, config.GetVmServiceName(entry.first)) << "type " << entry.first;
    }
  }

  // Every key set to a path of its own: each type reads its key.
  std::string file;
  // Every key gets a path of its own, "/run/qv/<key>", so a type that read the wrong key would
  // show it.
  for (const auto& entry : default_service)
    file += entry.first + " = /run/qv/" + entry.first + "\n";
  QvServerConfig config;
  Load(config, file);
  for (const auto& entry : key_of_type) {
    EXPECT_EQ("/run/qv/" + entry.second, config.GetVmSockPath(entry.first))
        << "type " << entry.first;
  }
  // Types outside the table give empty text for both the socket and the service, even when every
  // key is set.
  for (int type : {int(UNKNOWN_VM_TYPE), -1, ZSTACK + 1, 1000}) {
    EXPECT_EQ("", config.GetVmSockPath(type)) << "type " << type;
    EXPECT_EQ("", config.GetVmServiceName(type)) << "type " << type;
  }

  struct NameCase {
    std::string sock;
    std::string service;
  };
  // The service name is the last path component, with any trailing slash dropped, cut at its first
  // dot: "vm.serverd.sock" gives "vm", and a relative name works the same way.
  const std::vector<NameCase> names = {
      {"/run/qv/vm.serverd.sock", "vm"},
      {"/run/qv/plain", "plain"},
      {"/run/qv/dir/", "dir"},
      {"relative.sock", "relative"},
  };
  for (const NameCase& c : names) {
    QvServerConfig named;
    Load(named, "vm_xen_sock_path = " + c.sock + "\n");
    EXPECT_EQ(c.service, named.GetVmServiceName(XEN)) << c.sock;
  }
}

TEST_F(QvServerConfigKeyTest, OnControlServerWhenItsAddressIsLocal) {
  struct Case {
    std::string file;
    bool on_control_server;
  };
  const std::vector<Case> cases = {
      {"", true},  // "0.0.0.0" when nothing is configured
      {"control_server_ip =\n", true},
      {"control_server_ip = 127.0.0.1\n", true},
      // TEST-NET-3, documentation only: never an address of this host.
      {"control_server_ip = 203.0.113.77\n", false},
      {"control_server_ip = 127.0.0.1x\n", false},
  };
  for (const Case& c : cases) {
    QvServerConfig config;
    Load(config, c.file);
    EXPECT_EQ(c.on_control_server, config.IsOnControlServer()) << c.file;
  }
}

TEST(QvServerConfigLocalIpTest, AddressesOfThisHostAreLocal) {
  // Without a namespace, only addresses every host has are checked. The wildcard address counts as
  // local, empty text does not.
  EXPECT_TRUE(QvServerConfig::IsLocalIp("127.0.0.1"));
  EXPECT_TRUE(QvServerConfig::IsLocalIp("0.0.0.0"));
  EXPECT_FALSE(QvServerConfig::IsLocalIp("203.0.113.77"));
  EXPECT_FALSE(QvServerConfig::IsLocalIp(""));
}

// Inside a namespace of its own the host's addresses are those the test gives it, so an
// address counts as local exactly while an interface carries it.
TEST(QvServerConfigLocalIpTest, AddressesOfANamespacesInterfacesAreLocal) {
  // Each text is an argument list for one `ip` command. The lo link must be up for its addresses
  // to count. "nodad" makes the IPv6 address usable at once, without duplicate address detection.
  ENTER_TEST_NETNS("link set lo up", "link add qvveth0 type veth peer name qvveth1",
                   "addr add 10.231.7.5/24 dev qvveth0", "addr add 10.231.8.9/32 dev lo",
                   "-6 addr add fd00:231::5/64 dev qvveth1 nodad");
  // The addresses on the veth ends and on lo, and the loopback addresses, are all local here.
  for (const char* ip : {"10.231.7.5", "10.231.8.9", "fd00:231::5", "127.0.0.1", "::1"}) {
    EXPECT_TRUE(QvServerConfig::IsLocalIp(ip)) << ip;
  }
  // Other hosts of the same subnets, and texts that only look alike.
  for (const char* ip : {"10.231.7.6", "10.231.7.0", "fd00:231::6", "10.231.7.5 ", "010.231.7.5"}) {
    // Neighbours, the network address, a trailing blank and a leading zero are all refused: only
    // an address some interface carries is local.
    EXPECT_FALSE(QvServerConfig::IsLocalIp(ip)) << ip;
  }
}

// du's own total for `path`, in bytes; -1 when it printed none.
int64_t DuBytes(const std::string& path) {
  std::string out;
  // The command runs as an argument list, not through a shell. du -s prints the size in 1024-byte
  // units before the path; "12\t/x" gives 12288 bytes.
  if (bl::BlFunction::ExeProgram({"du", "-s", path}, &out, false) < 0 || out.empty() ||
      !isdigit(static_cast<unsigned char>(out[0]))) {
    return -1;
  }
  return std::stoll(out) * 1024;
}

TEST(QvServerConfigDirectorySizeTest, MeasuresTheTreeAsDuDoes) {
  qv_test::TempRoot root;
  ASSERT_FALSE(root.path().empty());
  namespace fs = std::filesystem;
  const std::string tree = root.path() + "/tree";
  fs::create_directories(tree + "/sub/deeper");
  // 1 MiB of data that no file system can keep smaller than it is.
  std::string data(1 << 20, '\0');
  std::mt19937 gen(7);
  for (char& c : data) c = static_cast<char>(gen());
  qv_test::WriteText(tree + "/sub/deeper/data.bin", data);
  qv_test::WriteText(tree + "/small.txt", "hello");
  // A hard link is counted once, a symbolic link to a big file outside is not followed.
  fs::create_hard_link(tree + "/sub/deeper/data.bin", tree + "/sub/hardlink.bin");
  // The file outside the tree holds 2 MiB. If the link were followed, the total would pass the 2
  // MiB bound below.
  qv_test::WriteText(root.path() + "/outside.bin", data + data);
  fs::create_symlink(root.path() + "/outside.bin", tree + "/link");

  int64_t size = QvServerConfig::DirectoryGetSize(tree);
  // The measured size must equal du's own total, not merely come close to it.
  EXPECT_EQ(DuBytes(tree), size);
  EXPECT_GE(size, int64_t(1) << 20);
  EXPECT_LT(size, int64_t(2) << 20) << "the hard link and the link's target are not added";
  // A single file is measured the same way as a tree.
  EXPECT_EQ(DuBytes(tree + "/small.txt"), QvServerConfig::DirectoryGetSize(tree + "/small.txt"));
}

TEST(QvServerConfigDirectorySizeTest, PathsAreMeasuredAsTheyAreAndRunNothing) {
  qv_test::TempRoot root;
  ASSERT_FALSE(root.path().empty());
  const std::string marker = root.path() + "/ran";
  // Each name is one directory; in a shell command line any of them would run "touch".
  const std::vector<std::string> names = {
      "with blanks and 'single' \"double\" quotes",
      "semi; touch " + std::string("ran"),
      "$(touch ran)",
      "`touch ran`",
      "-s",
      "amp && touch ran | cat",
  };
  for (const std::string& name : names) {
    std::string dir = root.path() + "/" + name;
    ASSERT_TRUE(std::filesystem::create_directory(dir)) << name;
    // Each directory holds 10000 bytes, so a size measured in the wrong place could not reach that
    // bound.
    qv_test::WriteText(dir + "/f", std::string(10000, 'x'));
    int64_t size = QvServerConfig::DirectoryGetSize(dir);
    EXPECT_EQ(DuBytes(dir), size) << name;
    EXPECT_GE(size, 10000) << name;
  }
  // ";" and the command substitutions would have run in the working directory or the tree.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The relative "ran" is checked in the test's working directory, where a command run through a
  // shell would have left it.
  EXPECT_FALSE(std::filesystem::exists("ran"));

  // A missing path and empty text both give 0.
  EXPECT_EQ(0, QvServerConfig::DirectoryGetSize(root.path() + "/missing"));
  EXPECT_EQ(0, QvServerConfig::DirectoryGetSize(""));
}

// The host identity lies in "/etc/opt/<vendor>/hostid", the vendor taken from the
// installation path, so each case installs the probe under a vendor of its own.
TEST_F(QvServerConfigPathTest, HostIdentityIsTheFirstLineOfTheHostidFile) {
  // The first call caches a non-empty identity for the process: a replacement written between the
  // calls ("other") does not change the second result. An empty result is read again on the next
  // call, even by a new object.
  if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
  struct Case {
    const char* what;
    bool with_file;  // false: no hostid file (its directory exists)
    std::string content;
    std::string first;
    std::string replacement;  // written between the two calls when not empty
    std::string second;
  };
  const std::string long_id(300, 'a');
  const std::vector<Case> cases = {
      {"CR LF after the identity", true, "3f2a-11\r\nsecond line\n", "3f2a-11", "other\n",
       "3f2a-11"},
      {"LF", true, "abc-def\nx", "abc-def", "", "abc-def"},
      {"NUL", true, std::string("id-0\0rest", 9), "id-0", "", "id-0"},
      {"300 bytes without a line break", true, long_id, long_id.substr(0, 256), "",
       long_id.substr(0, 256)},
      {"missing file: created empty, read again next time", false, "", "", "later-id\n",
       "later-id"},
      {"empty first line: read again next time", true, "\nsecond\n", "", "now-set\n", "now-set"},
  };
  for (const Case& c : cases) {
    std::string vendor = qv_test::UniqueName("qvtest");
    // Each case gets its own vendor directory, removed when the case ends.
    qv_test::ScopedSystemPath dir("/etc/opt/" + vendor);
    ASSERT_TRUE(dir.MakeDirectory()) << c.what;
    const std::string hostid = "/etc/opt/" + vendor + "/hostid";
    if (c.with_file) qv_test::WriteText(hostid, c.content);

    std::string exe = _root.InstallProbe("opt/" + vendor + "/velmora_vmserver/x");
    ASSERT_FALSE(exe.empty());
    std::vector<std::string> args = {"identity"};
    // The probe writes the replacement only when it receives a second argument.
    if (!c.replacement.empty()) args.push_back(c.replacement);
    qv_test::ProbeResult result = qv_test::RunProbe(exe, args, "/", _root.path());
    ASSERT_EQ(0, result.exit_code) << c.what << "\n" << result.err;
    EXPECT_EQ(c.first, result.values["uuid.1"]) << c.what;
    EXPECT_EQ(c.second, result.values["uuid.2"]) << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(hostid)) << c.what;
    // A missing file is created with mode 0640. Masking with perms::all keeps only the permission
    // bits.
    if (!c.with_file) {
      EXPECT_EQ(std::filesystem::perms(0640),
                std::filesystem::status(hostid).permissions() & std::filesystem::perms::all)
          << c.what;
    }
  }
}

TEST_F(QvServerConfigPathTest, HostIdentityIsEmptyWhenItsFileCannotBeOpened) {
  // No CanWrite check: nothing is written under /etc in this test, and the vendor directory must
  // stay absent.
  std::string vendor = qv_test::UniqueName("qvtest");
  const std::string hostid = "/etc/opt/" + vendor + "/hostid";
  ASSERT_FALSE(std::filesystem::exists("/etc/opt/" + vendor));
  std::string exe = _root.InstallProbe("opt/" + vendor + "/velmora_vmserver/x");
  qv_test::ProbeResult result = qv_test::RunProbe(exe, "identity", "/", _root.path());
  ASSERT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ("", result.values["uuid.1"]);
  // A failed open logs the path and leaves the identity empty, and the directory is not created.
  EXPECT_NE(std::string::npos, result.err.find("Open file failed:" + hostid)) << result.err;
  EXPECT_FALSE(std::filesystem::exists("/etc/opt/" + vendor)) << "no directory is made";
}

// The system folder that holds the fixed storage root.
const char* const VAR_LIB = "/var/lib/";

// The storage root, asked of a fake storage daemon by a probe installed under a vendor of its
// own (the root is cached for the process, so each case is a process of its own). The probe
// records the 3-second pauses between tries instead of sleeping them.
class QvStorageRootTest : public ::testing::Test {
 protected:
  // Each test gets its own probe in the temporary tree and its own fake daemon. The probe is
  // pointed at the daemon's port by Configure.
  void SetUp() override {
    if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
    if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
    ASSERT_FALSE(_root.path().empty());
    _probe.reset(new qv_test::StorageProbe(_root));
    ASSERT_TRUE(_probe->ok());
    std::string error;
    ASSERT_TRUE(_fake.Start(test_fixtures::FakeDaemonOptions(), &error)) << error;
  }

  // "<n> 3000 3000 ...": n pauses of three seconds.
  static std::string Pauses(int n) {
    std::string text = std::to_string(n);
    for (int i = 0; i < n; ++i) text += " 3000";
    return text;
  }

  // _root is declared first, so it is destroyed last, after the probe made from it. The passphrase
  // file stays set for the whole test.
  qv_test::TempRoot _root;
  qv_rest_test::PassphraseFile _passphrase;
  test_fixtures::FakeDaemon _fake;
  std::unique_ptr<qv_test::StorageProbe> _probe;
};

// The backup root is made below the fixed root, where every run of this test (another build,
// another checkout) would make and remove it: the probe runs in a mount namespace of its own
// with a private folder shown at "/var/lib/".
TEST_F(QvStorageRootTest, FixedRootWithoutAStorageDaemon) {
  // check_storaged = 0 selects the fixed root, so the fake daemon is never asked.
  _probe->Configure(_fake.port(), "check_storaged = 0\n");
  const std::string root = qv_test::FIXED_STORAGE_ROOT;
  const std::string backup = root + "vmbackup/VmBackupStorage";
  const std::string var_lib = _root.path() + "/var_lib";
  ASSERT_TRUE(std::filesystem::create_directory(var_lib));
  const std::vector<std::pair<std::string, std::string>> binds = {{var_lib, VAR_LIB}};

  qv_test::ProbeResult result =
      _probe->Run({"storage", root + "pool01/vm7/disk0.img", "pool02"}, [&binds] {
        // In the child, the private folder is shown over "/var/lib/". If the mount namespace is
        // refused, the child exits with MOUNTNS_REFUSED, and the next line turns that into a skip.
        if (!ShowFilesOver(binds)) _exit(MOUNTNS_REFUSED);
      });
  SKIP_IF_MOUNTNS_REFUSED(result.exit_code);
  ASSERT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ(root, result.values["root.1"]);
  EXPECT_EQ(root, result.values["root.2"]);
  EXPECT_EQ("0", result.values["pauses.1"]);
  EXPECT_EQ("0", result.values["pauses.2"]);
  EXPECT_EQ(root + "pool02/vm7/disk0.img", result.values["new_path"]);
  EXPECT_EQ("/vm7/disk0.img", result.values["relative"]);
  EXPECT_EQ("pool01", result.values["uuid"]);
  EXPECT_EQ("0|" + backup, result.values["backup_init"]);
  EXPECT_EQ("0|" + backup, result.values["init"]);
  // The backup directory was made inside the private folder. Its path is the backup path with the
  // leading "/var/lib/" swapped for that folder.
  EXPECT_TRUE(std::filesystem::is_directory(var_lib + "/" + backup.substr(strlen(VAR_LIB))));
  EXPECT_TRUE(_fake.Requests().empty()) << "no storage daemon is asked";
}

TEST_F(QvStorageRootTest, RootFromTheDaemonAfterEmptyAnswersIsCached) {
  _probe->Configure(_fake.port(), "check_storaged = 1\n");
  const std::string store = _root.path() + "/store";
  // Three unusable answers come first: an empty list, an empty data directory and an error. Each
  // one costs one logged note and one 3000 ms pause, and only the fourth answer gives the root.
  _fake.Script("GET", qv_test::FILE_URIS_PATH,
               {{200, "[]"},
                {200, qv_test::DataDirReply("")},
                {500, R"({"error":{"code":1}})"},
                {200, qv_test::DataDirReply(store)}});

  qv_test::ProbeResult result = _probe->Run(store + "/pool01/vm7/disk0.img", "pool02");
  ASSERT_EQ(0, result.exit_code) << result.err;
  // The root from the daemon is returned with a trailing slash added.
  EXPECT_EQ(store + "/", result.values["root.1"]);
  EXPECT_EQ(Pauses(3), result.values["pauses.1"]);
  EXPECT_EQ(3, qv_test::CountOf(result.err, "StorageGetMountPath empty")) << result.err;
  // Every later question, in any object, is answered from the cache.
  EXPECT_EQ(store + "/", result.values["root.2"]);
  EXPECT_EQ("0", result.values["pauses.2"]);
  // Exactly four requests in all: the second question, and every object made after it, use the
  // cached root.
  EXPECT_EQ(4u, _fake.Requests(qv_test::FILE_URIS_PATH).size());
  EXPECT_EQ(store + "/pool02/vm7/disk0.img", result.values["new_path"]);
  EXPECT_EQ("/vm7/disk0.img", result.values["relative"]);
  EXPECT_EQ("pool01", result.values["uuid"]);
  EXPECT_EQ("0|" + store + "/vmbackup/VmBackupStorage", result.values["backup_init"]);
  EXPECT_TRUE(std::filesystem::is_directory(store + "/vmbackup/VmBackupStorage"));
}

TEST_F(QvStorageRootTest, DaemonDownGivesAnEmptyRootThatIsAskedForAgain) {
  int port = _fake.port();
  // The port is kept before the daemon stops, so the probe is pointed at a closed port.
  _fake.Stop();
  _probe->Configure(port, "");  // check_storaged missing: a storage daemon is expected

  qv_test::ProbeResult result = _probe->Run("/pool01/vm7/disk0.img", "pool02");
  ASSERT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ("", result.values["root.1"]);
  // Each question for the root ends after 11 pauses with an empty result, and every question pays
  // the same again.
  EXPECT_EQ(Pauses(11), result.values["pauses.1"]);
  EXPECT_EQ("", result.values["root.2"]);
  EXPECT_EQ(Pauses(11), result.values["pauses.2"]) << "an empty root is not cached";
  // Never a path cut after its first character.
  EXPECT_EQ("", result.values["new_path"]);
  // Without a root, the backup set-up fails with -1 and an empty path, after asking for the root
  // once more.
  EXPECT_EQ("-1|", result.values["backup_init"]);
  EXPECT_EQ(Pauses(11), result.values["pauses.3"]);
  // Two questions for the root, one for the new path, one for the backup root.
  EXPECT_EQ(44, qv_test::CountOf(result.err, "StorageGetMountPath empty"));
}

}  // namespace
