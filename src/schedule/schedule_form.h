#pragma once
// The detail dialog's entries as typed, before they become a settings record:
// the character check of the selected timing's edits (the range check is
// `ScheduleEntry::StoreSettings`), the one-follower-per-schedule rule of
// chains, the characters a target's terminal ID may have, and the input
// messages by failure code.
#include <string>

#include "schedule/schedule_entry.h"

namespace vx {

// The number edits of the detail dialog, as typed.
struct ScheduleEdits {
  std::string year, month, day, hour, minute;  // at a date
  std::string weekHour, weekMinute;            // weekly
  std::string monthDay, monthHour, monthMinute;  // monthly
  std::string permTime;                        // permitted delay, "BeginMode" 1
  std::string waitTime;                        // wait after the other schedule
};

// Failure codes of the dialog beyond the range checks.
namespace ScheduleInputCode {
constexpr int kChainTaken = 14;
constexpr int kNotRegistered = 20;
constexpr int kTermIdChars = 21;
}  // namespace ScheduleInputCode

// Puts the edits into `record`, whose timing ("OperatTiming") and late-start
// choice ("BeginMode") are already set. The selected timing's edits (and the
// delay edit when "BeginMode" is 1 at timings 0-2, the wait edit at timing 3)
// must be non-empty decimal digits: otherwise the failure code of the first
// bad one, and `record` is left as it was. Every other edit is stored as its
// number, or -1 when empty. 0 when all passed.
int ReadScheduleEdits(const ScheduleEdits& edits, ScheduleSettings& record);

// 14 when a schedule other than `number` already runs after `other`, else 0.
int ScheduleChainTaken(const ScheduleSet& schedules, int number, int other);

// A terminal ID typed for the target list has only half-width letters, digits
// and the marks that a target line can carry (no blank, '"' or ',').
bool ScheduleTermIdCharsOk(const std::string& termId);

// The message of a failure code: text, width selector and line count; caption
// "入力エラー" with the exclamation icon. An unknown code gives an empty text.
struct ScheduleInputMessage {
  std::string text;
  int width = 0;
  int lines = 0;
};
ScheduleInputMessage ScheduleInputMessageOf(int code);
inline constexpr char kScheduleInputCaption[] = "入力エラー";

}  // namespace vx
