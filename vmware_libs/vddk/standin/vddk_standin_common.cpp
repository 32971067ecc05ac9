// Trace, error injection, log functions and error texts of the stand-in libraries.
#include "vddk_standin_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace vddk_standin {

namespace {

// Both names are read anew with getenv at every call, so a test may set, change or clear them
// between calls.
const char TRACE_ENV[] = "VDDK_STANDIN_TRACE";
const char FAIL_ENV[] = "VDDK_STANDIN_FAIL";
// Applies only when open creates the trace file; a file that already exists keeps its own mode.
const mode_t TRACE_FILE_MODE = 0600;  // the trace names servers and users: owner only
const uint64_t LOW_16_BITS = 0xFFFF;

// Atomic so that set-up and shutdown can swap a pointer while other threads log; each load yields
// one whole pointer, old or new.
std::atomic<VixDiskLibGenericLogFunc*> log_function{nullptr};
std::atomic<VixDiskLibGenericLogFunc*> warn_function{nullptr};
std::atomic<VixDiskLibGenericLogFunc*> panic_function{nullptr};

// The pointer is loaded once and then tested and called, so a concurrent clear cannot make this
// call a null function; the caller brackets args with va_start and va_end.
void Send(const std::atomic<VixDiskLibGenericLogFunc*>& target, const char* fmt, va_list args) {
  VixDiskLibGenericLogFunc* fn = target.load();
  if (fn != nullptr) fn(fmt, args);
}

// One entry of VDDK_STANDIN_FAIL.
struct Injection {
  std::string function;
  VixError code = VIX_OK;
  // 1-based: the counts in InjectionState start at 1 for a function's first call, so 0 could never
  // match and is refused by the parser.
  uint64_t nth = 0;
};

// The injection table of the present value of VDDK_STANDIN_FAIL and the calls counted under
// it. A new value starts the counts afresh.
struct InjectionState {
  // Held across the reparse, the count and the lookup, so two threads never draw the same call
  // number for one function.
  std::mutex mutex;
  std::string spec;
  std::vector<Injection> entries;
  std::map<std::string, uint64_t> counts;
};

// A function-local static, built on first use; C++ makes that first construction thread-safe.
InjectionState& Injections() {
  static InjectionState state;
  return state;
}

// "F:C:N[,F:C:N...]"; a malformed entry is reported on standard error and skipped.
std::vector<Injection> ParseInjections(const std::string& spec) {
  std::vector<Injection> entries;
  size_t start = 0;
  // The last item sets start to size() + 1, which ends the loop after that item has been handled
  // once; empty items, as in "a,,b" or a trailing comma, are skipped without a message.
  while (start <= spec.size()) {
    size_t comma = spec.find(',', start);
    std::string item =
        spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? spec.size() + 1 : comma + 1;
    if (item.empty()) continue;
    size_t c1 = item.find(':');
    // The second colon is looked for only after the first; a third colon stays in the count text,
    // so "F:1:2:3" fails there.
    size_t c2 = c1 == std::string::npos ? std::string::npos : item.find(':', c1 + 1);
    Injection entry;
    if (c2 != std::string::npos) {
      entry.function = item.substr(0, c1);
      uint64_t code = 0;
      // Base 0 takes decimal, 0x-hex and, as strtoull does, a leading-0 octal code; the call
      // number is decimal only. Example "VixDiskLib_Open:3:2": colons at 15 and 17, code 3, nth 2.
      if (!entry.function.empty() && ParseUnsigned(item.substr(c1 + 1, c2 - c1 - 1), 0, &code) &&
          ParseUnsigned(item.substr(c2 + 1), 10, &entry.nth) && entry.nth > 0) {
        entry.code = code;
        entries.push_back(entry);
        continue;
      }
    }
    fprintf(stderr, "vddk stand-in: ignoring malformed %s entry '%s'\n", FAIL_ENV, item.c_str());
  }
  return entries;
}

void AppendQuoted(std::string* out, const char* value) {
  if (value == nullptr) {
    out->append("null");
    return;
  }
  out->push_back('"');
  // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable; a null pointer gives bare
  // null, unlike the quoted text "null".
  for (const char* p = value; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out->append("\\n");
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      // At most four characters and the terminator, well within the 8 bytes.
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out->append(hex);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

struct ErrorTextEntry {
  uint64_t code;
  const char* text;
};

// Our own wording, one text per code the stand-in returns.
const ErrorTextEntry ERROR_TEXTS[] = {
    {VIX_E_FAIL, "Unknown error"},
    {VIX_E_OUT_OF_MEMORY, "Memory allocation failed: out of memory"},
    {VIX_E_INVALID_ARG, "One of the parameters was invalid"},
    {VIX_E_FILE_NOT_FOUND, "A file was not found"},
    {VIX_E_NOT_SUPPORTED, "The operation is not supported"},
    {VIX_E_FILE_ERROR, "A file could not be accessed"},
    {VIX_E_DISK_FULL, "There is not enough space left on the disk"},
    {VIX_E_FILE_READ_ONLY, "The file is write-protected"},
    {VIX_E_FILE_ACCESS_ERROR, "Insufficient permissions to access the file"},
    {VIX_E_FILE_NAME_INVALID, "The file name is not valid"},
    // The stand-in refuses every server but the one its configuration names.
    {VIX_E_HOST_NETWORK_CONN_REFUSED,
     "The network connection to the host was refused: the VDDK stand-in serves only the server "
     "named by \"standin.server\" in its configuration file"},
    {VIX_E_DISK_INVALID, "The disk is not valid"},
    {VIX_E_DISK_IO, "A disk input/output error occurred"},
    {VIX_E_DISK_OUTOFRANGE, "The sector range lies beyond the end of the disk"},
};

}  // namespace

// Three separate stores: a thread logging meanwhile may see some old and some new functions.
void SetLogFunctions(VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                     VixDiskLibGenericLogFunc* panic) {
  log_function.store(log);
  warn_function.store(warn);
  panic_function.store(panic);
}

void LogInfo(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Send(log_function, fmt, args);
  va_end(args);
}

void LogWarn(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Send(warn_function, fmt, args);
  va_end(args);
}

void LogPanic(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Send(panic_function, fmt, args);
  va_end(args);
}

Call::Call(const char* function) : _function(function) {}

Call& Call::Text(const char* name, const char* value) {
  _args.push_back(' ');
  _args.append(name);
  _args.push_back('=');
  AppendQuoted(&_args, value);
  return *this;
}

Call& Call::Num(const char* name, uint64_t value) {
  _args.append(" ").append(name).append("=").append(std::to_string(value));
  return *this;
}

// Only whether the pointer is null reaches _args; the text itself is never read.
Call& Call::Secret(const char* name, const char* value) {
  return Presence(name, value != nullptr);
}

Call& Call::Presence(const char* name, bool present) {
  _args.append(" ").append(name).append(present ? "=set" : "=null");
  return *this;
}

Call& Call::Ref(const char* name, const std::string& ref) {
  _args.append(" ").append(name).append("=").append(ref);
  return *this;
}

bool Call::Injected(VixError* code) {
  const char* env = getenv(FAIL_ENV);
  std::string spec = env != nullptr ? env : "";
  InjectionState& state = Injections();
  std::lock_guard<std::mutex> hold(state.mutex);
  // A changed value, unset included, reparses the table and restarts every count.
  if (spec != state.spec) {
    state.spec = spec;
    state.entries = ParseInjections(spec);
    state.counts.clear();
  }
  // With no entries nothing is counted, so calls made while the variable is unset or wholly
  // malformed do not advance the numbers.
  if (state.entries.empty()) return false;
  // operator[] inserts 0 for a function's first call, so the first call counts as 1.
  uint64_t nth = ++state.counts[_function];
  // Entries are tried in written order; with two for the same function and number, the first one's
  // code is returned.
  for (const Injection& entry : state.entries) {
    if (entry.function == _function && entry.nth == nth) {
      *code = entry.code;
      _injected = true;
      return true;
    }
  }
  return false;
}

Call& Call::Out(const char* name, uint64_t value) {
  _outs.append(" ").append(name).append("=").append(std::to_string(value));
  return *this;
}

VixError Call::Return(VixError result) {
  // The full 64-bit result in decimal, then any out-values.
  Write(" -> " + std::to_string(result) + _outs);
  return result;
}

void Call::Return() {
  Write("");
}

void Call::ReturnText(const char* text) {
  std::string result = " -> ";
  AppendQuoted(&result, text);
  Write(result);
}

// The file is opened and closed per line, so a changed or cleared path takes effect at the next
// call; a failed open drops the line silently.
void Call::Write(const std::string& result) {
  const char* path = getenv(TRACE_ENV);
  if (path == nullptr || *path == '\0') return;
  std::string line = _function + _args + result + (_injected ? " injected" : "") + "\n";
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, TRACE_FILE_MODE);
  if (fd < 0) return;
  // One write per line: lines of concurrent calls never interleave in an O_APPEND file.
  if (write(fd, line.data(), line.size()) < 0) {
    // The trace is a test aid; a full disk must not change the call's result.
  }
  close(fd);
}

const char* ErrorText(VixError err) {
  // Masked as VIX_ERROR_CODE does, so detail bits do not hide the code: 0x10003 gives 3, "One of
  // the parameters was invalid".
  uint64_t code = err & LOW_16_BITS;
  for (const ErrorTextEntry& entry : ERROR_TEXTS) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

bool ParseUnsigned(const std::string& text, int base, uint64_t* value) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest value;
  // only a leading space is checked here, not a tab.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text.c_str(), &end, base);
  // ERANGE flags overflow past 64 bits, and end must reach the terminator, so "12x" fails.
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *value = v;
  return true;
}

uint64_t EnvNumber(const char* name, uint64_t max, uint64_t fallback) {
  const char* env = getenv(name);
  uint64_t value = 0;
  // An out-of-range value gives the fallback, not max: with max 10000, "20000" gives the fallback.
  if (env == nullptr || !ParseUnsigned(env, 10, &value) || value > max) return fallback;
  return value;
}

VixError StartSetUp(Call& call, const char* library, uint32_t majorVersion, uint32_t minorVersion,
                    VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                    VixDiskLibGenericLogFunc* panic, const char* libDir, const char* configFile) {
  // Arguments are recorded before injection, so a failed call's trace still shows them.
  call.Num("majorVersion", majorVersion)
      .Num("minorVersion", minorVersion)
      .Presence("log", log != nullptr)
      .Presence("warn", warn != nullptr)
      .Presence("panic", panic != nullptr)
      .Text("libDir", libDir)
      .Text("configFile", configFile);
  VixError injected = VIX_OK;
  // An injected failure returns before the log functions are installed, leaving any earlier ones
  // in place.
  if (call.Injected(&injected)) return injected;
  // Installed before the version test, so its warning reaches the caller's warn function; they
  // stay installed even when the version is refused.
  SetLogFunctions(log, warn, panic);
  if (majorVersion > SUPPORTED_MAJOR ||
      (majorVersion == SUPPORTED_MAJOR && minorVersion > SUPPORTED_MINOR)) {
    LogWarn("%s: interface %u.%u requested, this library implements %u.%u.\n", library,
            majorVersion, minorVersion, SUPPORTED_MAJOR, SUPPORTED_MINOR);
    return VIX_E_NOT_SUPPORTED;
  }
  return VIX_OK;
}

}  // namespace vddk_standin
