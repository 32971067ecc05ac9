/*
 * Implements BsStatus. The constructors and the assignment copy the code and the description. The
 * formatting constructor expands its arguments through string_helper::vsprintf. String() assembles
 * the four-line rendering, and Fatal() prints the description, then ends the process.
 */
#include "bs_status.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "bs_string_helper.h"

namespace bs {

namespace {
// Markers around the description in String(); their spelling is part of the rendering.
const char* const DESC_BEGIN_LINE = "------------------ description beigin ---------------\n";
const char* const DESC_END_LINE = "------------------ description end ------------------\n";
}  // namespace

BsStatus::BsStatus() : _code(0) {}

BsStatus::BsStatus(int errcode) : _code(errcode) {}

// The variable arguments are passed on as one va_list. vsprintf formats only from its own copies
// of that list, so the va_end below closes exactly the list that va_start opened.
BsStatus::BsStatus(int code, const char* format, ...) : _code(code) {
  va_list args;
  va_start(args, format);
  _desc = string_helper::vsprintf(format, args);
  va_end(args);
}

BsStatus::BsStatus(const BsStatus& other) : _code(other._code), _desc(other._desc) {}

void BsStatus::operator=(const BsStatus& other) {
  _code = other._code;
  _desc = other._desc;
}

std::string BsStatus::String() const {
  std::string text = string_helper::sprintf("error code  : %d\n", _code);
  text += DESC_BEGIN_LINE;
  // The description is passed through "%s", so any percent signs in it are printed as they stand
  // rather than read as conversions.
  text += string_helper::sprintf("%s\n", _desc.c_str());
  text += DESC_END_LINE;
  return text;
}

void BsStatus::Fatal() const {
  std::puts(_desc.c_str());
  assert(false && "bs::BsStatus::Fatal");
  std::abort();  // release builds compile the assertion out
}

bool BsStatus::operator==(const BsStatus& other) const {
  return _code == other._code && _desc == other._desc;
}

}  // namespace bs
