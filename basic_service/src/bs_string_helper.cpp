#include "bs_string_helper.h"

#include <cctype>
#include <cstdio>
#include <exception>

namespace bs {
namespace string_helper {

namespace {
const char HEX_DIGITS[] = "0123456789abcdef";  // lower-case hex alphabet
const unsigned HEX_DIGIT_MASK = 0x0f;          // one hex digit: four bits
const unsigned HEX_DIGIT_BITS = 4;
const unsigned BYTE_BITS = 8;
}  // namespace

std::string sprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vsprintf(fmt, args);
  va_end(args);
  return text;
}

std::string vsprintf(const char* fmt, va_list args) {
  if (fmt == nullptr) return std::string();
  try {
    std::string text(STRING_SPRINTF_INITIAL_SIZE, '\0');
    // Two passes at most: the first tells the length when the text is too short, the second
    // formats into exactly that length.
    for (int pass = 0; pass < 2; ++pass) {
      va_list copy;
      va_copy(copy, args);
      // The string's storage holds size() + 1 characters, the last one for the terminator.
      const int len = std::vsnprintf(&text[0], text.size() + 1, fmt, copy);
      va_end(copy);
      if (len < 0) return std::string();  // formatting error: never resize by it
      const size_t need = static_cast<size_t>(len);
      if (need <= text.size()) {
        text.resize(need);
        return text;
      }
      text.resize(need);
    }
  } catch (const std::exception&) {
    // std::bad_alloc or std::length_error from a result too large to hold.
  }
  return std::string();
}

std::string binary_to_hex_string(const char* digest, size_t size) {
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(digest[i]);
    hex.push_back(hex2char(static_cast<unsigned char>(byte >> HEX_DIGIT_BITS)));
    hex.push_back(hex2char(byte));
  }
  return hex;
}

std::string hex_to_binary_string(const char* beg, size_t size) {
  std::string bin;
  if (size == 0) return bin;
  bin.reserve(size / 2 + 1);
  size_t i = 0;
  if (size % 2 == 1) {  // an odd count: the first digit is a byte of its own
    const int low = char2hex(beg[0]);
    if (low < 0) return std::string();
    bin.push_back(static_cast<char>(low));
    i = 1;
  }
  for (; i < size; i += 2) {
    const int high = char2hex(beg[i]);
    const int low = char2hex(beg[i + 1]);
    if (high < 0 || low < 0) return std::string();
    bin.push_back(static_cast<char>((high << HEX_DIGIT_BITS) | low));
  }
  return bin;
}

std::string binary_reverse(const char* digest, size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(charReverse(static_cast<unsigned char>(digest[i])));
  }
  return out;
}

int char2hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char hex2char(unsigned char i) {
  return HEX_DIGITS[i & HEX_DIGIT_MASK];
}

char charReverse(unsigned char c) {
  unsigned char out = 0;
  for (unsigned bit = 0; bit < BYTE_BITS; ++bit) {
    if (c & (1u << bit)) out |= static_cast<unsigned char>(1u << (BYTE_BITS - 1 - bit));
  }
  return static_cast<char>(out);
}

std::string tolower(const std::string& s) {
  std::string out(s);
  // Through unsigned char: the C library's tolower() is undefined for negative values.
  for (char& c : out) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string toupper(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool startWith(const std::string& str, const std::string& prefix) {
  return str.size() >= prefix.size() && str.compare(0, prefix.size(), prefix) == 0;
}

bool endWith(const std::string& str, const std::string& prefix) {
  if (prefix.size() > str.size()) return false;
  return str.compare(str.size() - prefix.size(), prefix.size(), prefix) == 0;
}

void splitString(const std::string& full, const std::string& delim,
                 std::vector<std::string>& result) {
  result.clear();
  if (full.empty()) return;
  size_t pos = full.find_first_not_of(delim);
  if (pos == std::string::npos) return;
  while (pos < full.size()) {
    // An empty delimiter never matches: the rest of the text is one piece.
    const size_t next = delim.empty() ? std::string::npos : full.find(delim, pos);
    const size_t end = (next == std::string::npos) ? full.size() : next;
    if (end > pos) result.push_back(full.substr(pos, end - pos));
    if (next == std::string::npos) break;
    pos = next + delim.size();
  }
}

std::string removeSpace(const std::string& old_str) {
  std::string out;
  out.reserve(old_str.size());
  for (char c : old_str) {
    // Tabs, line feeds and blanks go; carriage returns and everything else stay.
    if (c != '\t' && c != '\n' && c != ' ') out.push_back(c);
  }
  return out;
}

std::string FileName(const std::string& s) {
  const size_t dot = s.rfind('.');
  return dot == std::string::npos ? std::string() : s.substr(0, dot);
}

std::string SuffixName(const std::string& s) {
  const size_t dot = s.rfind('.');
  return dot == std::string::npos ? std::string() : s.substr(dot + 1);
}

std::string utf16_to_utf8(const std::wstring& /*utf16*/) {
  return std::string();
}
std::wstring utf8_to_utf16(const std::string& /*utf8*/) {
  return std::wstring();
}
std::string utf8_to_gbk(const std::string& /*utf8*/) {
  return std::string();
}
std::string gbk_to_utf8(const std::string& /*gbk*/) {
  return std::string();
}

}  // namespace string_helper
}  // namespace bs
