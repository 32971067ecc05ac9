/*
 * Tests the log manager singleton and the standalone file log: line layouts, filtering by level
 * and by secret words, routing to modules, escaping of control characters, truncation, file owner
 * and mode, daily rotation, concurrent writers and writes made while a process exits. The fixture
 * points the shared singleton at a fresh temporary directory, registers two modules and
 * uninitialises it afterwards, so each test starts from an empty manager. Tests read results back
 * from the daily file `<module>_<date>.log`. Cases that need a never-configured manager or a real
 * process exit run in a child process: a gtest death test or a bounded child running the probe
 * executable.
 */
#include "bl_log_manager.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "bl_directory.h"
#include "qv_debug_log.h"
#include "test_bounded_child.h"
#include "test_temp_dir.h"

namespace {

// Every test shares this one instance, so a directory, level or user group set in one test
// persists into the next unless the fixture or the test resets it.
bl::BlLogManager& Manager() {
  return bl::BlSingleton<bl::BlLogManager>::Instance();
}

// Keeps the text before the first space of the time string, the date part used in daily file
// names; with no space, find gives npos and the whole string is kept.
std::string Today() {
  std::string now = bl::BlTime::GetTimeString();
  return now.substr(0, now.find(' '));
}

// getline strips each '\n' but keeps a '\r', so a CRLF line ends in '\r' here; a last line without
// a newline is still returned, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every test gets its own log directory and the modules "common" (1) and "vmware" (2).
class BlLogManagerTest : public ::testing::Test {
 protected:
  // Directory and level are set before Init, the same order the probe uses.
  void SetUp() override {
    Manager().SetLogDir(_dir.path());
    Manager().SetOutputLevel(BL_LOG_LEVEL_TRACE);
    bl::LogInfoSet modules = {{COMMON_LOG, "common"}, {VMWARE_LOG, "vmware"}};
    Manager().Init(&modules);
  }
  // Tests lower the output level, and the singleton would carry that level into the next test, so
  // it is put back to TRACE here.
  void TearDown() override {
    Manager().UnInit(nullptr);
    Manager().SetOutputLevel(BL_LOG_LEVEL_TRACE);
  }

  // For example module "vmware" gives `<temp dir>/vmware_<Today()>.log`.
  std::string ModuleFile(const std::string& module) const {
    return _dir / (module + "_" + Today() + ".log");
  }
  std::string ModuleText(const std::string& module) const {
    return ReadFileText(ModuleFile(module));
  }

  TestTempDir _dir;
};

TEST_F(BlLogManagerTest, CommonLineHasFieldLayoutAndLandsInDailyFile) {
  // With a zero mask the file's mode is exactly what the log code asks for, so 0640 below is the
  // code's own choice. The mask is restored right after the write that creates the file.
  mode_t old_mask = umask(0);
  CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "evt%s", "bad%d", "../src/vs_ws_driver.cpp", 42,
            "Login", "user %s port %d", "admin", 443);
  umask(old_mask);

  std::vector<std::string> lines = SplitLines(ModuleText("vmware"));
  ASSERT_EQ(1u, lines.size());
  // The percent signs in event and error text are copied, never expanded.
  std::regex layout(R"(^\d\d:\d\d:\d\d\|error\|\(\d+\)vs_ws_driver:42\|Login:evt%s\|bad%d\|)"
                    R"(user admin port 443$)");
  EXPECT_TRUE(std::regex_match(lines[0], layout)) << lines[0];

  struct stat st;
  ASSERT_EQ(0, stat(ModuleFile("vmware").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(BlLogManagerTest, SourceNameIsLastComponentWithoutExtension) {
  struct Case {
    std::string file;
    std::string source;
  };
  // Only the last extension goes (a.b.cpp gives a.b). With a '/' in the path, a backslash after it
  // stays in the name (y\z). A path with only backslashes is split on them, and a trailing slash
  // yields the directory's own name.
  const std::vector<Case> cases = {{"../source/bl_config_file.cpp", "bl_config_file"},
                                   {"C:\\src\\a.b.cpp", "a.b"},
                                   {"x/y\\z.cpp", "y\\z"},
                                   {"plain", "plain"},
                                   {"dir/", "dir"}};
  for (const Case& c : cases) {
    CommonLog(BL_LOG_LEVEL_INFO, COMMON_LOG, "", "", c.file, 7, "F", "m");
  }
  std::vector<std::string> lines = SplitLines(ModuleText("common"));
  ASSERT_EQ(cases.size(), lines.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // The ")" anchors the match right after the process id; empty event and error make "F:||".
    std::string expected = ")" + cases[i].source + ":7|F:||m";
    EXPECT_NE(std::string::npos, lines[i].find(expected)) << cases[i].file << " -> " << lines[i];
  }
}

TEST_F(BlLogManagerTest, DropsLinesBelowLevelAndLinesWithSecretWords) {
  struct Case {
    const char* name;
    int output_level;
    int level;
    std::string event, error, function, message;
  };
  // Each case must vanish, either for being below the level or for a secret word in any field.
  // Matches ignore case (Password, Pwd, TOKEN, ChallengeKey), and even publicKey is dropped. The
  // SEC output level does not let secrets through.
  const std::vector<Case> cases = {
      {"below output level", BL_LOG_LEVEL_INFO, BL_LOG_LEVEL_DEBUG, "", "", "F", "plain"},
      {"secret in message", BL_LOG_LEVEL_SEC, BL_LOG_LEVEL_ERROR, "", "", "F", "Password=x"},
      {"secret in function", BL_LOG_LEVEL_TRACE, BL_LOG_LEVEL_ERROR, "", "", "GetChallengeKey",
       "plain"},
      {"secret in event", BL_LOG_LEVEL_TRACE, BL_LOG_LEVEL_ERROR, "TOKEN", "", "F", "plain"},
      {"secret in error text", BL_LOG_LEVEL_TRACE, BL_LOG_LEVEL_ERROR, "", "bad Pwd", "F", "plain"},
      {"public key", BL_LOG_LEVEL_TRACE, BL_LOG_LEVEL_ERROR, "", "", "F", "publicKey"},
  };
  for (const Case& c : cases) {
    Manager().SetOutputLevel(c.output_level);
    // Captured as well, to show a dropped line is not echoed anywhere.
    testing::internal::CaptureStderr();
    CommonLog(c.level, VMWARE_LOG, c.event, c.error, __FILE__, __LINE__, c.function, "%s",
              c.message.c_str());
    std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_EQ("", echoed) << c.name;
  }
  // No dropped line ever created the file.
  EXPECT_FALSE(std::filesystem::exists(ModuleFile("vmware")));

  // The lowest level lets every level through; the filter still applies.
  Manager().SetOutputLevel(BL_LOG_LEVEL_SEC);
  // A level below every named one is still written at SEC output and is named "none".
  CommonLog(-5, VMWARE_LOG, "", "", __FILE__, __LINE__, "F", "kept");
  EXPECT_NE(std::string::npos, ModuleText("vmware").find("|none|"));
}

TEST_F(BlLogManagerTest, UnregisteredModuleGoesToStandardErrorOnly) {
  testing::internal::CaptureStderr();
  CommonLog(BL_LOG_LEVEL_ERROR, 99, "", "", "a.cpp", 1, "F", "orphan line");
  CommonLog(BL_LOG_LEVEL_ERROR, 99, "", "", "a.cpp", 2, "F", "my password");
  std::string echoed = testing::internal::GetCapturedStderr();

  std::vector<std::string> lines = SplitLines(echoed);
  // Each call prints the notice, but only the first call's line follows it: the password line is
  // filtered after its notice.
  ASSERT_EQ(3u, lines.size()) << echoed;
  EXPECT_EQ("Get log object failed(using std out): module_id = 99", lines[0]);
  EXPECT_NE(std::string::npos, lines[1].find("|F:||orphan line"));
  EXPECT_EQ("Get log object failed(using std out): module_id = 99", lines[2]);
  EXPECT_TRUE(std::filesystem::is_empty(_dir.path()));
}

TEST_F(BlLogManagerTest, TraceLogGoesToSystemModuleWithCrLfAndObeysLevel) {
  // "system" is not among the fixture's modules, yet TraceLog writes there. Its lines have no
  // level field, no event or error, and end in the format's CRLF plus the appended '\n'.
  TraceLog("bl_file.cpp", 12, "Fn", "value=%d", 5);
  std::string text = ModuleText("system");
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d:\d\d:\d\d\|\(\d+\)bl_file:12\|Fn\|)"
                                                R"(value=5\r\n\n)")))
      << text;

  // TraceLog writes at trace level, so at INFO the file stays byte for byte the same.
  Manager().SetOutputLevel(BL_LOG_LEVEL_INFO);
  TraceLog("bl_file.cpp", 13, "Fn", "dropped");
  EXPECT_EQ(text, ModuleText("system"));
}

TEST_F(BlLogManagerTest, LevelTraceAndAccessLineForms) {
  LogTrace(BL_LOG_LEVEL_WARN, COMMON_LOG, "../src/qv_x.cpp", 77, "Fn%s", "n=%d", 3);
  // Layout: "L=" and the numeric level, two spaces, source[line], the function copied literally
  // (its %s unexpanded) and a colon, CRLF, a tab, then the message.
  EXPECT_TRUE(std::regex_match(ModuleText("common"),
                               std::regex(R"(L=3:\d\d:\d\d:\d\d  qv_x\[77\]  Fn%s:\r\n\tn=3\n)")))
      << ModuleText("common");

  // One line, the same in the access module's file and the system module's.
  AccessLog(BL_LOG_LEVEL_INFO, "10.0.0.9", "admin", "login%d", "", "from %s", "gui");
  // Access lines hold host and user in place of the source, and the same text is mirrored into the
  // system module's file.
  std::regex access(R"(\d\d:\d\d:\d\d\|info\|10\.0\.0\.9\|admin\|login%d\|\|from gui\n)");
  EXPECT_TRUE(std::regex_match(ModuleText("access"), access)) << ModuleText("access");
  EXPECT_EQ(ModuleText("access"), ModuleText("system"));

  // Both obey the output level.
  Manager().SetOutputLevel(BL_LOG_LEVEL_ERROR);
  // WARN is below ERROR, so neither form is written.
  LogTrace(BL_LOG_LEVEL_WARN, COMMON_LOG, "a.cpp", 1, "F", "dropped");
  AccessLog(BL_LOG_LEVEL_WARN, "h", "u", "e", "", "dropped");
  EXPECT_EQ(std::string::npos, ModuleText("common").find("dropped"));
  EXPECT_EQ(std::string::npos, ModuleText("access").find("dropped"));
}

// Owner specifications given to file logs: the file gets that owner when its first line opens it.
TEST_F(BlLogManagerTest, NewFilesGetTheOwnerOfTheUserGroup) {
  // Only root may give a file another owner, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  struct passwd* user = getpwnam("nobody");
  struct group* group = getgrnam("nogroup");
  if (user == nullptr || group == nullptr) GTEST_SKIP() << "no nobody/nogroup accounts here";
  const uid_t uid = user->pw_uid;
  const gid_t gid = group->gr_gid;
  const uid_t me = geteuid();
  const gid_t my_group = getegid();
  struct Case {
    std::string spec;
    uid_t want_uid;
    gid_t want_gid;
  };
  // A user alone keeps the caller's group, and ":group" keeps the caller as owner. If either part
  // fails to resolve, the whole specification is ignored, so even the resolvable user is not
  // applied.
  const std::vector<Case> cases = {
      {"nobody", uid, my_group},
      {":nogroup", me, gid},
      {"nobody:nogroup", uid, gid},
      {"no-such-user-here", me, my_group},  // unresolved: the file stays as it is
      {"nobody:no-such-group-here", me, my_group},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    bl::BlLog log;
    std::string pre = _dir / ("owned" + std::to_string(i));
    log.SetFileInfo(pre, true);
    log.SetUserGroup(cases[i].spec);
    // The owner is applied when this first write opens the file; the path comes from GetFilePath
    // afterwards.
    ASSERT_TRUE(log.Write("line"));
    struct stat st;
    ASSERT_EQ(0, stat(log.GetFilePath().c_str(), &st)) << cases[i].spec;
    EXPECT_EQ(cases[i].want_uid, st.st_uid) << cases[i].spec;
    EXPECT_EQ(cases[i].want_gid, st.st_gid) << cases[i].spec;
  }

  // The manager hands its specification to the file logs it creates from then on.
  Manager().UnInit(nullptr);
  // The modules were uninitialised first, so the vmware file log is created anew and picks up this
  // specification. It is cleared right after the write so later tests do not inherit it.
  Manager().SetUserGroup("nobody:nogroup");
  CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", "a.cpp", 1, "F", "owned line");
  Manager().SetUserGroup("");
  struct stat st;
  ASSERT_EQ(0, stat(ModuleFile("vmware").c_str(), &st));
  EXPECT_EQ(uid, st.st_uid);
  EXPECT_EQ(gid, st.st_gid);
}

// A caller's text holding line breaks must not forge lines of its own, nor drive the terminal
// that shows the log with other control characters; trailing line endings that a format ends
// with stay as they are, and so do tabs and bytes of UTF-8 text.
TEST_F(BlLogManagerTest, ControlCharactersInsideTheMessageAreEscaped) {
  struct Case {
    std::string arg;
    const char* format;
    std::string want_message;
  };
  // Inside the message '\n' and '\r' become \n and \r, and other controls and 0x7f become \x plus
  // two lowercase hex digits. Tabs and UTF-8 bytes are kept. Line endings at the very end of the
  // message, whether from the format or from the argument ("\n" alone), stay raw, followed by the
  // appended '\n'.
  const std::vector<Case> cases = {
      {"[ds] a.vmdk\n12:00:00|error|forged", "disk_path = %s, mode = 1",
       "disk_path = [ds] a.vmdk\\n12:00:00|error|forged, mode = 1\n"},
      {"x\r\ny", "p = %s", "p = x\\r\\ny\n"},
      {"file.xml", "file = %s\r\n", "file = file.xml\r\n\n"},
      {"\n", "%s", "\n\n"},
      {"\x1b[2J\x1b]0;title\x07vm", "name = %s", "name = \\x1b[2J\\x1b]0;title\\x07vm\n"},
      {"a\vb\fc\bd\x7f\x01", "<%s>", "<a\\x0bb\\x0cc\\x08d\\x7f\\x01>\n"},
      {"a\tb caf\xc3\xa9", "%s", "a\tb caf\xc3\xa9\n"},
      {"x\x1b", "%s\r\n", "x\\x1b\r\n\n"},
  };
  for (const Case& c : cases) {
    // Re-initialising with only vmware and deleting its file leaves the file holding just this
    // case's line.
    Manager().UnInit(nullptr);
    std::filesystem::remove(ModuleFile("vmware"));
    bl::LogInfoSet modules = {{VMWARE_LOG, "vmware"}};
    Manager().Init(&modules);
    CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", "a.cpp", 1, "F", c.format, c.arg.c_str());
    std::string text = ModuleText("vmware");
    // The whole file is one line: header, then exactly the wanted message.
    std::string::size_type body = text.find("|F:||");
    ASSERT_NE(std::string::npos, body) << text;
    // Adding 5 skips "|F:||" to reach the message.
    EXPECT_EQ(c.want_message, text.substr(body + 5)) << c.format;
  }
}

TEST_F(BlLogManagerTest, LongMessageIsCutAtBufferLimit) {
  std::string message(20000, 'm');
  CommonLog(BL_LOG_LEVEL_INFO, COMMON_LOG, "", "", "a.cpp", 1, "F", "%s", message.c_str());
  std::string text = ModuleText("common");
  ASSERT_FALSE(text.empty());
  // A 20000-byte message yields a 10239-byte line, and the newline is still appended after the
  // cut.
  EXPECT_EQ(10239u + 1, text.size());
  EXPECT_EQ('\n', text.back());
}

TEST_F(BlLogManagerTest, ConcurrentWritersNeverInterleaveInsideALine) {
  const int THREADS = 8;
  const int LINES_PER_THREAD = 300;
  const std::string PAYLOAD(300, 'x');
  // Anything echoed to standard error during the run is captured and discarded.
  testing::internal::CaptureStderr();
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t) {
    writers.emplace_back([t, &PAYLOAD] {
      for (int n = 0; n < LINES_PER_THREAD; ++n) {
        CommonLog(BL_LOG_LEVEL_INFO, VMWARE_LOG, "", "", "w.cpp", t, "W", "<%d:%d:%s>", t, n,
                  PAYLOAD.c_str());
      }
    });
  }
  for (std::thread& w : writers) w.join();
  testing::internal::GetCapturedStderr();

  std::vector<std::string> lines = SplitLines(ModuleText("vmware"));
  ASSERT_EQ(static_cast<size_t>(THREADS * LINES_PER_THREAD), lines.size());
  // Group 1 is the source line (each writer passes its index t), group 2 the index inside the
  // message, group 3 the writer's sequence number. With 8 writers both indexes are single digits.
  std::regex whole(R"(^\d\d:\d\d:\d\d\|info\|\(\d+\)w:(\d)\|W:\|\|<(\d):(\d+):x{300}>$)");
  std::vector<int> next(THREADS, 0);
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
    int t = std::stoi(m[2]);
    EXPECT_EQ(std::stoi(m[1]), t);
    // A writer's lines must appear in order 0, 1, 2 and so on; a torn or mixed line fails the
    // regex first.
    EXPECT_EQ(next[t]++, std::stoi(m[3]));  // each writer's lines keep their order
  }
}

TEST(BlLogLevelTest, LevelNames) {
  // Levels 7 and -1 both map to "none".
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "trace"}, {1, "debug"}, {2, "info"},  {3, "warn"},
      {4, "error"}, {7, "none"},  {-1, "none"}, {BL_LOG_LEVEL_SEC, "sec"}};
  for (const auto& c : cases) EXPECT_EQ(c.second, GetLogLevelStr(c.first)) << c.first;
}

// Wall-clock instant of a local date and time (under the test's fixed zone).
bl::BlTime LocalInstant(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // -1 lets mktime decide daylight time; under UTC0 there is none, so 2026-12-15 00:00:00 is
  // exactly midnight.
  parts.tm_isdst = -1;
  return bl::BlTime::Seconds(mktime(&parts));
}

TEST(BlLogTest, RotatesWhenTheLocalDateChanges) {
  // A fixed zone makes the date boundaries independent of the machine's own zone.
  setenv("TZ", "UTC0", 1);
  tzset();
  TestTempDir dir;
  // The last step keeps the day of the month but changes the month: it must not reuse a file.
  const std::vector<std::pair<bl::BlTime, std::string>> steps = {
      {LocalInstant(2026, 12, 14, 23, 59, 59), "2026-12-14"},
      {LocalInstant(2026, 12, 14, 23, 59, 59), "2026-12-14"},
      {LocalInstant(2026, 12, 15, 0, 0, 0), "2026-12-15"},
      {LocalInstant(2027, 1, 15, 8, 0, 0), "2027-01-15"},
  };
  size_t step = 0;
  bl::BlLog log;
  log.SetFileInfo(dir / "rot", true);
  // The clock reads step by reference, so each Write sees its own step's instant. Two writes at
  // 23:59:59 share a file, and the very next second starts a new one.
  log.SetClock([&] { return steps[step].first; });
  for (step = 0; step < steps.size(); ++step) {
    ASSERT_TRUE(log.Write("line" + std::to_string(step))) << step;
    EXPECT_EQ(dir / ("rot_" + steps[step].second + ".log"), log.GetFilePath());
  }
  // Both lines of the first day are appended to one file.
  EXPECT_EQ("line0\nline1\n", ReadFileText(dir / "rot_2026-12-14.log"));
  EXPECT_EQ("line2\n", ReadFileText(dir / "rot_2026-12-15.log"));
  EXPECT_EQ("line3\n", ReadFileText(dir / "rot_2027-01-15.log"));
  unsetenv("TZ");
  tzset();
}

TEST(BlLogTest, UnopenableFileLosesTheLineAndSaysSo) {
  bl::BlLog log;
  // The directory does not exist, so opening fails; the notice goes to standard output and names
  // the prefix followed by "_".
  log.SetFileInfo("/nonexistent-dir/x", true);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(log.Write("lost"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("BlFileLogger: can not open /nonexistent-dir/x_"));
}

// Runs in a freshly started child so the manager has no directory set.
TEST(BlLogManagerDefaultsTest, InitWithoutDirectoryUsesExecutableDirectory) {
  // Threadsafe style re-executes the test binary, so the child's singleton has never had a
  // directory set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // log_dir ends in '/', so expected holds "//", which POSIX paths treat as one separator.
  std::string log_dir = bl::BlDirectory::BlDirGetCurrent() + "/log/";
  std::string expected = log_dir + "/system_" + Today() + ".log";
  // A death test only sees the child's exit status, so the file check is returned through it.
  EXPECT_EXIT(
      {
        Manager().Init(nullptr);
        TraceLog("t.cpp", 1, "F", "default directory");
        exit(ReadFileText(expected).find("default directory") != std::string::npos ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The error code keeps a failed removal from throwing.
  std::error_code ec;
  std::filesystem::remove_all(log_dir, ec);
}

// Lines written while the process exits, after main has returned, reach their file and the
// process leaves with status 0: lines from an exit handler registered before the log manager
// was first used, which so runs after any clean-up of the manager's, and lines from threads
// nobody joins, which write until the process ends (as gRPC's may).
TEST(BlLogManagerExitTest, LinesWrittenWhileTheProcessExitsReachTheirFile) {
  struct Case {
    const char* mode;
    const char* line;
  };
  const std::vector<Case> cases = {{"handler", "written by an exit handler"},
                                   {"threads", "written by a thread nobody joins"}};
  // Writers caught mid-line by a manager destroyed under them crash most runs, not every one.
  const int RUNS = 5;
  for (const Case& c : cases) {
    for (int run = 0; run < RUNS; ++run) {
      SCOPED_TRACE(std::string(c.mode) + ", run " + std::to_string(run));
      TestTempDir dir;
      const std::string err_path = dir / "stderr.txt";
      const char* const dir_path = dir.path().c_str();
      // The lambda runs in the child with its standard error sent to err_path. execl replaces the
      // child, so 127 is returned only when the exec fails.
      BoundedChild probe(
          [dir_path, &c] {
            execl(BL_LOG_EXIT_PROBE_EXE, BL_LOG_EXIT_PROBE_EXE, dir_path, c.mode, nullptr);
            return 127;
          },
          err_path);
      ASSERT_TRUE(probe.Started());
      // Waits up to 60 seconds, then returns the child's end as text, "exit 0" for a clean exit.
      const std::string status = probe.Wait(std::chrono::seconds(60));
      const std::string err = ReadFileText(err_path);
      // On failure only the last 4000 bytes of the child's standard error are shown.
      EXPECT_EQ("exit 0", status) << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
      // The probe writes to module "probe", so its line must be in `probe_<date>.log`.
      EXPECT_NE(std::string::npos, ReadFileText(dir / ("probe_" + Today() + ".log")).find(c.line));
    }
  }
}

}  // namespace
