// Base64 in the standard alphabet (RFC 4648 section 4) and the URL-safe one (section 5).
//
// All functions are reentrant and never throw; any thread may call them.
#ifndef BL_BASE64_H
#define BL_BASE64_H

#include <cstddef>
#include <string>

namespace bl {

// The standard alphabet, "A"-"Z", "a"-"z", "0"-"9", "+", "/"; a character's value is its
// position. Read-only.
extern const std::string base64_chars;

// True for the characters of `base64_chars` (ASCII letters and digits, "+" and "/").
bool is_base64(unsigned char c);

namespace BlBase64 {

// The `in_len` bytes as standard Base64 with "=" padding and no line breaks. A null or empty
// input gives the empty string.
std::string Encode(const char* bytes_to_encode, int in_len);

// Bytes that `chars` alphabet characters (no padding) decode to: three per group of four, one
// or two for a final group of two or three, nothing for a lone one. -1 when that count does not
// fit an int (more than 2,863,311,530 characters).
int DecodedSize(size_t chars);

// Decodes from the start of `encoded_string` up to its end, its first "=" or its first
// character outside the alphabet, whichever comes first (so a text with a line break decodes
// only the part before it). Each group of four characters gives three bytes, a final group of
// two or three gives one or two, a single leftover character gives nothing.
// - Counting mode (`buffer` null or `len` <= 0): writes nothing, returns the decoded size.
// - Otherwise writes the bytes to `buffer` and returns their number, or -1 as soon as a byte
//   would not fit into `len` bytes (the bytes before it stay written).
// -1 in either mode, writing nothing, when the decoded size does not fit an int (DecodedSize).
int Decode(const std::string& encoded_string, char* buffer, int len);

// Encode, then "+" written as "-" and "/" as "_" (URL-safe alphabet, padding kept).
std::string Encode2(const char* buffer, int buffer_len);

// Decode of the text with "-" read as "+" and "_" as "/"; same buffer rules as Decode.
int Decode2(const std::string& input, char* out_buffer, int buffer_len);

}  // namespace BlBase64
}  // namespace bl

#endif  // BL_BASE64_H
