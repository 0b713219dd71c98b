// The drift's texts, its [Drift] settings and the daily time.
#include <cstdio>

#include "app/codes.h"
#include "extras/drift.h"
#include "extras/extras_settings.h"
#include "platform/local_time.h"
#include "platform/profile_file.h"

namespace vx {

namespace {

constexpr char kDrift[] = "Drift";

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Minutes since 1970-01-01 00:00 of a local time (its own calendar, no zone).
std::int64_t MinuteIndex(const LocalTime& t) {
  return DaysFromDate(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute;
}

}  // namespace

const char* DriftFileKindText(DriftFileKind kind) {
  switch (kind) {
    case DriftFileKind::kSystem:
      return "システム設定";
    case DriftFileKind::kUser:
      return "ユーザ設定";
    case DriftFileKind::kPhoneBook:
      return "電話帳";
  }
  return "";
}

std::int32_t DriftReadRequestKind(DriftFileKind kind) {
  switch (kind) {
    case DriftFileKind::kSystem:
      return RequestKind::kReadSystem;
    case DriftFileKind::kUser:
      return RequestKind::kReadUser;
    case DriftFileKind::kPhoneBook:
      return RequestKind::kReadPhoneBook;
  }
  return 0;
}

namespace {
std::string FileName(DriftFileKind kind, const std::string& termId) {
  switch (kind) {
    case DriftFileKind::kSystem:
      return "vex_sys" + termId + ".ini";
    case DriftFileKind::kUser:
      return "vex_user" + termId + ".ini";
    case DriftFileKind::kPhoneBook:
      return "vex_dial" + termId + ".csv";
  }
  return {};
}
}  // namespace

std::string DriftPcCopyPath(const std::string& programFolder, DriftFileKind kind, const std::string& termId) {
  const char* folder = kind == DriftFileKind::kSystem ? "Data/Sys/" : kind == DriftFileKind::kUser ? "Data/User/"
                                                                                                  : "Data/Dial/";
  return programFolder + folder + FileName(kind, termId);
}

std::string DriftShadowPath(const std::string& programFolder, DriftFileKind kind, const std::string& termId) {
  return programFolder + "Data/Extras/Shadow/" + FileName(kind, termId);
}

const char* DriftStateText(DriftState state) {
  switch (state) {
    case DriftState::kMatch:
      return "一致";
    case DriftState::kPhoneChanged:
      return "端末側変更";
    case DriftState::kPcUnwritten:
      return "PC側未書込";
    case DriftState::kBothChanged:
      return "両方変更";
    case DriftState::kNoPcCopy:
      return "PC側なし";
    case DriftState::kReadFailed:
      return "読込失敗";
    case DriftState::kDifferNoHistory:
      return "相違（履歴なし）";
  }
  return "";
}

const char* SecretDiffText(bool changed) { return changed ? "（変更あり）" : "（一致）"; }

const char* DriftSourceText(DriftSource source) {
  switch (source) {
    case DriftSource::kRead:
      return "読込";
    case DriftSource::kWrite:
      return "書込";
    case DriftSource::kImport:
      return "取込";
    case DriftSource::kPcCopy:
      return "PC版";
  }
  return "";
}

std::optional<int> ParseDriftDailyTime(const std::string& text) {
  int h = 0, m = 0;
  char rest = 0;
  const std::string t = Trim(text);
  if (t.size() < 4 || t.size() > 5 || std::sscanf(t.c_str(), "%2d:%2d%c", &h, &m, &rest) != 2) return std::nullopt;
  if (t[t.size() - 3] != ':' || h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
  return h * 60 + m;
}

std::string DriftDailyText(int dailyMinute) {
  char text[64];
  std::snprintf(text, sizeof text, "毎日 %02d:%02d に実行", dailyMinute / 60 % 24, dailyMinute % 60);
  return text;
}

DriftSettings LoadDriftSettings(const std::string& programFolder) {
  const std::string path = ExtrasIniPath(programFolder);
  DriftSettings s;
  if (const auto daily = profile::ReadValue(path, kDrift, "DailyTime"))
    s.dailyMinute = ParseDriftDailyTime(*daily).value_or(-1);
  if (const auto keys = profile::ReadValue(path, kDrift, "VolatileKeys")) {
    std::size_t start = 0;
    while (start <= keys->size()) {
      std::size_t comma = keys->find(',', start);
      if (comma == std::string::npos) comma = keys->size();
      const std::string key = Trim(keys->substr(start, comma - start));
      if (!key.empty()) s.volatileKeys.push_back(key);
      start = comma + 1;
    }
  }
  return s;
}

bool SaveDriftSettings(const std::string& programFolder, const DriftSettings& s) {
  ProfileDocument doc;
  if (!doc.Load(ExtrasIniPath(programFolder))) return false;
  std::string daily;
  if (s.dailyMinute >= 0 && s.dailyMinute < 1440) {
    char text[16];  // room for any int, as the compiler cannot see the range
    std::snprintf(text, sizeof text, "%02d:%02d", s.dailyMinute / 60, s.dailyMinute % 60);
    daily = text;
  }
  std::string keys;
  for (const std::string& k : s.volatileKeys) {
    const std::string t = Trim(k);
    // A name with "," cannot be kept in the list; line breaks never in a file.
    if (t.empty() || t.find_first_of(",\r\n") != std::string::npos) continue;
    keys += (keys.empty() ? "" : ",") + t;
  }
  return doc.Write(kDrift, "DailyTime", daily) && doc.Write(kDrift, "VolatileKeys", keys) && doc.Save();
}

bool DriftDailyDue(const DriftSettings& settings, const LocalTime& now, const LocalTime& lastRun,
                   bool scheduleRunning) {
  if (settings.dailyMinute < 0 || settings.dailyMinute >= 1440 || scheduleRunning) return false;
  const std::int64_t today = DaysFromDate(now.year, now.month, now.day) * 1440;
  const std::int64_t nowMinute = MinuteIndex(now);
  // The latest daily time that has come: today's, or before it yesterday's.
  std::int64_t slot = today + settings.dailyMinute;
  if (slot > nowMinute) slot -= 1440;
  return MinuteIndex(lastRun) < slot;
}

}  // namespace vx
