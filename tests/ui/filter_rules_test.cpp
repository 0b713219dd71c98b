// The OK rules of the filter dialogs as tables: accepted inputs and the
// filter values they give, refused inputs with message, width, lines and edit.
#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "ui/list/filter_rules.h"

namespace vx {
namespace {

// Sets the date parts only; the time keeps the defaults of LocalTime. Expected dates thus go
// through the same conversion function and are not written as raw numbers.
double Day(int y, int m, int d) {
  LocalTime t;
  t.year = y, t.month = m, t.day = d;
  return LocalTimeToOleDate(t);
}

// The row 1 text has a full-width "．", while the row 2 text below has an ASCII "." followed by a
// space. The two must stay separate constants, as the comparison is exact.
const std::string kIpChar1 =
    "IPアドレスは ．で区切った４つの0～255の数字で入力してください。\n任意の位置にワイルドカード * が指定できます。";
const std::string kIpChar2 =
    "IPアドレスは . で区切った４つの0～255の数字で入力してください。\n任意の位置にワイルドカード * が指定できます。";
const std::string kIpBlank = "IPアドレスに空白を指定する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
const std::string kIpWild =
    "IPアドレス指定に *(ワイルドカード)を使用する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
const std::string kMacChar =
    "MACアドレスは:で区切った６つの１６進数で入力してください（00～FF）。\n任意の位置にワイルドカード * が指定できます。";
const std::string kMacWild =
    "MACアドレス指定に *(ワイルドカード)を使用する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
const std::string kIdBlank = "端末IDに空白を指定する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
const std::string kIdWild =
    "端末ID指定に *(ワイルドカード)を使用する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
// Shared by both version columns, 8 and 9. There is no wildcard counterpart, because a version
// such as "1.*" is accepted even with "＜".
const std::string kVerBlank = "バージョンに空白を指定する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";

// Selections: 0 "＜", 2 "＝", 5 "≠".
struct TextCase {
  const char* name;
  int column;
  // Filled in the order text 1, text 2, selection 1, selection 2, join; a selection of -1 means
  // that nothing is chosen.
  TextFilterInput in;
  TextFilterValues expected;  // when accepted
  std::string message;        // empty when accepted
  // Accepted rows leave these out, as they are compared only when an error is expected.
  int width = 0, lines = 0, field = 0;
};

TEST(FilterRules, TwoConditionTextFilters) {
  // Exactly as long as the terminal ID edit allows, so the longest possible entry has to come
  // through whole.
  const std::string longId(64, '7');
  const std::vector<TextCase> cases = {
      {"ip wildcard with equal", 2, {"192.168.*", "", 2, -1, kJoinNone}, {"192.168.*", "", 3, 0, 0}, ""},
      {"ip blank with not-equal", 2, {"", "", 5, -1, kJoinNone}, {"", "", 6, 0, 0}, ""},
      {"ip out of range passes", 2, {"192.168.1.300", "", 0, -1, kJoinNone}, {"192.168.1.300", "", 1, 0, 0}, ""},
      {"ip second row with or", 2, {"010.*", "020.*", 2, 5, kJoinOr}, {"010.*", "020.*", 3, 6, 1}, ""},
      {"and without second list keeps one", 2, {"010.*", "x", 2, -1, kJoinAnd}, {"010.*", "", 3, 0, 0}, ""},
      {"second list without radio keeps one", 2, {"010.*", "x", 2, 3, kJoinNone}, {"010.*", "", 3, 0, 0}, ""},
      {"no first list clears", 2, {"abc", "def", -1, 2, kJoinAnd}, {}, ""},
      {"mac lower case as typed", 10, {"00:0a:*", "", 2, -1, kJoinNone}, {"00:0a:*", "", 3, 0, 0}, ""},
      {"terminal id any text", 1, {"O'Brien; DROP", "", 0, -1, kJoinNone}, {"O'Brien; DROP", "", 1, 0, 0}, ""},
      {"terminal id 64 characters", 1, {longId, "", 1, -1, kJoinNone}, {longId, "", 2, 0, 0}, ""},
      {"version wildcard with less", 9, {"1.*", "", 0, -1, kJoinNone}, {"1.*", "", 1, 0, 0}, ""},
      {"ip letters", 2, {"192.168.a", "", 2, -1, kJoinNone}, {}, kIpChar1, 450, 2, 1},
      {"ip quote second row", 2, {"1.*", "1'--", 2, 2, kJoinAnd}, {}, kIpChar2, 450, 2, 2},
      {"ip blank with less", 2, {"", "", 0, -1, kJoinNone}, {}, kIpBlank, 620, 1, 1},
      {"ip wildcard with less", 2, {"192.168.*", "", 0, -1, kJoinNone}, {}, kIpWild, 2, 1, 1},
      {"ip wildcard second row", 2, {"1.*", "2.*", 2, 4, kJoinOr}, {}, kIpWild, 2, 1, 2},
      {"ip blank second row", 2, {"1.*", "", 2, 1, kJoinOr}, {}, kIpBlank, 620, 1, 2},
      {"mac bad character", 10, {"00-11", "", 2, -1, kJoinNone}, {}, kMacChar, 470, 2, 1},
      {"mac bad character second row", 10, {"00:11", "zz", 2, 2, kJoinOr}, {}, kMacChar, 470, 2, 2},
      {"mac wildcard with greater", 10, {"00:*", "", 4, -1, kJoinNone}, {}, kMacWild, 720, 1, 1},
      {"terminal id blank", 1, {"", "", 1, -1, kJoinNone}, {}, kIdBlank, 600, 1, 1},
      {"terminal id wildcard", 1, {"*00", "", 3, -1, kJoinNone}, {}, kIdWild, 2, 1, 1},
      {"boot version blank", 8, {"", "", 0, -1, kJoinNone}, {}, kVerBlank, 620, 1, 1},
      {"application version blank row 2", 9, {"1", "", 2, 0, kJoinAnd}, {}, kVerBlank, 620, 1, 2},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with values no case expects, so a field that ApplyTextFilter fails to write or reset
    // shows up as a mismatch.
    TextFilterValues out{"old", "old", 4, 4, 2};
    const std::optional<FilterInputError> error = ApplyTextFilter(TextRulesFor(c.column), c.in, out);
    if (c.message.empty()) {
      // The streamed error->text is evaluated only if the check fails, which is when the optional
      // holds a value.
      EXPECT_FALSE(error.has_value()) << error->text;
      EXPECT_EQ(out, c.expected);
    } else {
      // Must be an ASSERT, because the lines below dereference the optional. A failure ends the
      // whole test, not just this case.
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->text, c.message);
      EXPECT_EQ(error->width, c.width);
      EXPECT_EQ(error->lines, c.lines);
      EXPECT_EQ(error->field, c.field);
      EXPECT_EQ(out, TextFilterValues{}) << "the working copy is reset after an error";
    }
  }
}

struct DateCase {
  const char* name;
  DateFilterInput in;
  std::string message;  // empty when accepted
  // Holds a DateField value such as kDay1, where the text cases use 1 or 2 for the row.
  int width = 0, field = 0;
};

TEST(FilterRules, TwoConditionDateFilters) {
  const std::string kYear = "年は西暦を半角数字４桁で1900以上の数値で入力してください。";
  const std::string kMonth = "月は半角数字２桁以内で１～１２の範囲で入力してください。";
  const std::string kDay = "日は半角数字２桁以内で１～３１の範囲で入力してください。";
  const std::string kDate = "日付が不正です。正しい日付を入力してください。";
  // Each part is checked for its range before the date as a whole: 31 is a valid day, but
  // 2024/4/31 does not exist, so it gets the date message and points to the day. Second-row cases
  // begin with a valid 2024/1/1 so that the first row cannot fail.
  const std::vector<DateCase> cases = {
      {"2023/02/29", {"2023", "2", "29", "", "", "", 2, -1, kJoinNone}, kDate, 360, kDay1},
      {"year 1899", {"1899", "1", "1", "", "", "", 2, -1, kJoinNone}, kYear, 430, kYear1},
      {"short year", {"999", "1", "1", "", "", "", 2, -1, kJoinNone}, kYear, 430, kYear1},
      {"year letters", {"20a4", "1", "1", "", "", "", 2, -1, kJoinNone}, kYear, 430, kYear1},
      {"month 13", {"2024", "13", "1", "", "", "", 2, -1, kJoinNone}, kMonth, 420, kMonth1},
      {"month empty", {"2024", "", "1", "", "", "", 2, -1, kJoinNone}, kMonth, 420, kMonth1},
      {"month 0", {"2024", "0", "1", "", "", "", 2, -1, kJoinNone}, kMonth, 420, kMonth1},
      {"day 32", {"2024", "1", "32", "", "", "", 2, -1, kJoinNone}, kDay, 420, kDay1},
      {"day sign", {"2024", "1", "-1", "", "", "", 2, -1, kJoinNone}, kDay, 420, kDay1},
      {"second row year", {"2024", "1", "1", "19", "1", "1", 2, 1, kJoinOr}, kYear, 430, kYear2},
      {"second row 04/31", {"2024", "1", "1", "2024", "4", "31", 2, 1, kJoinAnd}, kDate, 360, kDay2},
      {"second row month", {"2024", "1", "1", "2024", "x", "1", 2, 1, kJoinAnd}, kMonth, 420, kMonth2},
  };
  // The loop demands an error from each case, so accepted input belongs in the separate calls
  // below, not in this table.
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.name);
    DateFilterValues out{Day(2020, 5, 5), Day(2021, 6, 6), 1, 2, 1};
    const std::optional<FilterInputError> error = ApplyDateFilter(c.in, out);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, c.message);
    EXPECT_EQ(error->width, c.width);
    EXPECT_EQ(error->lines, 1);
    EXPECT_EQ(error->field, c.field);
    // Only the codes and the join are checked after an error; with code 0 a date is not in use.
    EXPECT_EQ(out.code1, 0);
    EXPECT_EQ(out.code2, 0);
    EXPECT_EQ(out.join, 0);
  }

  DateFilterValues out;
  EXPECT_FALSE(ApplyDateFilter({"2024", "2", "29", "2024", "03", "01", 1, 4, kJoinAnd}, out));
  // Selections 1 and 4 become codes 2 and 5, and "03" and "01" are read as 3 and 1. 29 February
  // passes because 2024 is a leap year.
  EXPECT_EQ(out, (DateFilterValues{Day(2024, 2, 29), Day(2024, 3, 1), 2, 5, 2}));
  // "かつ" without a second comparison leaves the first condition alone.
  EXPECT_FALSE(ApplyDateFilter({"1900", "1", "1", "bad", "", "", 5, -1, kJoinAnd}, out));
  // out still held 2, 5 and 2 from the call before, so the zeros below show that the second
  // condition is removed. The year "bad" raises no error, as its row has no selection, and 1900 is
  // the earliest year accepted.
  EXPECT_EQ(out.code1, 6);
  EXPECT_EQ(out.date1, Day(1900, 1, 1));
  EXPECT_EQ(out.code2, 0);
  EXPECT_EQ(out.join, 0);
  // No first comparison: every code 0.
  EXPECT_FALSE(ApplyDateFilter({"", "", "", "", "", "", -1, 2, kJoinOr}, out));
  // Codes are never negative, so a sum of 0 means that all three are 0. The empty texts are not
  // refused, and selection 2 in the second row does not count without a first.
  EXPECT_EQ(out.code1 + out.code2 + out.join, 0);

  const DateTexts shown = DateTextsOf(Day(2024, 3, 5));
  EXPECT_EQ(shown.year + "/" + shown.month + "/" + shown.day, "2024/3/5");
  // 0.0 stands for no date and gives an empty text, not 1899, the year of day zero in OLE dates.
  EXPECT_EQ(DateTextsOf(0.0).year, "");
}

}  // namespace
}  // namespace vx
