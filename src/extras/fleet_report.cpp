/*
 * Turns the list's rows, the last reports and the verifications into one FleetReport. A single
 * pass over the rows groups them by version and by registration state and picks out the silent and
 * the unregistered phones; later steps mark expected versions, sort the lists and count verdicts.
 * Rows meet reports and verifications through LastReportKey, so a phone is matched only if its key
 * comes out the same on both sides. The ordered maps supply the order by model and version that
 * the later steps build on.
 */
#include "extras/fleet_report.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "engine/firmware_registration.h"

namespace vx {

const char kEmptyText[] = "（空）";

const char* VersionKindText(VersionKind kind) { return kind == VersionKind::kBoot ? "ﾌﾞｰﾄ" : "ｱﾌﾟﾘ"; }

const char* SipStateText(SipState state) {
  switch (state) {
    case SipState::kPrimary: return "登録済(プライマリ)";
    case SipState::kSecondary: return "登録済(セカンダリ)";
    case SipState::kUnregistered: break;
  }
  return "未登録";
}

SipState SipStateOf(std::int32_t regist) {
  return regist == 1 ? SipState::kPrimary : regist == 2 ? SipState::kSecondary : SipState::kUnregistered;
}

namespace {

using VersionKey = std::tuple<std::string, int, std::string>;  // model, kind, version

// The expected version of each model's latest verification, per program.
std::map<std::pair<std::string, int>, std::string> LatestExpected(const std::vector<VerificationEntry>& newestFirst) {
  // The input runs from newest to oldest and try_emplace keeps the first entry of a key, so the
  // newest expectation wins. A newer verification with an empty expected version is passed over
  // and does not hide an older one that has a version.
  std::map<std::pair<std::string, int>, std::string> expected;
  for (const VerificationEntry& e : newestFirst) {
    if (e.expected.empty()) continue;
    const int kind = static_cast<int>(e.target == FirmwareTarget::kBoot ? VersionKind::kBoot : VersionKind::kApplication);
    expected.try_emplace({e.model, kind}, e.expected);
  }
  return expected;
}

SilentPhone PhoneOf(const TerminalEntry& row) {
  // The MAC comes from UserInfo1. The last field, the report time, stays 0 (never reported) unless
  // the caller sets it.
  return SilentPhone{row.ID, row.TermID, row.IPAddr, row.MachineName, row.UserInfo1, 0};
}

bool ByTermId(const SilentPhone& a, const SilentPhone& b) {
  return std::tie(a.termId, a.id) < std::tie(b.termId, b.id);
}

}  // namespace

FleetReport BuildFleetReport(const std::vector<TerminalEntry>& rows, const std::vector<LastReportRow>& reports,
                             const std::vector<VerificationEntry>& verifications, std::int64_t nowUtcMs,
                             std::int64_t silentAfterMs) {
  FleetReport report;
  report.builtUtcMs = nowUtcMs;
  report.silentAfterMs = silentAfterMs;
  report.phoneCount = rows.size();

  std::unordered_map<std::string, std::int64_t> lastReport;
  lastReport.reserve(reports.size());
  for (const LastReportRow& r : reports) lastReport[r.key] = r.reportedUtcMs;

  std::map<VersionKey, std::vector<std::int32_t>> versions;
  std::map<std::string, SipModelCount> sip;
  for (const TerminalEntry& row : rows) {
    versions[{row.MachineName, static_cast<int>(VersionKind::kApplication), row.VerApli}].push_back(row.ID);
    versions[{row.MachineName, static_cast<int>(VersionKind::kBoot), row.VerBoot}].push_back(row.ID);

    const int state = static_cast<int>(SipStateOf(row.Regist));
    SipModelCount& model = sip[row.MachineName];
    ++model.counts[state];
    model.ids[state].push_back(row.ID);
    if (state == static_cast<int>(SipState::kUnregistered)) report.unregistered.push_back(PhoneOf(row));

    // With nowUtcMs 10000 and a limit of 3000, a report at 7000 is still in time (3000 is not
    // above 3000), while one at 6999 makes the phone silent.
    const auto heard = lastReport.find(LastReportKey(row.UserInfo1, row.TermID, row.IPAddr));
    if (heard == lastReport.end()) {
      report.silent.push_back(PhoneOf(row));
    } else if (nowUtcMs - heard->second > silentAfterMs) {
      SilentPhone phone = PhoneOf(row);
      phone.reportedUtcMs = heard->second;
      report.silent.push_back(std::move(phone));
    }
  }

  // Looks at all the verifications passed in, not just those listed further down, so a model whose
  // last check lies beyond kReportVerificationLimit still gets its mark.
  const auto expected = LatestExpected(verifications);
  for (auto& [key, ids] : versions) {
    VersionCount v;
    v.model = std::get<0>(key);
    v.kind = static_cast<VersionKind>(std::get<1>(key));
    v.version = std::get<2>(key);
    // Must be read before ids is moved away below.
    v.count = static_cast<int>(ids.size());
    const auto mark = expected.find({v.model, std::get<1>(key)});
    v.expected = mark != expected.end() && SameFirmwareVersion(mark->second, v.version);
    v.ids = std::move(ids);
    report.versions.push_back(std::move(v));
  }
  std::stable_sort(report.versions.begin(), report.versions.end(), [](const VersionCount& a, const VersionCount& b) {
    if (a.model != b.model) return a.model < b.model;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.count > b.count;  // the map gave versions in order: ties keep it
  });

  // Phones that never reported carry 0, the smallest time, and so come first without a case of
  // their own.
  std::sort(report.silent.begin(), report.silent.end(), [](const SilentPhone& a, const SilentPhone& b) {
    if (a.reportedUtcMs != b.reportedUtcMs) return a.reportedUtcMs < b.reportedUtcMs;
    return ByTermId(a, b);
  });
  std::sort(report.unregistered.begin(), report.unregistered.end(), ByTermId);
  for (auto& [model, counts] : sip) {
    counts.model = model;
    report.sip.push_back(std::move(counts));
  }

  const std::size_t listed = std::min(verifications.size(), kReportVerificationLimit);
  report.verifications.assign(verifications.begin(), verifications.begin() + static_cast<std::ptrdiff_t>(listed));
  std::unordered_map<std::string, std::int32_t> rowOf;
  // When two rows share a key, the first one in the list stands for it.
  for (const TerminalEntry& row : rows) rowOf.try_emplace(LastReportKey(row.UserInfo1, row.TermID, row.IPAddr), row.ID);
  for (const VerificationEntry& e : report.verifications) {
    const int verdict = static_cast<int>(e.verdict);
    // The verdict is used as an array index without a range check, so its values must stay within
    // 0 to kVerdictCount - 1.
    ++report.verdictCounts[verdict];
    const auto row = rowOf.find(LastReportKey(e.mac, e.termId, e.ip));
    std::vector<std::int32_t>& ids = report.verdictIds[verdict];
    // The count takes every listed verification, the IDs take each row once: three equal verdicts
    // for one phone add 3 to the count but one ID. A phone missing from the list is counted
    // without an ID.
    if (row != rowOf.end() && std::find(ids.begin(), ids.end(), row->second) == ids.end()) ids.push_back(row->second);
  }
  return report;
}

FleetReport BuildFleetReport(const std::vector<TerminalEntry>& rows, const ExtrasStore& store, std::int64_t nowUtcMs,
                             std::int64_t silentAfterMs) {
  return BuildFleetReport(rows, store.ReadLastReports(), store.ReadVerifications(false), nowUtcMs, silentAfterMs);
}

}  // namespace vx
