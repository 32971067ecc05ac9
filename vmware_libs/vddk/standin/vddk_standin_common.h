// The parts both stand-in libraries (libvixDiskLib.so.6, libvixMntapi.so.1) share: the trace of
// calls, error injection, the log functions handed to the set-up call, and the error texts.
// Each library links its own copy, so each has its own log functions and injection counters.
//
// Test hooks, read from the environment at every call (so a test may set and unset them
// between calls):
//   VDDK_STANDIN_TRACE=<file>
//       Appends one line per call to <file>: the function's name, its arguments as name=value
//       (texts in double quotes with \" \\ \n and \xHH escapes, null pointers as null, handles
//       as the library's numbers for them), then " -> " and the result with any out-values.
//       Passwords appear only as "password=set" or "password=null", never their text.
//   VDDK_STANDIN_FAIL=<function>:<code>:<n>[,<function>:<code>:<n>...]
//       The <n>-th call (1 = the first) of <function> returns <code> (decimal or 0x-hex, all 64
//       bits kept) at once, without doing any of its work; out-pointers are set to null and
//       counters to 0. Code 0 thus gives a success that hands nothing back. Calls are counted
//       per function from the moment the variable took its present value. Only calls that
//       return a VixError can be failed. The trace line of such a call ends in " injected".
//   VDDK_STANDIN_OPEN_CLOSE_DELAY_MS=<ms>
//       VixDiskLib_Open and VixDiskLib_Close wait this long (at most 10 s) inside the span in
//       which the kit forbids a second Open or Close on another thread, so that a test can
//       prove callers keep them apart (see vddk_standin_disklib.cpp).
//   VDDK_STANDIN_NO_OPENAT2=1
//       VixDiskLib_Open resolves disk paths one name at a time with O_NOFOLLOW, as it does on
//       kernels without openat2, so that tests cover both ways.
#ifndef VDDK_STANDIN_COMMON_H
#define VDDK_STANDIN_COMMON_H

#include <cstdint>
#include <string>

#include "vixDiskLib.h"

// The calls of the kit's interface: C linkage, exported. Everything else stays hidden.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace vddk_standin {

// The log functions of the library, set by its set-up call and cleared by its shutdown.
// Messages go to the caller's function as VDDK sends them: a format and its arguments, ending
// in a line feed. Null functions drop the message. Safe on any thread.
void SetLogFunctions(VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                     VixDiskLibGenericLogFunc* panic);
void LogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogPanic(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One call of the interface: gathers its arguments for the trace, asks the injection table
// whether to fail it, and writes its trace line when it returns. One object per call, on the
// stack of the calling thread.
class Call {
 public:
  explicit Call(const char* function);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Arguments, in the order of the signature.
  Call& Text(const char* name, const char* value);      // name="value" or name=null
  Call& Num(const char* name, uint64_t value);          // name=value in decimal
  Call& Secret(const char* name, const char* value);    // name=set or name=null; never the text
  Call& Presence(const char* name, bool present);       // name=set or name=null (pointers)
  Call& Ref(const char* name, const std::string& ref);  // name=ref, as given (handle numbers)

  // True when VDDK_STANDIN_FAIL fails this call: *code then holds the code to return.
  // Call once per call, after the arguments and before any work.
  bool Injected(VixError* code);

  // Values handed back, shown after the result.
  Call& Out(const char* name, uint64_t value);

  // Writes the trace line and gives back `result`.
  VixError Return(VixError result);
  // The same for calls without a result, and for one that returns a text (null: none).
  void Return();
  void ReturnText(const char* text);

 private:
  void Write(const std::string& result);

  std::string _function;
  std::string _args;
  std::string _outs;
  bool _injected = false;
};

// The interface both libraries implement: 6.7.
const uint32_t SUPPORTED_MAJOR = 6;
const uint32_t SUPPORTED_MINOR = 7;

// The common start of the set-up calls (VixDiskLib_InitEx, VixMntapi_Init): traces the
// arguments, applies error injection, installs the log functions and refuses an interface
// newer than 6.7 (`library` names the library in that warning). VIX_OK to go on; otherwise
// the code to hand back through call.Return().
VixError StartSetUp(Call& call, const char* library, uint32_t majorVersion, uint32_t minorVersion,
                    VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                    VixDiskLibGenericLogFunc* panic, const char* libDir, const char* configFile);

// Our text for an error code (the low 16 bits count), or null when we have none.
const char* ErrorText(VixError err);

// The whole of `text` as an unsigned number in `base` (as strtoull takes it), in `*value`.
// False, leaving `*value` as it was, for an empty text, a sign or a leading space, anything
// after the number, or a number beyond 64 bits.
bool ParseUnsigned(const std::string& text, int base, uint64_t* value);

// The value of a numeric environment variable within [0, max]; `fallback` when the variable
// is unset or not such a number.
uint64_t EnvNumber(const char* name, uint64_t max, uint64_t fallback);

}  // namespace vddk_standin

#endif  // VDDK_STANDIN_COMMON_H
