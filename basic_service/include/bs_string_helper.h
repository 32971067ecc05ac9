// Free string functions of the proxy service: printf-style formatting into a std::string, hex
// and bit-order conversions of binary data, case changes, prefix and suffix tests, splitting,
// blank removal and file-name parts.
//
// Every function is stateless and may run on any thread at any time. Texts are std::strings of
// bytes; no function here interprets an encoding. Nothing here throws: a formatting failure
// (a bad format, a conversion the C library refuses, no memory) gives the empty text.
#ifndef BS_STRING_HELPER_H
#define BS_STRING_HELPER_H

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

namespace bs {
namespace string_helper {

enum {
  // Starting size of the formatting buffer of vsprintf(); longer results take one more pass.
  STRING_SPRINTF_INITIAL_SIZE = 128,
};

// The printf-style expansion of `fmt` with the further arguments (made by vsprintf()).
// The empty text when `fmt` is null or the C library reports a formatting error.
std::string sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The printf-style expansion of `fmt` with `args`. The caller's `args` is not consumed (every
// pass formats from its own copy), so the caller may use it again afterwards.
// The empty text when `fmt` is null, when vsnprintf reports an error (for instance a wide
// string that cannot be converted in the current locale) or when the result cannot be held.
std::string vsprintf(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Two lower-case hex digits per byte of `digest`, high half first: 2 * `size` characters.
// REQUIRES: `digest` points to `size` readable bytes (it may be null when `size` is 0).
std::string binary_to_hex_string(const char* digest, size_t size);

// The bytes that the `size` hex digits at `beg` spell, the first digit of a pair being the
// high half; upper- and lower-case digits may be mixed. With an odd `size` the first digit
// stands alone as the first byte. The empty text when `size` is 0 or any character is no hex
// digit. REQUIRES: `beg` points to `size` readable characters.
std::string hex_to_binary_string(const char* beg, size_t size);

// `size` bytes: each byte of `digest` with its bit order reversed (see charReverse()).
std::string binary_reverse(const char* digest, size_t size);

// The value of the hex digit `c` ('0'-'9', 'a'-'f', 'A'-'F' give 0 to 15); -1 for any other.
int char2hex(char c);

// The lower-case hex digit of the low four bits of `i` ('0' to 'f').
char hex2char(unsigned char i);

// `c` with its eight bits in reverse order: bit 0 becomes bit 7 and so on (0x01 -> 0x80).
char charReverse(unsigned char c);

// `s` with every byte passed through the C library's tolower() / toupper() (current locale).
std::string tolower(const std::string& s);
std::string toupper(const std::string& s);

// True when `str` begins with `prefix`; an empty `prefix` gives true.
bool startWith(const std::string& str, const std::string& prefix);

// True when `str` ends with `prefix` (used as a suffix); an empty one gives true, one longer
// than `str` gives false.
bool endWith(const std::string& str, const std::string& prefix);

// Splits `full` at every occurrence of the text `delim` into `result` (cleared first); empty
// pieces are dropped. Leading characters of `full` that occur anywhere in `delim` are skipped
// one by one before the first piece, so ":a" split at "::" gives the one piece "a".
void splitString(const std::string& full, const std::string& delim,
                 std::vector<std::string>& result);

// A copy of `old_str` without tabs, line feeds and blanks (carriage returns stay).
std::string removeSpace(const std::string& old_str);

// Everything before the last '.' of `s` ("archive.tar.gz" -> "archive.tar"); empty without '.'.
std::string FileName(const std::string& s);

// Everything after the last '.' of `s` ("archive.tar.gz" -> "gz"); empty without '.'.
std::string SuffixName(const std::string& s);

// Encoding conversions are not carried out in this system: these always give the empty text.
std::string utf16_to_utf8(const std::wstring& utf16);
std::wstring utf8_to_utf16(const std::string& utf8);
std::string utf8_to_gbk(const std::string& utf8);
std::string gbk_to_utf8(const std::string& gbk);

}  // namespace string_helper
}  // namespace bs

#endif  // BS_STRING_HELPER_H
