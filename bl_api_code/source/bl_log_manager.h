// Module logging: line builders, the process-wide log manager and the per-module file logs.
//
// A line goes to the daily file of its module ("<dir>/<module>_<YYYY-MM-DD>.log") and is echoed
// to standard error. Lines below the output level and lines whose lower-cased text holds
// "pass", "key", "token" or "pwd" are dropped. Every function here may be called from any
// thread once start-up (SetLogDir, SetOutputLevel, Init) is done.
#ifndef BL_LOG_MANAGER_H
#define BL_LOG_MANAGER_H

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bl_mutex.h"
#include "bl_singleton.h"
#include "bl_time.h"

// Levels are plain ints: 0 trace, 1 debug, 2 info, 3 warn, 4 error; BL_LOG_LEVEL_SEC is the
// lowest level in use.
const int BL_LOG_LEVEL_TRACE = 0;
const int BL_LOG_LEVEL_DEBUG = 1;
const int BL_LOG_LEVEL_INFO = 2;
const int BL_LOG_LEVEL_WARN = 3;
const int BL_LOG_LEVEL_ERROR = 4;
const int BL_LOG_LEVEL_SEC = -1987528;

// Built-in modules of the log manager.
const int BL_LOG_MODULE_ACCESS = -1;
const int BL_LOG_MODULE_SYSTEM = -2;
const int BL_LOG_MODULE_DEBUG = -3;

// Writes "time|level|(thread)source:line|function:event|error_desc|message". Only `format` is
// expanded; the other texts are copied as they stand. Returns at once below the output level.
void CommonLog(int log_level, int module_id, const std::string& event,
               const std::string& error_desc, const std::string& file_path, int line_number,
               const std::string& function_name, const char* format, ...)
    __attribute__((format(printf, 8, 9)));

// Writes "time|(thread)source:line|function|message\r\n" at level 1 to module "system".
void TraceLog(const std::string& file_path, int line_number, const std::string& function_name,
              const char* format, ...) __attribute__((format(printf, 4, 5)));

// Writes "L=level:time  source[line]  function:\r\n\tmessage".
void LogTrace(int log_level, int module_id, const char* file_path, int line_number,
              const char* function_name, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Writes "time|level|from|user|event|error_desc|message" to modules "access" and "system".
void AccessLog(int log_level, const std::string& from, const std::string& user,
               const std::string& event, const std::string& error_desc, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Local time of day, "%H:%M:%S".
std::string GetNowTime();
// "trace", "debug", "info", "warn", "error", "sec" or "none".
std::string GetLogLevelStr(int level);

// The foundation library's own trace line.
#define BL_TRACE(...) TraceLog(__FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)

namespace bl {

struct LogInfo {
  int _module_id = 0;
  std::string _module_name;
};
typedef std::vector<LogInfo> LogInfoSet;

// The file log of one module. Write() may be called from any thread: one mutex covers the
// rotation, the file write and the echo, so lines never interleave.
class BlLog {
 public:
  // Source of the current wall-clock time; tests hand in their own to cross midnight.
  typedef std::function<BlTime()> Clock;

  BlLog();
  virtual ~BlLog();

  // `file_name` is the path prefix "<dir>/<module>"; when `is_background` is false every line
  // is echoed to standard error.
  void SetFileInfo(const std::string& file_name, bool is_background);
  // Owner given to each newly opened file: "user", "user:group" or ":group"; empty for none.
  void SetUserGroup(const std::string& user_group);
  void SetClock(Clock clock);

  // Opens "<prefix>_<local date>.log" for appending with mode 0640. False (with
  // "BlFileLogger: can not open <path>" on standard output) when it cannot be opened.
  bool Open();
  bool Close();
  bool IsOpen() const;
  void ChangeUserGroup();
  // Writes the line and a newline, reopening under a new name when the local date changed.
  bool Write(const std::string& message);

  // Path of the file opened last.
  std::string GetFilePath();

 private:
  BlLog(const BlLog&);
  BlLog& operator=(const BlLog&);

  std::string _file_pre_path;
  std::ofstream _out;
  bool _run_in_background;
  BlMutex _mutex;
  // Local date ("YYYY-MM-DD") of the last successful open; empty before the first. The whole
  // date is compared, so a file is never reused a month later on the same day of the month.
  std::string _date;
  std::string _user_group;
  std::string _file_full_path;
  Clock _clock;
};

// The process-wide log manager, reached through BlSingleton<BlLogManager>::Instance().
// Start-up (SetLogDir, SetOutputLevel, SetUserGroup, Init) runs before other threads log;
// WriteLog and the line builders may then run on any thread. The manager and its file logs are
// never destroyed (see BlSingleton): lines written while the process exits, from exit handlers or
// from threads nobody joins (gRPC's), still reach their files. Each line is flushed as it is
// written, so nothing is lost for want of a destructor.
class BlLogManager : public BlSingleton<BlLogManager> {
  friend class BlSingleton<BlLogManager>;

 public:
  typedef std::map<int, BlLog*> LogObjectMap;

  // `context` is null or a LogInfoSet*. Adds the built-in modules, defaults the directory to
  // "<executable's directory>/log/" when none was set, then the caller's modules. Always true.
  bool Init(void* context) override;
  // Deletes every file log; the module list stays, and a later line of a module makes its file
  // log again. Always true.
  // REQUIRES: no other thread logs while it runs. A writer uses the file log it looked up after
  // it has let go of the manager's lock, so a line written meanwhile would reach a deleted
  // object. The daemon never calls it, as gRPC's threads may log until the process ends; tests
  // call it to start their modules' files anew.
  bool UnInit(void* context) override;

  // Stores the directory and creates it (result ignored).
  void SetLogDir(const std::string& log_dir);
  std::string GetLogDir() const { return _log_dir; }
  void SetOutputLevel(int level) { _log_level.store(level); }
  int GetOutputLevel() const { return _log_level.load(); }
  void SetUserGroup(const std::string& user_group);

  // Drops the line (true) below the output level or when FilterLog says so; an unknown module
  // writes a notice and the line to standard error and gives false; otherwise the file log's
  // Write result.
  bool WriteLog(int level, int moduleID, const std::string& log_data);
  // True when the line holds a secret word and must not be written.
  bool FilterLog(const std::string& log);
  // The module's file log or null. The pointer lives until UnInit.
  BlLog* GetLogObject(int moduleID);
  // Creates and registers the module's file log; false when the module has no name.
  bool AddLogObject(int module_id);
  // Name of the first module with that id, or an empty string.
  std::string GetModuleName(int module_id);

 private:
  BlLogManager();
  ~BlLogManager() override;

  LogInfoSet _log_modules;
  LogObjectMap _log_objects;
  std::string _log_dir;
  std::atomic<int> _log_level;
  BlMutex _mutex;
  std::string _user_group;
};

}  // namespace bl

#endif  // BL_LOG_MANAGER_H
