#include "bl_base64.h"

#include <algorithm>
#include <climits>

namespace bl {

const std::string base64_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789+/";

namespace {

const char PAD_CHAR = '=';
// Three bytes of input make four characters of six bits each.
const int GROUP_BYTES = 3;
const int GROUP_CHARS = 4;
const int BITS_PER_CHAR = 6;
const unsigned SIX_BIT_MASK = 0x3f;
const unsigned BYTE_MASK = 0xff;
const int BITS_PER_BYTE = 8;

// Value of an alphabet character; REQUIRES: is_base64(c).
unsigned CharValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

}  // namespace

bool is_base64(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

namespace BlBase64 {

int DecodedSize(size_t chars) {
  const size_t whole_groups = chars / GROUP_CHARS;
  // A final group of two or three characters gives one or two bytes, a lone one nothing.
  const size_t rest = chars % GROUP_CHARS;
  const size_t tail_bytes = rest > 1 ? rest - 1 : 0;
  const size_t most_groups = (static_cast<size_t>(INT_MAX) - tail_bytes) / GROUP_BYTES;
  if (whole_groups > most_groups) return -1;
  return static_cast<int>(whole_groups * GROUP_BYTES + tail_bytes);
}

std::string Encode(const char* bytes_to_encode, int in_len) {
  std::string out;
  if (bytes_to_encode == nullptr || in_len <= 0) return out;
  try {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes_to_encode);
    const size_t in_size = static_cast<size_t>(in_len);
    out.reserve((in_size + GROUP_BYTES - 1) / GROUP_BYTES * GROUP_CHARS);
    // size_t positions: the step past the last group of an input near INT_MAX must not wrap.
    for (size_t pos = 0; pos < in_size; pos += GROUP_BYTES) {
      int taken = static_cast<int>(std::min<size_t>(GROUP_BYTES, in_size - pos));
      // The group as one 24-bit number, missing bytes as zero bits.
      unsigned group = 0;
      for (int i = 0; i < GROUP_BYTES; ++i) {
        group = (group << BITS_PER_BYTE) | (i < taken ? in[pos + i] : 0u);
      }
      // One byte gives two characters, two give three, three give four.
      for (int i = 0; i < GROUP_CHARS; ++i) {
        if (i <= taken) {
          out += base64_chars[(group >> (BITS_PER_CHAR * (GROUP_CHARS - 1 - i))) & SIX_BIT_MASK];
        } else {
          out += PAD_CHAR;
        }
      }
    }
  } catch (...) {
    return std::string();
  }
  return out;
}

int Decode(const std::string& encoded_string, char* buffer, int len) {
  const bool counting = buffer == nullptr || len <= 0;
  size_t chars = 0;
  while (chars < encoded_string.size()) {
    unsigned char c = static_cast<unsigned char>(encoded_string[chars]);
    if (c == PAD_CHAR || !is_base64(c)) break;
    ++chars;
  }
  // The byte count below is an int: a text that decodes to more is refused, not wrapped.
  const int size = DecodedSize(chars);
  if (size < 0 || counting) return size;
  int written = 0;
  unsigned bits = 0;
  int bit_count = 0;
  for (size_t i = 0; i < chars; ++i) {
    unsigned char c = static_cast<unsigned char>(encoded_string[i]);
    bits = ((bits << BITS_PER_CHAR) | CharValue(c)) & ((1u << (BITS_PER_CHAR * 2)) - 1);
    bit_count += BITS_PER_CHAR;
    if (bit_count >= BITS_PER_BYTE) {
      bit_count -= BITS_PER_BYTE;
      if (written >= len) return -1;
      buffer[written] = static_cast<char>((bits >> bit_count) & BYTE_MASK);
      ++written;
    }
  }
  return written;
}

std::string Encode2(const char* buffer, int buffer_len) {
  std::string out = Encode(buffer, buffer_len);
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

int Decode2(const std::string& input, char* out_buffer, int buffer_len) {
  try {
    std::string text = input;
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    return Decode(text, out_buffer, buffer_len);
  } catch (...) {
    return 0;
  }
}

}  // namespace BlBase64
}  // namespace bl
