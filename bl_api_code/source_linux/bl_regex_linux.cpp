// BlRegex over the C library's POSIX regular expressions.
#include <regex.h>

#include "bl_regex.h"

namespace bl {

namespace {

const size_t MAX_SUB_MATCHES = 5;  // sub-matches asked for; callers only need the yes or no

}  // namespace

bool BlRegex::MatchConent(const std::string& content, const std::string& pattern) {
  regex_t compiled;
  if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NEWLINE) != 0) return false;
  regmatch_t matches[MAX_SUB_MATCHES];
  bool found = regexec(&compiled, content.c_str(), MAX_SUB_MATCHES, matches, 0) == 0;
  regfree(&compiled);
  return found;
}

}  // namespace bl
