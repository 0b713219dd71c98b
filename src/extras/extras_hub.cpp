#include "extras/extras_hub.h"

#include <chrono>

#include "app/codes.h"
#include "app/messages.h"
#include "app/terminal_report.h"
#include "engine/firmware_registration.h"
#include "extras/file_digest.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

namespace vx {

std::int64_t UtcNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<ExtrasHub> ExtrasHub::Start(const std::string& programFolder, std::string& error, Clock clock) {
  auto store = ExtrasStore::Open(ExtrasStorePath(programFolder), error);
  if (!store) return nullptr;
  auto hub = std::unique_ptr<ExtrasHub>(
      new ExtrasHub(programFolder, LoadExtrasSettings(programFolder), std::move(store), clock ? clock : UtcNowMs));
  hub->m_audit = AuditTrail::Open(*hub->m_store, programFolder, hub->m_clock, error);
  if (!hub->m_audit) return nullptr;
  if (hub->m_settings.enabled) hub->m_audit->RecordSwitchedOnAtStart();
  return hub;
}

ExtrasHub::ExtrasHub(std::string programFolder, ExtrasSettings settings, std::unique_ptr<ExtrasStore> store,
                     Clock clock)
    : m_programFolder(std::move(programFolder)),
      m_settings(settings),
      m_store(std::move(store)),
      m_clock(std::move(clock)),
      m_verifier(m_settings) {
  DriftCheck::Options driftOptions;
  // An import replaces a PC copy: one row of the audit trail, with its hashes.
  driftOptions.imported = [this](const DriftTarget& target, DriftFileKind kind, const std::string& pcPath,
                                 const std::string& shaBefore, const std::string& shaAfter) {
    if (!m_audit) return;
    AuditEntry entry;
    entry.opCode = AuditOperation::kDriftImport;
    entry.text = std::string("端末版を取込: ") + DriftFileKindText(kind);
    entry.targets.push_back({Trimmed(target.termId), target.mac, IpText(target.ipAddress)});
    entry.filePath = pcPath;
    entry.shaBefore = shaBefore;
    entry.shaAfter = shaAfter;
    m_audit->Record(std::move(entry));
  };
  m_drift = DriftCheck::Open(m_programFolder, *m_store, m_driftError, m_clock, std::move(driftOptions));
  m_lastId = m_store->LargestVerificationId();
  m_verifier.Resume(m_store->ReadVerifications(true));
  m_watching = m_verifier.PendingCount();
  m_thread = std::thread([this] { Run(); });
}

ExtrasHub::~ExtrasHub() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  m_store->Flush();
}

ExtrasSettings ExtrasHub::Settings() const {
  std::lock_guard lock(m_mutex);
  return m_settings;
}

void ExtrasHub::ApplySettings(const ExtrasSettings& settings) {
  {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
  }
  Queue([this, settings] { m_verifier.SetSettings(settings); });
}

void ExtrasHub::SetQueryPort(QueryPort port) {
  std::lock_guard lock(m_mutex);
  m_queryPort = std::move(port);
}

void ExtrasHub::SetVerdictSink(VerdictSink sink) {
  std::lock_guard lock(m_mutex);
  m_verdictSink = std::move(sink);
}

void ExtrasHub::Queue(std::function<void()> event) {
  {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    ++m_queued;
  }
  m_wake.notify_one();
}

void ExtrasHub::Flush() {
  {
    // Also what the events handled meanwhile queue (a query port's answer).
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_handled >= m_queued; });
  }
  m_store->Flush();
}

void ExtrasHub::TickNow() {
  Queue([this] {
    const std::int64_t now = m_clock();
    Verifier::TickResult r = m_verifier.Tick(now);
    for (VerificationEntry& e : r.changed) Publish(e, false);
    if (r.queries.empty()) return;
    QueryPort port;
    {
      std::lock_guard lock(m_mutex);
      port = m_queryPort;
    }
    if (port) {
      port(std::move(r.queries));
      return;
    }
    // Nobody to ask: the round passes as if it had been sent.
    std::vector<std::uint32_t> addresses;
    for (const QueryTarget& q : r.queries) addresses.push_back(q.ipAddress);
    for (VerificationEntry& e : m_verifier.QueriesSent(addresses, now)) Publish(e, false);
  });
}

void ExtrasHub::QueriesSent(std::vector<QueryTarget> targets) {
  // The time is the caller's: when the query ended, not when this thread gets to it.
  Queue([this, targets = std::move(targets), at = m_clock()] {
    std::vector<std::uint32_t> addresses;
    for (const QueryTarget& q : targets) addresses.push_back(q.ipAddress);
    for (VerificationEntry& e : m_verifier.QueriesSent(addresses, at)) Publish(e, false);
  });
}

void ExtrasHub::Run() {
  std::unique_lock lock(m_mutex);
  auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    m_wake.wait_until(lock, nextTick, [&] { return m_stop || !m_events.empty(); });
    if (m_stop) return;
    if (std::chrono::steady_clock::now() >= nextTick) {
      nextTick += std::chrono::seconds(1);
      if (m_verifier.PendingCount() > 0) {
        lock.unlock();
        TickNow();
        lock.lock();
      }
    }
    while (!m_events.empty()) {
      auto event = std::move(m_events.front());
      m_events.pop_front();
      lock.unlock();
      event();
      lock.lock();
      m_watching = m_verifier.PendingCount();
      ++m_handled;
      m_idle.notify_all();
    }
  }
}

void ExtrasHub::Publish(VerificationEntry& entry, bool fresh) {
  if (fresh) entry.id = ++m_lastId;
  m_store->PutVerification(entry);
  VerdictSink sink;
  {
    std::lock_guard lock(m_mutex);
    sink = m_verdictSink;
  }
  if (sink) sink(entry);
}

void ExtrasHub::OnTerminalReport(const TerminalReport& report) {
  LastReportRow row;
  row.mac = report.UserInfo1;
  row.termId = Trimmed(report.TermID);
  row.ip = IpText(report.IPAddr);
  row.key = LastReportKey(row.mac, row.termId, row.ip);
  row.model = report.MachineName;
  row.verBoot = report.VerBoot;
  row.verApli = report.VerApli;
  row.regist = report.Regist;
  row.reportedUtcMs = m_clock();
  m_store->PutLastReport(std::move(row));
  {
    // The common case, nothing being verified, costs no copy of the report.
    std::lock_guard lock(m_mutex);
    if (m_watching == 0 && m_firmwareQueued == 0) return;
  }
  Queue([this, copy = report, at = m_clock()] {
    for (VerificationEntry& e : m_verifier.OnReport(copy, at)) Publish(e, false);
    const auto inSession =
        m_inSession.find(LastReportKey(copy.UserInfo1, Trimmed(copy.TermID), IpText(copy.IPAddr)));
    if (inSession != m_inSession.end()) inSession->second = copy;
  });
}

void ExtrasHub::BeginVerification(const TargetRecord& target, FirmwareTarget which, const std::string& path,
                                  std::int32_t outcome, std::int64_t endedMs) {
  VerificationEntry e = m_verifier.Begin(target, which, path, FileSha256(path), FirmwareFileVersion(path), outcome,
                                         endedMs);
  Publish(e, true);
  m_verifier.Track(e);
  // A report that overtook the outcome counts only when it already shows the
  // new version: one sent before the restart would show the old one.
  const auto inSession = m_inSession.find(LastReportKey(e.mac, e.termId, e.ip));
  if (e.verdict == Verdict::kPending && inSession != m_inSession.end() && inSession->second) {
    const TerminalReport& r = *inSession->second;
    if (SameFirmwareVersion(e.expected, which == FirmwareTarget::kBoot ? r.VerBoot : r.VerApli))
      for (VerificationEntry& judged : m_verifier.OnReport(r, endedMs)) Publish(judged, false);
  }
}

namespace {

bool IsFirmwareKind(std::int32_t kind) {
  return kind == RequestKind::kWriteBoot || kind == RequestKind::kWriteApp || kind == RequestKind::kSchedFirmware;
}

}  // namespace

void ExtrasHub::OnTargetStart(std::int32_t requestKind, const TargetRecord& target) {
  if (m_drift) m_drift->OnTargetStart(requestKind, target);
  if (!IsFirmwareKind(requestKind)) return;
  {
    std::lock_guard lock(m_mutex);
    ++m_firmwareQueued;
  }
  Queue([this, key = LastReportKey(target.macAddress, Trimmed(target.termId), IpText(target.ipAddress))] {
    m_inSession[key].reset();
  });
}

void ExtrasHub::OnTargetOutcome(std::int32_t requestKind, const TargetRecord& target, std::int32_t outcome) {
  if (m_drift) m_drift->OnTargetOutcome(requestKind, target, outcome);
  if (!IsFirmwareKind(requestKind)) return;
  const std::int64_t ended = m_clock();
  Queue([this, requestKind, copy = target, outcome, ended] {
    if (requestKind == RequestKind::kSchedFirmware) {
      for (int i = 0; i < copy.fileCount && i < static_cast<int>(copy.localPaths.size()); ++i) {
        FirmwareTarget which;
        if (FirmwareTargetOfPath(copy.localPaths[i], which))
          BeginVerification(copy, which, copy.localPaths[i], outcome, ended);
      }
    } else {
      BeginVerification(copy,
                        requestKind == RequestKind::kWriteBoot ? FirmwareTarget::kBoot : FirmwareTarget::kApplication,
                        copy.localPath, outcome, ended);
    }
    m_inSession.erase(LastReportKey(copy.macAddress, Trimmed(copy.termId), IpText(copy.ipAddress)));
    // Under one lock, so that a report arriving now is never skipped.
    std::lock_guard lock(m_mutex);
    if (m_firmwareQueued > 0) --m_firmwareQueued;
    m_watching = m_verifier.PendingCount();
  });
}

void ExtrasHub::OnBatchEnd(std::int32_t requestKind, const TargetList& targets) {
  m_audit->OnBatchEnd(requestKind, targets);
}

void ExtrasHub::OnOperationLine(const OperationLogRecord& line, const OperationLineContext& context) {
  m_audit->OnOperationLine(line, context);
}

void ExtrasHub::OnSettingFileEdited(const SettingFileEditRecord& edit) { m_audit->OnSettingFileEdited(edit); }

void ExtrasHub::SetFtpPasswords(std::shared_ptr<const KeyringPasswords> passwords) {
  std::lock_guard lock(m_passwordsMutex);
  m_ftpPasswords = std::move(passwords);
}

bool ExtrasHub::FindFtpPassword(const std::string& model, const std::string& userId, std::string& password) const {
  std::shared_ptr<const KeyringPasswords> passwords;
  {
    std::lock_guard lock(m_passwordsMutex);
    passwords = m_ftpPasswords;
  }
  return passwords && passwords->FindPassword(model, userId, password);
}

}  // namespace vx
