#include "extras/verification.h"

#include <algorithm>

#include "app/messages.h"
#include "app/terminal_report.h"
#include "engine/firmware_registration.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

namespace vx {

namespace {

// The same terminal: by MAC, or by terminal ID and address when it has none.
bool SameTerminal(const VerificationEntry& e, const TerminalReport& r) {
  if (!e.mac.empty()) return e.mac == r.UserInfo1;
  return r.UserInfo1.empty() && e.ipAddress == r.IPAddr && e.termId == Trimmed(r.TermID);
}

}  // namespace

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPending: return "検証中";
    case Verdict::kMatch: return "一致";
    case Verdict::kMismatch: return "版数不一致";
    case Verdict::kNoAnswer: return "応答なし";
    case Verdict::kWriteFailed: return "書込失敗";
    case Verdict::kUnknownVersion: return "版数不明";
  }
  return "";
}

TargetRecord QueryTargetRecord(const QueryTarget& q) {
  TargetRecord t;
  t.termId = q.termId;
  t.machineName = q.model;
  t.macAddress = q.mac;
  t.ipAddress = q.ipAddress;
  t.udpPort = q.udpPort;
  return t;
}

bool FirmwareTargetOfPath(const std::string& path, FirmwareTarget& target) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const auto endsWith = [&folder](const char* tail) {
    const std::string t = tail;
    return folder.size() >= t.size() && folder.compare(folder.size() - t.size(), t.size(), t) == 0;
  };
  if (endsWith("Boot/")) {
    target = FirmwareTarget::kBoot;
    return true;
  }
  if (endsWith("Apli/")) {
    target = FirmwareTarget::kApplication;
    return true;
  }
  return false;
}

void Verifier::Resume(std::vector<VerificationEntry> pending) {
  for (VerificationEntry& e : pending)
    if (e.verdict == Verdict::kPending) m_pending.push_back(std::move(e));
}

VerificationEntry Verifier::Begin(const TargetRecord& target, FirmwareTarget which, const std::string& filePath,
                                  const std::string& fileSha256, const std::string& expected, std::int32_t outcome,
                                  std::int64_t nowMs) {
  VerificationEntry e;
  e.writtenUtcMs = nowMs;
  e.termId = Trimmed(target.termId);
  e.mac = target.macAddress;
  e.ip = IpText(target.ipAddress);
  e.ipAddress = target.ipAddress;
  e.udpPort = target.udpPort;
  e.model = target.machineName;
  e.target = which;
  e.filePath = filePath;
  e.fileSha256 = fileSha256;
  e.expected = expected;
  e.outcome = outcome;
  if (outcome != 0) {
    e.verdict = Verdict::kWriteFailed;
  } else if (expected.empty()) {
    e.verdict = Verdict::kUnknownVersion;
  }
  if (e.verdict != Verdict::kPending) e.verdictUtcMs = nowMs;
  return e;
}

void Verifier::Track(const VerificationEntry& entry) {
  if (entry.verdict == Verdict::kPending) m_pending.push_back(entry);
}

std::vector<VerificationEntry> Verifier::OnReport(const TerminalReport& report, std::int64_t nowMs) {
  std::vector<VerificationEntry> judged;
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (!SameTerminal(*it, report)) {
      ++it;
      continue;
    }
    it->reported = it->target == FirmwareTarget::kBoot ? report.VerBoot : report.VerApli;
    it->verdict = SameFirmwareVersion(it->expected, it->reported) ? Verdict::kMatch : Verdict::kMismatch;
    it->verdictUtcMs = nowMs;
    judged.push_back(std::move(*it));
    it = m_pending.erase(it);
  }
  return judged;
}

Verifier::TickResult Verifier::Tick(std::int64_t nowMs) {
  TickResult result;
  const std::int64_t wait = std::int64_t{m_settings.reportWaitSec} * 1000;
  const std::int64_t interval = std::int64_t{m_settings.queryIntervalSec} * 1000;
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (it->asked) {  // no verdict before our query went out and had its interval
      ++it;
      continue;
    }
    const std::int64_t elapsed = nowMs - it->writtenUtcMs;
    const std::int64_t lastDeadline =
        std::max(wait + interval * m_settings.queryRounds,
                 it->lastQueryUtcMs > 0 ? it->lastQueryUtcMs - it->writtenUtcMs + interval : 0);
    if (elapsed >= lastDeadline) {
      it->verdict = Verdict::kNoAnswer;
      it->verdictUtcMs = nowMs;
      result.changed.push_back(std::move(*it));
      it = m_pending.erase(it);
      continue;
    }
    // Round k (1-based) is due T1 + (k-1)·R after the write, and never before
    // the previous round had its interval; a round missed while the program
    // did not run or the window was busy is sent once, not made up for.
    const int due = elapsed < wait ? 0 : static_cast<int>(std::min<std::int64_t>((elapsed - wait) / interval + 1,
                                                                                   m_settings.queryRounds));
    const bool previousHadItsTime = it->lastQueryUtcMs == 0 || nowMs >= it->lastQueryUtcMs + interval;
    if (due > it->roundsSent && previousHadItsTime) {
      it->asked = true;
      const bool listed = std::any_of(result.queries.begin(), result.queries.end(),
                                      [&](const QueryTarget& q) { return q.ipAddress == it->ipAddress; });
      if (!listed) result.queries.push_back({it->termId, it->model, it->mac, it->ipAddress, it->udpPort});
    }
    ++it;
  }
  return result;
}

std::vector<VerificationEntry> Verifier::QueriesSent(const std::vector<std::uint32_t>& addresses,
                                                     std::int64_t nowMs) {
  std::vector<VerificationEntry> changed;
  for (VerificationEntry& e : m_pending) {
    if (!e.asked || std::find(addresses.begin(), addresses.end(), e.ipAddress) == addresses.end()) continue;
    e.asked = false;
    ++e.roundsSent;
    e.lastQueryUtcMs = nowMs;
    changed.push_back(e);
  }
  return changed;
}

}  // namespace vx
