// The rollout's parameters, plan, threshold rule and texts: plain functions
// the controller and the window share.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/firmware_registration.h"
#include "extras/extras_settings.h"
#include "extras/rollout.h"
#include "extras/rollout_store.h"
#include "platform/profile_file.h"

namespace vx {

namespace {

constexpr char kSection[] = "Rollout";

int ReadBounded(const std::string& path, const char* key, int def, RolloutRange range) {
  const std::optional<std::string> text = profile::ReadValue(path, kSection, key);
  if (!text || text->empty()) return def;
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(*text, &used);
  } catch (...) {
    return def;
  }
  if (used != text->size()) return def;
  return value < range.low || value > range.high ? def : static_cast<int>(value);
}

bool ParseClock(const std::string& text, bool end, int& minute) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (int i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  const int h = (text[0] - '0') * 10 + (text[1] - '0');
  const int m = (text[3] - '0') * 10 + (text[4] - '0');
  if (m > 59 || h > 24 || (h == 24 && (m != 0 || !end))) return false;
  minute = h * 60 + m;
  return true;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return text.substr(start);
}

std::string Resolved(const std::string& programFolder, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return programFolder + path;
}

}  // namespace

bool ParseRolloutHours(const std::string& text, int& startMinute, int& endMinute) {
  const std::string t = Trimmed(text);
  const std::size_t dash = t.find('-');
  if (dash == std::string::npos) return false;
  int s = 0;
  int e = 0;
  if (!ParseClock(Trimmed(t.substr(0, dash)), false, s) || !ParseClock(Trimmed(t.substr(dash + 1)), true, e))
    return false;
  if (s == e) return false;
  startMinute = s;
  endMinute = e;
  return true;
}

std::string RolloutHoursText(int startMinute, int endMinute) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", startMinute / 60 % 100, startMinute % 60,
                endMinute / 60 % 100, endMinute % 60);
  return text;
}

int LocalMinuteOfDay(std::int64_t utcMs) {
  const std::time_t t = static_cast<std::time_t>(utcMs / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 60 + local.tm_min;
}

bool InRolloutHours(const RolloutParams& params, int minuteOfDay) {
  const int s = params.hoursStart;
  const int e = params.hoursEnd;
  if (s < e) return minuteOfDay >= s && minuteOfDay < e;
  return minuteOfDay >= s || minuteOfDay < e;  // over midnight
}

RolloutParams LoadRolloutParams(const std::string& programFolder) {
  const std::string path = ExtrasIniPath(programFolder);
  RolloutParams p;
  p.canarySize = ReadBounded(path, "CanarySize", p.canarySize, kCanarySizeRange);
  p.growthFactor = ReadBounded(path, "GrowthFactor", p.growthFactor, kGrowthFactorRange);
  p.maxWave = ReadBounded(path, "MaxWave", p.maxWave, kMaxWaveRange);
  p.failPercent = ReadBounded(path, "FailPercent", p.failPercent, kFailPercentRange);
  p.minSample = ReadBounded(path, "MinSample", p.minSample, kMinSampleRange);
  p.soakMinutes = ReadBounded(path, "SoakMinutes", p.soakMinutes, kSoakMinutesRange);
  p.restartsPerMinute = ReadBounded(path, "RestartsPerMinute", p.restartsPerMinute, kRestartsPerMinuteRange);
  if (const auto hours = profile::ReadValue(path, kSection, "Hours")) {
    int s = 0;
    int e = 0;
    if (ParseRolloutHours(*hours, s, e)) {
      p.hoursStart = s;
      p.hoursEnd = e;
    }
  }
  return p;
}

bool SaveRolloutParams(const std::string& programFolder, const RolloutParams& p) {
  ProfileDocument doc;
  if (!doc.Load(ExtrasIniPath(programFolder))) return false;
  const auto put = [&doc](const char* key, const std::string& value) { return doc.Write(kSection, key, value); };
  const bool ok = put("CanarySize", std::to_string(p.canarySize)) &&
                  put("GrowthFactor", std::to_string(p.growthFactor)) && put("MaxWave", std::to_string(p.maxWave)) &&
                  put("FailPercent", std::to_string(p.failPercent)) &&
                  put("MinSample", std::to_string(p.minSample)) &&
                  put("SoakMinutes", std::to_string(p.soakMinutes)) &&
                  put("Hours", RolloutHoursText(p.hoursStart, p.hoursEnd)) &&
                  put("RestartsPerMinute", std::to_string(p.restartsPerMinute));
  return ok && doc.Save();
}

std::vector<int> RolloutWaveSizes(std::size_t count, const RolloutParams& params) {
  std::vector<int> sizes;
  std::size_t left = count;
  long long size = std::max(1, params.canarySize);
  const long long largest = std::max(1, params.maxWave);
  while (left > 0) {
    const long long wave = std::min<long long>(std::min(size, largest), static_cast<long long>(left));
    sizes.push_back(static_cast<int>(wave));
    left -= static_cast<std::size_t>(wave);
    size = std::min(size * std::max(1, params.growthFactor), largest);
  }
  return sizes;
}

bool RolloutThresholdExceeded(const RolloutParams& params, int verified, int failures, bool canaryOnly) {
  if (failures <= 0) return false;
  if (verified < params.minSample) return canaryOnly;
  return static_cast<long long>(failures) * 100 > static_cast<long long>(params.failPercent) * verified;
}

RolloutPlan PlanRollout(const std::vector<RolloutTarget>& rows, FirmwareTarget which, const std::string& filePath,
                        const RolloutParams& params) {
  RolloutPlan plan;
  plan.which = which;
  plan.filePath = filePath;
  plan.expected = FirmwareFileVersion(filePath);
  for (const RolloutTarget& row : rows) {
    const std::string& running = which == FirmwareTarget::kBoot ? row.verBoot : row.verApli;
    if (SameFirmwareVersion(plan.expected, running))
      plan.skipped.push_back(row);
    else
      plan.targets.push_back(row);
  }
  plan.waveSizes = RolloutWaveSizes(plan.targets.size(), params);
  return plan;
}

bool FirmwareRegisteredForSelfUpdate(const std::string& programFolder, FirmwareTarget which,
                                     const std::string& filePath) {
  const auto sections = LoadFirmwareRegistration(programFolder);
  if (!sections) return false;
  const std::string version = FirmwareFileVersion(filePath);
  for (const FirmwareSection& s : *sections) {
    const std::string registered =
        Resolved(programFolder, which == FirmwareTarget::kBoot ? s.bootFilePath : s.apliFilePath);
    if (registered.empty()) continue;
    std::error_code ec;
    if (std::filesystem::equivalent(registered, filePath, ec) && !ec) return true;
    if (!version.empty() && FirmwareFileVersion(registered) == version) return true;
  }
  return false;
}

const char* RolloutStateText(RolloutState state) {
  switch (state) {
    case RolloutState::kNone: return "未開始";
    case RolloutState::kRunning: return "実行中";
    case RolloutState::kPausing: return "一時停止中";
    case RolloutState::kPaused: return "一時停止";
    case RolloutState::kAborting: return "中止中";
    case RolloutState::kAborted: return "中止";
    case RolloutState::kThreshold: return "閾値超過により停止";
    case RolloutState::kInterrupted: return "中断";
    case RolloutState::kDone: return "完了";
  }
  return "";
}

bool RolloutActive(RolloutState state) {
  return state == RolloutState::kRunning || state == RolloutState::kPausing || state == RolloutState::kAborting;
}

const char* RolloutPhoneStateText(RolloutPhoneState state) {
  switch (state) {
    case RolloutPhoneState::kWaiting: return "待機";
    case RolloutPhoneState::kWriting: return "書込中";
    case RolloutPhoneState::kVerifying: return "検証中";
    case RolloutPhoneState::kMatch: return "一致";
    case RolloutPhoneState::kFailed: return "失敗";
    case RolloutPhoneState::kDeferred: return "延期";
    case RolloutPhoneState::kHeld: return "保留";
    case RolloutPhoneState::kNotRun: return "未実施";
  }
  return "";
}

const char* RolloutWaveStateText(RolloutWaveState state) {
  switch (state) {
    case RolloutWaveState::kPlanned: return "予定";
    case RolloutWaveState::kWaitHours: return "時間帯待ち";
    case RolloutWaveState::kWriting: return "書込中";
    case RolloutWaveState::kVerifying: return "検証中";
    case RolloutWaveState::kSoaking: return "待機中";
    case RolloutWaveState::kDone: return "完了";
    case RolloutWaveState::kStopped: return "停止";
    case RolloutWaveState::kCut: return "中断";
  }
  return "";
}

}  // namespace vx
