// AES for stored configuration values.
//
// Two families:
// - String transform: passphrase-based AES-256-CBC in the salted format of "openssl enc
//   -aes-256-cbc -md md5 -base64" ("Salted__", 8 random salt bytes, ciphertext; key and IV
//   from EVP_BytesToKey with MD5, one iteration), written as ONE line of Base64 so that it fits
//   a key=value line. Values made by that tool with the same passphrase decrypt here, and ours
//   decrypt with it (given one line feed at the end).
// - Buffer transform: raw-key AES with the cipher chosen by name ("aes-<key bits>-<mode>"),
//   the initialisation vector travelling in front of the ciphertext.
//
// The default passphrase is a setting of the installation: the first line of the root-only
// file DEFAULT_PASSPHRASE_FILE, or of the file that the environment variable
// PASSPHRASE_FILE_ENV names. Every new object reads it; when there is none, the string
// transforms fail until SetKey. Neither the passphrase nor the data is ever logged or printed.
//
// No operation throws. One object is used by one thread at a time.
#ifndef BL_AES_H
#define BL_AES_H

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>

namespace bl {

class BlAES {
 public:
  // Where the installation keeps the default passphrase (mode 0600, owner root).
  static const char* const DEFAULT_PASSPHRASE_FILE;
  // Environment variable naming another passphrase file (tests, non-standard installs).
  static const char* const PASSPHRASE_FILE_ENV;

  // The installation's passphrase: the first line of the passphrase file without its line end;
  // empty when the file is missing, empty or longer than a passphrase can be. Any thread.
  static std::string ReadDefaultPassphrase();

  // Loads the default passphrase as the key (empty when the file is missing or empty).
  BlAES();
  // Wipes the key and the result.
  virtual ~BlAES();

  BlAES(const BlAES&) = delete;
  BlAES& operator=(const BlAES&) = delete;

  // Replaces the key: a passphrase for the string transform, 16, 24 or 32 raw bytes for the
  // buffer transform. An empty `key` is ignored.
  void SetKey(const std::string& key);

  // `data` (any bytes, exactly as given) encrypted under the passphrase, as one line of
  // standard Base64 without line feeds. A new random salt each call, so two calls differ.
  // The empty string on failure (no passphrase, no random bytes), with
  // "ExeSystem failed:aes-256-cbc" on standard output.
  std::string Encrypt(const std::string& data);

  // The plain data of such a text (carriage returns and line feeds anywhere are ignored, so
  // wrapped output of the tool reads too), with one final line feed removed. The empty string,
  // with the same standard-output text, when the text is empty, not Base64, lacks the salted
  // header, has a ciphertext that is not whole blocks, or its padding does not check.
  // The format carries no integrity check, and stored values and the tool's peers depend on it
  // as it is: the padding check is all that catches a wrong passphrase, and about 0.35% of
  // tries (one in 280 or so) pass it and return garbage as if they had succeeded. A caller that
  // must know the passphrase was right checks the plain value itself.
  std::string Decrypt(const std::string& base64_data);

  // Encrypts with the cipher "aes-<key bytes * 8>-<mode>" under the raw key. True with Get()
  // holding a random initialisation vector (as long as the cipher's, 16 bytes for "cbc", none
  // for "ecb") followed by the PKCS#7-padded ciphertext, and Len() their total. False, with a
  // trace, when the cipher is unknown (e.g. a key of a length AES does not have), when the
  // cipher's key is not exactly the key held or its vector is neither 16 bytes nor none (such
  // as "xts", whose key is twice the size its name says, or "gcm" with its 12-byte nonce), or
  // when a step fails; Get() and Len() are then meaningless.
  bool Encrypt(const unsigned char* msg, size_t msg_len, const char* mode);

  // The reverse: `msg` is the initialisation vector followed by the ciphertext. True with Get()
  // holding the plain bytes and Len() their number. False for an empty key, a cipher that
  // Encrypt refuses, a message shorter than the vector, or a failing step (bad padding).
  bool Decrypt(const unsigned char* msg, size_t msg_len, const char* mode);

  // Result of the last buffer operation, owned by this object: valid until the next buffer
  // operation or the destructor. Null before the first.
  unsigned char* Get() const { return _result.get(); }
  int Len() const { return _len; }

 private:
  // Releases and wipes the previous buffer result.
  void ClearResult();
  // Allocates the result buffer of `size` bytes; false when memory runs out.
  bool AllocResult(size_t size);
  const EVP_CIPHER* CipherFor(const char* mode) const;

  EVP_CIPHER_CTX* ctx_;
  std::string _key;
  int _len;
  std::unique_ptr<unsigned char[]> _result;
  size_t _result_size;
};

}  // namespace bl

#endif  // BL_AES_H
