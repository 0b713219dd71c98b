#pragma once
// The extras as the engine sees them: the observer that the process sets when
// the switch is on. It only queues what it is told and returns, so the
// engine's pace and traffic stay what they are; a thread of its own hashes the
// written files, runs the verification and hands every row to the store.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/operation_observer.h"
#include "app/terminal_report.h"
#include "extras/audit_trail.h"
#include "extras/drift.h"
#include "extras/extras_settings.h"
#include "extras/extras_store.h"
#include "extras/keyring_ftp.h"
#include "extras/verification.h"

namespace vx {

class ExtrasHub final : public OperationObserver {
 public:
  using Clock = std::function<std::int64_t()>;  // UTC, milliseconds since 1970
  // Asks the terminals again with the information query, through the same
  // path as the menu's query; called on the hub's thread.
  using QueryPort = std::function<void(std::vector<QueryTarget>)>;
  // Told of every entry that was created or changed; called on the hub's thread.
  using VerdictSink = std::function<void(const VerificationEntry&)>;

  // Null with `error` set when the store cannot be opened. Entries left
  // waiting by an earlier run go on waiting.
  static std::unique_ptr<ExtrasHub> Start(const std::string& programFolder, std::string& error,
                                          Clock clock = nullptr);
  ~ExtrasHub() override;

  void SetQueryPort(QueryPort port);
  void SetVerdictSink(VerdictSink sink);
  // The keyring's FTP passwords that the account lookup takes before the
  // file's (「資格情報をキーリングに保存」); null: the file's alone.
  void SetFtpPasswords(std::shared_ptr<const KeyringPasswords> passwords);
  ExtrasStore& Store() { return *m_store; }
  // The audit trail 「監査ログ」: extras record their own operations with
  // `Audit().Record(AuditOperation::k..., text, targets)`.
  AuditTrail& Audit() { return *m_audit; }
  // The settings drift check; null when its history could not be opened.
  DriftCheck* Drift() { return m_drift.get(); }
  // Why there is no drift check, when there is none.
  const std::string& DriftError() const { return m_driftError; }
  // The time by the hub's clock (tests and benchmarks give a fake one).
  std::int64_t Now() const { return m_clock(); }
  ExtrasSettings Settings() const;
  // New parameters from the settings dialog: they apply to the deadlines of
  // every entry from the next second on.
  void ApplySettings(const ExtrasSettings& settings);
  // The port's queries of these terminals went out and ended (the UI thread
  // calls it; a query waiting for the user's window holds its verdicts back).
  void QueriesSent(std::vector<QueryTarget> targets);
  // Runs the verification's deadlines now (tests; the thread runs them every second).
  void TickNow();
  // Waits until no event waits any more (also those queued while it waits) and
  // everything is stored; for tests and the end.
  void Flush();

  void OnTerminalReport(const TerminalReport& report) override;
  void OnTargetStart(std::int32_t requestKind, const TargetRecord& target) override;
  void OnTargetOutcome(std::int32_t requestKind, const TargetRecord& target, std::int32_t outcome) override;
  void OnBatchEnd(std::int32_t requestKind, const TargetList& targets) override;
  bool FindFtpPassword(const std::string& model, const std::string& userId, std::string& password) const override;
  void OnOperationLine(const OperationLogRecord& line, const OperationLineContext& context) override;
  void OnSettingFileEdited(const SettingFileEditRecord& edit) override;

 private:
  ExtrasHub(std::string programFolder, ExtrasSettings settings, std::unique_ptr<ExtrasStore> store, Clock clock);
  void Run();
  void Queue(std::function<void()> event);
  void Publish(VerificationEntry& entry, bool fresh);
  void BeginVerification(const TargetRecord& target, FirmwareTarget which, const std::string& path,
                         std::int32_t outcome, std::int64_t endedMs);

  std::string m_programFolder;
  ExtrasSettings m_settings;
  std::unique_ptr<ExtrasStore> m_store;
  std::unique_ptr<DriftCheck> m_drift;  // goes before the store it writes to
  std::string m_driftError;
  Clock m_clock;
  mutable std::mutex m_passwordsMutex;
  std::shared_ptr<const KeyringPasswords> m_ftpPasswords;
  std::unique_ptr<AuditTrail> m_audit;  // after the store, which it writes to
  Verifier m_verifier;
  std::int64_t m_lastId = 0;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_events;
  std::uint64_t m_queued = 0;
  std::uint64_t m_handled = 0;
  std::size_t m_watching = 0;        // entries waiting for a report, as of the last event
  std::size_t m_firmwareQueued = 0;  // firmware targets started whose outcome is not yet handled
  // Firmware targets in their session, by terminal key: the latest report that
  // came meanwhile (a fast restart's report can overtake the write's outcome).
  std::map<std::string, std::optional<TerminalReport>> m_inSession;
  bool m_stop = false;
  QueryPort m_queryPort;
  VerdictSink m_verdictSink;
  std::thread m_thread;
};

std::int64_t UtcNowMs();

}  // namespace vx
