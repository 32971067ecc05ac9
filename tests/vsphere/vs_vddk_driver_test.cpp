/*
 * Tests VsVddkDriver, the process-wide VDDK set-up calls and the VDDK log callbacks against the
 * VDDK libraries loaded by this program: first with a vSphere simulator that serves the machine
 * and the certificate, then on their own. VddkFixture sets VDDK up once per suite with a
 * configuration file it writes itself, which names the one served server and maps datastore names
 * to local folders, and it sends module logs to a private folder. Each test gets its own trace
 * file through an environment variable, and MarkLogs records the current sizes of logs and trace
 * so that NewLogs and NewTrace return only what a step wrote. Further environment variables inject
 * failures by call and delay Open and Close, and an fsync wrapper records flushed files and can
 * make flushes fail. Tests that set VDDK up with another configuration set the suite's
 * configuration back afterwards.
 */
#include "vs_vddk_driver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bl_log_manager.h"
#include "bl_thread.h"
#include "qv_debug_log.h"
#include "test_temp_path.h"
#include "vcsim_suite.h"
#include "vixDiskLib.h"
#include "vixMntapi.h"
#include "vmware_lib_tool.h"

// Every fsync of this program, the stand-in's included, passes through here: tests see which
// files were flushed and can make a flush fail as a failing disk would.
namespace fsync_probe {
// Guards `flushed`, which the wrapper below appends to from whatever thread calls fsync, while
// tests read and clear it from their own thread.
std::mutex mutex;
std::vector<ino_t> flushed;     // the inodes flushed, in order
std::atomic<int> fail_with{0};  // an errno to fail every fsync with; 0: pass through
}  // namespace fsync_probe

// Defined in the test program with C linkage, this fsync takes the place of the C library's for
// every caller in the process, shared libraries included. It records the file's inode first, so
// even a flush made to fail is counted, and only then fails or forwards the call.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  // RTLD_NEXT finds the next fsync in lookup order after this program, which is the C library's.
  // The static local resolves it once, on the first call, and C++ initialises such statics
  // thread-safely.
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  // The inode identifies the file whatever descriptor or path the flush came through; a descriptor
  // that fstat cannot inspect is simply not recorded.
  if (fstat(fd, &st) == 0) {
    std::lock_guard<std::mutex> hold(fsync_probe::mutex);
    fsync_probe::flushed.push_back(st.st_ino);
  }
  // When an errno is set, the real fsync never runs: nothing reaches the disk, and the caller gets
  // -1 with that errno.
  int error = fsync_probe::fail_with.load();
  if (error != 0) {
    errno = error;
    return -1;
  }
  return real(fd);
}

namespace {

namespace fs = std::filesystem;

// The stand-in's test hooks (vmware_libs/vddk/standin/vddk_standin_common.h).
const char TRACE_ENV[] = "VDDK_STANDIN_TRACE";
// Takes comma-separated "Function:code:n" entries, each failing the nth call of that function with
// that code; the injection tests below rely on exactly this counting.
const char FAIL_ENV[] = "VDDK_STANDIN_FAIL";
// The number of milliseconds that each Open and Close lingers inside the library, which widens the
// window in which two unguarded calls could meet.
const char DELAY_ENV[] = "VDDK_STANDIN_OPEN_CLOSE_DELAY_MS";

const size_t SECTOR = VIXDISKLIB_SECTOR_SIZE;
// Handed as libDir to both set-up calls; the trace shows it passed through unchanged.
const char LIB_DIR[] = "/opt/vmware_proxy/libs/vmware";
const char THUMB[] = "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D";
const char PASSWORD[] = "Tr0ub4dor&3";  // must never show in the trace
// The longest message text the log functions pass on. A longer message is cut to this many
// characters, so a 1024-character message loses one character and a 5000-character one keeps its
// first 1023.
const size_t VDDK_MESSAGE_MAX = 1023;

// Reads a whole file as bytes. A file that cannot be opened reads as an empty string, so marks
// taken before the first trace line start at 0.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Creates any missing parent folders and truncates, so MakeDisk can build a disk under a fresh
// path and rebuild the same one in each loop case.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from sector to sector and within a sector, so a shifted range shows.
std::vector<uint8_t> Pattern(uint64_t sectors, uint8_t seed) {
  std::vector<uint8_t> bytes(sectors * SECTOR);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Byte 512, the first byte of sector 1, with seed 3 is (3584 + 13 + 3) mod 256 = 16, while
    // byte 0 is 3; the cast takes the sum mod 256.
    bytes[i] = static_cast<uint8_t>(i * 7 + (i / SECTOR) * 13 + seed);
  }
  return bytes;
}

// The server that the stand-in suite's configuration names.
const char SERVER[] = "fe80::1";

// Defaults to the server and port the suite's configuration serves. The password is always
// PASSWORD, so the traces can be searched for it.
VsphereInfo Login(const std::string& address = SERVER, uint32_t port = 443,
                  const std::string& user = "backup@vsphere.local") {
  VsphereInfo info;
  info.address = address;
  info.port = port;
  info.user_name = user;
  info.user_pwd = PASSWORD;
  return info;
}

// The log functions take a va_list, as VDDK's callbacks do; this builds one from the variadic
// arguments and ends it after the call returns.
void CallLogFunction(void (*fn)(const char*, va_list), const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fn(fmt, args);
  va_end(args);
}

// VDDK started once per suite with a configuration file of our own, module logs in a private
// folder, and a trace file per test.
class VddkFixture : public ::testing::Test {
 public:
  // A configuration file at `path` serving `server_line` (a whole line; empty: none) and the
  // `datastores` (name -> folder), among lines the stand-in must ignore.
  static void WriteConfig(const std::string& path, const std::string& server_line,
                          const std::map<std::string, std::string>& datastores) {
    std::ofstream conf(path);
    conf << "# configuration handed to VDDK\n"
         << "vixDiskLib.transport.LogLevel = 3\n"
         << "a line without an equals sign\n"
         << server_line << "\n";
    // Each datastore is written twice: first quoted with its real folder, then unquoted with
    // another folder. The disks open only if the quotes are stripped and the first line for a name
    // wins.
    for (const auto& ds : datastores) {
      conf << "standin.datastore." << ds.first << " = \"" << ds.second << "\"\n";
      conf << "standin.datastore." << ds.first << " = /the/first/line/counts\n";
    }
  }

  // VDDK serving `server` and the `datastores` (name -> folder).
  static void StartVddk(const std::string& server,
                        const std::map<std::string, std::string>& datastores) {
    // Each suite gets its own temporary folder, which holds the logs, the configuration and the
    // traces.
    _dir = test_fixtures::MakeTempFolder("/tmp/vddk_test_");
    // An ASSERT in a void function returns from that function only. _vddk_ready then stays false,
    // and every test's SetUp fails on it.
    ASSERT_FALSE(_dir.empty());
    _log_dir = _dir + "/logs";
    // Pointing the process-wide log manager at the private folder lets AllLogs read the VMWARE_LOG
    // module's output from there.
    bl::BlLogManager& logs = bl::BlSingleton<bl::BlLogManager>::Instance();
    logs.SetLogDir(_log_dir);
    bl::LogInfoSet modules = {{VMWARE_LOG, "vmware"}};
    logs.Init(&modules);

    _config = _dir + "/vmware.conf";
    // The server line is written twice, and the second value says in words that only the first
    // counts.
    WriteConfig(_config, "standin.server = " + server + "\nstandin.server = the.first.line.counts",
                datastores);
    // Interface version 6.7; the set-up test shows that 7.0 is refused as not supported.
    _vddk_ready = VsDiskLib_InitEx(6, 7, LIB_DIR, _config);
    ASSERT_TRUE(_vddk_ready);
  }

  // Exits VDDK only if set-up succeeded, and stops the log manager before its folder is removed.
  // The removal uses an error_code, so a failure to delete does not throw during teardown.
  static void StopVddk() {
    if (_vddk_ready) VsDiskLib_Exit();
    _vddk_ready = false;
    bl::BlSingleton<bl::BlLogManager>::Instance().UnInit(nullptr);
    std::error_code ignored;
    if (!_dir.empty()) fs::remove_all(_dir, ignored);
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(_vddk_ready);
    // One trace file per test, named after it, so each test's trace holds only its own calls.
    _trace = _dir + "/trace-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv(TRACE_ENV, _trace.c_str(), 1);
    // Marking at the start keeps earlier tests' module logs out of NewLogs.
    MarkLogs();
  }

  // Clears all three hooks even after a test stopped early on an ASSERT, so no injection or delay
  // reaches the next test.
  void TearDown() override {
    unsetenv(TRACE_ENV);
    unsetenv(FAIL_ENV);
    unsetenv(DELAY_ENV);
  }

  // Module logs and trace written since the last MarkLogs().
  void MarkLogs() {
    // The marks are byte offsets into the joined logs and into the trace; NewLogs and NewTrace
    // return what lies past them.
    _log_mark = AllLogs().size();
    _trace_mark = ReadText(_trace).size();
  }
  std::string NewLogs() const { return AllLogs().substr(_log_mark); }
  std::string NewTrace() const { return ReadText(_trace).substr(_trace_mark); }
  std::string Trace() const { return ReadText(_trace); }

  // Joins every file in the log folder in directory order; with the error_code overload, a missing
  // folder gives an empty result.
  static std::string AllLogs() {
    std::string text;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(_log_dir, ignored)) {
      text += ReadText(entry.path());
    }
    return text;
  }

  // A disk file of `sectors` sectors under `folder`; returns its bytes.
  static std::vector<uint8_t> MakeDisk(const std::string& file, uint64_t sectors, uint8_t seed) {
    std::vector<uint8_t> image = Pattern(sectors, seed);
    WriteBytes(file, image);
    return image;
  }

  // Static, so shared by both suites derived from this fixture. Each suite's StartVddk fills them
  // anew and StopVddk resets them, which works because gtest finishes one suite's set-up and
  // teardown before the next suite starts.
  static std::string _dir;
  static std::string _log_dir;
  static std::string _config;
  static bool _vddk_ready;
  std::string _trace;
  size_t _log_mark = 0;
  size_t _trace_mark = 0;
};

std::string VddkFixture::_dir;
std::string VddkFixture::_log_dir;
std::string VddkFixture::_config;
bool VddkFixture::_vddk_ready = false;

// ---- A whole session against the vSphere simulator ----

// The simulator as the stand-in's server line names it: its address (an IPv6 one in brackets)
// and the port of its own that it listens on.
std::string ServedName(const test_fixtures::VcsimInfo& sim) {
  const std::string host =
      sim.host.find(':') == std::string::npos ? sim.host : "[" + sim.host + "]";
  return host + ":" + std::to_string(sim.port);
}

// The simulator gives the machine, the server's certificate (and so the thumbprint) and the
// datastore folder; VDDK is configured with that folder, as a site maps its datastores.
class VsVddkDriverSimTest : public VddkFixture {
 public:
  static void SetUpTestSuite() {
    // The simulator accepts the same password that Login hands out. release() leaves ownership
    // with _sim, which is deleted in TearDownTestSuite after VDDK has exited.
    _sim = test_fixtures::StartTrustedSimulator([](test_fixtures::VcsimOptions& o) {
             o.password = PASSWORD;
           }).release();
    ASSERT_NE(nullptr, _sim);
    // LocalDS_0 must exist, because its folder is what the configuration maps that datastore name
    // to.
    ASSERT_EQ(1u, _sim->info().datastores.count("LocalDS_0"));
    StartVddk(ServedName(_sim->info()), {{"LocalDS_0", _sim->info().datastores.at("LocalDS_0")}});
  }
  static void TearDownTestSuite() {
    StopVddk();
    delete _sim;
    _sim = nullptr;
  }

 protected:
  static test_fixtures::VcsimProcess* _sim;
};

test_fixtures::VcsimProcess* VsVddkDriverSimTest::_sim = nullptr;

TEST_F(VsVddkDriverSimTest, SessionMovesBytesExactlyWithTheServersThumbprint) {
  const test_fixtures::VcsimInfo& sim = _sim->info();
  ASSERT_FALSE(sim.vms.empty());
  const test_fixtures::VcsimVm& vm = sim.vms.front();
  const std::string thumbprint = GetVcSslThumbprint(sim.host, sim.port);
  // 59 characters: 20 two-digit hex pairs joined by 19 colons.
  ASSERT_EQ(59u, thumbprint.size());

  const uint64_t sectors = 256;
  // The disk lies in the simulator's datastore folder and is named "[LocalDS_0] rel", which the
  // configuration maps back to the same file.
  const std::string rel = "vddk_test/" + vm.name + "/" + vm.name + "-1.vmdk";
  const std::string file = sim.datastores.at("LocalDS_0") + "/" + rel;
  const std::string disk_path = "[LocalDS_0] " + rel;
  std::vector<uint8_t> image = MakeDisk(file, sectors, 3);

  VsVddkDriver driver;
  driver.SetVsphereInfo(Login(sim.host, static_cast<uint32_t>(sim.port), sim.user));
  ASSERT_TRUE(driver.VsDiskLib_Connect_Remote(vm.moref, "nbdssl", thumbprint, "", false));
  ASSERT_TRUE(driver.VsDiskLib_Open(disk_path, false));
  uint64_t capacity = 0;
  ASSERT_TRUE(driver.VsDiskLib_GetInfo(capacity));
  EXPECT_EQ(sectors, capacity);

  struct Range {
    uint64_t start;
    uint64_t count;
  };
  // The first, a middle and the last sector, then the whole disk. Each buffer starts as 0xEE, so
  // any byte the read failed to fill shows against the image.
  for (const Range& r : std::vector<Range>{{0, 1}, {7, 9}, {255, 1}, {0, 256}}) {
    std::vector<uint8_t> buf(r.count * SECTOR, 0xEE);
    ASSERT_TRUE(driver.VsDiskLib_Read(r.start, r.count, buf.data())) << r.start;
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), image.begin() + r.start * SECTOR))
        << "read " << r.start << "+" << r.count;
  }
  for (const Range& r : std::vector<Range>{{0, 2}, {100, 28}, {255, 1}}) {
    // A seed per range keeps each write distinct. `image` is updated in step, so the final
    // whole-disk read proves that every write landed where it was aimed and nothing else moved.
    std::vector<uint8_t> data = Pattern(r.count, static_cast<uint8_t>(0x5A + r.start));
    ASSERT_TRUE(driver.VsDiskLib_Write(r.start, r.count, data.data())) << r.start;
    std::copy(data.begin(), data.end(), image.begin() + r.start * SECTOR);
  }
  std::vector<uint8_t> back(sectors * SECTOR);
  ASSERT_TRUE(driver.VsDiskLib_Read(0, sectors, back.data()));
  EXPECT_TRUE(back == image) << "read back after writes";
  EXPECT_EQ(VixError(VIX_OK), driver.GetVixError());
  ASSERT_TRUE(driver.VsDiskLib_Close());
  ASSERT_TRUE(driver.VsDiskLib_Disconnect());
  ASSERT_TRUE(driver.VsDiskLib_Cleanup(thumbprint));
  // After Close and Cleanup, the file itself holds every write.
  EXPECT_TRUE(ReadBytes(file) == image) << "the disk file after the session";

  // What VDDK was handed, argument by argument.
  const std::string server = "serverName=\"" + sim.host + "\" port=" + std::to_string(sim.port) +
                             " nfcHostPort=0 thumbPrint=\"" + thumbprint +
                             "\" credType=1 userName=\"" + sim.user +
                             "\" password=set vimApiVer=null specType=0";
  const std::string trace = Trace();
  EXPECT_NE(std::string::npos,
            trace.find("VixDiskLib_ConnectEx vmxSpec=\"moref=" + vm.moref + "\" " + server +
                       " readOnly=0 snapshotRef=\"\" transportModes=\"nbdssl\" -> 0 connection="))
      << trace;
  EXPECT_NE(std::string::npos, trace.find(" path=\"" + disk_path + "\" flags=0 -> 0 handle="))
      << trace;
  EXPECT_NE(std::string::npos, trace.find("VixDiskLib_Cleanup vmxSpec=null " + server +
                                          " -> 0 numCleanedUp=0 numRemaining=0"))
      << trace;
  EXPECT_EQ(std::string::npos, trace.find(PASSWORD));
  EXPECT_NE(std::string::npos,
            NewLogs().find("VixDiskLib_Cleanup success! numCleanedUp = 0, numRemaining = 0"));
}

// The stand-in serves the server its configuration names as callers name it, address and port,
// and no other: a caller that reaches the same simulator as "localhost", or another vCenter on
// another port of the served address, gets none of its disks.
TEST_F(VsVddkDriverSimTest, AnotherNameOrPortOfTheServerIsRefused) {
  const test_fixtures::VcsimInfo& sim = _sim->info();
  ASSERT_FALSE(sim.vms.empty());
  ASSERT_NE("localhost", sim.host);
  // The thumbprint is fetched through "localhost" from the same simulator, so the only difference
  // from what the configuration serves is the name.
  const std::string thumbprint = GetVcSslThumbprint("localhost", sim.port);
  ASSERT_EQ(59u, thumbprint.size());
  const std::string disk_path = "[LocalDS_0] vddk_test/other-name.vmdk";
  MakeDisk(sim.datastores.at("LocalDS_0") + "/vddk_test/other-name.vmdk", 8, 1);
  // Whichever of 443 and 8443 the simulator does not listen on.
  const uint32_t other_port = sim.port == 443 ? 8443 : 443;
  struct Case {
    std::string address;
    uint32_t port;
  };
  for (const Case& c :
       std::vector<Case>{{"localhost", static_cast<uint32_t>(sim.port)}, {sim.host, other_port}}) {
    const std::string name = c.address + " port " + std::to_string(c.port);
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login(c.address, c.port, sim.user));
    MarkLogs();
    // A refused connect leaves the driver holding VIX_E_HOST_NETWORK_CONN_REFUSED. It also logs
    // both the error text and the library's reason, which quotes the caller's address and port and
    // the one served.
    EXPECT_FALSE(
        driver.VsDiskLib_Connect_Remote(sim.vms.front().moref, "nbdssl", thumbprint, "", false))
        << name;
    EXPECT_EQ(VixError(VIX_E_HOST_NETWORK_CONN_REFUSED), driver.GetVixError()) << name;
    const std::string logs = NewLogs();
    EXPECT_NE(std::string::npos,
              logs.find("vix_error = 14009, error_text = The network connection to the host was "
                        "refused: the VDDK stand-in serves only the server named by "
                        "\"standin.server\" in its configuration file"))
        << name << "\n"
        << logs;
    EXPECT_NE(std::string::npos,
              logs.find("server '" + c.address + "' port " + std::to_string(c.port) +
                        " refused; this stand-in serves only '" + ServedName(sim) + "'"))
        << name << "\n"
        << logs;
  }
  // No case got as far as opening a disk.
  EXPECT_EQ(std::string::npos, Trace().find("VixDiskLib_Open "));
}

// ---- The wrapper against the stand-in alone ----

class VsVddkDriverTest : public VddkFixture {
 public:
  static void SetUpTestSuite() {
    // Three datastore names for tests to choose from. LocalDS_0 maps to ds0. The second has a
    // space in its name, and its folder is created only when a disk is first made in it. "ds link"
    // is a link to ds0's own folder.
    _ds_root = test_fixtures::MakeTempFolder("/tmp/vddk_ds_");
    ASSERT_FALSE(_ds_root.empty());
    // A datastore folder may itself be a link: the administrator chose it.
    fs::create_directories(_ds_root + "/ds0");
    fs::create_directory_symlink(_ds_root + "/ds0", _ds_root + "/ds link");
    StartVddk(SERVER, {{"LocalDS_0", _ds_root + "/ds0"},
                       {"ds one", _ds_root + "/ds one"},
                       {"ds link", _ds_root + "/ds link"}});
  }
  static void TearDownTestSuite() {
    StopVddk();
    std::error_code ignored;
    fs::remove_all(_ds_root, ignored);
  }

 protected:
  // The file behind "[LocalDS_0] <rel>".
  static std::string Ds0(const std::string& rel) { return _ds_root + "/ds0/" + rel; }

  // Connects remotely with the standard login and opens `disk_path`.
  static bool OpenRemote(VsVddkDriver& driver, const std::string& disk_path, bool read_only) {
    // Open runs only if the connect succeeded, and a false result does not say which of the two
    // failed.
    driver.SetVsphereInfo(Login());
    return driver.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", read_only) &&
           driver.VsDiskLib_Open(disk_path, read_only);
  }

  static std::string _ds_root;
};

std::string VsVddkDriverTest::_ds_root;

TEST_F(VsVddkDriverTest, ConnectAndAccessPassParametersAsGiven) {
  // For this test the stand-in serves the suite's server on a port of its own, as a site whose
  // vCenter listens on 8443 configures it; the suite's configuration comes back on every path.
  struct SuiteConfigBack {
    // The destructor runs on every way out of the test, ASSERT returns included, and sets the
    // suite's configuration back.
    ~SuiteConfigBack() { EXPECT_TRUE(VsDiskLib_InitEx(6, 7, LIB_DIR, _config)); }
  } suite_config_back;
  const std::string config = _dir + "/port-8443.conf";
  // A bracketed IPv6 address with a port, so only callers naming fe80::1 on 8443 are served.
  WriteConfig(config, "standin.server = [fe80::1]:8443", {});
  ASSERT_TRUE(VsDiskLib_InitEx(6, 7, LIB_DIR, config));
  const std::string remote_server =
      "serverName=\"fe80::1\" port=8443 nfcHostPort=0 thumbPrint=\"" + std::string(THUMB) +
      "\" credType=1 userName=\"administrator@vsphere.local\" password=set vimApiVer=null "
      "specType=0";
  struct Case {
    std::string name;
    std::function<bool(VsVddkDriver&)> call;
    std::string want;  // the start of the call's trace line
    bool ok = true;    // false: the stand-in refuses it (it serves no local connections)
  };
  const std::vector<Case> cases = {
      {"local, read-write", [](VsVddkDriver& d) { return d.VsDiskLib_Connect_Local(false); },
       "VixDiskLib_ConnectEx vmxSpec=null serverName=null port=0 nfcHostPort=0 thumbPrint=null "
       "credType=0 vimApiVer=null specType=0 readOnly=0 snapshotRef=null transportModes=null "
       "-> 14009\n",
       false},
      {"local, read-only", [](VsVddkDriver& d) { return d.VsDiskLib_Connect_Local(true); },
       "VixDiskLib_ConnectEx vmxSpec=null serverName=null port=0 nfcHostPort=0 thumbPrint=null "
       "credType=0 vimApiVer=null specType=0 readOnly=1 snapshotRef=null transportModes=null "
       "-> 14009\n",
       false},
      {"remote, snapshot, read-only",
       [](VsVddkDriver& d) {
         return d.VsDiskLib_Connect_Remote("vm-1001", "hotadd:nbdssl:nbd", THUMB, "snapshot-55",
                                           true);
       },
       "VixDiskLib_ConnectEx vmxSpec=\"moref=vm-1001\" " + remote_server +
           " readOnly=1 snapshotRef=\"snapshot-55\" transportModes=\"hotadd:nbdssl:nbd\" -> 0 "
           "connection="},
      {"remote, no snapshot",
       [](VsVddkDriver& d) { return d.VsDiskLib_Connect_Remote("vm-7", "nbd", THUMB, "", false); },
       "VixDiskLib_ConnectEx vmxSpec=\"moref=vm-7\" " + remote_server +
           " readOnly=0 snapshotRef=\"\" transportModes=\"nbd\" -> 0 connection="},
  };
  for (const Case& c : cases) {
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login("fe80::1", 8443, "administrator@vsphere.local"));
    MarkLogs();
    ASSERT_EQ(c.ok, c.call(driver)) << c.name;
    // Position 0 means the call's line is the first thing traced since the mark, so the wrapper
    // made no other VDDK call before it.
    EXPECT_EQ(0u, NewTrace().find(c.want)) << c.name << "\n" << NewTrace();
    if (c.ok) {
      // Only successful connects are disconnected; a refused one never held a connection.
      EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << c.name;
    }
  }

  // PrepareForAccess and EndAccess hand VDDK the same connection parameters plus an identity.
  const std::vector<Case> access = {
      {"prepare", [](VsVddkDriver& d) { return d.VsDiskLib_PrepareForAccess("vm-9", THUMB); },
       "VixDiskLib_PrepareForAccess vmxSpec=\"moref=vm-9\" " + remote_server +
           " identity=\"tarnvik_backup\" -> 0"},
      {"end", [](VsVddkDriver& d) { return d.VsDiskLib_EndAccess("vm-9", THUMB); },
       "VixDiskLib_EndAccess vmxSpec=\"moref=vm-9\" " + remote_server +
           " identity=\"tarnvik_backup\" -> 0"},
  };
  for (const Case& c : access) {
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login("fe80::1", 8443, "administrator@vsphere.local"));
    MarkLogs();
    ASSERT_TRUE(c.call(driver)) << c.name;
    EXPECT_EQ(0u, NewTrace().find(c.want)) << c.name << "\n" << NewTrace();
  }
  // No call in the test put the password into the trace.
  EXPECT_EQ(std::string::npos, Trace().find(PASSWORD));
}

TEST_F(VsVddkDriverTest, ReadOnlyOpensRefuseWrites) {
  struct Case {
    std::string name;
    bool connect_read_only;
    bool open_read_only;
    std::string flags;  // as VixDiskLib_Open is handed them
    bool writable;
  };
  const std::vector<Case> cases = {
      {"read-write", false, false, "flags=0", true},
      {"read-only open", false, true, "flags=4", false},
      {"read-only connection", true, false, "flags=0", false},
  };
  for (const Case& c : cases) {
    // The disk is rebuilt for each case, so the previous case's write does not carry over.
    std::vector<uint8_t> image = MakeDisk(Ds0("ro/disk.vmdk"), 8, 11);
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login());
    ASSERT_TRUE(driver.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", c.connect_read_only))
        << c.name;
    MarkLogs();
    ASSERT_TRUE(driver.VsDiskLib_Open("[LocalDS_0] ro/disk.vmdk", c.open_read_only)) << c.name;
    // Only a read-only open reaches VixDiskLib_Open with flags=4. A read-only connection still
    // opens with flags=0, yet refuses the write all the same.
    EXPECT_NE(std::string::npos, NewTrace().find(c.flags + " -> 0")) << c.name << NewTrace();

    std::vector<uint8_t> data(2 * SECTOR, 0xAB);
    EXPECT_EQ(c.writable, driver.VsDiskLib_Write(2, 2, data.data())) << c.name;
    // `image` takes the write only when it was allowed, so the read and file checks below prove
    // that a refused write changed nothing.
    if (c.writable) {
      std::copy(data.begin(), data.end(), image.begin() + 2 * SECTOR);
    } else {
      EXPECT_EQ(VixError(VIX_E_FILE_READ_ONLY), driver.GetVixError()) << c.name;
      EXPECT_NE(std::string::npos,
                NewLogs().find("vix_error = 11, error_text = The file is write-protected"))
          << c.name;
    }
    std::vector<uint8_t> buf(8 * SECTOR);
    EXPECT_TRUE(driver.VsDiskLib_Read(0, 8, buf.data())) << c.name;
    EXPECT_TRUE(buf == image) << c.name;
    EXPECT_TRUE(driver.VsDiskLib_Close()) << c.name;
    EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << c.name;
    EXPECT_TRUE(ReadBytes(Ds0("ro/disk.vmdk")) == image) << c.name;
  }
}

TEST_F(VsVddkDriverTest, RangesBeyondTheCapacityAreRefused) {
  const uint64_t capacity = 16;
  struct Case {
    uint64_t start;
    uint64_t count;
    bool ok;
  };
  // {16, 0} is an empty range at the end and passes; {17, 0} starts past the end and fails, even
  // though it moves nothing. In the last two cases, start plus count wraps (1 + UINT64_MAX gives
  // 0), so a check on the sum alone would let them through.
  const std::vector<Case> cases = {
      {0, 16, true},  {15, 1, true},  {16, 0, true},          {16, 1, false},
      {15, 2, false}, {17, 0, false}, {UINT64_MAX, 1, false}, {1, UINT64_MAX, false},
  };
  std::vector<uint8_t> image = MakeDisk(Ds0("range/disk.vmdk"), capacity, 5);
  VsVddkDriver driver;
  ASSERT_TRUE(OpenRemote(driver, "[LocalDS_0] range/disk.vmdk", false));
  std::vector<uint8_t> buf(capacity * SECTOR);
  for (const Case& c : cases) {
    std::string name = std::to_string(c.start) + "+" + std::to_string(c.count);
    MarkLogs();
    // Each write puts back what the read just fetched into the start of buf, so the successful
    // writes rewrite the file with its own bytes.
    EXPECT_EQ(c.ok, driver.VsDiskLib_Read(c.start, c.count, buf.data())) << "read " << name;
    EXPECT_EQ(c.ok, driver.VsDiskLib_Write(c.start, c.count, buf.data())) << "write " << name;
    if (!c.ok) {
      EXPECT_EQ(VixError(VIX_E_DISK_OUTOFRANGE), driver.GetVixError()) << name;
      EXPECT_NE(std::string::npos, NewLogs().find("vix_error = 16007, error_text = ")) << name;
    }
  }
  ASSERT_TRUE(driver.VsDiskLib_Close());
  ASSERT_TRUE(driver.VsDiskLib_Disconnect());
  // Only the successful whole-disk and last-sector writes touched the file, with what was read.
  EXPECT_TRUE(ReadBytes(Ds0("range/disk.vmdk")) == image);
}

TEST_F(VsVddkDriverTest, OpenFailuresCarryCodeAndText) {
  MakeDisk(Ds0("vm-a/disk.vmdk"), 4, 1);
  MakeDisk(_ds_root + "/outside.vmdk", 4, 1);
  MakeDisk(_ds_root + "/ds one/vm-b/disk.vmdk", 4, 1);
  struct Case {
    std::string path;
    VixError code;     // VIX_OK: opens
    std::string text;  // the wrapper's error line
    std::string warn;  // part of the stand-in's explanation through WarnFunc
  };
  // Each failing case names its VIX code, the wrapper's log line and part of the library's own
  // reason. The reasons cover an unknown datastore, a missing file, a path that leaves its
  // datastore through "..", a name without brackets, a bare datastore, and a folder where a disk
  // should be.
  const std::vector<Case> cases = {
      {"[ds one] vm-b/disk.vmdk", VIX_OK, "", ""},
      {"[NoSuchDS] vm-a/disk.vmdk", VIX_E_FILE_NOT_FOUND,
       "vix_error = 4, error_text = A file was not found", "standin.datastore.NoSuchDS"},
      {"[LocalDS_0] vm-a/missing.vmdk", VIX_E_FILE_NOT_FOUND,
       "vix_error = 4, error_text = A file was not found", "cannot open disk"},
      {"[LocalDS_0] ../outside.vmdk", VIX_E_FILE_NAME_INVALID,
       "vix_error = 22, error_text = The file name is not valid", "leaves its datastore"},
      {"LocalDS_0 vm-a/disk.vmdk", VIX_E_FILE_NAME_INVALID,
       "vix_error = 22, error_text = The file name is not valid", "not a datastore path"},
      {"[LocalDS_0]", VIX_E_FILE_NAME_INVALID,
       "vix_error = 22, error_text = The file name is not valid", "not a datastore path"},
      {"[LocalDS_0] vm-a", VIX_E_DISK_INVALID,
       "vix_error = 16000, error_text = The disk is not valid", "is not a disk file"},
  };
  for (const Case& c : cases) {
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login());
    ASSERT_TRUE(driver.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", false)) << c.path;
    MarkLogs();
    bool opened = driver.VsDiskLib_Open(c.path, false);
    EXPECT_EQ(c.code == VIX_OK, opened) << c.path;
    EXPECT_EQ(c.code, driver.GetVixError()) << c.path;
    std::string logs = NewLogs();
    if (c.code != VIX_OK) {
      EXPECT_NE(std::string::npos, logs.find(c.text)) << c.path << "\n" << logs;
      // The reason arrives through WarnFunc, whose lines start with "|WarnFunc:||" followed by the
      // "VMware Warn : " prefix.
      EXPECT_NE(std::string::npos, logs.find("|WarnFunc:||VMware Warn : ")) << c.path;
      EXPECT_NE(std::string::npos, logs.find(c.warn)) << c.path << "\n" << logs;
    } else {
      EXPECT_TRUE(driver.VsDiskLib_Close()) << c.path;
    }
    // Disconnect succeeds whether or not the open did.
    EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << c.path;
  }
}

TEST_F(VsVddkDriverTest, OnlyTheConfiguredServerIsServed) {
  MakeDisk(Ds0("served/disk.vmdk"), 4, 1);
  const std::string refused_text =
      "vix_error = 14009, error_text = The network connection to the host was refused: the VDDK "
      "stand-in serves only the server named by \"standin.server\"";
  // A line whose value is empty, or a line that is commented out, counts as no line at all.
  const std::string no_line = "no line \"standin.server = <address>[:<port>]\"";
  // Values the parser rejects: empty brackets, a trailing colon, port 0 or 65536, non-digits or a
  // sign in the port, no address, text after the closing bracket, and a bracket never closed. A
  // leading zero, as in 08443, is accepted.
  const std::string malformed = "is not \"standin.server = <address>[:<port>]\"";
  struct Case {
    std::string server_line;  // in the configuration; empty: none
    std::string caller;       // the server the caller names; empty: a local connection
    uint32_t port;            // the port the caller names
    std::string warn;         // the stand-in's reason for refusing; empty: served
  };
  // The served cases show that names are compared without regard to case, that IPv6 addresses are
  // compared as addresses (FE80:0::1 and [fe80::0:1] both match fe80::1), and that quotes are
  // stripped. The refused ones give another address, a longer name that starts with the served
  // one, or a local connection.
  const std::vector<Case> cases = {
      {"standin.server = fe80::1", "fe80::1", 443, ""},
      {"standin.server = [FE80:0::1]", "fe80::1", 443, ""},
      {"standin.server = \"fe80::1\"", "[fe80::0:1]", 443, ""},
      {"standin.server = VCenter.Example.COM", "vcenter.example.com", 443, ""},
      {"standin.server = 127.0.0.1", "localhost", 443, "server 'localhost' port 443 refused"},
      {"standin.server = 127.0.0.1", "127.0.0.2", 443, "server '127.0.0.2' port 443 refused"},
      {"standin.server = vcenter.example.com", "vcenter.example.com.evil", 443,
       "server 'vcenter.example.com.evil' port 443 refused"},
      {"standin.server = fe80::1", "fe80::2", 443, "server 'fe80::2' port 443 refused"},
      {"standin.server = fe80::1", "", 443, "local connections are refused"},
      // The port is part of the server: another port of the same address is another server.
      {"standin.server = 127.0.0.1", "127.0.0.1", 8443, "server '127.0.0.1' port 8443 refused"},
      {"standin.server = 127.0.0.1:8443", "127.0.0.1", 8443, ""},
      {"standin.server = 127.0.0.1:8443", "127.0.0.1", 443, "server '127.0.0.1' port 443 refused"},
      {"standin.server = 127.0.0.1:08443", "127.0.0.1", 8443, ""},
      {"standin.server = 127.0.0.1:443", "127.0.0.1", 0, ""},  // the kit's default port
      {"standin.server = vcenter.example.com:8443", "VCENTER.example.com", 8443, ""},
      {"standin.server = [FE80::1]:8443", "fe80::1", 8443, ""},
      {"standin.server = [fe80::1]:8443", "[fe80::1]", 443, "server '[fe80::1]' port 443 refused"},
      {"standin.server = [fe80::1]", "fe80::1", 8443, "server 'fe80::1' port 8443 refused"},
      // Without brackets every colon belongs to an IPv6 address.
      {"standin.server = fe80::1:8443", "fe80::1", 8443, "server 'fe80::1' port 8443 refused"},
      {"", "fe80::1", 443, no_line},
      {"standin.server =", "fe80::1", 443, no_line},
      {"# standin.server = fe80::1", "fe80::1", 443, no_line},
      {"standin.server = []", "[]", 443, malformed},
      {"standin.server = 127.0.0.1:", "127.0.0.1", 443, malformed},
      {"standin.server = 127.0.0.1:0", "127.0.0.1", 0, malformed},
      {"standin.server = 127.0.0.1:65536", "127.0.0.1", 65536, malformed},
      {"standin.server = 127.0.0.1:84x3", "127.0.0.1", 84, malformed},
      {"standin.server = 127.0.0.1:-443", "127.0.0.1", 443, malformed},
      {"standin.server = :8443", "", 8443, malformed},
      {"standin.server = [fe80::1]8443", "fe80::1", 8443, malformed},
      {"standin.server = [fe80::1:8443", "fe80::1", 8443, malformed},
  };
  const std::string config = _dir + "/server.conf";
  for (const Case& c : cases) {
    const std::string name =
        "'" + c.server_line + "' / '" + c.caller + "' port " + std::to_string(c.port);
    // The configuration is rewritten and VDDK set up again for each case, all before the driver
    // connects.
    WriteConfig(config, c.server_line, {{"LocalDS_0", _ds_root + "/ds0"}});
    ASSERT_TRUE(VsDiskLib_InitEx(6, 7, LIB_DIR, config)) << name;
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login(c.caller, c.port));
    MarkLogs();
    // An empty caller means a local connection, which is refused whatever the configuration says.
    bool connected = c.caller.empty()
                         ? driver.VsDiskLib_Connect_Local(true)
                         : driver.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", true);
    bool served = connected && driver.VsDiskLib_Open("[LocalDS_0] served/disk.vmdk", true);
    std::string logs = NewLogs();
    EXPECT_EQ(c.warn.empty(), served) << name << "\n" << logs;
    if (c.warn.empty()) {
      EXPECT_TRUE(driver.VsDiskLib_Close()) << name;
    } else {
      // Refusal happens at connect, so no refused case ever reaches Open.
      EXPECT_FALSE(connected) << name;
      EXPECT_EQ(VixError(VIX_E_HOST_NETWORK_CONN_REFUSED), driver.GetVixError()) << name;
      EXPECT_NE(std::string::npos, logs.find(refused_text)) << name << "\n" << logs;
      // A line that is not well formed is quoted before the reason.
      const std::string reason =
          c.warn == malformed ? "\"" + c.server_line + "\" " + c.warn : c.warn;
      EXPECT_NE(std::string::npos, logs.find("VMware Warn : VixDiskLib_ConnectEx: " + reason))
          << name << "\n"
          << logs;
    }
    if (connected) {
      EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << name;
    }
  }

  // A connection made before the library was set up again for another server, or another port
  // of the same one, opens nothing.
  for (const std::string other : {"fe80::2", "[fe80::1]:8443"}) {
    // The server is checked again at Open against the current configuration. The driver connects
    // while fe80::1 on 443 is served; after VDDK is set up for another server or port, its Open is
    // refused, and the log names the old server.
    WriteConfig(config, "standin.server = fe80::1", {{"LocalDS_0", _ds_root + "/ds0"}});
    ASSERT_TRUE(VsDiskLib_InitEx(6, 7, LIB_DIR, config));
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login());
    ASSERT_TRUE(driver.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", true));
    WriteConfig(config, "standin.server = " + other, {{"LocalDS_0", _ds_root + "/ds0"}});
    ASSERT_TRUE(VsDiskLib_InitEx(6, 7, LIB_DIR, config));
    MarkLogs();
    EXPECT_FALSE(driver.VsDiskLib_Open("[LocalDS_0] served/disk.vmdk", true)) << other;
    EXPECT_EQ(VixError(VIX_E_HOST_NETWORK_CONN_REFUSED), driver.GetVixError()) << other;
    EXPECT_NE(std::string::npos, NewLogs().find(refused_text)) << other << "\n" << NewLogs();
    EXPECT_NE(std::string::npos,
              NewLogs().find("VixDiskLib_Open: server 'fe80::1' port 443 refused; this stand-in "
                             "serves only '" +
                             other + "'"))
        << other << "\n"
        << NewLogs();
    EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << other;
  }
  ASSERT_TRUE(VsDiskLib_InitEx(6, 7, LIB_DIR, _config));  // the suite's own again
}

// No link inside a datastore folder is followed, wherever it points and whichever way the
// kernel resolves the path; what lies outside stays untouched.
TEST_F(VsVddkDriverTest, LinksInADatastoreAreNeverFollowed) {
  // `secret` is the file the links point to; its bytes are compared once both passes are over.
  const std::vector<uint8_t> secret = MakeDisk(_ds_root + "/outside/secret.vmdk", 4, 7);
  MakeDisk(Ds0("links/real.vmdk"), 4, 3);
  fs::create_symlink(_ds_root + "/outside/secret.vmdk", Ds0("links/absolute.vmdk"));
  // An absolute link and a relative link leading out of the datastore, and one to a file beside
  // it. All three are refused, so links are refused for being links, not for where they lead.
  fs::create_symlink("../../outside/secret.vmdk", Ds0("links/relative.vmdk"));
  fs::create_symlink("real.vmdk", Ds0("links/inside.vmdk"));
  // Folder links, one leading out and one pointing inside; a link anywhere along the path is
  // refused.
  fs::create_directory_symlink(_ds_root + "/outside", Ds0("folder-link"));
  fs::create_directory_symlink("links", Ds0("inside-folder-link"));
  // A FIFO is neither a link nor a regular file, and it must be refused as no disk.
  ASSERT_EQ(0, mkfifo(Ds0("links/fifo.vmdk").c_str(), 0600));
  const std::string link_warn = "is a symbolic link or lies behind one";
  struct Case {
    std::string path;
    VixError code;     // VIX_OK: opens
    std::string warn;  // part of the stand-in's explanation
  };
  const std::vector<Case> cases = {
      {"[LocalDS_0] links/real.vmdk", VIX_OK, ""},
      {"[ds link] links/real.vmdk", VIX_OK, ""},
      {"[LocalDS_0] links/absolute.vmdk", VIX_E_FILE_ACCESS_ERROR, link_warn},
      {"[LocalDS_0] links/relative.vmdk", VIX_E_FILE_ACCESS_ERROR, link_warn},
      {"[LocalDS_0] links/inside.vmdk", VIX_E_FILE_ACCESS_ERROR, link_warn},
      {"[LocalDS_0] folder-link/secret.vmdk", VIX_E_FILE_ACCESS_ERROR, link_warn},
      {"[LocalDS_0] inside-folder-link/real.vmdk", VIX_E_FILE_ACCESS_ERROR, link_warn},
      {"[LocalDS_0] links//./real.vmdk", VIX_OK, ""},
      {"[LocalDS_0] links/real.vmdk/x", VIX_E_FILE_NOT_FOUND, "cannot open disk"},
      {"[LocalDS_0] links/fifo.vmdk", VIX_E_DISK_INVALID, "is not a disk file"},
  };
  // Each case runs twice, with VDDK_STANDIN_NO_OPENAT2 at "0" and at "1" (the second labelled name
  // by name), so both ways of resolving the path must give the same results.
  for (const char* no_openat2 : {"0", "1"}) {
    setenv("VDDK_STANDIN_NO_OPENAT2", no_openat2, 1);
    for (const Case& c : cases) {
      const std::string name = c.path + (no_openat2[0] == '1' ? " (name by name)" : "");
      VsVddkDriver driver;
      driver.SetVsphereInfo(Login());
      ASSERT_TRUE(driver.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", false)) << name;
      MarkLogs();
      bool opened = driver.VsDiskLib_Open(c.path, false);
      EXPECT_EQ(c.code == VIX_OK, opened) << name;
      EXPECT_EQ(c.code, driver.GetVixError()) << name;
      // An opened disk is overwritten with zeros, so a write through a link that should have been
      // refused would change `secret`.
      if (opened) {
        std::vector<uint8_t> zeros(4 * SECTOR, 0);
        EXPECT_TRUE(driver.VsDiskLib_Write(0, 4, zeros.data())) << name;
        EXPECT_TRUE(driver.VsDiskLib_Close()) << name;
      } else {
        EXPECT_NE(std::string::npos, NewLogs().find(c.warn)) << name << "\n" << NewLogs();
      }
      EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << name;
    }
  }
  unsetenv("VDDK_STANDIN_NO_OPENAT2");
  // After both passes, the file outside the datastore still holds its original bytes.
  EXPECT_TRUE(ReadBytes(_ds_root + "/outside/secret.vmdk") == secret);
}

TEST_F(VsVddkDriverTest, WrittenDataIsFlushedBeforeCloseSucceeds) {
  struct Case {
    std::string name;
    bool read_only;
    int fsync_error;  // 0: the flush succeeds
    VixError close_code;
  };
  // A read-only disk must close cleanly even with failures armed, because it has nothing to flush.
  // EIO and ENOSPC from fsync become VIX_E_DISK_IO and VIX_E_DISK_FULL.
  const std::vector<Case> cases = {
      {"read-write", false, 0, VIX_OK},
      {"read-only: nothing to flush", true, EIO, VIX_OK},
      {"flush fails", false, EIO, VIX_E_DISK_IO},
      {"flush finds the disk full", false, ENOSPC, VIX_E_DISK_FULL},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = MakeDisk(Ds0("flush/disk.vmdk"), 8, 6);
    struct stat st;
    // The disk's inode, taken before opening, is how the probe's list tells whether this file was
    // flushed.
    ASSERT_EQ(0, stat(Ds0("flush/disk.vmdk").c_str(), &st)) << c.name;
    VsVddkDriver driver;
    ASSERT_TRUE(OpenRemote(driver, "[LocalDS_0] flush/disk.vmdk", c.read_only)) << c.name;
    if (!c.read_only) {
      std::vector<uint8_t> data = Pattern(2, 0x42);
      ASSERT_TRUE(driver.VsDiskLib_Write(3, 2, data.data())) << c.name;
    }
    {
      std::lock_guard<std::mutex> hold(fsync_probe::mutex);
      // Cleared after the writes, so only flushes made during Close are counted.
      fsync_probe::flushed.clear();
    }
    MarkLogs();
    fsync_probe::fail_with = c.fsync_error;
    bool closed = driver.VsDiskLib_Close();
    // Reset at once, so Disconnect and the next case flush normally.
    fsync_probe::fail_with = 0;
    std::vector<ino_t> flushed;
    {
      std::lock_guard<std::mutex> hold(fsync_probe::mutex);
      flushed = fsync_probe::flushed;
    }
    const bool disk_flushed = std::find(flushed.begin(), flushed.end(), st.st_ino) != flushed.end();
    EXPECT_EQ(!c.read_only, disk_flushed) << c.name;
    EXPECT_EQ(c.close_code == VIX_OK, closed) << c.name;
    EXPECT_EQ(c.close_code, driver.GetVixError()) << c.name;
    if (c.close_code != VIX_OK) {
      EXPECT_NE(std::string::npos,
                NewLogs().find("vix_error = " + std::to_string(c.close_code) + ", error_text = "))
          << c.name << "\n"
          << NewLogs();
      EXPECT_NE(std::string::npos, NewLogs().find("VMware Warn : VixDiskLib: flushing disk "))
          << c.name;
      // The handle is gone all the same: closing it again is refused.
      EXPECT_FALSE(driver.VsDiskLib_Close()) << c.name;
      EXPECT_EQ(VixError(VIX_E_INVALID_ARG), driver.GetVixError()) << c.name;
    }
    EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << c.name;
  }
}

TEST_F(VsVddkDriverTest, InjectedErrorsReachTheCallerWithCodeAndText) {
  MakeDisk(Ds0("inject/disk.vmdk"), 8, 2);
  const std::string disk = "[LocalDS_0] inject/disk.vmdk";
  // Bits above the low 16 set: kept whole in GetVixError, masked in the log line.
  const VixError code = (VixError(0xBEEF) << 32) | VIX_E_HOST_NETWORK_CONN_REFUSED;
  const std::string line =
      "vix_error = 14009, error_text = The network connection to the host was refused";
  // The stages are ordered, so the `>=` checks below build up what a case needs: an open disk
  // implies a connection.
  enum Stage { NOTHING = 0, CONNECTED = 1, OPEN = 2 };
  struct Case {
    std::string function;  // the VDDK call that fails
    Stage before;          // what must stand before the call
    Stage after;           // what stands once the call succeeds
    std::function<bool(VsVddkDriver&)> call;
  };
  std::vector<uint8_t> buf(SECTOR);
  uint64_t capacity = 0;
  const std::vector<Case> cases = {
      {"VixDiskLib_ConnectEx", NOTHING, CONNECTED,
       [](VsVddkDriver& d) {
         return d.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", false);
       }},
      {"VixDiskLib_Open", CONNECTED, OPEN,
       [&](VsVddkDriver& d) { return d.VsDiskLib_Open(disk, false); }},
      {"VixDiskLib_Read", OPEN, OPEN,
       [&](VsVddkDriver& d) { return d.VsDiskLib_Read(3, 1, buf.data()); }},
      {"VixDiskLib_Write", OPEN, OPEN,
       [&](VsVddkDriver& d) { return d.VsDiskLib_Write(3, 1, buf.data()); }},
      {"VixDiskLib_GetInfo", OPEN, OPEN,
       [&](VsVddkDriver& d) { return d.VsDiskLib_GetInfo(capacity); }},
      {"VixDiskLib_Close", OPEN, CONNECTED, [](VsVddkDriver& d) { return d.VsDiskLib_Close(); }},
      {"VixDiskLib_Disconnect", CONNECTED, NOTHING,
       [](VsVddkDriver& d) { return d.VsDiskLib_Disconnect(); }},
      {"VixDiskLib_Cleanup", NOTHING, NOTHING,
       [](VsVddkDriver& d) { return d.VsDiskLib_Cleanup(THUMB); }},
      {"VixDiskLib_PrepareForAccess", NOTHING, NOTHING,
       [](VsVddkDriver& d) { return d.VsDiskLib_PrepareForAccess("vm-42", THUMB); }},
      {"VixDiskLib_EndAccess", NOTHING, NOTHING,
       [](VsVddkDriver& d) { return d.VsDiskLib_EndAccess("vm-42", THUMB); }},
  };
  for (const Case& c : cases) {
    VsVddkDriver driver;
    driver.SetVsphereInfo(Login());
    if (c.before >= CONNECTED) {
      ASSERT_TRUE(driver.VsDiskLib_Connect_Remote("vm-42", "nbd", THUMB, "", false)) << c.function;
    }
    if (c.before >= OPEN) {
      ASSERT_TRUE(driver.VsDiskLib_Open(disk, false)) << c.function;
    }

    MarkLogs();
    // Fails the first call of that function with the full 64-bit code.
    setenv(FAIL_ENV, (c.function + ":" + std::to_string(code) + ":1").c_str(), 1);
    bool ok = c.call(driver);
    unsetenv(FAIL_ENV);
    EXPECT_FALSE(ok) << c.function;
    // GetVixError keeps all 64 bits, while the log line shows 14009, the low 16 bits.
    EXPECT_EQ(code, driver.GetVixError()) << c.function;
    EXPECT_NE(std::string::npos, NewLogs().find(line)) << c.function << "\n" << NewLogs();
    std::string trace = NewTrace();
    // The failing call's line comes first in the trace since the mark, and ends in " injected".
    EXPECT_EQ(0u, trace.find(c.function + " ")) << c.function << "\n" << trace;
    EXPECT_NE(std::string::npos, trace.find(" -> " + std::to_string(code) + " injected\n"))
        << c.function << "\n"
        << trace;
    // The wrapper asks for the text of the low 16 bits only.
    EXPECT_NE(std::string::npos, trace.find("VixDiskLib_GetErrorText err=14009 locale=null -> \""))
        << c.function << "\n"
        << trace;

    // Without the injection the same call succeeds, and the stored result is 0 again.
    EXPECT_TRUE(c.call(driver)) << c.function;
    EXPECT_EQ(VixError(VIX_OK), driver.GetVixError()) << c.function;
    // The stage reached on success decides what is closed and disconnected, so a case that opened
    // or connected leaves nothing behind.
    if (c.after >= OPEN) {
      EXPECT_TRUE(driver.VsDiskLib_Close()) << c.function;
    }
    if (c.after >= CONNECTED) {
      EXPECT_TRUE(driver.VsDiskLib_Disconnect()) << c.function;
    }
  }
}

TEST_F(VsVddkDriverTest, InjectionFailsOnlyTheNamedCallOfEachFunction) {
  MakeDisk(Ds0("nth/disk.vmdk"), 8, 2);
  VsVddkDriver driver;
  ASSERT_TRUE(OpenRemote(driver, "[LocalDS_0] nth/disk.vmdk", false));
  std::vector<uint8_t> buf(SECTOR);
  const VixError write_code = (VixError(1) << 40) | VIX_E_DISK_FULL;
  // Fails the third read with 16002 and the second write with write_code; every other call goes
  // through.
  setenv(FAIL_ENV,
         ("VixDiskLib_Read:16002:3,VixDiskLib_Write:" + std::to_string(write_code) + ":2").c_str(),
         1);
  struct Step {
    bool write;
    bool ok;
    VixError code;
  };
  // Reads and writes interleave. Calls 1 and 2 read and call 3 writes. Call 4 is the third read
  // and fails, and call 5 is the second write and fails. The last read and write succeed, each
  // clearing the stored code again.
  const std::vector<Step> steps = {
      {false, true, VIX_OK},         {false, true, VIX_OK},     {true, true, VIX_OK},
      {false, false, VIX_E_DISK_IO}, {true, false, write_code}, {false, true, VIX_OK},
      {true, true, VIX_OK},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    bool ok = s.write ? driver.VsDiskLib_Write(1, 1, buf.data())
                      : driver.VsDiskLib_Read(1, 1, buf.data());
    EXPECT_EQ(s.ok, ok) << "step " << i;
    EXPECT_EQ(s.code, driver.GetVixError()) << "step " << i;
  }
  unsetenv(FAIL_ENV);
  std::string logs = NewLogs();
  EXPECT_NE(std::string::npos, logs.find("vix_error = 16002, error_text = A disk input/output"));
  // The write's code shows as 8 in the log, its low 16 bits.
  EXPECT_NE(std::string::npos, logs.find("vix_error = 8, error_text = "));
  EXPECT_TRUE(driver.VsDiskLib_Close());
  EXPECT_TRUE(driver.VsDiskLib_Disconnect());
}

TEST_F(VsVddkDriverTest, ErrorWithoutTextKeepsTheCodeAndLogsNothing) {
  MakeDisk(Ds0("notext/disk.vmdk"), 8, 2);
  VsVddkDriver driver;
  ASSERT_TRUE(OpenRemote(driver, "[LocalDS_0] notext/disk.vmdk", true));
  const VixError code = 0x12345678FFFEull;  // low 16 bits 65534: no text in VDDK
  std::vector<uint8_t> buf(SECTOR);
  MarkLogs();
  setenv(FAIL_ENV, ("VixDiskLib_Read:" + std::to_string(code) + ":1").c_str(), 1);
  EXPECT_FALSE(driver.VsDiskLib_Read(0, 1, buf.data()));
  unsetenv(FAIL_ENV);
  // With no text for 65534, the wrapper logs no error line, yet GetVixError still returns the
  // whole code.
  EXPECT_EQ(code, driver.GetVixError());
  EXPECT_EQ(std::string::npos, NewLogs().find("vix_error"));
  EXPECT_NE(std::string::npos,
            NewTrace().find("VixDiskLib_GetErrorText err=65534 locale=null -> null"));
  EXPECT_TRUE(driver.VsDiskLib_Close());
  EXPECT_TRUE(driver.VsDiskLib_Disconnect());
}

TEST_F(VsVddkDriverTest, GetInfoWithoutRecordFailsAndKeepsCapacity) {
  MakeDisk(Ds0("info/disk.vmdk"), 8, 2);
  VsVddkDriver driver;
  ASSERT_TRUE(OpenRemote(driver, "[LocalDS_0] info/disk.vmdk", true));
  uint64_t capacity = 777;
  MarkLogs();
  setenv(FAIL_ENV, "VixDiskLib_GetInfo:0:1", 1);  // success that hands back no record
  EXPECT_FALSE(driver.VsDiskLib_GetInfo(capacity));
  unsetenv(FAIL_ENV);
  // A failed GetInfo leaves capacity at 777 and the stored code at VIX_OK, because VDDK itself
  // reported success; only the log says why.
  EXPECT_EQ(777u, capacity);
  EXPECT_EQ(VixError(VIX_OK), driver.GetVixError());
  EXPECT_NE(std::string::npos, NewLogs().find("NULL == info"));
  EXPECT_TRUE(driver.VsDiskLib_GetInfo(capacity));
  EXPECT_EQ(8u, capacity);
  // Every record that came back was released.
  EXPECT_NE(std::string::npos, NewTrace().find("VixDiskLib_FreeInfo info=set"));
  EXPECT_TRUE(driver.VsDiskLib_Close());
  EXPECT_TRUE(driver.VsDiskLib_Disconnect());
}

TEST_F(VsVddkDriverTest, ProcessWideSetUpReportsFailures) {
  // Injected with high bits set; the log lines below show 13, its low 16 bits.
  const VixError injected = (VixError(0x77) << 48) | VIX_E_FILE_ACCESS_ERROR;
  struct Case {
    std::string name;
    std::string fail;  // VDDK_STANDIN_FAIL, or empty
    std::function<bool()> call;
    bool ok;
    std::string line;  // expected in the log
  };
  const std::string config = _config;
  const std::vector<Case> cases = {
      {"mount interface", "", [] { return VsMntapi_Init(6, 7, LIB_DIR); }, true,
       "|LogFunc:||VMware Log : VixMntapi: stand-in 6.7 ready"},
      {"mount interface, injected", "VixMntapi_Init:" + std::to_string(injected) + ":1",
       [] { return VsMntapi_Init(6, 7, LIB_DIR); }, false,
       "vix_error = 13, error_text = Insufficient permissions to access the file"},
      {"disk library, injected", "VixDiskLib_InitEx:" + std::to_string(injected) + ":1",
       [config] { return VsDiskLib_InitEx(6, 7, LIB_DIR, config); }, false,
       "vix_error = 13, error_text = Insufficient permissions to access the file"},
      {"configuration file missing", "",
       [config] { return VsDiskLib_InitEx(6, 7, LIB_DIR, config + ".missing"); }, false,
       "vix_error = 4, error_text = A file was not found"},
      {"newer interface", "", [config] { return VsDiskLib_InitEx(7, 0, LIB_DIR, config); }, false,
       "vix_error = 6, error_text = The operation is not supported"},
  };
  // Each case marks the logs, arms its injection for its own call only, and looks for its line
  // among what that call wrote.
  for (const Case& c : cases) {
    MarkLogs();
    if (!c.fail.empty()) setenv(FAIL_ENV, c.fail.c_str(), 1);
    EXPECT_EQ(c.ok, c.call()) << c.name;
    unsetenv(FAIL_ENV);
    EXPECT_NE(std::string::npos, NewLogs().find(c.line)) << c.name << "\n" << NewLogs();
  }
  // The mount interface is set up with no configuration file, unlike the disk library.
  EXPECT_NE(
      std::string::npos,
      Trace().find("VixMntapi_Init majorVersion=6 minorVersion=7 log=set warn=set "
                   "panic=set libDir=\"/opt/vmware_proxy/libs/vmware\" configFile=null -> 0"));
  VsMntapi_Exit();
  EXPECT_NE(std::string::npos, Trace().find("VixMntapi_Exit\n"));

  // A failed set-up leaves the one before it working.
  MakeDisk(Ds0("after/disk.vmdk"), 2, 2);
  // The three failed disk-library set-ups above left the suite's configuration in force: the
  // datastore still maps and the server is still served.
  VsVddkDriver driver;
  ASSERT_TRUE(OpenRemote(driver, "[LocalDS_0] after/disk.vmdk", true));
  EXPECT_TRUE(driver.VsDiskLib_Close());
  EXPECT_TRUE(driver.VsDiskLib_Disconnect());
}

TEST_F(VsVddkDriverTest, LogFunctionsCutLongMessagesOnAnyThread) {
  struct Case {
    std::string function;
    void (*fn)(const char*, va_list);
    std::string level;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"LogFunc", LogFunc, "info", "VMware Log : "},
      {"WarnFunc", WarnFunc, "warn", "VMware Warn : "},
      {"PanicFunc", PanicFunc, "error", "VMware Panic : "},
  };
  // Lengths around the cut at 1023: one below it, at it, one above and far above, plus a
  // one-character message.
  const std::vector<size_t> lengths = {1, 1022, 1023, 1024, 5000};
  struct Message {
    const Case* c;
    std::string text;
  };
  std::vector<Message> messages;
  for (size_t i = 0; i < cases.size(); ++i) {
    for (size_t len : lengths) {
      std::string tag = "m" + std::to_string(i) + "-" + std::to_string(len) + ":";
      // Each text starts with a tag naming its function and length, so a line that is cut wrongly
      // or mixed with another fails to match. A one-character text is a single letter instead,
      // because the tag would not fit.
      std::string text = len < tag.size() ? std::string(len, static_cast<char>('A' + i))
                                          : tag + std::string(len - tag.size(), 'x');
      messages.push_back({&cases[i], text});
    }
  }
  // All at once, each from a thread of its own.
  std::vector<std::thread> threads;
  for (const Message& m : messages) {
    // Every message goes out from its own thread at once. Each expected line must appear whole and
    // end in a newline, so interleaved output would show.
    threads.emplace_back([&m] { CallLogFunction(m.c->fn, "%s", m.text.c_str()); });
  }
  threads.emplace_back([] { CallLogFunction(LogFunc, "%s-%d-%c", "formatted", 42, 'q'); });
  for (std::thread& t : threads) t.join();

  std::string logs = NewLogs();
  for (const Message& m : messages) {
    std::string want =
        "|" + m.c->function + ":||" + m.c->prefix + m.text.substr(0, VDDK_MESSAGE_MAX) + "\n";
    size_t at = logs.find(want);
    ASSERT_NE(std::string::npos, at) << m.c->function << " " << m.text.size();
    // The level is looked for only between the start of that line and the message, so it must
    // belong to the same line.
    size_t line_start = logs.rfind('\n', at);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    EXPECT_NE(std::string::npos,
              logs.substr(line_start, at - line_start).find("|" + m.c->level + "|"))
        << m.c->function;
  }
  EXPECT_NE(std::string::npos, logs.find("|LogFunc:||VMware Log : formatted-42-q\n"));
}

TEST_F(VsVddkDriverTest, VddkMessagesArriveOnTheCallingThread) {
  // A path long enough that VDDK's message about opening it passes 1,023 characters.
  std::string rel;
  // Five 200-character folders with their slashes make 1,005 characters, and 1,014 with
  // "disk.vmdk". "[LocalDS_0] " brings the name to 1,026, past the cut before counting any words
  // around it.
  for (int i = 0; i < 5; ++i) rel += std::string(200, static_cast<char>('a' + i)) + "/";
  rel += "disk.vmdk";
  MakeDisk(Ds0(rel), 4, 9);
  // Written by the worker before join and read only after it, so no lock is needed.
  long worker_id = 0;
  bool ok = false;
  std::thread worker([&] {
    worker_id = bl::BlThread::GetCurrentID();
    VsVddkDriver driver;
    ok = OpenRemote(driver, "[LocalDS_0] " + rel, true) && driver.VsDiskLib_Close() &&
         driver.VsDiskLib_Disconnect();
  });
  worker.join();
  ASSERT_TRUE(ok);

  const std::string marker = "|LogFunc:||VMware Log : ";
  const std::string opened = "VixDiskLib: opened disk ";
  std::string logs = NewLogs();
  size_t at = logs.find(marker + opened);
  ASSERT_NE(std::string::npos, at) << logs;
  size_t line_start = logs.rfind('\n', at) + 1;  // npos + 1 == 0 on the first line
  size_t message_start = at + marker.size();
  std::string message = logs.substr(message_start, logs.find('\n', message_start) - message_start);
  EXPECT_EQ(VDDK_MESSAGE_MAX, message.size()) << message;
  EXPECT_NE(std::string::npos, message.find("'[LocalDS_0] " + rel.substr(0, 100)));
  // The thread id in parentheses on the log line must be the worker's, so the message was logged
  // on the thread that called VDDK.
  EXPECT_NE(std::string::npos,
            logs.substr(line_start, at - line_start).find("(" + std::to_string(worker_id) + ")"))
      << logs.substr(line_start, at - line_start);
}

TEST_F(VsVddkDriverTest, OpenAndCloseNeverOverlapAcrossDrivers) {
  MakeDisk(Ds0("shared/disk.vmdk"), 8, 4);
  // Each Open and Close lingers inside VDDK, so unguarded calls of two threads would meet.
  setenv(DELAY_ENV, "15", 1);
  // Six threads of four sessions each; every session connects, opens, reads, closes and
  // disconnects with its own driver. Any failed step or Panic line would mean that two drivers'
  // Open or Close calls met inside VDDK.
  const int threads = 6;
  const int rounds = 4;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&failures] {
      for (int r = 0; r < rounds; ++r) {
        VsVddkDriver driver;
        std::vector<uint8_t> buf(SECTOR);
        bool ok = OpenRemote(driver, "[LocalDS_0] shared/disk.vmdk", true) &&
                  driver.VsDiskLib_Read(0, 1, buf.data()) && driver.VsDiskLib_Close() &&
                  driver.VsDiskLib_Disconnect();
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  unsetenv(DELAY_ENV);
  EXPECT_EQ(0, failures.load());
  // No Panic line either: the library reports overlapping calls through PanicFunc, as the next
  // test shows.
  EXPECT_EQ(std::string::npos, NewLogs().find("VMware Panic"));
}

// The check above means something only if VDDK notices overlapping calls: called directly,
// without the wrapper's lock, they do meet.
TEST_F(VsVddkDriverTest, UnguardedOpenAndCloseAreCaughtOverlapping) {
  MakeDisk(Ds0("shared/disk.vmdk"), 8, 4);
  setenv(DELAY_ENV, "15", 1);
  std::atomic<int> overlaps{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&overlaps] {
      // Zeroed so that every field not set below is null or 0; the casts are needed because the
      // parameter fields are non-const char pointers.
      VixDiskLibConnectParams params = {};
      params.vmxSpec = const_cast<char*>("moref=vm-42");
      params.serverName = const_cast<char*>(SERVER);
      params.thumbPrint = const_cast<char*>(THUMB);
      params.credType = VIXDISKLIB_CRED_UID;
      params.creds.uid.userName = const_cast<char*>("backup@vsphere.local");
      params.creds.uid.password = const_cast<char*>(PASSWORD);
      VixDiskLibConnection connection = nullptr;
      if (VixDiskLib_ConnectEx(&params, 1, nullptr, nullptr, &connection) != VIX_OK) {
        ADD_FAILURE() << "connect";
        return;
      }
      for (int r = 0; r < 10; ++r) {
        VixDiskLibHandle handle = nullptr;
        VixError opened = VixDiskLib_Open(connection, "[LocalDS_0] shared/disk.vmdk",
                                          VIXDISKLIB_FLAG_OPEN_READ_ONLY, &handle);
        // VIX_E_FAIL from Open or Close is counted as an overlap. A failed Close is retried until
        // it returns something else, so each handle is closed.
        if (opened == VIX_E_FAIL) ++overlaps;
        if (opened != VIX_OK) continue;
        while (VixDiskLib_Close(handle) == VIX_E_FAIL) ++overlaps;
      }
      VixDiskLib_Disconnect(connection);
    });
  }
  for (std::thread& w : workers) w.join();
  unsetenv(DELAY_ENV);
  EXPECT_GT(overlaps.load(), 0);
  EXPECT_NE(std::string::npos, NewLogs().find("|PanicFunc:||VMware Panic : VixDiskLib_"));
}

TEST_F(VsVddkDriverTest, KitLibrariesAreLoadedByTheirKitNames) {
  struct Case {
    void* symbol;
    std::string file;
  };
  const std::vector<Case> cases = {
      {reinterpret_cast<void*>(&VixDiskLib_Open), "libvixDiskLib.so.6"},
      {reinterpret_cast<void*>(&VixMntapi_Init), "libvixMntapi.so.1"},
  };
  for (const Case& c : cases) {
    Dl_info info = {};
    // dladdr names the shared object that holds the symbol, and its file name must be the
    // versioned name the kit uses.
    ASSERT_NE(0, dladdr(c.symbol, &info)) << c.file;
    ASSERT_NE(nullptr, info.dli_fname) << c.file;
    EXPECT_EQ(c.file, fs::path(info.dli_fname).filename().string());
  }
}

// Each library exports the kit's calls and nothing that the other exports too: two definitions
// under one name would make the loader (and AddressSanitizer's ODR check) pick one of them.
TEST_F(VsVddkDriverTest, TheTwoLibrariesExportNoNameInCommon) {
  std::map<std::string, int> libraries_of;  // exported name -> how many libraries define it
  for (void* symbol :
       {reinterpret_cast<void*>(&VixDiskLib_Open), reinterpret_cast<void*>(&VixMntapi_Init)}) {
    Dl_info info = {};
    ASSERT_NE(0, dladdr(symbol, &info));
    ASSERT_NE(nullptr, info.dli_fname);
    // nm -D --defined-only lists the dynamic symbols each library defines, one per line, as
    // address, type and name.
    std::string command = std::string("nm -D --defined-only '") + info.dli_fname + "'";
    // The pclose deleter closes the pipe on every way out, ASSERT returns included.
    std::unique_ptr<FILE, decltype(&pclose)> nm(popen(command.c_str(), "r"), &pclose);
    ASSERT_NE(nullptr, nm);
    char line[512];
    std::set<std::string> names;
    while (fgets(line, sizeof(line), nm.get()) != nullptr) {
      std::istringstream fields(line);
      std::string address, type, name;
      // Lines that do not split into three fields are skipped, and the set counts a name once per
      // library even if nm lists it twice.
      if (fields >> address >> type >> name) names.insert(name);
    }
    EXPECT_FALSE(names.empty()) << command;
    for (const std::string& name : names) ++libraries_of[name];
  }
  // Both calls must be among the names found, and no name may be defined by both libraries.
  ASSERT_EQ(1, libraries_of.count("VixDiskLib_Open"));
  ASSERT_EQ(1, libraries_of.count("VixMntapi_Init"));
  for (const auto& entry : libraries_of) EXPECT_EQ(1, entry.second) << entry.first;
}

}  // namespace
