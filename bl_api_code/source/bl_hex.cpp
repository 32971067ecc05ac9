/*
 * Encodes bytes as hexadecimal text and decodes such text back; each call runs a Crypto++ pipeline
 * into a temporary string and turns any exception into an empty result or false.
 */
#include "bl_hex.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <cstring>

namespace bl {
namespace BlHex {

namespace {
// Two hexadecimal digits per byte.
const size_t DIGITS_PER_BYTE = 2;
}  // namespace

std::string Encode(const char* data, size_t data_len) {
  std::string out;
  if (data == nullptr || data_len == 0) return out;
  try {
    // The encoder writes lower case itself; no grouping separators.
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(data), data_len, true,
                                  new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false));
  } catch (...) {
    return std::string();
  }
  return out;
}

bool Decode(const std::string& data, char* out_put, int out_len) {
  const size_t room_needed = data.size() / DIGITS_PER_BYTE;
  // The room check uses the text's length, not the decoded count: "abc" needs an out_len of at
  // least 1, even when skipped characters leave fewer bytes.
  if (out_len < 0 || static_cast<size_t>(out_len) < room_needed) return false;
  try {
    std::string bytes;
    CryptoPP::StringSource source(data, true,
                                  new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    // When nothing decodes, this succeeds even with a null out_put, because nothing is written.
    if (bytes.empty()) return true;
    if (out_put == nullptr || bytes.size() > static_cast<size_t>(out_len)) return false;
    std::memcpy(out_put, bytes.data(), bytes.size());
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace BlHex
}  // namespace bl
