/*
 * Tests the configuration readers in two ways. GetLogLevel is called in this process against files
 * written under a temporary root. The XML getters, credential decryption and work-path setup run
 * in a separate probe program, whose printed results are looked up by name in result.values. The
 * probe is installed under a unique vendor directory, so the getters look for their files in a
 * matching directory under /etc, which each fixture creates and holds for the test's life. The log
 * manager's output level is process-wide state, so tests that change it put it back through
 * ScopedOutputLevel.
 */
#include "qv_config_manage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../bl/test_bounded_child.h"
#include "bl_aes.h"
#include "bl_log_manager.h"
#include "qv_storage_probe.h"
#include "qv_test_probe.h"

namespace {

// Every level read or write in these tests goes through this one singleton, so a level set in one
// test is seen by the next unless it is restored.
bl::BlLogManager& Manager() {
  return bl::BlSingleton<bl::BlLogManager>::Instance();
}

// Sets the log manager's output level for one test and puts the old one back.
class ScopedOutputLevel {
 public:
  // The current level is saved in the initializer, before the new one is set, so the destructor
  // restores the value seen at construction even when an assertion ends the test early.
  explicit ScopedOutputLevel(int level) : _saved(Manager().GetOutputLevel()) {
    Manager().SetOutputLevel(level);
  }
  ~ScopedOutputLevel() { Manager().SetOutputLevel(_saved); }
  // Copies are deleted so that exactly one object restores each saved level.
  ScopedOutputLevel(const ScopedOutputLevel&) = delete;
  ScopedOutputLevel& operator=(const ScopedOutputLevel&) = delete;

 private:
  // The level in force before construction; the destructor writes it back.
  int _saved;
};

class GetLogLevelTest : public ::testing::Test {
 protected:
  // An empty root would make LevelFile write "/vmserverd.xml" at the filesystem root, so the test
  // stops here instead.
  void SetUp() override { ASSERT_FALSE(_root.path().empty()); }

  // Every call writes to the same path, so the cases of one test rely on each write replacing the
  // text of the case before it.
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
  // Puts a server_ip sibling before log_level, so the lookup must skip one child of info, and
  // inserts the name verbatim: doc(" error ") keeps both blanks inside the element.
  auto doc = [](const std::string& name) {
    return "<?xml version=\"1.0\"?>\n<info>\n  <server_ip>10.0.0.1</server_ip>\n  <log_level>" +
           name + "</log_level>\n</info>\n";
  };
  // Only the exact lower-case names trace, debug, info, warning and error map to their levels, and
  // "hhhqqq" is expected to give BL_LOG_LEVEL_SEC. Any other text, including "warn", "ERROR", "
  // error " and an empty element, gives the INFO default, and so does any file that does not load.
  // Only direct children of an info root are searched, and the first match wins. Without an info
  // root the top level is searched, so a root that is itself log_level is read.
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
       "<info><log_level>debug</log_level><log_level>error</log_level></info>", BL_LOG_LEVEL_DEBUG},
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
  // The debug line that names the file is dropped at INFO level, as the logging test below shows.
  ScopedOutputLevel quiet(BL_LOG_LEVEL_INFO);  // keeps the path lines off the test output
  // Each case rewrites the file and reads it at once, and `<< c.what` names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(c.level, GetLogLevel(LevelFile(c.xml))) << c.what;

  // A path that was never written also falls back to INFO.
  EXPECT_EQ(BL_LOG_LEVEL_INFO, GetLogLevel(_root.path() + "/missing.xml")) << "missing file";
}

// The level file is read on the daemon's start-up road: a FIFO or a device at its path gives
// the default level at once instead of blocking or reading without end (each read runs in a
// child that is killed when it waits or grows too long).
TEST_F(GetLogLevelTest, NoRegularFileGivesTheDefaultWithoutWaiting) {
  const std::string fifo = _root.path() + "/fifo.xml";
  // Without the FIFO this case would fall back to the missing-file default and pass without
  // testing anything, so a failed mkfifo stops the test. A FIFO with no writer makes a plain open
  // for reading block, and /dev/zero never reaches end of file.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    // The lambda's return value becomes the child's exit status: 0 only when the default level
    // came back. The level is set inside the lambda because the read happens in the child.
    BoundedChild child([&path] {
      ScopedOutputLevel quiet(BL_LOG_LEVEL_INFO);
      return GetLogLevel(path) == BL_LOG_LEVEL_INFO ? 0 : 1;
    });
    ASSERT_TRUE(child.Started()) << path;
    // Any outcome text other than "exit 0", such as "exit 1" for a non-default level, fails the
    // case for that path.
    EXPECT_EQ("exit 0", child.Wait(std::chrono::seconds(20))) << path;
  }
}

// The path line is a debug line of module VMWARE_LOG; whether or not the module is registered
// in this process, the log manager puts it on standard error.
TEST_F(GetLogLevelTest, LogsTheFileItReadsAtDebugLevel) {
  // At TRACE level the debug path lines pass, so the first capture can see them.
  ScopedOutputLevel level(BL_LOG_LEVEL_TRACE);
  std::string path = LevelFile("<info><log_level>error</log_level></info>");

  // Captures both forms: the one given a path and the one with no argument, which reads the fixed
  // production file.
  testing::internal::CaptureStderr();
  GetLogLevel(path);
  GetLogLevel();
  std::string err = testing::internal::GetCapturedStderr();

  // Lowered to INFO between the captures; the ScopedOutputLevel still restores the original level
  // when the test ends.
  Manager().SetOutputLevel(BL_LOG_LEVEL_INFO);
  testing::internal::CaptureStderr();
  GetLogLevel(path);
  std::string quiet = testing::internal::GetCapturedStderr();

  EXPECT_NE(std::string::npos, err.find("|debug|")) << err;
  // The line holds the function name, two bars, "file = " and the path, and ends with a carriage
  // return and a line feed.
  EXPECT_NE(std::string::npos, err.find("|GetLogLevel:||file = " + path + "\r\n")) << err;
  EXPECT_NE(std::string::npos,
            err.find("|GetLogLevel:||file = /etc/vmware_proxy/vmserverd.xml\r\n"))
      << "the production form reads the fixed file\n"
      << err;
  // Shows the path line is a debug line: at INFO level it disappears.
  EXPECT_EQ(std::string::npos, quiet.find("file = ")) << "dropped above debug level\n" << quiet;
}

// The VM server's XML getters read from the configuration directory that follows from the
// executable's location, so each case writes the files into "/etc/opt/<vendor>/velmora_vmserver/"
// and runs the probe program installed as "<tmp>/opt/<vendor>/velmora_vmserver/x", which
// prints every getter's result and outputs ("<getter>=<result>|<outputs>"; -7777 and
// "<unset>" are outputs left as the probe set them).
class XmlGetterTest : public ::testing::Test {
 protected:
  // The skips come first, so a machine without the probe or without write access to /etc only
  // skips. A unique vendor name keeps runs from sharing one configuration directory under /etc.
  // The configuration directory mirrors the probe's install path, opt/<vendor>/..., under /etc.
  void SetUp() override {
    if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
    if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
    ASSERT_FALSE(_root.path().empty());
    std::string vendor = qv_test::UniqueName("qvtest");
    // An empty result means the probe could not be installed, and the next assertion stops the
    // test.
    _exe = _root.InstallProbe("opt/" + vendor + "/velmora_vmserver/x");
    ASSERT_FALSE(_exe.empty());
    _config_dir = "/etc/opt/" + vendor + "/velmora_vmserver/";
    // Held through a pointer because its path is only known once the vendor name has been made
    // here.
    _config_tree.reset(new qv_test::ScopedSystemPath(_config_dir));
    ASSERT_TRUE(_config_tree->MakeDirectory());
  }

  // Writes `text` as the configuration file `name`, or removes it for null.
  void PutFile(const char* name, const char* text) {
    // The error_code overload keeps a missing file from throwing. Removing first means null leaves
    // no file at all, and any text starts from a fresh file.
    std::error_code ec;
    std::filesystem::remove(_config_dir + name, ec);
    if (text != nullptr) qv_test::WriteText(_config_dir + name, text);
  }

  qv_test::ProbeResult Run() {
    qv_test::ProbeResult result = qv_test::RunProbe(_exe, "xml", "/", _root.path());
    // A nonzero exit is reported with the probe's standard error, but the result is still
    // returned, so the caller's lookups still show which getters printed.
    EXPECT_EQ(0, result.exit_code) << result.err;
    return result;
  }

  qv_test::TempRoot _root;
  std::string _exe;
  std::string _config_dir;
  std::unique_ptr<qv_test::ScopedSystemPath> _config_tree;
};

// What every getter gives when the file does not load.
const std::map<std::string, std::string>& NoFileResults() {
  // Built once and shared by reference. Getters fall into two groups when the file does not load.
  // Most return false and leave their outputs as the probe set them. The limits and counts return
  // true with a built-in default, such as 2 hosts or 1800 seconds. A few set an output even while
  // returning false: GetINCLOUD_SPHERE_PORT gives 443, and GetgSOAPTimeout and
  // GetVmBackupRetryInfo report defaults without a flag.
  static const std::map<std::string, std::string> results = {
      {"GetServerIP", "false|<unset>"},
      {"GetXEN_PORT", "false|-7777"},
      {"GetHYPER_V_PORT", "false|-7777"},
      {"GetKVM_PORT", "false|-7777"},
      {"GetINCLOUD_SPHERE_PORT", "false|443"},
      {"GetH3C_CAS_PORT", "false|-7777"},
      {"GetOPENSTACK_PORT", "false|-7777"},
      {"GetFUSION_SPHERE_PORT", "false|-7777"},
      {"GetSMARTX_PORT", "false|-7777"},
      {"GetNfsPath", "false|<unset>"},
      {"GetOpenstackNfsPath", "false|<unset>"},
      {"GetVmBackupTmpPath", "false|<unset>"},
      {"GetMaxFusionOpenstackVolumeSnapshotCount", "true|10"},
      {"GetMaxFusionOpenstackVolumebackupCount", "true|10"},
      {"GetVCAutoUpdateFlag", "false|<unset>"},
      {"GetVCAutoUpdateInterval", "false|-7777"},
      {"GetMaxRhevBackupVmLimitInHost", "true|3|-7777"},
      {"GetMaxBackupVmLimitInHost", "true|2"},
      {"GetMaxFusionBackupVmLimitInHost", "true|2"},
      {"GetMaxIncloudSphereVmLimitInHost", "true|2"},
      {"GetMaxSmartxBackupLimitInProxy", "true|2"},
      {"GetMaxH3CBackupVmLimitInHost", "true|2"},
      {"GetMaxOpenStackBackupLimitInProxy", "true|5"},
      {"GetMaxKVMBackupVmLimitInHost", "true|2"},
      {"GetCNWareTimeOut", "true|1800"},
      {"GetFusionCloudParam", "false|-7777"},
      {"GetFusionCloudParams", "false|-7777"},
      {"GetRhevMaxWaitActionTimeOut", "false|-7777"},
      {"IsUnCompressWholeFile", "false"},
      {"IsMgtApiNeedLock", "false"},
      {"GetgSOAPTimeout", "180|180|-1"},
      {"GetVmBackupRetryInfo", "2|300"},
      {"GetServerAuthInfo", "false|<unset>|<unset>"},
  };
  // A reference to the function-local static, so cases can copy it or pass it to `with`.
  return results;
}

// Every key of "vmserverd.xml" with a value of its own.
const char* const FULL_FILE = R"(<?xml version="1.0" encoding="UTF-8"?>
<info>
  <server_ip>10.0.0.1</server_ip>
  <XEN_PORT>1001</XEN_PORT>
  <HYPER_V_PORT>1002</HYPER_V_PORT>
  <KVM_PORT>1003</KVM_PORT>
  <INCLOUD_SPHERE_PORT>1004</INCLOUD_SPHERE_PORT>
  <H3C_CAS_PORT>1005</H3C_CAS_PORT>
  <OPENSTACK_PORT>1006</OPENSTACK_PORT>
  <FUSION_SPHERE_PORT>1007</FUSION_SPHERE_PORT>
  <SMARTX_PORT>1008</SMARTX_PORT>
  <nfs_path>/nfs/a&amp;b</nfs_path>
  <openstack_nfs_path>/nfs/openstack</openstack_nfs_path>
  <tmp_path>/data/tmp</tmp_path>
  <max_fusion_snapshot_count>11</max_fusion_snapshot_count>
  <max_fusion_backup_vol_count>12</max_fusion_backup_vol_count>
  <vc_auto_update>on</vc_auto_update>
  <vc_auto_update_interval>3600</vc_auto_update_interval>
  <max_rhev_backup_vm_in_one_host>13</max_rhev_backup_vm_in_one_host>
  <rhev_backup_agent_port>8443</rhev_backup_agent_port>
  <max_backup_vm_in_one_host>14</max_backup_vm_in_one_host>
  <max_fusion_backup_vm_in_one_host>15</max_fusion_backup_vm_in_one_host>
  <max_incloud_sphere_backup_vm_in_one_host>16</max_incloud_sphere_backup_vm_in_one_host>
  <max_smartx_backup_vm_in_one_proxy>17</max_smartx_backup_vm_in_one_proxy>
  <max_h3c_backup_vm_in_one_host>18</max_h3c_backup_vm_in_one_host>
  <max_openstack_backup_vm_in_one_proxy>19</max_openstack_backup_vm_in_one_proxy>
  <max_kvm_backup_vm_in_one_host>20</max_kvm_backup_vm_in_one_host>
  <cnware_time_out>900</cnware_time_out>
  <fusion_param>21</fusion_param>
  <uncompress_whole_file>true</uncompress_whole_file>
  <is_mgt_api_need_lock>true</is_mgt_api_need_lock>
  <max_rhev_action_wait_time_out>600</max_rhev_action_wait_time_out>
  <recv_timeout>30</recv_timeout>
  <send_timeout>40</send_timeout>
  <connect_timeout>50</connect_timeout>
  <vm_backup_retry_num>5</vm_backup_retry_num>
  <vm_backup_retry_period>60</vm_backup_retry_period>
</info>
)";

TEST_F(XmlGetterTest, EveryGetterFollowsItsReadingRule) {
  struct Case {
    const char* what;
    const char* vmserverd;  // null: no file
    std::map<std::string, std::string> expect;
    // When left null, the loop instead checks that the agent-port message never appears.
    const char* stdout_has = nullptr;  // a text the probe's output must hold
  };
  // What the strict getters give for a file that loads but has no info root. The defaulting
  // getters in it (limits, time-outs, retry info) search a top level holding only the root, so
  // they fall back to their defaults.
  const std::map<std::string, std::string> strict_missing = {
      {"GetServerIP", "false|<unset>"},
      {"GetXEN_PORT", "false|-7777"},
      {"GetINCLOUD_SPHERE_PORT", "false|443"},
      {"GetNfsPath", "false|<unset>"},
      {"GetRhevMaxWaitActionTimeOut", "false|-7777"},
      {"IsUnCompressWholeFile", "false"},
      {"GetMaxBackupVmLimitInHost", "true|2"},
      {"GetCNWareTimeOut", "true|1800"},
      {"GetFusionCloudParam", "false|-7777"},
      {"GetgSOAPTimeout", "180|180|-1"},
      {"GetVmBackupRetryInfo", "2|300"}};
  // Takes the base map by value, so each call returns a modified copy and leaves NoFileResults
  // untouched.
  auto with = [](std::map<std::string, std::string> base,
                 const std::map<std::string, std::string>& changes) {
    for (const auto& kv : changes) base[kv.first] = kv.second;
    return base;
  };
  // Number texts convert by reading a leading number and stopping at the first other character:
  // "abc" and an empty element give 0, "12ab" gives 12, "-5" stays -5, and 99999999999 clamps to
  // 2147483647. Flags are true only for the exact text "true". Keys read together are found in one
  // pass in a fixed order, so a send time-out written before the receive time-out is missed:
  // 30|180|50. Retry counts 0 and 10 and a period of 0 are kept, while 11, -1 and -5 give 2|300.
  const std::vector<Case> cases = {
      {"no file", nullptr, NoFileResults()},
      {"empty file", "", NoFileResults()},
      {"ill-formed file", "<info><XEN_PORT>1</XEN_PORT>", NoFileResults()},
      {"two top-level elements", "<info><XEN_PORT>1</XEN_PORT></info><info/>", NoFileResults()},
      {"every key",
       FULL_FILE,
       {{"GetServerIP", "true|10.0.0.1"},
        {"GetXEN_PORT", "true|1001"},
        {"GetHYPER_V_PORT", "true|1002"},
        {"GetKVM_PORT", "true|1003"},
        {"GetINCLOUD_SPHERE_PORT", "true|1004"},
        {"GetH3C_CAS_PORT", "true|1005"},
        {"GetOPENSTACK_PORT", "true|1006"},
        {"GetFUSION_SPHERE_PORT", "true|1007"},
        {"GetSMARTX_PORT", "true|1008"},
        {"GetNfsPath", "true|/nfs/a&b"},
        {"GetOpenstackNfsPath", "true|/nfs/openstack"},
        {"GetVmBackupTmpPath", "true|/data/tmp"},
        {"GetMaxFusionOpenstackVolumeSnapshotCount", "true|11"},
        {"GetMaxFusionOpenstackVolumebackupCount", "true|12"},
        {"GetVCAutoUpdateFlag", "true|on"},
        {"GetVCAutoUpdateInterval", "true|3600"},
        {"GetMaxRhevBackupVmLimitInHost", "true|13|8443"},
        {"GetMaxBackupVmLimitInHost", "true|14"},
        {"GetMaxFusionBackupVmLimitInHost", "true|15"},
        {"GetMaxIncloudSphereVmLimitInHost", "true|16"},
        {"GetMaxSmartxBackupLimitInProxy", "true|17"},
        {"GetMaxH3CBackupVmLimitInHost", "true|18"},
        {"GetMaxOpenStackBackupLimitInProxy", "true|19"},
        {"GetMaxKVMBackupVmLimitInHost", "true|20"},
        {"GetCNWareTimeOut", "true|900"},
        {"GetFusionCloudParam", "true|21"},
        {"GetFusionCloudParams", "true|21"},
        {"GetRhevMaxWaitActionTimeOut", "true|600"},
        {"IsUnCompressWholeFile", "true"},
        {"IsMgtApiNeedLock", "true"},
        {"GetgSOAPTimeout", "30|40|50"},
        {"GetVmBackupRetryInfo", "5|60"}},
       "agent port is 8443\n"},
      {"info holds other keys only", "<info><other>1</other></info>",
       with(NoFileResults(), {{"GetVmBackupTmpPath", "true|/vms/vmbackuptmp"},
                              {"GetMaxRhevBackupVmLimitInHost", "true|5|-7777"}})},
      // Without the info root the defaulting getters search the top level, where only the
      // root stands.
      {"root other than info",
       "<config><XEN_PORT>1</XEN_PORT><max_backup_vm_in_one_host>7</max_backup_vm_in_one_host>"
       "<tmp_path>/t</tmp_path><recv_timeout>1</recv_timeout></config>",
       with(strict_missing, {{"GetVmBackupTmpPath", "false|<unset>"},
                             {"GetMaxRhevBackupVmLimitInHost", "true|5|-7777"}})},
      {"root named after a defaulting key",
       "<max_backup_vm_in_one_host>7</max_backup_vm_in_one_host>",
       {{"GetMaxBackupVmLimitInHost", "true|7"}, {"GetXEN_PORT", "false|-7777"}}},
      {"only direct children of info count",
       "<info><group><XEN_PORT>1</XEN_PORT><max_kvm_backup_vm_in_one_host>9"
       "</max_kvm_backup_vm_in_one_host></group></info>",
       {{"GetXEN_PORT", "false|-7777"}, {"GetMaxKVMBackupVmLimitInHost", "true|2"}}},
      {"element names are case-sensitive",
       "<info><xen_port>1</xen_port></info>",
       {{"GetXEN_PORT", "false|-7777"}}},
      {"the first of two elements counts",
       "<info><XEN_PORT>1</XEN_PORT><XEN_PORT>2</XEN_PORT><cnware_time_out>5</cnware_time_out>"
       "<cnware_time_out>6</cnware_time_out></info>",
       {{"GetXEN_PORT", "true|1"}, {"GetCNWareTimeOut", "true|5"}}},
      {"white space around values",
       "<info><XEN_PORT> 902 </XEN_PORT><server_ip> 10.0.0.1 </server_ip>"
       "<uncompress_whole_file> true </uncompress_whole_file>"
       "<max_kvm_backup_vm_in_one_host>\n  4\n</max_kvm_backup_vm_in_one_host></info>",
       {{"GetXEN_PORT", "true|902"},
        {"GetServerIP", "true| 10.0.0.1 "},
        {"IsUnCompressWholeFile", "false"},
        {"GetMaxKVMBackupVmLimitInHost", "true|4"}}},
      {"number conversions",
       "<info><XEN_PORT>abc</XEN_PORT><KVM_PORT>12ab</KVM_PORT><SMARTX_PORT>99999999999"
       "</SMARTX_PORT><H3C_CAS_PORT>-5</H3C_CAS_PORT><HYPER_V_PORT></HYPER_V_PORT>"
       "<max_backup_vm_in_one_host>x</max_backup_vm_in_one_host></info>",
       {{"GetXEN_PORT", "true|0"},
        {"GetKVM_PORT", "true|12"},
        {"GetSMARTX_PORT", "true|2147483647"},
        {"GetH3C_CAS_PORT", "true|-5"},
        {"GetHYPER_V_PORT", "true|0"},
        {"GetMaxBackupVmLimitInHost", "true|0"}}},
      {"flags are true only for the text true",
       "<info><uncompress_whole_file>True</uncompress_whole_file>"
       "<is_mgt_api_need_lock>1</is_mgt_api_need_lock></info>",
       {{"IsUnCompressWholeFile", "false"}, {"IsMgtApiNeedLock", "false"}}},
      // Several keys read in one pass: a later key is seen only after the earlier one.
      {"time-outs out of order",
       "<info><send_timeout>40</send_timeout><recv_timeout>30</recv_timeout>"
       "<connect_timeout>50</connect_timeout></info>",
       {{"GetgSOAPTimeout", "30|180|50"}}},
      {"send time-out without a receive time-out",
       "<info><send_timeout>40</send_timeout></info>",
       {{"GetgSOAPTimeout", "180|40|-1"}}},
      {"agent port before the limit",
       "<info><rhev_backup_agent_port>8443</rhev_backup_agent_port>"
       "<max_rhev_backup_vm_in_one_host>4</max_rhev_backup_vm_in_one_host></info>",
       {{"GetMaxRhevBackupVmLimitInHost", "true|4|-7777"}}},
      {"agent port without the limit",
       "<info><rhev_backup_agent_port>8443</rhev_backup_agent_port></info>",
       {{"GetMaxRhevBackupVmLimitInHost", "true|5|8443"}},
       "agent port is 8443\n"},
      {"retry values at the edges",
       "<info><vm_backup_retry_num>10</vm_backup_retry_num>"
       "<vm_backup_retry_period>0</vm_backup_retry_period></info>",
       {{"GetVmBackupRetryInfo", "10|0"}}},
      {"retry values out of range",
       "<info><vm_backup_retry_num>11</vm_backup_retry_num>"
       "<vm_backup_retry_period>-5</vm_backup_retry_period></info>",
       {{"GetVmBackupRetryInfo", "2|300"}}},
      {"negative retry count",
       "<info><vm_backup_retry_num>-1</vm_backup_retry_num></info>",
       {{"GetVmBackupRetryInfo", "2|300"}}},
      {"zero retries",
       "<info><vm_backup_retry_num>0</vm_backup_retry_num></info>",
       {{"GetVmBackupRetryInfo", "0|300"}}},
  };
  // Each case rewrites the file and starts a fresh probe, so no cached configuration carries over.
  // Only the getters listed in a case's expect map are checked.
  for (const Case& c : cases) {
    PutFile("vmserverd.xml", c.vmserverd);
    qv_test::ProbeResult result = Run();
    for (const auto& kv : c.expect) {
      auto found = result.values.find(kv.first);
      // A missing getter means the probe's output is not what the test parses, so the test stops
      // and shows the whole output.
      ASSERT_NE(result.values.end(), found) << c.what << ": no " << kv.first << "\n" << result.out;
      EXPECT_EQ(kv.second, found->second) << c.what << ": " << kv.first;
    }
    // The agent-port message goes to standard output only when rhev_backup_agent_port is read,
    // which happens only when the limit element is absent. Every other case must not print it.
    if (c.stdout_has != nullptr) {
      EXPECT_NE(std::string::npos, result.out.find(c.stdout_has)) << c.what << "\n" << result.out;
    } else {
      EXPECT_EQ(std::string::npos, result.out.find("agent port is")) << c.what;
    }
  }
}

// The probe registers no log module and keeps the output level at 0, so every line reaches
// standard error through the log manager's fallback.
TEST_F(XmlGetterTest, LogsPathsAndMissingSettingsAtDebugLevel) {
  // Both files load but hold none of the keys, so every getter takes its missing-setting path.
  PutFile("vmserverd.xml", "<info><other>1</other></info>");
  PutFile("fusioncloud.xml", "<info><other>1</other></info>");
  qv_test::ProbeResult missing = Run();
  // operator[] turns a getter the probe did not print into "", which fails the comparison instead
  // of throwing.
  EXPECT_EQ("false|<unset>", missing.values["GetDswareAgentIPInfo"]);
  EXPECT_NE(std::string::npos,
            missing.err.find("|GetServerIP:||file = " + _config_dir + "vmserverd.xml\r\n"))
      << missing.err;
  EXPECT_NE(std::string::npos, missing.err.find("dsware_agent_ip not configured for fusioncloud"))
      << missing.err;
  // The line break inside this message is written as a visible escape: only the line endings
  // that end a message stay as they are.
  for (const char* getter : {"GetFusionCloudParam:", "GetFusionCloudParams:"}) {
    // The expected text holds a backslash followed by r and by n, then a period and a real line
    // feed.
    EXPECT_NE(std::string::npos,
              missing.err.find(getter + std::string("||get config from xml failed, "
                                                    "[fusion_param]. \\r\\n.\n")))
        << getter << "\n"
        << missing.err;
  }
  // Four getters log no path line, among them the one reading fusioncloud.xml.
  EXPECT_EQ(std::string::npos, missing.err.find("fusioncloud.xml")) << missing.err;
  // These two getters read vmserverd.xml without logging the file they read.
  for (const char* quiet : {"GetFusionCloudParams:", "GetVmBackupRetryInfo:"}) {
    EXPECT_EQ(std::string::npos, missing.err.find(quiet + std::string("||file = ")))
        << quiet << "\n"
        << missing.err;
  }

  // Adding the key turns the result to true and removes the not-configured line, so that line
  // depends on the key alone.
  PutFile("fusioncloud.xml", "<info><dsware_agent_ip>10.0.0.9</dsware_agent_ip></info>");
  qv_test::ProbeResult found = Run();
  EXPECT_EQ("true|10.0.0.9", found.values["GetDswareAgentIPInfo"]);
  EXPECT_EQ(std::string::npos, found.err.find("dsware_agent_ip not configured")) << found.err;
}

// h3c.xml holds the user name and the password encrypted under the installation's
// passphrase, which the test names through the environment the probe inherits.
TEST_F(XmlGetterTest, ServerAuthInfoDecryptsBothCredentialsOrFails) {
  std::string pass_file = _root.path() + "/passphrase";
  qv_test::WriteText(pass_file, "Test-Passphrase-17\n");
  // The third argument 1 replaces any earlier value. The probe inherits this variable, and so does
  // the BlAES object made just below in this process.
  setenv(bl::BlAES::PASSPHRASE_FILE_ENV, pass_file.c_str(), 1);
  const std::string user = "h3cadmin";
  const std::string password = "s3cret word & <more>";
  bl::BlAES aes;
  const std::string user_enc = aes.Encrypt(user);
  // Both texts are encrypted under the same passphrase file the probe will read, so a correct
  // decryption returns the plain values.
  const std::string password_enc = aes.Encrypt(password);
  // `user` under "Other-Passphrase-99", made once with the openssl command line: a fixed text,
  // because about one fresh encryption in 256 would pass the padding check under the test's
  // passphrase (CBC has no integrity check).
  const std::string foreign = "U2FsdGVkX1/f+3Yp8sbBc8eK+fQptLmna/GY0wUxUxU=";
  // An empty ciphertext would make every case test an empty element instead of a real credential.
  ASSERT_FALSE(user_enc.empty() || password_enc.empty());
  // Wraps a value in an element named `name`. The value is inserted unescaped, which works because
  // the encrypted texts contain no XML markup characters.
  auto elem = [](const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
  };

  struct Case {
    const char* what;
    std::string h3c;
    std::string want;
    const char* err_has;  // a line the probe must log, or null
  };
  // The user name is decrypted before the password, and a failure there stops both. A user name
  // that decrypts is reported even when the password fails, with the result false. Line breaks
  // inside or around an encrypted value do not stop decryption. A root other than info fails
  // without logging any of the expected error lines.
  const std::vector<Case> cases = {
      {"both credentials",
       "<info>" + elem("username", user_enc) + elem("password", password_enc) + "</info>",
       "true|" + user + "|" + password, nullptr},
      {"values wrapped over lines",
       "<info>" + elem("username", "\n" + user_enc + "\n") +
           elem("password", password_enc.substr(0, 20) + "\n" + password_enc.substr(20)) +
           "</info>",
       "true|" + user + "|" + password, nullptr},
      // The password is searched after the user name only; its line holds "pass" and is
      // therefore never written.
      {"password before the user name",
       "<info>" + elem("password", password_enc) + elem("username", user_enc) + "</info>",
       "false|" + user + "|<unset>", nullptr},
      {"no user name", "<info>" + elem("password", password_enc) + "</info>",
       "false|<unset>|<unset>", "username not configured for h3c"},
      {"user name under another passphrase",
       "<info>" + elem("username", foreign) + elem("password", password_enc) + "</info>",
       "false|<unset>|<unset>", "stored h3c user name does not decrypt"},
      {"password not encrypted",
       "<info>" + elem("username", user_enc) + elem("password", "c2VjcmV0") + "</info>",
       "false|" + user + "|<unset>", "stored h3c credential does not decrypt"},
      {"empty password", "<info>" + elem("username", user_enc) + "<password/></info>",
       "false|" + user + "|<unset>", "stored h3c credential does not decrypt"},
      {"root other than info",
       "<h3c>" + elem("username", user_enc) + elem("password", password_enc) + "</h3c>",
       "false|<unset>|<unset>", nullptr},
  };
  // Besides the result, every case checks that the log holds neither ciphertext nor the plain
  // password, and that the credentials file is never named.
  for (const Case& c : cases) {
    PutFile("h3c.xml", c.h3c.c_str());
    qv_test::ProbeResult result = Run();
    EXPECT_EQ(c.want, result.values["GetServerAuthInfo"]) << c.what;
    // Cases with a null err_has check only that none of the secrets or the file name were logged.
    if (c.err_has != nullptr) {
      EXPECT_NE(std::string::npos, result.err.find(c.err_has)) << c.what << "\n" << result.err;
    }
    for (const std::string& secret : {user_enc, password_enc, password}) {
      EXPECT_EQ(std::string::npos, result.err.find(secret)) << c.what << "\n" << result.err;
    }
    EXPECT_EQ(std::string::npos, result.err.find("h3c.xml")) << "no path line\n" << result.err;
  }

  // Without a passphrase nothing decrypts.
  PutFile("h3c.xml", cases[0].h3c.c_str());
  // The variable now names a file that does not exist, so even the first case's credentials fail
  // to decrypt.
  setenv(bl::BlAES::PASSPHRASE_FILE_ENV, (_root.path() + "/absent").c_str(), 1);
  EXPECT_EQ("false|<unset>|<unset>", Run().values["GetServerAuthInfo"]);
  // Removed so that later tests in this process do not inherit a passphrase path under a temporary
  // root.
  unsetenv(bl::BlAES::PASSPHRASE_FILE_ENV);
}

// The backup storage root below the storage root that a fake storage daemon names, and the
// NFS root of "vmserverd.xml", each case run by a probe installed under a vendor of its own.
TEST(QvConfigeManageTest, WorkPathsAreMadeOrTheCallFails) {
  // Skips before any work, in the same way XmlGetterTest does.
  if (QV_PROBE_EXE == nullptr) GTEST_SKIP() << "the qv_path_probe program is not built";
  if (!qv_test::CanWrite("/etc")) GTEST_SKIP() << "needs write access to /etc";
  qv_test::TempRoot root;
  ASSERT_FALSE(root.path().empty());
  const std::string tmp = root.path();
  // A regular file, so that the case below which puts directories inside it cannot create them.
  qv_test::WriteText(tmp + "/plain_file", "x");
  // 5 components of 250 characters: a path no QV_PATH holds, each name still a legal one.
  std::string too_long = tmp;
  // The components are named 'a' through 'e', each 250 characters long, adding 5 × 251 = 1255
  // characters after tmp.
  for (int i = 0; i < 5; ++i) too_long += "/" + std::string(250, static_cast<char>('a' + i));
  // Appended below the storage root: for tmp/s1 the backup root is
  // tmp/s1/vmbackup/VmBackupStorage.
  const std::string backup_dir = "vmbackup/VmBackupStorage";

  struct Case {
    const char* what;
    std::string storage;                // the storage root the daemon names
    std::string nfs_xml;                // the elements of "vmserverd.xml"
    std::string backup;                 // "<result>|<_root_path>"
    std::string nfs;                    // "<result>|<_nfs_root_path>"
    std::vector<std::string> made;      // directories that must exist afterwards
    std::vector<std::string> not_made;  // paths that must not exist afterwards
  };
  // A trailing slash on the storage root adds no second slash: tmp/s2/ gives
  // tmp/s2/vmbackup/VmBackupStorage. The NFS root keeps its trailing slash. The too-long case must
  // leave even its first 250-character component uncreated, so the length is rejected before any
  // directory is made. A missing or empty nfs_path fails only the NFS call, and the backup root is
  // still set up.
  const std::vector<Case> cases = {
      {"both made",
       tmp + "/s1",
       "<nfs_path>" + tmp + "/nfs/share</nfs_path>",
       "0|" + tmp + "/s1/" + backup_dir,
       "0|" + tmp + "/nfs/share",
       {tmp + "/s1/" + backup_dir, tmp + "/nfs/share"},
       {}},
      {"storage root with its slash",
       tmp + "/s2/",
       "<nfs_path>" + tmp + "/nfs2/</nfs_path>",
       "0|" + tmp + "/s2/" + backup_dir,
       "0|" + tmp + "/nfs2/",
       {tmp + "/s2/" + backup_dir},
       {}},
      {"too long for a path buffer",
       too_long,
       "<nfs_path>" + too_long + "</nfs_path>",
       "-1|",
       "-1|",
       {},
       {tmp + "/" + std::string(250, 'a')}},
      {"cannot be made below a file",
       tmp + "/plain_file/s",
       "<nfs_path>" + tmp + "/plain_file/nfs</nfs_path>",
       "-1|",
       "-1|",
       {},
       {}},
      {"no nfs_path",
       tmp + "/s3",
       "<tmp_path>/x</tmp_path>",
       "0|" + tmp + "/s3/" + backup_dir,
       "-1|",
       {tmp + "/s3/" + backup_dir},
       {}},
      {"empty nfs_path",
       tmp + "/s4",
       "<nfs_path></nfs_path>",
       "0|" + tmp + "/s4/" + backup_dir,
       "-1|",
       {},
       {}},
  };
  // Each case gets its own probe, fake daemon and passphrase file, so no directory, reply or
  // setting carries over between cases.
  for (const Case& c : cases) {
    qv_test::StorageProbe probe(root);
    ASSERT_TRUE(probe.ok()) << c.what;
    test_fixtures::FakeDaemon fake;
    std::string error;
    ASSERT_TRUE(fake.Start(test_fixtures::FakeDaemonOptions(), &error)) << error;
    qv_rest_test::PassphraseFile passphrase;
    // The fake answers one GET on FILE_URIS_PATH with status 200 and a reply naming this case's
    // storage root, which the probe uses as the base of the backup root.
    fake.Script("GET", qv_test::FILE_URIS_PATH, {{200, qv_test::DataDirReply(c.storage)}});
    probe.Configure(fake.port(), "");
    probe.WriteVmServerXml(c.nfs_xml);

    // The program then reports backup_init, nfs_init, nfs_volume and init as "<result>|<path>"
    // values, with an empty path when the call fails.
    qv_test::ProbeResult result = probe.Run("/x", "y");
    ASSERT_EQ(0, result.exit_code) << c.what << "\n" << result.err;
    EXPECT_EQ(c.backup, result.values["backup_init"]) << c.what;
    EXPECT_EQ(c.nfs, result.values["nfs_init"]) << c.what;
    // No case here expects an NFS volume value, whether or not its NFS root was made.
    EXPECT_EQ("", result.values["nfs_volume"]) << c.what;
    // A second object finds the same root, also when the directory exists already.
    EXPECT_EQ(c.backup, result.values["init"]) << c.what;
    // The reported paths must also exist on disk, not just be printed.
    for (const std::string& dir : c.made) {
      EXPECT_TRUE(std::filesystem::is_directory(dir)) << c.what << ": " << dir;
    }
    for (const std::string& path : c.not_made) {
      // Used by the too-long case to prove that a failed call created no directory along the way.
      EXPECT_FALSE(std::filesystem::exists(path)) << c.what << ": " << path;
    }
  }
}

}  // namespace
