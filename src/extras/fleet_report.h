#pragma once
// The fleet reports (「運用レポート」): what the list cannot count. Built from a
// copy of the list's rows and the extras' own store, never from the register,
// which stays opened by the list alone. Plain data and pure functions, so the
// window can build a report on a thread of its own and tests can check it
// against a ground truth of their own.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/terminal_records.h"
#include "extras/extras_store.h"
#include "extras/verification.h"

namespace vx {

// Which program a version belongs to.
enum class VersionKind : int { kApplication = 0, kBoot = 1 };
const char* VersionKindText(VersionKind kind);  // 「ｱﾌﾟﾘ」「ﾌﾞｰﾄ」
// How an empty model or version is shown: 「（空）」.
extern const char kEmptyText[];

// One line of the long-form version table: so many phones of a model run this version.
struct VersionCount {
  std::string model;
  VersionKind kind = VersionKind::kApplication;
  std::string version;  // as stored; empty is shown as kEmptyText
  int count = 0;
  // The expected version of the model's latest verification of this program.
  bool expected = false;
  std::vector<std::int32_t> ids;  // the list rows (`ID`) behind the count
};

// A phone whose last report is older than the limit, or that never reported
// since the extras were switched on (reportedUtcMs 0: 「未受信」).
struct SilentPhone {
  std::int32_t id = 0;
  std::string termId;
  std::string ip;
  std::string model;
  std::string mac;
  std::int64_t reportedUtcMs = 0;
};

// The SIP server registration, as the list shows it: 1 primary, 2 secondary,
// every other value not registered.
enum class SipState : int { kUnregistered = 0, kPrimary = 1, kSecondary = 2 };
constexpr int kSipStateCount = 3;
const char* SipStateText(SipState state);  // 「未登録」「登録済(プライマリ)」「登録済(セカンダリ)」
SipState SipStateOf(std::int32_t regist);

struct SipModelCount {
  std::string model;
  std::array<int, kSipStateCount> counts{};
  std::array<std::vector<std::int32_t>, kSipStateCount> ids;
};

// How many of the latest verifications the report lists and counts.
constexpr std::size_t kReportVerificationLimit = 1000;

struct FleetReport {
  std::int64_t builtUtcMs = 0;
  std::int64_t silentAfterMs = 0;  // the limit of 「未報告端末」
  std::size_t phoneCount = 0;
  // Model, then ｱﾌﾟﾘ before ﾌﾞｰﾄ, then most phones first, then version.
  std::vector<VersionCount> versions;
  // Oldest first, 「未受信」 before all; ties by terminal ID, then `ID`.
  std::vector<SilentPhone> silent;
  std::vector<SipModelCount> sip;            // by model
  std::vector<SilentPhone> unregistered;     // by terminal ID, then `ID` (reportedUtcMs unused)
  std::vector<VerificationEntry> verifications;  // newest first, at most the limit
  std::array<int, kVerdictCount> verdictCounts{};  // over `verifications`
  // Per verdict, the list rows of those phones (by MAC, or terminal ID and address).
  std::array<std::vector<std::int32_t>, kVerdictCount> verdictIds;
};

// `verifications` newest first, as the store reads them. A phone not seen is
// one whose last report lies strictly more than `silentAfterMs` before `nowUtcMs`.
// A list row meets its report by MAC, or by terminal ID and address when it has
// none; reports of phones the list does not hold are not counted.
FleetReport BuildFleetReport(const std::vector<TerminalEntry>& rows, const std::vector<LastReportRow>& reports,
                             const std::vector<VerificationEntry>& verifications, std::int64_t nowUtcMs,
                             std::int64_t silentAfterMs);

// The same, reading the store on the caller's thread (its reads use a
// connection of their own).
FleetReport BuildFleetReport(const std::vector<TerminalEntry>& rows, const ExtrasStore& store, std::int64_t nowUtcMs,
                             std::int64_t silentAfterMs);

}  // namespace vx
