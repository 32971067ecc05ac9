/*
 * Byte encoders and the object-store key decipher, each building its result in a local string
 * inside a try block so that an allocation failure yields the empty string rather than an
 * exception. BlUrlEncode sorts bytes with the two locale-free helpers below and hands the rest to
 * BlHexToString. S3Decode derives the key from the endpoint text, Base64-decodes the secret in a
 * size pass and a fill pass, then deciphers it with BlAES.
 */
#include "bl_util.h"

#include "bl_aes.h"
#include "bl_base64.h"
#include "bl_log_manager.h"
#include "bl_md5.h"

namespace bl {
namespace BlUtil {

namespace {

// Indexed by a nibble value, 0 to 15.
const char* const HEX_UPPER = "0123456789ABCDEF";
const char* const HEX_LOWER = "0123456789abcdef";
const unsigned NIBBLE_BITS = 4;
const unsigned NIBBLE_MASK = 0x0f;
// The store's secret key is enciphered with AES-256 in CBC mode under SHA-256 of its endpoint.
const char* const S3_KEY_DIGEST = "sha256";
const char* const S3_CIPHER_MODE = "cbc";

// The six characters isspace accepts in the C locale, tested directly so that the global locale
// cannot change the result.
bool IsFormSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ASCII only: bytes above 127 never match, so UTF-8 sequences are percent-escaped byte by byte.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string BlUrlEncode(std::string& input) {
  std::string out;
  try {
    for (unsigned char c : input) {
      if (IsAsciiAlnum(c)) {
        out += static_cast<char>(c);
      } else if (IsFormSpace(c)) {
        out += '+';
      } else {
        out += '%' + BlHexToString(&c, 1, true);
      }
    }
  } catch (...) {
    return std::string();
  }
  return out;
}

std::string BlPathEscape(const std::string& path) {
  std::string out;
  try {
    for (char c : path) {
      if (c == '\0') break;
      if (c == ' ' || c == ':') out += '\\';
      out += c;
    }
  } catch (...) {
    return std::string();
  }
  return out;
}

std::string BlHexToString(unsigned char* hex_buffer, int hex_len, bool is_upper) {
  std::string out;
  if (hex_buffer == nullptr || hex_len <= 0) return out;
  try {
    const char* digits = is_upper ? HEX_UPPER : HEX_LOWER;
    out.reserve(static_cast<size_t>(hex_len) * 2);
    for (int i = 0; i < hex_len; ++i) {
      // High nibble first: byte 0xA7 gives "A7" or "a7".
      out += digits[hex_buffer[i] >> NIBBLE_BITS];
      out += digits[hex_buffer[i] & NIBBLE_MASK];
    }
  } catch (...) {
    return std::string();
  }
  return out;
}

std::string BlToUUID2(const std::string& uuid) {
  std::string out;
  try {
    for (char c : uuid) {
      if (c != '-') out += c;
    }
  } catch (...) {
    return std::string();
  }
  return out;
}

std::string S3Decode(const std::string& secret_key, const std::string& ip, int port,
                     const std::string& bucket) {
  try {
    std::string endpoint =
        port != 0 ? ip + ":" + BlNumToString(port) + "/" + bucket : ip + "/" + bucket;
    BlMdGenerator gen(endpoint.data(), endpoint.size(), S3_KEY_DIGEST);
    if (gen.length() == 0) {
      BL_TRACE("gen get failed");
      return std::string();
    }
    // The first call, with no buffer, gives the decoded length; the second must fill exactly that
    // many bytes, or the key is refused.
    int size = BlBase64::Decode(secret_key, nullptr, 0);
    if (size <= 0) return std::string();
    std::string cipher_bytes(static_cast<size_t>(size), '\0');
    if (BlBase64::Decode(secret_key, &cipher_bytes[0], size) != size) return std::string();

    BlAES aes;
    // The raw digest bytes, not their hex text, are the key.
    aes.SetKey(std::string(gen.get(), gen.length()));
    if (!aes.Decrypt(reinterpret_cast<const unsigned char*>(cipher_bytes.data()),
                     cipher_bytes.size(), S3_CIPHER_MODE)) {
      return std::string();
    }
    return std::string(reinterpret_cast<const char*>(aes.Get()), static_cast<size_t>(aes.Len()));
  } catch (...) {
    return std::string();
  }
}

}  // namespace BlUtil
}  // namespace bl
