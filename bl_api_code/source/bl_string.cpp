/*
 * Implements BlString as a std::vector<char> whose last byte is always the terminator, plus the
 * byte test IsAlpha. Operations that replace the whole text first build the new text in a separate
 * std::string or vector, then pass it to SetString or swap it in as Format does. That way,
 * arguments pointing into the string's own buffer are read before it changes. In-place edits such
 * as AppendChar, RemoveChars, Truncate, ReplaceChar and the case conversions touch only the bytes
 * before the terminator and keep a terminator at the end.
 */
#include "bl_string.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace bl {

namespace {

// Lowest signed byte value that the case conversions still hand to tolower/toupper.
const signed char LOWEST_CASE_BYTE = -1;
// Format measures its result in a buffer of this size before making room for all of it.
const size_t FORMAT_TRIAL_SIZE = 1024;
const char QUOTE = '"';

}  // namespace

// Taken as signed, the byte 0xFF is -1 and passes, while 0x80 to 0xFE fall below -1 and are never
// handed to tolower or toupper.
bool IsAlpha(char a) {
  return static_cast<signed char>(a) >= LOWEST_CASE_BYTE;
}

// Out-of-class definition of the in-class constant, which gives it storage for uses that need its
// address or a reference to it.
const size_t BlString::NOT_FOUND;

// Even an empty string holds one zero byte, so GetLength (size minus one) never wraps.
BlString::BlString() : m_buffer(1, '\0') {}

BlString::BlString(const char* string) : m_buffer(1, '\0') {
  SetString(string);
}

BlString::BlString(const BlString& other) : m_buffer(1, '\0') {
  SetString(other.GetString());
}

BlString::~BlString() {}

void BlString::SetString(const char* string) {
  if (string == nullptr) string = "";
  // Assigning from a copy keeps a pointer into our own buffer valid while we replace it.
  BufferType text(string, string + strlen(string) + 1);
  m_buffer.swap(text);
}

void BlString::ResizeBuffer(size_t newSize) {
  m_buffer.resize(newSize, '\0');
}

const char* BlString::GetString() const {
  return m_buffer.data();
}

size_t BlString::GetLength() const {
  return m_buffer.size() - 1;
}

size_t BlString::GetSize() const {
  return m_buffer.size();
}

bool BlString::IsEmpty() const {
  return GetLength() == 0;
}

// The emptiness test comes first, since GetLength() - 1 would wrap for an empty text.
bool BlString::EndsWith(char postfix) const {
  return !IsEmpty() && m_buffer[GetLength() - 1] == postfix;
}

bool BlString::BeginsWith(char prefix) const {
  return !IsEmpty() && m_buffer[0] == prefix;
}

bool BlString::StartWith(const char* prefix) {
  if (IsEmpty() || prefix == nullptr || prefix[0] == '\0') return false;
  size_t len = strlen(prefix);
  return len <= GetLength() && memcmp(GetString(), prefix, len) == 0;
}

// endIndex + 1 makes the end exclusive, so "hello" from 1 to 3 gives start 1, end 4 and "ell". The
// piece is copied to a std::string before SetString, which lets substr be this string.
void BlString::GetSubstring(BlString* substr, size_t startIndex, size_t endIndex) const {
  size_t start = std::min(startIndex, GetLength());
  size_t end = std::min(endIndex + 1, GetLength());  // an endIndex of -1 gives 0
  if (end < start) end = start;
  std::string piece(GetString() + start, end - start);
  substr->SetString(piece.c_str());
}

void BlString::AppendString(const char* string) {
  if (string == nullptr) return;
  std::string text = std::string(GetString()) + string;
  SetString(text.c_str());
}

void BlString::AppendChar(char c) {
  // The terminator is overwritten by c and a new one is pushed. A zero c is skipped because it
  // would put a zero inside the text.
  if (c == '\0') return;
  m_buffer.back() = c;
  m_buffer.push_back('\0');
}

void BlString::QuoteSelf() {
  std::string quoted = QUOTE + std::string(GetString()) + QUOTE;
  SetString(quoted.c_str());
}

bool BlString::IsEqualTo(const char* other) const {
  return other != nullptr && strcmp(GetString(), other) == 0;
}

bool BlString::IsEqualTo(const BlString* other) const {
  return IsEqualTo(other->GetString());
}

bool BlString::Split(const char* delimiters, BlString* stringArray, size_t* arrayLength) const {
  const size_t capacity = *arrayLength;
  if (IsEmpty()) {
    *arrayLength = 0;
    return true;
  }
  const std::string delims = delimiters == nullptr ? "" : delimiters;
  const std::string text = GetString();
  if (text.find_first_of(delims) == std::string::npos) {
    if (stringArray != nullptr && capacity < 1) return false;
    *arrayLength = 1;
    if (stringArray != nullptr) stringArray[0].SetString(text.c_str());
    return true;
  }

  size_t count = 0;
  size_t start = 0;
  // Each turn stores the piece up to the next delimiter; at the last piece end is npos and substr
  // takes the rest. For example, "a,,b" with "," gives "a", "" and "b", a count of 3.
  while (true) {
    size_t end = text.find_first_of(delims, start);
    if (stringArray != nullptr) {
      if (count >= capacity) return false;
      stringArray[count].SetString(text.substr(start, end - start).c_str());
    }
    ++count;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  *arrayLength = count;
  return true;
}

char* BlString::Find(const char* substr) {
  if (substr == nullptr) return nullptr;
  return strstr(m_buffer.data(), substr);
}

size_t BlString::FindChar(char c) {
  // Only GetLength() bytes are searched, which leaves the terminator out, so a zero c gives
  // NOT_FOUND.
  const char* found = static_cast<const char*>(memchr(GetString(), c, GetLength()));
  return found == nullptr ? NOT_FOUND : static_cast<size_t>(found - GetString());
}

size_t BlString::FindLast(char c) {
  const char* found = static_cast<const char*>(memrchr(GetString(), c, GetLength()));
  return found == nullptr ? NOT_FOUND : static_cast<size_t>(found - GetString());
}

size_t BlString::FindOneOf(const char* string) {
  if (string == nullptr) return NOT_FOUND;
  size_t pos = strcspn(GetString(), string);
  // strcspn returns the length when no character matches: "abc" against "x" gives 3, which becomes
  // NOT_FOUND.
  return pos < GetLength() ? pos : NOT_FOUND;
}

void BlString::RemoveChars(const char* badCharacters, size_t count) {
  if (badCharacters == nullptr || count == 0) return;
  auto is_bad = [&](char c) { return c != '\0' && memchr(badCharacters, c, count) != nullptr; };
  // The range stops before the terminator, which therefore stays; "a-b-c" with "-" and count 1
  // becomes "abc".
  m_buffer.erase(std::remove_if(m_buffer.begin(), m_buffer.end() - 1, is_bad), m_buffer.end() - 1);
}

bool BlString::Remove(size_t startIndex, size_t count) {
  // Written as a subtraction so startIndex + count cannot overflow: length 5, start 3, count 3 is
  // refused because 3 > 2.
  if (startIndex > GetLength() || count > GetLength() - startIndex) return false;
  std::string text(GetString());
  text.erase(startIndex, count);
  SetString(text.c_str());
  return true;
}

void BlString::Truncate(size_t count) {
  // "hello" with count 2 keeps 3 bytes, "hel", and gets a new terminator; a count of 9 keeps
  // nothing.
  size_t keep = GetLength() - std::min(count, GetLength());
  m_buffer.resize(keep);
  m_buffer.push_back('\0');
}

void BlString::ToLowerCase() {
  for (size_t i = 0; i < GetLength(); ++i) {
    if (IsAlpha(m_buffer[i])) m_buffer[i] = static_cast<char>(tolower(m_buffer[i]));
  }
}

void BlString::ToUpperCase() {
  for (size_t i = 0; i < GetLength(); ++i) {
    if (IsAlpha(m_buffer[i])) m_buffer[i] = static_cast<char>(toupper(m_buffer[i]));
  }
}

void BlString::Format(const char* format, ...) {
  BufferType result(1, '\0');
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);  // a va_list is spent by one vsnprintf
    char trial[FORMAT_TRIAL_SIZE];
    int len = vsnprintf(trial, sizeof(trial), format, args);
    // A result shorter than the trial buffer is taken from it. One of 1500 characters gets a
    // buffer of 1501 and is formatted again with the copied list. A negative length leaves the
    // empty text.
    if (len >= 0 && static_cast<size_t>(len) < sizeof(trial)) {
      result.assign(trial, trial + len + 1);
    } else if (len >= 0) {
      result.resize(static_cast<size_t>(len) + 1);
      if (vsnprintf(result.data(), result.size(), format, again) != len) result.assign(1, '\0');
    }
    va_end(again);
    va_end(args);
  }
  // Formatted into a buffer of its own: the arguments may point into ours.
  m_buffer.swap(result);
}

BlString& BlString::operator=(const BlString& other) {
  SetString(other.GetString());
  return *this;
}

bool BlString::operator==(const BlString& other) const {
  return IsEqualTo(&other);
}

bool BlString::operator<(const BlString& other) const {
  return strcmp(GetString(), other.GetString()) < 0;
}

void BlString::operator+=(const char* string) {
  AppendString(string);
}

char BlString::operator[](int n) const {
  return m_buffer[static_cast<size_t>(n)];
}

BlString::operator char const*() const {
  return GetString();
}

void BlString::ReplaceChar(char oldChar, char newChar) {
  // end() - 1 keeps the terminator out of the replacement, so an oldChar of zero changes nothing.
  std::replace(m_buffer.begin(), m_buffer.end() - 1, oldChar, newChar);
}

void BlString::ReplaceSubStr(const char* old_str, const char* new_str) {
  std::string text(GetString());
  _ReplaceSubStr(&text, old_str, new_str);
  SetString(text.c_str());
}

void BlString::_ReplaceSubStr(std::string* source_str, const char* old_str, const char* new_str) {
  if (old_str == nullptr || new_str == nullptr || old_str[0] == '\0') return;
  const std::string old_text(old_str);
  const std::string new_text(new_str);
  if (new_text.find(old_text) != std::string::npos) return;
  // Text before a replacement held no occurrence, so a new one can start at the earliest
  // old_text.size() - 1 characters before it: searching from there finds what a search from
  // the start would.
  size_t from = 0;
  size_t pos;
  while ((pos = source_str->find(old_text, from)) != std::string::npos) {
    source_str->replace(pos, old_text.size(), new_text);
    // For example, "aaa" with "aa" replaced by "a" becomes "aa" at pos 0; the search starts again
    // at 0 and gives "a".
    from = pos >= old_text.size() - 1 ? pos - (old_text.size() - 1) : 0;
  }
}

}  // namespace bl
