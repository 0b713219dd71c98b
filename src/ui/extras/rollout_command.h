#pragma once
// 拡張 › 「段階ロールアウト...」 and what outlives its window: the rollout
// controller (opened with the first use, so a rollout cut by a restart of the
// program comes back as 「中断」), its batch port on the tool's request path,
// and its sink, which the controller calls on its own thread and which is
// queued onto the UI thread here (one showing at a time, of the state as it is then). While a rollout is
// active the main frame stays disabled, as the schedule execution window
// keeps it; a rollout uses no schedule slot.
#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>

#include "extras/rollout.h"
#include "ui/extras/rollout_window.h"

namespace vx {

class CTerminalView;
class ExtrasHub;
class FileDialogService;
class MaintenanceCommands;
class RolloutBatchLink;
struct VerificationEntry;

class RolloutCommand : public QObject {
  Q_OBJECT
 public:
  RolloutCommand(ExtrasHub& hub, CTerminalView& view, MaintenanceCommands& maintenance, FileDialogService& files,
                 QObject* parent = nullptr);
  ~RolloutCommand() override;

  // The controller's options for its first opening (tests shorten the pace).
  void SetOptions(RolloutOptions options) { m_options = std::move(options); }
  // The menu command: opens the window, or raises the open one.
  void Show();
  // A verification entry was created or changed (UI thread).
  void OnVerdict(const VerificationEntry& entry);
  // A rollout keeps the frame disabled now (the verification's queries may go).
  bool HoldsFrame() const { return m_holdsFrame; }

  RolloutWindow* Window() const { return m_window; }
  RolloutController* Controller() const { return m_controller.get(); }
  RolloutBatchLink* Link() const { return m_link; }

 signals:
  // A state the controller told was shown (tests wait for it).
  void stateShown(int state);

 private:
  struct Relay {
    std::mutex mutex;
    RolloutCommand* target = nullptr;
    bool posted = false;  // a showing is queued: it reads the state then
  };
  bool OpenController();
  void ShowLatest();
  void Apply(const RolloutSnapshot& snapshot);

  ExtrasHub& m_hub;
  CTerminalView& m_view;
  MaintenanceCommands& m_maintenance;
  FileDialogService& m_files;
  RolloutOptions m_options;
  RolloutBatchLink* m_link = nullptr;
  std::unique_ptr<RolloutController> m_controller;
  std::shared_ptr<Relay> m_relay;
  QPointer<RolloutWindow> m_window;
  bool m_holdsFrame = false;
};

}  // namespace vx
