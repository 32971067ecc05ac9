// Matching a text against a POSIX extended regular expression.
#ifndef BL_REGEX_H
#define BL_REGEX_H

#include <string>

namespace bl {

// Static and stateless; any thread may call.
class BlRegex {
 public:
  // True when the extended regular expression `pattern` matches somewhere in `content`. The
  // pattern is compiled in newline-sensitive mode: "^" and "$" also match right after and
  // right before a line feed inside `content`, and "." never matches a line feed. An invalid
  // pattern gives false. Callers that need the whole text to match must reject line feeds
  // themselves.
  static bool MatchConent(const std::string& content, const std::string& pattern);
};

}  // namespace bl

#endif  // BL_REGEX_H
