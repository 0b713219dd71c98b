// The Jet dialect on SQLite: LIKE patterns, Format of dates, TOP.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "db/jet_sql.h"
#include "platform/local_time.h"

namespace vx {
namespace {

TEST(JetLike, MatchesJetWildcardsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // As the cases show, '*' takes any run of characters including none, '?' exactly one character,
  // '#' one digit, and brackets one character of a set, negated by '!'. An empty pair of brackets
  // takes nothing, so "a[]b" matches "ab". A wildcard inside brackets stands for itself.
  const Case cases[] = {
      {"12*", "123", true},
      {"12*", "12A", true},
      {"12*", "12", true},
      {"12*", "312", false},
      {"*FF", "00:11:22:33:44:FF", true},
      {"*ff", "00:11:22:33:44:FF", true},  // case-insensitive
      {"abc", "ABC", true},
      {"abc", "abcd", false},  // the whole text must match
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a#c", "a5c", true},
      {"a#c", "abc", false},
      {"[a-c]x", "Bx", true},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "bx", false},
      {"[*]x", "*x", true},
      {"[*]x", "ax", false},
      {"a[]b", "ab", true},
      {"[abc", "[abc", true},  // an unclosed bracket is a plain character
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c", "xxaxxbxxcxx", false},
      {"%", "anything", false},  // '%' is no wildcard in Jet
      {"%", "%", true},
      {"_", "x", false},
      {"192.168.001.*", "192.168.001.010", true},
      {"192.168.001.*", "192.168.002.010", false},
      {"端末*", "端末ABC", true},
      {"?末", "端末", true},  // '?' takes one character, not one byte
      {"", "", true},
      {"*", "", true},
      {"O'N*", "O'Neil", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JetLike(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(JetFormatDate, FormatsDateAndTimeTokens) {
  LocalTime t;
  t.year = 2024;
  t.month = 1;
  t.day = 31;
  t.hour = 7;
  t.minute = 5;
  t.second = 9;
  const double d = LocalTimeToOleDate(t);
  EXPECT_EQ(JetFormatDate(d, "YYYY/MM/DD"), "2024/01/31");
  // "mm" has two meanings: the month after the year, here 01, and the minutes after the hours,
  // here 05. "nn" in the next format means minutes, and single letters drop the leading zero.
  EXPECT_EQ(JetFormatDate(d, "yyyy/mm/dd hh:mm:ss"), "2024/01/31 07:05:09");
  EXPECT_EQ(JetFormatDate(d, "yy-m-d h:nn"), "24-1-31 7:05");
  // Day 0 of an OLE date is 30 December 1899. A number too large to be a date gives an empty text,
  // not an error.
  EXPECT_EQ(JetFormatDate(0.0, "YYYY/MM/DD"), "1899/12/30");
  EXPECT_EQ(JetFormatDate(1e300, "YYYY/MM/DD"), "");
}

TEST(RewriteTop, BecomesLimit) {
  EXPECT_EQ(RewriteTop("SELECT TOP 65535 * FROM TermInfo ORDER BY TermID ASC"),
            "SELECT * FROM TermInfo ORDER BY TermID ASC LIMIT 65535");
  EXPECT_EQ(RewriteTop("select top 5 ID from T"), "select ID from T LIMIT 5");
  EXPECT_EQ(RewriteTop("SELECT * FROM TermInfo"), "SELECT * FROM TermInfo");
  // TOP counts only as a whole word followed by a number, so a column called TOPx stays as it is.
  EXPECT_EQ(RewriteTop("SELECT TOPx FROM T"), "SELECT TOPx FROM T");
}

TEST(JetFunctions, RunInsideSqlite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // SQLite runs the LIKE operator through a function that can be replaced for each connection. The
  // 0 for 'a%' below shows that the Jet rules are in force on this one.
  ASSERT_EQ(RegisterJetFunctions(db), SQLITE_OK);
  auto scalar = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    std::string out = "<none>";
    if (st && sqlite3_step(st) == SQLITE_ROW) {
      const auto* p = sqlite3_column_text(st, 0);
      out = p ? reinterpret_cast<const char*>(p) : "<null>";
    }
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(scalar("SELECT 'ABC123' LIKE 'abc*'"), "1");
  EXPECT_EQ(scalar("SELECT NOT 'ABC123' LIKE 'abc*'"), "0");
  EXPECT_EQ(scalar("SELECT 'abc' LIKE 'a%'"), "0");
  EXPECT_EQ(scalar("SELECT NULL LIKE 'a*'"), "<null>");
  EXPECT_EQ(scalar("SELECT LTrim('   12') LIKE '12*'"), "1");
  // Day 45322 is 31 January 2024; the fraction .75 is 18:00 and does not show in a format without
  // time tokens.
  EXPECT_EQ(scalar("SELECT Format(45322.75,'YYYY/MM/DD')"), "2024/01/31");
  EXPECT_EQ(scalar("SELECT Format(NULL,'YYYY/MM/DD')"), "<null>");
  sqlite3_close(db);
}

}  // namespace
}  // namespace vx
