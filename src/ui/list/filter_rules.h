#pragma once
// The OK rules of the list filter dialogs without any widget: what the edits
// and lists hold goes in, the filter values or the input error come out.
// Codes are list selections + 1, joins 1 "または" / 2 "かつ", 0 not set.
#include <optional>
#include <string>
#include <vector>

namespace vx {

// An input error: message, width selector, line count and the edit to focus.
struct FilterInputError {
  std::string text;
  int width = 0;
  int lines = 0;
  int field = 0;  // text filters: 1 or 2; date filters: see DateField
};

// Join radios of a two-condition dialog.
enum FilterJoinRadio : int { kJoinNone = 0, kJoinOr = 1, kJoinAnd = 2 };

// The fixed texts of one two-condition text filter.
struct TextFilterRules {
  std::string allowed;  // empty: no character check
  std::string charMessage1, charMessage2;
  int charWidth = 0, charLines = 0;
  std::string blankMessage;
  int blankWidth = 0, blankLines = 0;
  std::string wildMessage;  // empty: no wildcard check
  int wildWidth = 0, wildLines = 0;
};

// The rules of the five two-condition text filters, by list column number (1, 2, 8, 9, 10).
const TextFilterRules& TextRulesFor(int columnNumber);

struct TextFilterInput {
  std::string edit1, edit2;
  int selection1 = -1, selection2 = -1;  // -1: no selection
  int radio = kJoinNone;
};

struct TextFilterValues {
  std::string value1, value2;
  int code1 = 0, code2 = 0, join = 0;
  bool operator==(const TextFilterValues&) const = default;
};

// OK of a two-condition text filter. On an error `out` is the reset copy
// (both values empty, all codes 0).
std::optional<FilterInputError> ApplyTextFilter(const TextFilterRules& rules, const TextFilterInput& in,
                                                TextFilterValues& out);

// Which edit of a date filter gets the focus.
enum DateField : int { kYear1 = 1, kMonth1, kDay1, kYear2, kMonth2, kDay2 };

struct DateFilterInput {
  std::string year1, month1, day1, year2, month2, day2;
  int selection1 = -1, selection2 = -1;
  int radio = kJoinNone;
};

struct DateFilterValues {
  double date1 = 0.0, date2 = 0.0;  // OLE dates at 00:00:00
  int code1 = 0, code2 = 0, join = 0;
  bool operator==(const DateFilterValues&) const = default;
};

// OK of a two-condition date filter. `out` comes in as the dialog's copy; on
// an error its three codes are 0 and the dates stay.
std::optional<FilterInputError> ApplyDateFilter(const DateFilterInput& in, DateFilterValues& out);

// The three numbers of an OLE date for the edits, without leading zeros; empty when none.
struct DateTexts {
  std::string year, month, day;
};
DateTexts DateTextsOf(double oleDate);

}  // namespace vx

namespace vx {

// The comparison lists, code 1 first.
const std::vector<std::string>& SixEntryComparisons();
const std::vector<std::string>& TwoEntryComparisons();
// The result dialog's operation list (codes 1-20) and its error list.
const std::vector<std::string>& ResultFilterKinds();
const std::vector<std::string>& ResultFilterErrors();
// The alert dialog's alert list.
const std::vector<std::string>& AlertFilterKinds();

}  // namespace vx
