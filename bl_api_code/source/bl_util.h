// Conversions between decimal text and integral numbers, as configuration files, JSON
// documents and URLs hold them; text encoders.
#ifndef BL_UTIL_H
#define BL_UTIL_H

#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace bl {
namespace BlUtil {

// Only integral types that streams read and write as numbers; the character types would be
// taken one character at a time.
template <typename T>
struct IsNumberType
    : std::integral_constant<bool, std::is_integral<T>::value && !std::is_same<T, char>::value &&
                                       !std::is_same<T, signed char>::value &&
                                       !std::is_same<T, unsigned char>::value> {};

// Reads the number at the start of `text` as formatted stream extraction does: leading white
// space is skipped, then an optional sign and decimal digits up to the first character that
// cannot continue the number; the rest is ignored ("12abc" gives 12, "0x10" gives 0).
// - No number at the start (empty or blank text included) gives 0.
// - Out of the range of T gives its largest value, or its smallest for a negative number of a
//   signed T.
// - An unsigned T accepts a leading "-" and negates modulo 2^width ("-1" gives the largest).
// - bool reads an integer: 0 gives false, any other number true, no number false (so the word
//   "true" gives false).
// Independent of the global locale. Never throws (0 when memory runs out). Any thread.
template <typename T>
T BlStringToNum(const std::string& text) {
  static_assert(IsNumberType<T>::value, "BlStringToNum needs an integral, non-character type");
  try {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    // Stays 0 for empty or blank text: extraction then stores nothing. A bool is read as an
    // integer; the standard stores true for any value but 0 (flagging those above 1 as
    // failures, which we ignore like every other failure).
    T number = T();
    in >> number;
    return number;
  } catch (...) {
    return T();
  }
}

// The number in decimal: a leading "-" when negative, no padding, no grouping (whatever the
// global locale). bool gives "0" or "1". Never throws (empty text when memory runs out).
// Any thread.
template <typename T>
std::string BlNumToString(T number) {
  static_assert(IsNumberType<T>::value, "BlNumToString needs an integral, non-character type");
  try {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << number;
    return out.str();
  } catch (...) {
    return std::string();
  }
}

// Text encoders. Reentrant, never throw (the empty string when memory runs out); any thread.

// Form-style escaping: ASCII letters and digits are kept, white space (blank, tab, line feed,
// vertical tab, form feed, carriage return) becomes "+", every other byte "%" and two
// upper-case hexadecimal digits ("a b&c" gives "a+b%26c"). `input` is only read.
std::string BlUrlEncode(std::string& input);

// A backslash before every blank and ":" ("C:/my dir" gives "C\:/my\ dir"); stops at the
// first NUL byte.
std::string BlPathEscape(const std::string& path);

// The `hex_len` bytes as two hexadecimal digits each, upper or lower case as asked, no
// separators. Null or non-positive length gives the empty string.
std::string BlHexToString(unsigned char* hex_buffer, int hex_len, bool is_upper);

// `uuid` with every "-" removed, the other characters in order.
std::string BlToUUID2(const std::string& uuid);

// Deciphers an object store's secret key. `secret_key` is standard Base64 of a 16-byte
// initialisation vector followed by AES-256-CBC ciphertext (PKCS#7 padding) under the SHA-256
// of "<ip>:<port>/<bucket>" ("<ip>/<bucket>" when `port` is 0). Returns the plain key, or the
// empty string when it does not decrypt.
std::string S3Decode(const std::string& secret_key, const std::string& ip, int port,
                     const std::string& bucket);

}  // namespace BlUtil
}  // namespace bl

#endif  // BL_UTIL_H
