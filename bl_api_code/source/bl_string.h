// The library's own growable, zero-terminated character string.
#ifndef BL_STRING_H
#define BL_STRING_H

#include <cstddef>
#include <string>
#include <vector>

namespace bl {

// True for the byte values 0 to 127 and 255 (`a` taken as signed is at least -1): the bytes
// that the case conversions hand to tolower/toupper, so that only ASCII letters change.
bool IsAlpha(char a);

// Text is a sequence of bytes, always followed by one zero byte in the buffer (GetSize() is
// GetLength() + 1). Zero bytes inside the text are not supported: every operation taking a C
// string stops at its first zero byte. Lookups return the largest size_t value (NOT_FOUND) or
// null when nothing is found. Not guarded: one thread uses an object at a time.
class BlString {
 public:
  typedef std::vector<char> BufferType;
  static const size_t NOT_FOUND = static_cast<size_t>(-1);

  BlString();
  // A copy of `string`; null gives the empty text.
  BlString(const char* string);  // NOLINT: converts like a C string
  BlString(const BlString& other);
  virtual ~BlString();

  // Replaces the text with a copy of `string` (null: empty). `string` may point into this
  // string's own text. Every operation that replaces the whole text goes through here.
  virtual void SetString(const char* string);
  // Resizes the buffer to `newSize` bytes, new bytes zero. REQUIRES: `newSize` >= 1 and the
  // caller restores the terminator invariant before the text is read.
  void ResizeBuffer(size_t newSize);

  // The text; never null. Valid until the next change of this string.
  const char* GetString() const;
  size_t GetLength() const;
  size_t GetSize() const;
  bool IsEmpty() const;
  // Not empty and the last (first) character equals the given one.
  bool EndsWith(char postfix) const;
  bool BeginsWith(char prefix) const;
  // False for an empty text, a null or empty `prefix`, or a text shorter than `prefix`;
  // otherwise whether the text begins with `prefix`.
  bool StartWith(const char* prefix);

  // Copies the characters from `startIndex` to `endIndex` (inclusive) into `*substr`, both
  // limited to the text; empty when the end lies before the start. `substr` may be this string.
  void GetSubstring(BlString* substr, size_t startIndex, size_t endIndex) const;
  // Appends `string` (null: nothing); it may point into this string's own text.
  void AppendString(const char* string);
  // Appends `c`; a zero `c` appends nothing.
  void AppendChar(char c);
  // Puts the text between two double quotes.
  void QuoteSelf();
  // False for a null `other`; otherwise byte-wise equality.
  bool IsEqualTo(const char* other) const;
  // REQUIRES: `other` is not null.
  bool IsEqualTo(const BlString* other) const;

  // Cuts the text at every character of `delimiters` (dropped); two delimiters in a row give an
  // empty piece, as does one at either end. `*arrayLength` holds the capacity of `stringArray`
  // on entry and the number of pieces on success; a null `stringArray` only counts.
  // An empty text gives 0 pieces. False when the pieces do not fit: the pieces that fit are
  // stored and `*arrayLength` keeps the capacity (a text without delimiters and a capacity of
  // 0 stores nothing). REQUIRES: `arrayLength` is not null.
  bool Split(const char* delimiters, BlString* stringArray, size_t* arrayLength) const;

  // Pointer to the first occurrence of `substr` in the text, valid until the next change;
  // null when absent or `substr` is null.
  char* Find(const char* substr);
  // Index of the first (last) `c`, or NOT_FOUND.
  size_t FindChar(char c);
  size_t FindLast(char c);
  // Index of the first character of the text that occurs in `string`, or NOT_FOUND.
  size_t FindOneOf(const char* string);

  // Removes every character equal to one of the first `count` bytes of `badCharacters`.
  void RemoveChars(const char* badCharacters, size_t count);
  // Removes `count` characters from `startIndex` and returns true. A range that does not lie
  // within the text is refused: false, the text unchanged.
  bool Remove(size_t startIndex, size_t count);
  // Removes the last `count` characters (all when `count` exceeds the length).
  void Truncate(size_t count);
  // Change only the ASCII letters (see IsAlpha).
  void ToLowerCase();
  void ToUpperCase();

  // Replaces the text with the printf-style result, whatever its length; the arguments may
  // point into this string's own text. A formatting error leaves the empty text.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  BlString& operator=(const BlString& other);
  bool operator==(const BlString& other) const;
  // Byte-wise, as strcmp.
  bool operator<(const BlString& other) const;
  void operator+=(const char* string);
  // The character at `n`, from 0 to the length (the terminator). Not checked.
  char operator[](int n) const;
  operator char const*() const;

  // Every `oldChar` becomes `newChar` (a zero `newChar` ends the C-string view there).
  void ReplaceChar(char oldChar, char newChar);
  // Replaces `old_str` by `new_str` until no occurrence is left, searching from the start each
  // time, so an occurrence that a replacement forms with its neighbours is replaced as well.
  // Refused (the text unchanged) when either is null, `old_str` is empty, or `new_str` contains
  // `old_str`: the replacing would never end.
  void ReplaceSubStr(const char* old_str, const char* new_str);
  // The same on a standard string. REQUIRES: `source_str` is not null.
  static void _ReplaceSubStr(std::string* source_str, const char* old_str, const char* new_str);

 private:
  BufferType m_buffer;
};

}  // namespace bl

#endif  // BL_STRING_H
