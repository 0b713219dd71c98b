#include "platform/regex_match.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

struct RegexCase {
  const char* text;
  const char* pattern;
  bool match;
};

TEST(RegexMatch, SearchesCaseSensitively) {
  const RegexCase cases[] = {
      {"abc123", "[0-9]+", true},           // a search, not a whole-text match
      {"abc", "^b", false},
      {"abc", "^abc$", true},
      {"abc\n", "^abc$", false},            // $ only at the very end
      {"ABC", "abc", false},                // case matters
      {"", "", true},
      {"12", "^[-+]?^[0-9]*$", true},       // the number pattern of the editor
      {"", "^[-+]?^[0-9]*$", true},
      {"+5", "^[-+]?^[0-9]*$", false},      // a sign cannot be followed by a second ^
      {"-5", "^[-+]?^[0-9]*$", false},
      {"1a", "^[-+]?^[0-9]*$", false},
      {"表示", "^.{2}$", true},              // UTF mode: characters, not bytes
      {"C:<a>|\x01", "(?![\\000-\\031\"<>\\|])*", true},  // the path pattern finds an empty match anywhere
      {"A", "\\u0041", true},               // JavaScript-style escapes
      {"abc", "(", false},                  // invalid pattern
      {"abc", "[z-a]", false},
      {"\xff", ".", false},                 // text that is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(RegexMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(RegexMatch, CatastrophicPatternStopsAtTheLimit) {
  const std::string text = std::string(40, 'a') + "!";
  EXPECT_FALSE(RegexMatch(text, "^(a+)+$"));
  EXPECT_FALSE(RegexMatch(text, "(a|aa|a?)*b"));
  EXPECT_TRUE(RegexMatch(text, "a+!"));  // the next check still works
}

}  // namespace
}  // namespace vx
