#include "ui/list/filter_rules.h"

#include <charconv>

#include "platform/local_time.h"

namespace vx {

namespace {

constexpr const char* kDigits = "0123456789";

bool OnlyOf(const std::string& text, const std::string& allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

// "＝" and "≠" are the only comparisons that take a blank or a wildcard.
bool IsEqualityCode(int code) { return code == 3 || code == 6; }

// Steps 2-4 for one row: character check, code and value, blank and wildcard rules.
std::optional<FilterInputError> CheckRow(const TextFilterRules& r, const std::string& edit, int selection, int field,
                                         std::string& value, int& code) {
  if (!r.allowed.empty() && !OnlyOf(edit, r.allowed)) {
    return FilterInputError{field == 1 ? r.charMessage1 : r.charMessage2, r.charWidth, r.charLines, field};
  }
  code = selection + 1;
  value = edit;
  if (value.empty() && !IsEqualityCode(code)) {
    return FilterInputError{r.blankMessage, r.blankWidth, r.blankLines, field};
  }
  if (!r.wildMessage.empty() && value.find('*') != std::string::npos && !IsEqualityCode(code)) {
    return FilterInputError{r.wildMessage, r.wildWidth, r.wildLines, field};
  }
  return std::nullopt;
}

// A number of at most a few digits; the edits limit the length, this guards the rest.
int SmallNumber(const std::string& text) {
  if (text.empty() || text.size() > 6) return -1;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<FilterInputError> CheckDate(const std::string& y, const std::string& m, const std::string& d,
                                          int yearField, double& date) {
  if (!OnlyOf(y, kDigits) || y.size() < 4 || SmallNumber(y) < 1900) {
    return FilterInputError{"年は西暦を半角数字４桁で1900以上の数値で入力してください。", 430, 1, yearField};
  }
  const int month = OnlyOf(m, kDigits) ? SmallNumber(m) : -1;
  if (month < 1 || month > 12) {
    return FilterInputError{"月は半角数字２桁以内で１～１２の範囲で入力してください。", 420, 1, yearField + 1};
  }
  const int day = OnlyOf(d, kDigits) ? SmallNumber(d) : -1;
  if (day < 1 || day > 31) {
    return FilterInputError{"日は半角数字２桁以内で１～３１の範囲で入力してください。", 420, 1, yearField + 2};
  }
  const int year = SmallNumber(y);
  if (!IsValidDateTime(year, month, day)) {
    return FilterInputError{"日付が不正です。正しい日付を入力してください。", 360, 1, yearField + 2};
  }
  LocalTime t;
  t.year = year, t.month = month, t.day = day;
  date = LocalTimeToOleDate(t);
  return std::nullopt;
}

TextFilterRules IpRules() {
  TextFilterRules r;
  r.allowed = "0123456789.*";
  r.charMessage1 =
      "IPアドレスは ．で区切った４つの0～255の数字で入力してください。\n任意の位置にワイルドカード * が指定できます。";
  r.charMessage2 =
      "IPアドレスは . で区切った４つの0～255の数字で入力してください。\n任意の位置にワイルドカード * が指定できます。";
  r.charWidth = 450, r.charLines = 2;
  r.blankMessage = "IPアドレスに空白を指定する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
  r.blankWidth = 620, r.blankLines = 1;
  r.wildMessage =
      "IPアドレス指定に *(ワイルドカード)を使用する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
  r.wildWidth = 2, r.wildLines = 1;
  return r;
}

TextFilterRules MacRules() {
  TextFilterRules r;
  r.allowed = "0123456789abcdefABCDEF:*";
  r.charMessage1 =
      "MACアドレスは:で区切った６つの１６進数で入力してください（00～FF）。\n任意の位置にワイルドカード * が指定できます。";
  r.charMessage2 = r.charMessage1;
  r.charWidth = 470, r.charLines = 2;
  r.blankMessage = "MACアドレスに空白を指定する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
  r.blankWidth = 625, r.blankLines = 1;
  r.wildMessage =
      "MACアドレス指定に *(ワイルドカード)を使用する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
  r.wildWidth = 720, r.wildLines = 1;
  return r;
}

TextFilterRules TermIdRules() {
  TextFilterRules r;
  r.blankMessage = "端末IDに空白を指定する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
  r.blankWidth = 600, r.blankLines = 1;
  r.wildMessage =
      "端末ID指定に *(ワイルドカード)を使用する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
  r.wildWidth = 2, r.wildLines = 1;
  return r;
}

TextFilterRules VersionRules() {
  TextFilterRules r;
  r.blankMessage = "バージョンに空白を指定する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。";
  r.blankWidth = 620, r.blankLines = 1;
  return r;
}

}  // namespace

const TextFilterRules& TextRulesFor(int columnNumber) {
  static const TextFilterRules ip = IpRules();
  static const TextFilterRules mac = MacRules();
  static const TextFilterRules termId = TermIdRules();
  static const TextFilterRules version = VersionRules();
  switch (columnNumber) {
    case 2: return ip;
    case 10: return mac;
    case 8:
    case 9: return version;
    default: return termId;
  }
}

std::optional<FilterInputError> ApplyTextFilter(const TextFilterRules& rules, const TextFilterInput& in,
                                                TextFilterValues& out) {
  out = TextFilterValues{};
  if (in.selection1 < 0) return std::nullopt;  // no comparison: the filter is removed
  std::optional<FilterInputError> error = CheckRow(rules, in.edit1, in.selection1, 1, out.value1, out.code1);
  if (!error) {
    if (in.radio == kJoinNone || in.selection2 < 0) return std::nullopt;
    out.join = in.radio == kJoinOr ? 1 : 2;
    error = CheckRow(rules, in.edit2, in.selection2, 2, out.value2, out.code2);
    if (!error) return std::nullopt;
  }
  out = TextFilterValues{};  // OK with the same edits validates again
  return error;
}

std::optional<FilterInputError> ApplyDateFilter(const DateFilterInput& in, DateFilterValues& out) {
  std::optional<FilterInputError> error;
  if (in.selection1 < 0) {
    out.code1 = out.code2 = out.join = 0;
    return std::nullopt;
  }
  double date1 = out.date1;
  error = CheckDate(in.year1, in.month1, in.day1, kYear1, date1);
  if (!error) {
    out.code1 = in.selection1 + 1;
    out.date1 = date1;
    if (in.radio == kJoinNone || in.selection2 < 0) {
      out.code2 = out.join = 0;
      return std::nullopt;
    }
    out.join = in.radio == kJoinOr ? 1 : 2;
    double date2 = out.date2;
    error = CheckDate(in.year2, in.month2, in.day2, kYear2, date2);
    if (!error) {
      out.code2 = in.selection2 + 1;
      out.date2 = date2;
      return std::nullopt;
    }
  }
  out.code1 = out.code2 = out.join = 0;
  return error;
}

DateTexts DateTextsOf(double oleDate) {
  if (oleDate == 0.0) return {};
  const std::optional<LocalTime> t = OleDateToLocalTime(oleDate);
  if (!t) return {};
  return {std::to_string(t->year), std::to_string(t->month), std::to_string(t->day)};
}

}  // namespace vx

namespace vx {

const std::vector<std::string>& SixEntryComparisons() {
  static const std::vector<std::string> list = {" ＜ （大きい）", " ≦ （以上）", " ＝ （と同じ）",
                                                " ≧ （以下）",   " ＞ （未満）", " ≠ （と違う）"};
  return list;
}

const std::vector<std::string>& TwoEntryComparisons() {
  static const std::vector<std::string> list = {" ＝ （と同じ）", " ≠ （と違う）"};
  return list;
}

const std::vector<std::string>& ResultFilterKinds() {
  static const std::vector<std::string> list = {
      " 端末情報取得", " ｼｽﾃﾑ設定ﾌｧｲﾙ読込", " ﾕｰｻﾞ設定ﾌｧｲﾙ読込", " 電話帳読込", " ｼｽﾃﾑ設定ﾌｧｲﾙ書込",
      " ﾕｰｻﾞ設定ﾌｧｲﾙ書込", " 電話帳書込", " ﾌﾞｰﾄﾌﾟﾛｸﾞﾗﾑ書込", " ｱﾌﾟﾘｹｰｼｮﾝ書込", " 端末再起動",
      " 保守強制終了", " 共通ﾌｧｲﾙ書込", " 端末情報取得中", " ﾘﾓｰﾄﾌｧｲﾙ書込",
      " ｽｹｼﾞｭｰﾙ実行(ﾌｧｰﾑｳｪｱ書込)", " ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ書込)", " ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ読込)",
      " ｽｹｼﾞｭｰﾙ実行(端末再起動)", " 初期設定実行", " 全処理対象"};
  return list;
}

const std::vector<std::string>& ResultFilterErrors() {
  static const std::vector<std::string> list = {" エラー無し", " エラーあり"};
  return list;
}

const std::vector<std::string>& AlertFilterKinds() {
  static const std::vector<std::string> list = {" アラートなし", " アラートあり", " ＩＰアドレス アラートあり",
                                                " 端末ＩＤ アラートあり"};
  return list;
}

}  // namespace vx
