/*
 * Tests BlString: character, set and substring search, prefix and equality checks, splitting into
 * a fixed array, substring, removal and truncation, repeated replacement, ASCII case changes,
 * printf-style formatting and appending. The tests show which odd inputs are refused or leave the
 * text unchanged. These include null pointers, empty patterns, ranges past the end and
 * replacements that would never end. Several cases also check that an argument pointing into the
 * string's own text is handled.
 */
#include "bl_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// This is the BlString index for "no match". Below it also serves as an end or count too large for
// any text.
const size_t NOT_FOUND = bl::BlString::NOT_FOUND;

TEST(BlStringTest, SearchOperations) {
  struct Case {
    const char* text;
    char c;
    size_t first, last;
    const char* one_of;
    size_t one_of_at;
    const char* sub;
    long sub_at;  // -1: not found
  };
  // An empty set never matches in FindOneOf, while an empty substring matches at offset 0; in an
  // empty text, nothing is found.
  const std::vector<Case> cases = {
      {"hello", 'l', 2, 3, "lo", 2, "ll", 2},
      {"hello", 'z', NOT_FOUND, NOT_FOUND, "xyz", NOT_FOUND, "lx", -1},
      {"", 'a', NOT_FOUND, NOT_FOUND, "a", NOT_FOUND, "a", -1},
      {"abc", 'a', 0, 0, "", NOT_FOUND, "", 0},
  };
  for (const Case& c : cases) {
    bl::BlString s(c.text);
    EXPECT_EQ(c.first, s.FindChar(c.c)) << c.text;
    EXPECT_EQ(c.last, s.FindLast(c.c)) << c.text;
    EXPECT_EQ(c.one_of_at, s.FindOneOf(c.one_of)) << c.text;
    char* found = s.Find(c.sub);
    if (c.sub_at < 0) {
      EXPECT_EQ(nullptr, found) << c.text;
    } else {
      EXPECT_EQ(s.GetString() + c.sub_at, found) << c.text;
    }
  }
  bl::BlString s("abc");
  // A null pattern finds nothing in either search.
  EXPECT_EQ(nullptr, s.Find(nullptr));
  EXPECT_EQ(NOT_FOUND, s.FindOneOf(nullptr));
}

TEST(BlStringTest, PrefixSuffixAndEquality) {
  struct Case {
    const char* text;
    const char* prefix;
    bool starts;
  };
  // StartWith is false for an empty prefix, even on an empty text, for a prefix longer than the
  // text, and for null.
  const std::vector<Case> cases = {
      {"abcdef", "abc", true}, {"abcdef", "abd", false}, {"ab", "abc", false},
      {"", "", false},         {"abc", "", false},       {"abc", nullptr, false},
  };
  for (const Case& c : cases) {
    bl::BlString s(c.text);
    EXPECT_EQ(c.starts, s.StartWith(c.prefix)) << c.text << " / " << (c.prefix ? c.prefix : "null");
  }
  bl::BlString empty;
  EXPECT_TRUE(empty.IsEqualTo(""));
  EXPECT_FALSE(empty.IsEqualTo(static_cast<const char*>(nullptr)));
  // On the empty string the terminator does not count for BeginsWith or EndsWith.
  EXPECT_FALSE(empty.BeginsWith('\0'));
  EXPECT_FALSE(empty.EndsWith('\0'));
  bl::BlString abc("abc");
  EXPECT_TRUE(abc.BeginsWith('a'));
  EXPECT_TRUE(abc.EndsWith('c'));
  EXPECT_TRUE(abc == bl::BlString("abc"));
  EXPECT_TRUE(bl::BlString("abb") < abc);
  EXPECT_FALSE(abc < abc);
  // Indexing at the length reaches the terminator, and GetSize counts it: "abc" gives 4.
  EXPECT_EQ('\0', abc[3]);  // the terminator
  EXPECT_EQ(4u, abc.GetSize());
}

// The capacity goes in through the length pointer. want is Split's return value, want_count is the
// length afterwards, and want_stored lists the pieces expected in the first slots.
struct SplitCase {
  const char* text;
  size_t capacity;
  bool want;
  size_t want_count;  // *arrayLength afterwards
  std::vector<std::string> want_stored;
};

// Copies the first n pieces into std::string for comparison.
std::vector<std::string> Texts(const bl::BlString* array, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(array[i].GetString());
  return out;
}

TEST(BlStringTest, SplitPiecesAndExactCapacity) {
  const size_t SLOTS = 5;
  // Empty pieces are kept before, between and after delimiters, and an empty text gives zero
  // pieces. When the pieces outnumber the slots, Split fails but fills the slots it has.
  const std::vector<SplitCase> cases = {
      {"a,b,,c", SLOTS, true, 4, {"a", "b", "", "c"}},
      {",a", SLOTS, true, 2, {"", "a"}},
      {"a,", SLOTS, true, 2, {"a", ""}},
      {"a;b,c", SLOTS, true, 3, {"a", "b", "c"}},  // every delimiter character cuts
      {"abc", SLOTS, true, 1, {"abc"}},
      {"", SLOTS, true, 0, {}},
      {"a,b,c", 3, true, 3, {"a", "b", "c"}},  // exactly enough
      {"a,b,c", 2, false, 2, {"a", "b"}},      // one short: the first two stay, capacity kept
      {"abc", 1, true, 1, {"abc"}},
      {"abc", 0, false, 0, {}},  // no delimiter, no room: nothing changed
  };
  for (const SplitCase& c : cases) {
    // A fresh array each case lets the slots after the stored pieces be checked empty.
    bl::BlString pieces[SLOTS];
    size_t length = c.capacity;
    EXPECT_EQ(c.want, bl::BlString(c.text).Split(",;", pieces, &length)) << c.text;
    EXPECT_EQ(c.want_count, length) << c.text;
    std::vector<std::string> stored = Texts(pieces, c.want_stored.size());
    EXPECT_EQ(c.want_stored, stored) << c.text;
    for (size_t i = c.want_stored.size(); i < SLOTS; ++i) {
      EXPECT_TRUE(pieces[i].IsEmpty()) << c.text << " slot " << i;
    }
  }
  // Counting only: no array, the capacity does not matter.
  size_t length = 0;
  // With a null array Split only counts: "a,b,c" gives 3, and text without a delimiter gives 1.
  EXPECT_TRUE(bl::BlString("a,b,c").Split(",", nullptr, &length));
  EXPECT_EQ(3u, length);
  length = 0;
  EXPECT_TRUE(bl::BlString("abc").Split(",", nullptr, &length));
  EXPECT_EQ(1u, length);
}

TEST(BlStringTest, SubstringRemoveTruncate) {
  struct SubCase {
    size_t start, end;
    const char* want;
  };
  // The end index is inclusive: (1,3) on "abcdef" gives "bcd". An end past the text is clipped, so
  // (4,100) gives "ef". A start past the text, a start after the end, or an end of NOT_FOUND gives
  // "". Each target starts as "old" to show it is overwritten.
  const std::vector<SubCase> subs = {
      {1, 3, "bcd"}, {4, 100, "ef"}, {10, 20, ""}, {3, 1, ""}, {0, NOT_FOUND, ""}, {0, 5, "abcdef"},
  };
  for (const SubCase& c : subs) {
    bl::BlString s("abcdef");
    bl::BlString sub("old");
    s.GetSubstring(&sub, c.start, c.end);
    EXPECT_STREQ(c.want, sub.GetString()) << c.start << ".." << c.end;
  }
  bl::BlString self("abcdef");
  // The target may be the source itself.
  self.GetSubstring(&self, 2, 3);
  EXPECT_STREQ("cd", self.GetString());

  struct RemoveCase {
    size_t start, count;
    bool want;
    const char* text;
  };
  // A count may reach exactly the end: (0,6) empties the text, giving the literal's empty tail,
  // and (6,0) changes nothing. A range past the end is refused.
  const std::vector<RemoveCase> removes = {
      {1, 2, true, "adef"},
      {0, 6, true, "abcdef" + 6},
      {6, 0, true, "abcdef"},
      {5, 2, false, "abcdef"},  // past the end: refused, unchanged
      {1, NOT_FOUND, false, "abcdef"},
  };
  for (const RemoveCase& c : removes) {
    bl::BlString s("abcdef");
    EXPECT_EQ(c.want, s.Remove(c.start, c.count)) << c.start << "+" << c.count;
    EXPECT_STREQ(c.text, s.GetString()) << c.start << "+" << c.count;
  }

  bl::BlString t("abcdef");
  // Truncate drops bytes from the end: 2 turns "abcdef" into "abcd". A count above the length
  // empties it, leaving GetSize 1 for the terminator.
  t.Truncate(2);
  EXPECT_STREQ("abcd", t.GetString());
  t.Truncate(10);
  EXPECT_STREQ("", t.GetString());
  EXPECT_EQ(1u, t.GetSize());
}

TEST(BlStringTest, ReplaceRepeatsFromTheStartAndRefusesEndlessCases) {
  struct Case {
    const char* text;
    const char* old_str;
    const char* new_str;
    const char* want;
  };
  // After each replacement the search restarts at the text's start, so a replacement can form a
  // new match. Replacing is refused when the old string is empty or null, the new one is null, or
  // the new one contains the old one.
  const std::vector<Case> cases = {
      {"a.b.c", ".", "/", "a/b/c"},
      {"aabb", "ab", "", ""},    // aabb, then ab, then nothing
      {"aaab", "ab", "b", "b"},  // each replacement forms a new occurrence before it
      {"xyz", "q", "r", "xyz"},
      {"abab", "ab", "ba", "bbaa"},  // abab -> baab -> bbaa
      // Refused, the text unchanged: the replacing would never end.
      {"abc", "", "x", "abc"},
      {"abc", "b", "bb", "abc"},
      {"abc", "b", "b", "abc"},
      {"abc", nullptr, "x", "abc"},
      {"abc", "b", nullptr, "abc"},
  };
  for (const Case& c : cases) {
    bl::BlString s(c.text);
    s.ReplaceSubStr(c.old_str, c.new_str);
    EXPECT_STREQ(c.want, s.GetString()) << c.text;
    std::string std_text(c.text);
    // The std::string form must give the same results for every case.
    bl::BlString::_ReplaceSubStr(&std_text, c.old_str, c.new_str);
    EXPECT_EQ(c.want, std_text) << c.text;
  }
  // Many occurrences: a loop, not a recursion.
  bl::BlString many(std::string(200000, 'a').c_str());
  many.ReplaceSubStr("aa", "b");
  EXPECT_EQ(std::string(100000, 'b'), many.GetString());

  bl::BlString chars("a-b-c");
  chars.ReplaceChar('-', '+');
  EXPECT_STREQ("a+b+c", chars.GetString());
  // Replacing with '\0' ends the text at the first replaced character, so "a+b+c" reads as "a".
  chars.ReplaceChar('+', '\0');
  EXPECT_STREQ("a", chars.GetString());
}

TEST(BlStringTest, CaseChangesOnlyAsciiLetters) {
  struct Case {
    std::string text, lower, upper;
  };
  // Digits, '-' and '_' are kept in both directions.
  const std::vector<Case> cases = {
      {"MiXeD-123_z", "mixed-123_z", "MIXED-123_Z"},
      {"\xc3\x89t\xe9\xff", "\xc3\x89t\xe9\xff", "\xc3\x89T\xe9\xff"},  // bytes above 127 stay
  };
  for (const Case& c : cases) {
    bl::BlString lower(c.text.c_str());
    lower.ToLowerCase();
    EXPECT_EQ(c.lower, lower.GetString());
    bl::BlString upper(c.text.c_str());
    upper.ToUpperCase();
    EXPECT_EQ(c.upper, upper.GetString());
  }
  struct AlphaCase {
    int byte;
    bool want;
  };
  for (const AlphaCase& c : std::vector<AlphaCase>{
           {0, true}, {'A', true}, {127, true}, {128, false}, {254, false}, {255, true}}) {
    EXPECT_EQ(c.want, bl::IsAlpha(static_cast<char>(c.byte))) << c.byte;
  }
}

TEST(BlStringTest, FormatAnyLengthAndFromItsOwnText) {
  bl::BlString s;
  // The text is 5000 bytes, so Format must size its output from the full formatted length.
  const std::string long_text(5000, 'q');  // beyond the trial buffer
  s.Format("<%s|%d>", long_text.c_str(), 42);
  EXPECT_EQ("<" + long_text + "|42>", s.GetString());
  // The length excludes the terminator: 5000 plus "<", "|", "42" and ">" makes 5005.
  EXPECT_EQ(long_text.size() + 5, s.GetLength());

  s.Format("%s/%s", s.GetString(), "x");  // an argument pointing into the string itself
  EXPECT_EQ("<" + long_text + "|42>/x", s.GetString());

  bl::BlString small("abc");
  // A short text passed from the string itself also formats correctly.
  small.Format("[%s]", small.GetString());
  EXPECT_STREQ("[abc]", small.GetString());
}

TEST(BlStringTest, BuildingOperations) {
  // A null pointer builds an empty string, and appending null or '\0' adds nothing.
  bl::BlString s(static_cast<const char*>(nullptr));
  EXPECT_TRUE(s.IsEmpty());
  s.AppendString("ab");
  s.AppendString(nullptr);
  s.AppendChar('c');
  s.AppendChar('\0');
  s += "de";
  EXPECT_STREQ("abcde", s.GetString());
  s.AppendString(s.GetString() + 3);  // from its own text
  EXPECT_STREQ("abcdede", s.GetString());

  s.RemoveChars("dxe", 2);  // only the first two bytes count: d and x
  EXPECT_STREQ("abcee", s.GetString());

  bl::BlString q("x");
  // QuoteSelf wraps the text in double quotes.
  q.QuoteSelf();
  EXPECT_STREQ("\"x\"", q.GetString());

  bl::BlString copy(q);
  bl::BlString assigned;
  assigned = copy;
  // IsEqualTo also takes a pointer to another BlString, and the cast to const char* yields the
  // text.
  EXPECT_TRUE(assigned.IsEqualTo(&q));
  EXPECT_STREQ("\"x\"", static_cast<const char*>(assigned));
}

}  // namespace
