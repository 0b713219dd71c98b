#pragma once
// The extras' window side, installed by the application only when the switch
// is on: the commands of the 拡張 menu on the list view, the guard on the
// maintenance commands, the hub's query port and its live verdicts. Kept by
// the view; before it goes, the hub is told to call nothing of it any more.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

#include "extras/verification.h"
#include "ui/extras/audit_window.h"
#include "ui/extras/verification_window.h"

namespace vx {

class CTerminalView;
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

 private:
  // The hub calls from its own thread; what it hands over is queued onto
  // the UI thread, and nothing is posted once this object is going.
  struct Relay {
    std::mutex mutex;
    ExtrasUi* target = nullptr;
  };
  void OnQueryWanted(std::vector<QueryTarget> targets);
  void OnVerdict(const VerificationEntry& entry);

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
};

}  // namespace vx
