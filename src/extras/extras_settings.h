#pragma once
// The extras' switch and parameters, kept in "Config/Extras.ini" below the
// program folder under fixed keys so that an administrator or a test can set
// them without the dialog. A folder where the switch was never used has no
// such file, and everything reads as off.
#include <string>

namespace vx {

// The ranges a stored value must lie in (else its default is used); the
// settings dialog offers the same.
struct ExtrasRange {
  int low;
  int high;
};
constexpr ExtrasRange kReportWaitRange{1, 86400};
constexpr ExtrasRange kQueryRoundsRange{0, 100};
constexpr ExtrasRange kQueryIntervalRange{1, 86400};
constexpr ExtrasRange kGuardThresholdRange{1, 1000000};

struct ExtrasSettings {
  bool enabled = false;
  // Verification after a firmware write: wait T1 for an unprompted report, then
  // up to Q rounds of information queries R apart.
  int reportWaitSec = 120;
  int queryRounds = 2;
  int queryIntervalSec = 60;
  // More targets than this make a fleet-wide command ask a second time.
  int guardThreshold = 10;
};

std::string ExtrasIniPath(const std::string& programFolder);

// Reads the file; out-of-range numbers fall back to their defaults.
ExtrasSettings LoadExtrasSettings(const std::string& programFolder);
// Stores the parameters (not the switch).
bool SaveExtrasParameters(const std::string& programFolder, const ExtrasSettings& settings);

// `Vextor --extras on|off`: sets [Extras] Enabled and keeps every other key.
// Returns the process exit code; `report` says what was done.
int SetExtrasSwitch(const std::string& programFolder, const std::string& word, std::string& report);

}  // namespace vx
