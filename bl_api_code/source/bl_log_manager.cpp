// Module logging: line builders, the log manager and the per-module file logs.
#include "bl_log_manager.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "bl_directory.h"
#include "bl_thread.h"

namespace {

const size_t LOG_BUF_SIZE = 10240;             // one line, terminating zero included
const size_t MAX_LINE_LEN = LOG_BUF_SIZE - 1;  // longest message and longest finished line
const mode_t LOG_FILE_MODE = 0640;             // log files are not world-readable
const size_t ACCOUNT_BUF_SIZE = 16384;         // getpwnam_r/getgrnam_r scratch space
const char* const SECRET_WORDS[] = {"pass", "key", "token", "pwd"};

bl::BlLogManager& Manager() {
  return bl::BlSingleton<bl::BlLogManager>::Instance();
}

// A control character that a terminal showing the log would obey (escape sequences, form
// feeds, backspaces, line breaks). TAB is kept: it is how lines indent.
bool IsControl(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

// Writes every control character inside a message as a visible escape: CR and LF as "\r" and
// "\n", the others as "\x1b" and the like. A caller's text (a disk path, a VM name) can so
// never start a line of its own in the log, nor drive the terminal of whoever reads it. Line
// endings in the trailing run of the message stay: nothing follows them within this line.
std::string EscapeControls(const std::string& message) {
  std::string::size_type end = message.find_last_not_of("\r\n");
  if (end == std::string::npos) return message;
  // Most lines hold no control character before their end: leave them as they are.
  if (std::none_of(message.begin(), message.begin() + end + 1, IsControl)) return message;
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(message.size() + 8);
  for (std::string::size_type i = 0; i <= end; ++i) {
    char c = message[i];
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (IsControl(c)) {
      unsigned char u = static_cast<unsigned char>(c);
      out += "\\x";
      out += HEX[u >> 4];
      out += HEX[u & 0xf];
    } else {
      out += c;
    }
  }
  out.append(message, end + 1, std::string::npos);
  return out;
}

// Expands the caller's format alone; every other field is joined as plain text afterwards, so
// a "%" in an event or function name is never read as a conversion.
std::string FormatMessage(const char* format, va_list args) {
  if (format == nullptr) return "";
  char buf[LOG_BUF_SIZE];
  int len = vsnprintf(buf, sizeof(buf), format, args);
  if (len < 0) return "";
  return EscapeControls(std::string(buf, std::min(static_cast<size_t>(len), MAX_LINE_LEN)));
}

// "../source/bl_config_file.cpp" -> "bl_config_file".
std::string SourceName(const std::string& file_path) {
  std::string name = bl::BlDirectory::BlGetCurrentPath(file_path);
  std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string ThreadId() {
  return std::to_string(static_cast<unsigned long>(bl::BlThread::GetCurrentID()));
}

void CutLine(std::string* line) {
  if (line->size() > MAX_LINE_LEN) line->resize(MAX_LINE_LEN);
}

// The date part of a "%Y-%m-%d %H:%M:%S" text.
std::string DateOf(const bl::BlTime& t) {
  std::string text = t.ToDateTime();
  return text.substr(0, text.find(' '));
}

// Resolves "user", "user:group" or ":group" to ids; -1 stands for "leave unchanged".
bool ResolveOwner(const std::string& spec, uid_t* uid, gid_t* gid) {
  *uid = static_cast<uid_t>(-1);
  *gid = static_cast<gid_t>(-1);
  std::string::size_type colon = spec.find(':');
  std::string user = spec.substr(0, colon);
  std::string group = colon == std::string::npos ? "" : spec.substr(colon + 1);
  std::vector<char> buf(ACCOUNT_BUF_SIZE);
  if (!user.empty()) {
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) {
      return false;
    }
    *uid = found->pw_uid;
  }
  if (!group.empty()) {
    struct group gr;
    struct group* found = nullptr;
    if (getgrnam_r(group.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found) {
      return false;
    }
    *gid = found->gr_gid;
  }
  return true;
}

}  // namespace

void CommonLog(int log_level, int module_id, const std::string& event,
               const std::string& error_desc, const std::string& file_path, int line_number,
               const std::string& function_name, const char* format, ...) {
  bl::BlLogManager& manager = Manager();
  if (log_level < manager.GetOutputLevel()) return;
  va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);
  std::string line = GetNowTime() + "|" + GetLogLevelStr(log_level) + "|(" + ThreadId() + ")" +
                     SourceName(file_path) + ":" + std::to_string(line_number) + "|" +
                     function_name + ":" + event + "|" + error_desc + "|" + message;
  CutLine(&line);
  manager.WriteLog(log_level, module_id, line);
}

void TraceLog(const std::string& file_path, int line_number, const std::string& function_name,
              const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);
  std::string line = GetNowTime() + "|(" + ThreadId() + ")" + SourceName(file_path) + ":" +
                     std::to_string(line_number) + "|" + function_name + "|" + message + "\r\n";
  CutLine(&line);
  Manager().WriteLog(BL_LOG_LEVEL_DEBUG, BL_LOG_MODULE_SYSTEM, line);
}

void LogTrace(int log_level, int module_id, const char* file_path, int line_number,
              const char* function_name, const char* format, ...) {
  bl::BlLogManager& manager = Manager();
  if (log_level < manager.GetOutputLevel()) return;
  va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);
  std::string line = "L=" + std::to_string(log_level) + ":" + GetNowTime() + "  " +
                     SourceName(file_path ? file_path : "") + "[" + std::to_string(line_number) +
                     "]  " + (function_name ? function_name : "") + ":\r\n\t" + message;
  CutLine(&line);
  manager.WriteLog(log_level, module_id, line);
}

void AccessLog(int log_level, const std::string& from, const std::string& user,
               const std::string& event, const std::string& error_desc, const char* format, ...) {
  bl::BlLogManager& manager = Manager();
  if (log_level < manager.GetOutputLevel()) return;
  va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);
  std::string line = GetNowTime() + "|" + GetLogLevelStr(log_level) + "|" + from + "|" + user +
                     "|" + event + "|" + error_desc + "|" + message;
  CutLine(&line);
  manager.WriteLog(log_level, BL_LOG_MODULE_ACCESS, line);
  manager.WriteLog(log_level, BL_LOG_MODULE_SYSTEM, line);
}

std::string GetNowTime() {
  std::string text = bl::BlTime::GetTimeString();
  std::string::size_type blank = text.find(' ');
  return blank == std::string::npos ? text : text.substr(blank + 1);
}

std::string GetLogLevelStr(int level) {
  switch (level) {
    case BL_LOG_LEVEL_TRACE:
      return "trace";
    case BL_LOG_LEVEL_DEBUG:
      return "debug";
    case BL_LOG_LEVEL_INFO:
      return "info";
    case BL_LOG_LEVEL_WARN:
      return "warn";
    case BL_LOG_LEVEL_ERROR:
      return "error";
    case BL_LOG_LEVEL_SEC:
      return "sec";
    default:
      return "none";
  }
}

namespace bl {

// ---- BlLog ----

BlLog::BlLog() : _run_in_background(false), _clock([] { return BlTime::Now(BlTime::REALTIME); }) {}

BlLog::~BlLog() {
  Close();
}

void BlLog::SetFileInfo(const std::string& file_name, bool is_background) {
  _file_pre_path = file_name;
  _run_in_background = is_background;
}

void BlLog::SetUserGroup(const std::string& user_group) {
  _user_group = user_group;
}

void BlLog::SetClock(Clock clock) {
  _clock = std::move(clock);
}

bool BlLog::Open() {
  if (_file_pre_path.empty()) return false;
  if (_out.is_open()) {
    _out.close();
    if (!_out.good()) return false;
  }
  std::string date = DateOf(_clock());
  _file_full_path = _file_pre_path + "_" + date + ".log";
  _out.open(_file_full_path, std::ios::out | std::ios::app);
  if (!_out.is_open()) {
    fprintf(stdout, "BlFileLogger: can not open %s\n", _file_full_path.c_str());
    fflush(stdout);
    return false;
  }
  // chmod is not masked by the umask, so the mode is the same whoever started us.
  chmod(_file_full_path.c_str(), LOG_FILE_MODE);
  _date = date;
  return true;
}

bool BlLog::Close() {
  if (!_out.is_open()) return true;
  _out.close();
  return _out.good();
}

bool BlLog::IsOpen() const {
  return _out.is_open() && !_file_pre_path.empty();
}

void BlLog::ChangeUserGroup() {
  if (_user_group.empty() || _file_full_path.empty()) return;
  uid_t uid;
  gid_t gid;
  if (!ResolveOwner(_user_group, &uid, &gid)) return;
  // A refused change leaves the file as it is: the log still works with its current owner.
  if (chown(_file_full_path.c_str(), uid, gid) != 0) return;
}

bool BlLog::Write(const std::string& message) {
  BlAutoLocker locker(&_mutex);
  if (DateOf(_clock()) != _date) {
    Close();
    Open();
    ChangeUserGroup();
  }
  if (!_out.is_open() && !Open()) return false;
  _out << message << '\n';
  _out.flush();
  if (!_out.good()) return false;
  if (!_run_in_background) {
    std::string echo = message + "\n";
    if (fwrite(echo.data(), 1, echo.size(), stderr) != echo.size()) return false;
  }
  return true;
}

std::string BlLog::GetFilePath() {
  BlAutoLocker locker(&_mutex);
  return _file_full_path;
}

// ---- BlLogManager ----

BlLogManager::BlLogManager() : _log_level(BL_LOG_LEVEL_TRACE) {}

BlLogManager::~BlLogManager() {
  // Not reached in a process: Instance() never destroys the manager. Every line was flushed
  // when written; deleting only releases the streams.
  for (auto& entry : _log_objects) delete entry.second;
}

bool BlLogManager::Init(void* context) {
  _log_modules.push_back({BL_LOG_MODULE_ACCESS, "access"});
  _log_modules.push_back({BL_LOG_MODULE_SYSTEM, "system"});
  _log_modules.push_back({BL_LOG_MODULE_DEBUG, "debug"});
  if (_log_dir.empty()) {
    _log_dir = BlDirectory::BlDirGetCurrent() + "/log/";
    BlDirectory::BlDirCreate(_log_dir);
  }
  if (context != nullptr) {
    const LogInfoSet* modules = static_cast<const LogInfoSet*>(context);
    _log_modules.insert(_log_modules.end(), modules->begin(), modules->end());
  }
  return true;
}

bool BlLogManager::UnInit(void* /*context*/) {
  BlAutoLocker locker(&_mutex);
  for (auto& entry : _log_objects) delete entry.second;
  _log_objects.clear();
  return true;
}

void BlLogManager::SetLogDir(const std::string& log_dir) {
  _log_dir = log_dir;
  BlDirectory::BlDirCreate(_log_dir);
}

void BlLogManager::SetUserGroup(const std::string& user_group) {
  _user_group = user_group;
}

bool BlLogManager::WriteLog(int level, int moduleID, const std::string& log_data) {
  if (level < _log_level.load()) return true;
  BlLog* log = GetLogObject(moduleID);
  if (log == nullptr) {
    if (!AddLogObject(moduleID)) {
      std::string notice =
          "Get log object failed(using std out): module_id = " + std::to_string(moduleID) + "\n";
      if (!FilterLog(log_data)) notice += log_data + "\n";
      fwrite(notice.data(), 1, notice.size(), stderr);
      return false;
    }
    log = GetLogObject(moduleID);
    if (log == nullptr) return false;
  }
  if (FilterLog(log_data)) return true;
  return log->Write(log_data);
}

bool BlLogManager::FilterLog(const std::string& log) {
  std::string lower = log;
  // ASCII only: the locale must not change which lines are kept.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* word : SECRET_WORDS) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

BlLog* BlLogManager::GetLogObject(int moduleID) {
  BlAutoLocker locker(&_mutex);
  LogObjectMap::iterator it = _log_objects.find(moduleID);
  return it == _log_objects.end() ? nullptr : it->second;
}

bool BlLogManager::AddLogObject(int module_id) {
  std::string name = GetModuleName(module_id);
  if (name.empty()) return false;
  BlLog* log = new BlLog();
  log->SetFileInfo(_log_dir + "/" + name, false);
  if (!_user_group.empty()) log->SetUserGroup(_user_group);
  BlAutoLocker locker(&_mutex);
  // Another thread may have registered this module meanwhile: keep the first one.
  if (!_log_objects.insert(std::make_pair(module_id, log)).second) delete log;
  return true;
}

std::string BlLogManager::GetModuleName(int module_id) {
  for (const LogInfo& info : _log_modules) {
    if (info._module_id == module_id) return info._module_name;
  }
  return "";
}

}  // namespace bl
