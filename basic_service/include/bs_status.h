// bs::BsStatus: the result of every operation of the proxy service (server wrapper, providers,
// readers and writers, handlers): an integer code and a free-text description.
//
// Code 0 is success; every other value, negative ones included, is a failure. The codes come
// from the server-common catalogue (QvErrorGeneral, QvErrorVM) and from BsErrorCode
// (bs_error_define.h); the status attaches no meaning to them and looks nothing up.
//
// A status is a small value: copy it freely. Distinct objects may be used on distinct threads;
// one object is not for concurrent change.
#ifndef BS_STATUS_H
#define BS_STATUS_H

#include <string>

#include "bs_error_define.h"

namespace bs {

class BsStatus {
 public:
  // Success: code 0, empty description.
  BsStatus();
  // The code `errcode` with an empty description (how providers report: the code alone).
  BsStatus(int errcode);  // NOLINT: converting on purpose, `return QV_ERROR_FAILURE;` reads well
  // The code `code`; the description is the printf-style expansion of `format` with the
  // further arguments (empty when `format` is null or cannot be expanded). A format without
  // conversion specifications is taken as it stands.
  BsStatus(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

  BsStatus(const BsStatus& other);
  // Copies code and description; returns nothing, so assignments do not chain.
  void operator=(const BsStatus& other);

  int ErrorCode() const { return _code; }
  const std::string& ErrorDesc() const { return _desc; }
  // The description as a C string; valid while this status lives and is not changed.
  const char* c_str() const { return _desc.c_str(); }
  bool Ok() const { return _code == 0; }
  bool Failure() const { return _code != 0; }

  // Replaces the code; the description stays as it was.
  void ResetCode(int code) { _code = code; }

  // Four lines for people: "error code  : <code>", a begin marker, the description and an end
  // marker, each ending with a line feed.
  std::string String() const;

  // Writes the description and a line feed to standard output, then ends the process through a
  // failed assertion (abort() where assertions are compiled out). Never returns.
  [[noreturn]] void Fatal() const;

  // Two statuses are equal when code and description are; a status equals an int when its code
  // does.
  bool operator==(const BsStatus& other) const;
  bool operator!=(const BsStatus& other) const { return !(*this == other); }
  bool operator==(int code) const { return _code == code; }
  bool operator!=(int code) const { return _code != code; }

 private:
  int _code;
  std::string _desc;
};

// Success, as the wrapper and the handlers return it. Internal linkage: every unit that includes
// this header has its own copy, built during that unit's static initialisation.
static const BsStatus BsStatusOk;

}  // namespace bs

#endif  // BS_STATUS_H
