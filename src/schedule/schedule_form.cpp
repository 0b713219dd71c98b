/*
 * Turns the texts typed for a schedule into numbers in a settings record and words the refusals.
 * ReadScheduleEdits walks a table that ties an edit to its settings member, the timing that checks
 * it and a failure code, and commits the record only when no checked edit fails.
 * ScheduleInputMessageOf gives the text for such a code. Nothing here keeps state, and only
 * characters are checked, not ranges.
 */
#include "schedule/schedule_form.h"

#include <cstring>

namespace vx {

namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The number of an edit as the dialog stores it: -1 when empty, else its
// leading decimal (blanks and a sign allowed, no digits give 0), held far
// below any overflow so that a long text can never wrap into a valid range.
int EditNumber(const std::string& text) {
  if (text.empty()) return -1;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Clamped after each digit, so the next step reaches at most 99,999,999 * 10 + 9 =
    // 999,999,999, which still fits a 32-bit long and the int returned.
    if (n > 99'999'999) n = 99'999'999;
  }
  return static_cast<int>(negative ? -n : n);
}

}  // namespace

int ReadScheduleEdits(const ScheduleEdits& e, ScheduleSettings& record) {
  struct Field {
    const std::string* text;
    int ScheduleSettings::*value;
    int timing;  // the timing that checks it; -1: the delay edit
    int code;
  };
  const Field fields[] = {
      {&e.year, &ScheduleSettings::AppointDateYear, ScheduleTiming::kAtDate, 1},
      {&e.month, &ScheduleSettings::AppointDateMonth, ScheduleTiming::kAtDate, 2},
      {&e.day, &ScheduleSettings::AppointDateDay, ScheduleTiming::kAtDate, 3},
      {&e.hour, &ScheduleSettings::AppointDateHour, ScheduleTiming::kAtDate, 4},
      {&e.minute, &ScheduleSettings::AppointDateSecond, ScheduleTiming::kAtDate, 5},
      {&e.weekHour, &ScheduleSettings::EveryWeekTimeHour, ScheduleTiming::kWeekly, 7},
      {&e.weekMinute, &ScheduleSettings::EveryWeekTimeSecond, ScheduleTiming::kWeekly, 8},
      {&e.monthDay, &ScheduleSettings::EveryMonthDateDay, ScheduleTiming::kMonthly, 9},
      {&e.monthHour, &ScheduleSettings::EveryMonthDateHour, ScheduleTiming::kMonthly, 10},
      {&e.monthMinute, &ScheduleSettings::EveryMonthDateSecond, ScheduleTiming::kMonthly, 11},
      {&e.permTime, &ScheduleSettings::BeginPermTime, -1, 12},
      {&e.waitTime, &ScheduleSettings::WaitTime, ScheduleTiming::kAfterOther, 13},
  };
  const int timing = record.OperatTiming;
  // Timing 3 has no permitted delay, so a leftover "BeginMode" of 1 does not make its delay edit
  // mandatory.
  const bool delayChecked = timing != ScheduleTiming::kAfterOther && record.BeginMode == 1;
  // Works on a copy because a bad edit can turn up after earlier ones were already converted.
  ScheduleSettings out = record;
  for (const Field& f : fields) {
    const bool checked = f.timing == -1 ? delayChecked : f.timing == timing;
    // At the weekly timing an hour typed as " 7" returns 7 here; at another timing the same text
    // is stored as 7.
    if (checked && !AllDigits(*f.text)) return f.code;
    out.*f.value = EditNumber(*f.text);
  }
  record = out;
  return 0;
}

int ScheduleChainTaken(const ScheduleSet& schedules, int number, int other) {
  for (const ScheduleEntry& s : schedules) {
    // The schedule being edited is passed over, so saving it again with the same predecessor is no
    // conflict.
    if (s.Number() == number || !s.Loaded()) continue;
    if (s.Settings().OperatTiming == ScheduleTiming::kAfterOther && s.Settings().OtherSchedule == other)
      return ScheduleInputCode::kChainTaken;
  }
  return 0;
}

bool ScheduleTermIdCharsOk(const std::string& termId) {
  static const char kAllowed[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&'()*+-./:;<=>?@[\\]^_`{|}~";
  // strchr also finds the terminating zero of kAllowed, so a zero byte has to be refused before
  // the search. An empty ID passes.
  for (char c : termId)
    if (c == '\0' || std::strchr(kAllowed, c) == nullptr) return false;
  return true;
}

ScheduleInputMessage ScheduleInputMessageOf(int code) {
  // Of the codes 1 to 13, only 6 never comes from ReadScheduleEdits, which has no edit for the
  // weekday flags.
  switch (code) {
    case 1:
      return {"年は西暦を半角数字４桁で1900～2099の範囲で入力してください。", 450, 1};
    case 2:
    case 3:
    case 9:
      return {"日付が不正です。\n正しい日付を入力してください。", 200, 2};
    case 4:
    case 5:
    case 7:
    case 8:
    case 10:
    case 11:
      return {"時刻が不正です。\n正しい時刻を入力してください。", 200, 2};
    case 6:
      return {"曜日が指定されていません。\n曜日は1つ以上指定してください。", 200, 2};
    case 12:
      return {"許容時間は半角数字３桁以内で1～240の範囲で入力してください。", 450, 1};
    case 13:
      return {"ウェイト時間は半角数字2桁以内で1～10の範囲で入力してください。", 450, 1};
    case ScheduleInputCode::kChainTaken:
      return {"選択したスケジュールは、他のスケジュール設定にて直前に実行する\nスケジュールとして既に設定されています。\n"
              "スケジュールの設定内容を確認してください。",
              480, 3};
    case ScheduleInputCode::kNotRegistered:
      return {"指定した端末は未登録です。\n登録済みの端末を指定してください。", 200, 2};
    case ScheduleInputCode::kTermIdChars:
      return {"追加する端末IDは半角英数記号のみで入力してください。", 380, 1};
    default:
      return {};
  }
}

}  // namespace vx
