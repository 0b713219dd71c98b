#pragma once
// The rollout controller's batch port in the window layer: each wave's batch
// goes through the tool's own request path, as a request block of kind 24
// (ﾌﾞｰﾄ) or 26 (ｱﾌﾟﾘ) to the communication manager, with a window handle of
// its own for the progress; the answer (25/27) is stored in the register as
// the menu's answer is and handed to the controller, a refusal as busy too.
// 「中止」 is the cancel request (kind 28) that the progress dialog sends.
// The controller calls from its own thread: the calls are queued onto the UI
// thread. Nothing here opens a box, so no answer's handler nests another.
#include <QObject>

#include <cstdint>
#include <vector>

#include "app/messages.h"
#include "extras/rollout.h"
#include "platform/message_loop.h"

namespace vx {

class CTerminalView;
class MaintenanceCommands;
class MessageBridge;

class RolloutBatchLink : public QObject, public RolloutBatchPort {
  Q_OBJECT
 public:
  // Sees the view's answers before the maintenance commands do.
  RolloutBatchLink(CTerminalView& view, MaintenanceCommands& maintenance, QObject* parent = nullptr);
  ~RolloutBatchLink() override;

  // Who is told of a batch's end (on the UI thread); null: nobody.
  void SetController(RolloutController* controller) { m_controller = controller; }

  bool StartBatch(std::int32_t requestKind, const std::string& filePath,
                  const std::vector<RolloutTarget>& phones) override;
  void CancelBatch() override;

  // A batch is out at the manager.
  bool Running() const { return m_inFlight; }
  WindowHandle Handle() const { return m_handle; }
  int Total() const { return m_total; }
  int Processed() const { return m_processed; }

  // The target record of one phone, as the menu's firmware write builds it.
  static TargetRecord RecordOf(const RolloutTarget& phone, const std::string& filePath);

 signals:
  void progressChanged(int total, int processed);

 private:
  void Post(std::int32_t requestKind, std::vector<TargetRecord> targets);
  void Cancel();
  bool OnAnswer(Message& msg);
  void OnProgress(Message& msg);

  CTerminalView& m_view;
  MessageBridge& m_bridge;  // outlives the view
  MaintenanceCommands& m_maintenance;
  RolloutController* m_controller = nullptr;
  WindowHandle m_handle = kNoWindow;
  std::int32_t m_kind = 0;
  bool m_inFlight = false;
  int m_total = 0;
  int m_processed = 0;
};

}  // namespace vx
