#pragma once
// `ScheduleEntry`: one of the ten maintenance schedules. Its settings (when it
// runs, what it does, which terminals), its target list, the summary and
// per-terminal outcome of its last run, and its next planned start. Each
// schedule lives in two profile files below the program folder:
// "Schedule/ScheduleSettingsNN.ini" (read-only between writes) and
// "Schedule/Result/ScheduleResultNN.ini". Every operation reads a file once
// and writes it once, as a whole, through a temporary file and a rename, so
// that an interrupted write leaves the old file.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "schedule/schedule_time.h"

namespace vx {

constexpr int kScheduleCount = 10;

// Timings ("OperatTiming").
namespace ScheduleTiming {
constexpr int kAtDate = 0;
constexpr int kWeekly = 1;
constexpr int kMonthly = 2;
constexpr int kAfterOther = 3;
}  // namespace ScheduleTiming

// Operations ("ProcessKind").
namespace ScheduleOperation {
constexpr int kFirmware = 0;
constexpr int kSettingsWrite = 1;
constexpr int kSettingsRead = 2;
constexpr int kRestart = 3;
}  // namespace ScheduleOperation

// Per-terminal result codes of a run.
namespace ScheduleResultCode {
constexpr long kSuccess = 0;
constexpr long kError = 1;
constexpr long kCancelled = 3;
constexpr long kNotExecuted = 4;
}  // namespace ScheduleResultCode

// Every settings value, named by its key. A default-constructed record is the
// cleared state. "…Second" keys hold minutes, as the files always had them.
struct ScheduleSettings {
  int OperatTiming = 0;
  int AppointDateYear = -1;
  int AppointDateMonth = -1;
  int AppointDateDay = -1;
  int AppointDateHour = -1;
  int AppointDateSecond = -1;
  int EverySundayCheck = 0;
  int EveryMondayCheck = 0;
  int EveryTuesdayCheck = 0;
  int EveryWednesdayCheck = 0;
  int EveryThursdayCheck = 0;
  int EveryFridayCheck = 0;
  int EverySaturdayCheck = 0;
  int EveryWeekTimeHour = -1;
  int EveryWeekTimeSecond = -1;
  int EveryMonthDateDay = -1;
  int EveryMonthDateHour = -1;
  int EveryMonthDateSecond = -1;
  int BeginMode = 0;
  int BeginPermTime = 20;
  int OtherSchedule = 0;
  int AfterOtherMode = 0;
  int WaitTime = 1;
  int ProcessKind = 0;
  int FirmBootWrite = 0;
  int FirmApplWrite = 0;
  int FirmOtherWrite = 0;
  std::string FirmBootFileName;
  std::string FirmApplFileName;
  std::string FirmOtherFileName;
  int OtherSetupFileWrite = 0;
  int SysSetupFileWrite = 0;
  int UserSetupFileWrite = 0;
  int DialSetupFileWrite = 0;
  std::string OtherSetupFile1Name;
  std::string OtherSetupFile2Name;
  std::string OtherSetupFile3Name;
  int SysSetupFileRead = 0;
  int UserSetupFileRead = 0;
  int DialSetupFileRead = 0;
  int TermReboot = 0;

  // Weekday flag, 0 = Sunday.
  int Weekday(int day) const;
  void SetWeekday(int day, int on);
  bool operator==(const ScheduleSettings&) const = default;
};

// A target terminal, or one terminal's outcome (with its result code).
struct ScheduleTarget {
  long result = 0;
  std::string termId;
  std::string ipAddr;      // three-digit form "%03d.%03d.%03d.%03d", or empty
  std::string macAddr;
  std::string machineName;
  bool operator==(const ScheduleTarget&) const = default;
};

// Items in insertion order, keyed by terminal ID: adding an ID already present
// replaces that item's fields in place.
class ScheduleTargetList {
 public:
  void Add(const ScheduleTarget& item);
  const ScheduleTarget* Find(const std::string& termId) const;
  const ScheduleTarget* At(int index) const;
  bool Remove(const std::string& termId);
  int Count() const { return static_cast<int>(m_items.size()); }
  void Clear() { m_items.clear(); }
  const std::vector<ScheduleTarget>& Items() const { return m_items; }

 private:
  std::vector<ScheduleTarget> m_items;
};

// Summary of the last run.
struct ScheduleResultSummary {
  int Status = 0;          // 0 never run (or cleared), 1 run
  int ProcessKind = 0;
  std::string ScheduleDate;  // start of the run, "%04d/%02d/%02d %02d:%02d"
  // The real instant (UTC seconds) of that start, in a key of our own
  // ("ScheduleDateUtc"): the wall minute alone repeats in autumn and after the
  // clock is set back. 0 when the file does not have it.
  std::int64_t ScheduleDateUtc = 0;
  std::string BeginDate;     // the timing text at that run
  int SuccessTermNum = 0;
  int ErrorTermNum = 0;
  int CancelTermCount = 0;
  int TargetTermCount = 0;   // result lines in the file
};

class ScheduleEntry {
 public:
  // Number 1..10 and the program folder (ending in "/"); binds the two files.
  void Init(int number, std::string programFolder);
  int Number() const { return m_number; }
  const std::string& SettingsPath() const { return m_settingsPath; }
  const std::string& ResultPath() const { return m_resultPath; }

  // File operations: 1 on success, 0 on failure.
  int ReadEnabled();
  int WriteEnabled();
  int ReadSettings();
  int WriteSettings();
  int ReadTargets();
  int WriteTargets();
  // Settings and targets in one write of the file (the detail dialog's save).
  int WriteSettingsAndTargets();
  int ReadResult();
  int WriteResult();
  int ReadResultTargets();
  int WriteResultTargets();
  // The summary and the result lines in one write (end of a run).
  int WriteResultAll();
  // Everything the windows show, one read per file: enabled flag, settings,
  // targets, result and result lines. Returns ReadSettings' result.
  int Load();

  // 0 both files, 1 the settings file, 2 the result file; each only if present.
  int DeleteFiles(int which);
  // Deletes both files and clears every field.
  int DeleteSchedule();
  // Deletes the result file and clears the result in memory.
  int ClearResult();

  // Validates a record of the detail dialog (ranges of the selected timing)
  // and copies it in; 0 when stored, else the failure code and nothing changes.
  int StoreSettings(const ScheduleSettings& record);
  static int CheckSettings(const ScheduleSettings& record);

  // Display texts.
  std::string TimingText() const;
  std::string OperationText() const;
  std::pair<std::string, std::string> ResultTexts() const;
  std::string EnabledText() const;
  // Colour state of the schedule's panel: 0 grey, 1 pale cyan, 3 red, 4 blue
  // (2, running, is the window's).
  int PanelState() const;

  // Next planned start (Part of the timing rules, schedule_timing.cpp).
  void ComputeNextStart(bool fromTomorrow, const ScheduleTime& now);
  const ScheduleTime& NextStart() const { return m_next; }
  void SetNextStart(const ScheduleTime& t) { m_next = t; }

  // State.
  bool Enabled() const { return m_enabled != 0; }
  void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
  bool Loaded() const { return m_loaded != 0; }
  void SetLoaded(bool on) { m_loaded = on ? 1 : 0; }
  const ScheduleSettings& Settings() const { return m_settings; }
  ScheduleSettings& MutableSettings() { return m_settings; }
  ScheduleTargetList& Targets() { return m_targets; }
  const ScheduleTargetList& Targets() const { return m_targets; }
  ScheduleResultSummary& Result() { return m_result; }
  const ScheduleResultSummary& Result() const { return m_result; }
  ScheduleTargetList& ResultTargets() { return m_results; }
  const ScheduleTargetList& ResultTargets() const { return m_results; }

 private:
  int m_number = 0;
  std::string m_folder;
  std::string m_settingsPath;
  std::string m_resultPath;
  int m_enabled = 0;
  int m_loaded = 0;
  ScheduleSettings m_settings;
  ScheduleTargetList m_targets;
  ScheduleResultSummary m_result;
  ScheduleTargetList m_results;
  ScheduleTime m_next;
};

// The ten schedules of the process, numbered 1..10 in array order.
using ScheduleSet = std::array<ScheduleEntry, kScheduleCount>;
void InitSchedules(ScheduleSet& schedules, const std::string& programFolder);

// At start-up, after a crash in the middle of a save: removes the leftover
// temporary files of whole-file writes below the program folder (those of a
// writer that is gone, named as `WriteFileAtomically` names them) and sets
// the schedule settings files and the daily logs ("Log/Log_YYYYMMDD.txt")
// read-only again, as they are between writes.
// Returns the number of temporary files removed.
int RecoverInterruptedWrites(const std::string& programFolder);

// Texts of the per-terminal result codes ("成功", "エラー", "キャンセル",
// "未実行"; empty for any other code) and of the operations.
std::string ResultCodeText(long code);
std::string ScheduleOperationName(int processKind);

// Decimal as the profile functions read it: leading blanks and a sign, digits
// up to the first other character, no digits give 0.
long ScheduleDecimal(const std::string& text);

}  // namespace vx
