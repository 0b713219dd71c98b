#include "extras/extras_settings.h"

#include <filesystem>
#include <system_error>

#include "platform/profile_file.h"

namespace vx {

namespace {

constexpr char kExtras[] = "Extras";
constexpr char kVerify[] = "Verify";
constexpr char kGuard[] = "Guard";

int ReadBounded(const std::string& path, const char* section, const char* key, int def, ExtrasRange range) {
  const long value = profile::ReadInt(path, section, key, def);
  return value < range.low || value > range.high ? def : static_cast<int>(value);
}

}  // namespace

std::string ExtrasIniPath(const std::string& programFolder) { return programFolder + "Config/Extras.ini"; }

ExtrasSettings LoadExtrasSettings(const std::string& programFolder) {
  const std::string path = ExtrasIniPath(programFolder);
  ExtrasSettings s;
  s.enabled = profile::ReadInt(path, kExtras, "Enabled", 0) == 1;
  s.reportWaitSec = ReadBounded(path, kVerify, "ReportWaitSec", s.reportWaitSec, kReportWaitRange);
  s.queryRounds = ReadBounded(path, kVerify, "QueryRounds", s.queryRounds, kQueryRoundsRange);
  s.queryIntervalSec = ReadBounded(path, kVerify, "QueryIntervalSec", s.queryIntervalSec, kQueryIntervalRange);
  s.guardThreshold = ReadBounded(path, kGuard, "Threshold", s.guardThreshold, kGuardThresholdRange);
  return s;
}

bool SaveExtrasParameters(const std::string& programFolder, const ExtrasSettings& s) {
  ProfileDocument doc;
  if (!doc.Load(ExtrasIniPath(programFolder))) return false;
  const auto put = [&doc](const char* section, const char* key, int value) {
    return doc.Write(section, key, std::to_string(value));
  };
  const bool ok = put(kVerify, "ReportWaitSec", s.reportWaitSec) && put(kVerify, "QueryRounds", s.queryRounds) &&
                  put(kVerify, "QueryIntervalSec", s.queryIntervalSec) && put(kGuard, "Threshold", s.guardThreshold);
  return ok && doc.Save();
}

int SetExtrasSwitch(const std::string& programFolder, const std::string& word, std::string& report) {
  if (word != "on" && word != "off") {
    report = "--extras takes \"on\" or \"off\"";
    return 2;
  }
  const std::string path = ExtrasIniPath(programFolder);
  std::error_code ec;
  if (!std::filesystem::is_directory(programFolder + "Config", ec)) {
    report = "no program folder at " + programFolder + " (run Vextor --init-home first)";
    return 1;
  }
  ProfileDocument doc;
  if (!doc.Load(path) || !doc.Write(kExtras, "Enabled", word == "on" ? "1" : "0") || !doc.Save()) {
    report = "could not write " + path;
    return 1;
  }
  report = std::string("extras switched ") + word + " in " + path;
  return 0;
}

}  // namespace vx
