// Hexadecimal text of byte buffers, over Crypto++'s hex coder.
//
// Reentrant, never throws; any thread may call.
#ifndef BL_HEX_H
#define BL_HEX_H

#include <cstddef>
#include <string>

namespace bl {
namespace BlHex {

// The `data_len` bytes as lower-case hexadecimal, two digits per byte, no separators (the form
// of the REST challenge digests). Null or empty input, or no memory, gives the empty string.
std::string Encode(const char* data, size_t data_len);

// Decodes hexadecimal text (either letter case; characters that are not hex digits are passed
// over, a final lone digit is dropped) into `out_put`.
// False, writing nothing, when `out_len` is below half the text's length (rounded down) or
// `out_put` is null while there is something to write. Otherwise true with the decoded bytes
// (at most half the text's length) at the start of `out_put`.
bool Decode(const std::string& data, char* out_put, int out_len);

}  // namespace BlHex
}  // namespace bl

#endif  // BL_HEX_H
