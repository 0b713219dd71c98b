/*
 * Pins the conversion between UTF-8 and CP932 text, together with the length, padding and
 * truncation helpers that measure UTF-8 text in CP932 bytes. Literal tables drive both directions,
 * and the length is compared with the size of the converted text, so both must treat unconvertible
 * input alike. The last test repeats conversions on several threads and compares them with a
 * result made beforehand on one.
 */
#include "platform/cp932.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

struct RoundTrip {
  const char* utf8;
  std::string cp932;
};

// Characters where Shift_JIS and CP932 part ways, plus half-width katakana.
TEST(Cp932, ConvertsBothWaysAndCountsCp932Bytes) {
  const RoundTrip cases[] = {
      {"ABC~", "ABC~"},
      {"\\", "\\"},
      {"～", "\x81\x60"},
      {"－", "\x81\x7C"},
      {"①", "\x87\x40"},
      {"ｱｲｳﾞ", "\xB1\xB2\xB3\xDE"},
      {"漢字ｶﾅ", "\x8A\xBF\x8E\x9A\xB6\xC5"},
      {"C:\\Data\\表", "C:\\Data\\\x95\x5C"},  // second byte of 表 is a backslash
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
    EXPECT_EQ(Cp932Length(c.utf8), c.cp932.size());
  }
}

TEST(Cp932, TextOutsideCp932BecomesQuestionMarks) {
  // A well-formed character of four bytes gives one '?', while a malformed sequence gives one for
  // each byte: \xED\xA0\x80 becomes three.
  const struct {
    std::string utf8;
    std::string cp932;
  } cases[] = {
      {"a\xF0\x9F\x98\x80z", "a?z"},  // emoji: one character, one '?'
      {"é", "?"},
      {"a\xFF" "b", "a?b"},             // byte that is never UTF-8
      {"\xE3\x81", "??"},               // cut sequence at the end
      {"\xC0\xAF", "??"},               // overlong '/'
      {"\xED\xA0\x80", "???"},          // surrogate
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
    EXPECT_EQ(Cp932Length(c.utf8), c.cp932.size());
  }
}

TEST(Cp932, BytesThatAreNotCp932BecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Literals such as "a\x80" "b" are split because a hex escape takes every hex digit that
  // follows, so an adjoining b would become part of it.
  const struct {
    std::string cp932;
    std::string utf8;
  } cases[] = {
      {"a\x80" "b", "a" + fffd + "b"},
      {"\x85\x40x", fffd + "x"},  // unassigned double-byte code: one character
      {"x\x81", "x" + fffd},      // lead byte at the end
      {"\xFF\xFF", fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
  }
}

TEST(Cp932, TellsWhetherCp932CanHoldText) {
  for (const char* held : {"", "abc", "①～表ｱ", "\\"}) EXPECT_TRUE(Cp932CanHold(held)) << held;
  for (const char* lost : {"é", "abc😀", "中文简体", "\xff"}) EXPECT_FALSE(Cp932CanHold(lost)) << lost;
}

TEST(Cp932, PadsAndTruncatesByCp932Bytes) {
  EXPECT_EQ(PadRightCp932("ｱｲ", 4), "ｱｲ  ");
  EXPECT_EQ(PadRightCp932("漢", 4), "漢  ");
  // Padding never cuts: this text takes 2 + 2 + 1 + 1 = 6 bytes, more than the width of 4, and
  // comes back whole.
  EXPECT_EQ(PadRightCp932("漢字ab", 4), "漢字ab");
  EXPECT_EQ(PadRightCp932("", 3), "   ");

  const struct {
    const char* text;
    std::size_t max;
    const char* expected;
  } cuts[] = {
      {"漢字", 3, "漢"},  // never half a character
      {"漢字", 4, "漢字"},
      {"aｱ漢", 2, "aｱ"},
      {"aｱ漢", 4, "aｱ漢"},
      {"abc", 0, ""},
      {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"},  // '?' takes one byte
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TruncateCp932(c.text, c.max), c.expected);
  }
}

TEST(Cp932, ConvertsFromManyThreadsAtOnce) {
  const std::string text = "端末ID ～－① ｱｲｳ \\path";
  const std::string expected = Utf8ToCp932(text);
  std::vector<std::thread> threads;
  // Each thread counts in its own element and the vector never grows, so the counters need no
  // lock; they are read only after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (Utf8ToCp932(text) != expected || Cp932ToUtf8(expected) != text) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace vx
