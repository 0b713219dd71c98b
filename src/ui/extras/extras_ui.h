#pragma once
// The extras' window side, installed by the application only when the switch
// is on: the commands of the 拡張 menu on the list view, the guard on the
// maintenance commands, the hub's query port and its live verdicts. Kept by
// the view; before it goes, the hub is told to call nothing of it any more.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>
#include <vector>

#include "extras/drift.h"
#include "extras/verification.h"
#include "ui/extras/audit_window.h"
#include "ui/extras/drift_window.h"
#include "ui/extras/verification_window.h"

namespace vx {

class CTerminalView;
class DriftDailyTimer;
class DriftReadQueue;
class DriftWindow;
class ExtrasHub;
class FileDialogService;
class KeyringSwitch;
class MaintenanceCommands;
class RolloutCommand;
class VerificationQueryQueue;

// The 拡張 menu's command ids, beyond every id of the specified menus.
enum ExtrasCommand : int {
  ID_EXTRAS_VERIFICATIONS = 40001,
  ID_EXTRAS_SETTINGS = 40002,
  ID_EXTRAS_REPORTS = 40003,
  ID_EXTRAS_ROLLOUT = 40004,
  ID_EXTRAS_DRIFT = 40005,
  ID_EXTRAS_AUDIT = 40006,
};

struct ExtrasMenuItem {
  QString text;  // empty: a separator
  int id = 0;
};
// 「拡張(&X)」 and its items, appended after the specified menus.
QString ExtrasMenuTitle();
const std::vector<ExtrasMenuItem>& ExtrasMenuItems();

class ExtrasUi : public QObject {
  Q_OBJECT
 public:
  // `files` null: the Qt file dialogs.
  ExtrasUi(ExtrasHub& hub, CTerminalView& view, MaintenanceCommands& maintenance, FileDialogService* files = nullptr);
  ~ExtrasUi() override;

  // 「検証結果一覧...」: opens the window, or raises the open one.
  void ShowVerifications();
  // 「拡張設定...」, modal.
  void RunSettings();
  // 「監査ログ...」: opens the window, or raises the open one.
  void ShowAudit();
  AuditWindow* Audit() const { return m_audit; }

  VerificationWindow* Window() const { return m_window; }
  VerificationQueryQueue& Queries() { return *m_queries; }
  KeyringSwitch& Keyring() { return *m_keyring; }
  RolloutCommand& Rollout() { return *m_rollout; }

  // 「設定ドリフト検査...」: opens the window, or raises the open one.
  void ShowDrift();
  DriftWindow* Drift() const { return m_driftWindow; }
  // Null when the hub has no drift check.
  DriftReadQueue* DriftReads() const { return m_driftReads; }
  DriftDailyTimer* DriftDaily() const { return m_driftDaily; }
  // The background requests may go out: the user's window is idle, no query
  // or drift read is out, and no schedule window is open.
  bool MayPostDriftRead() const;
  // The store lost writes and the user is still to be told (once per run):
  // the box waits until no other modal box is open.
  bool StoreBoxWaiting() const { return m_storeBoxWanted; }
  bool StoreBoxShown() const { return m_storeBoxShown; }

 private:
  // The hub calls from its own thread; what it hands over is queued onto
  // the UI thread, and nothing is posted once this object is going.
  struct Relay {
    std::mutex mutex;
    ExtrasUi* target = nullptr;
  };
  void OnQueryWanted(std::vector<QueryTarget> targets);
  void OnVerdict(const VerificationEntry& entry);
  void InstallDrift();
  void OnStoreFailure();
  void ShowStoreBoxWhenFree();
  // The daily run: every row the list shows, all three files.
  bool StartDailyDrift();

  ExtrasHub& m_hub;
  CTerminalView& m_view;
  MaintenanceCommands& m_maintenance;
  std::unique_ptr<FileDialogService> m_ownFiles;
  FileDialogService* m_files;
  std::shared_ptr<Relay> m_relay;
  VerificationQueryQueue* m_queries = nullptr;
  RolloutCommand* m_rollout = nullptr;
  QPointer<VerificationWindow> m_window;
  std::unique_ptr<KeyringSwitch> m_keyring;
  QPointer<AuditWindow> m_audit;
  // The drift check's sink: it outlives this object (the check's port keeps
  // it), so a call under way when this object goes finds the relay cleared.
  class DriftRelay;
  std::shared_ptr<DriftRelay> m_driftSink;
  DriftReadQueue* m_driftReads = nullptr;
  DriftDailyTimer* m_driftDaily = nullptr;
  QPointer<DriftWindow> m_driftWindow;
  bool m_storeBoxWanted = false;
  bool m_storeBoxShown = false;
  QTimer m_storeBoxRetry;
};

}  // namespace vx
