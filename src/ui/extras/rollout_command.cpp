/*
 * Ties the rollout controller, its batch link and the window together and keeps the first two
 * alive across window closings. Show opens the controller when needed and gives the window
 * callbacks into it. Later changes reach the sink, which queues ShowLatest; that reads a new
 * snapshot and passes it to Apply, which takes or frees the main frame and updates the window.
 */
#include "ui/extras/rollout_command.h"

#include "app/message_service.h"
#include "extras/extras_hub.h"
#include "ui/extras/rollout_batch_link.h"
#include "ui/extras/rollout_window.h"
#include "ui/list/terminal_view.h"

namespace vx {

namespace {
const char kCaption[] = "段階ロールアウト";
}

RolloutCommand::RolloutCommand(ExtrasHub& hub, CTerminalView& view, MaintenanceCommands& maintenance,
                               FileDialogService& files, QObject* parent)
    : QObject(parent),
      m_hub(hub),
      m_view(view),
      m_maintenance(maintenance),
      m_files(files),
      m_relay(std::make_shared<Relay>()) {
  m_relay->target = this;
}

RolloutCommand::~RolloutCommand() {
  // The window goes first because its actions call into the controller.
  delete m_window.data();
  {
    // Under the mutex a sink call has either posted already or finds no target. The sink's own
    // reference keeps the relay alive for a late call.
    std::lock_guard lock(m_relay->mutex);
    m_relay->target = nullptr;
  }
  if (m_controller) m_controller->SetSink(nullptr);
  if (m_link != nullptr) m_link->SetController(nullptr);
  m_controller.reset();  // its thread ends before the port goes
  delete m_link;
  // The view is not touched: it may be going already (this object is one of its children).
}

bool RolloutCommand::OpenController() {
  if (m_controller) return true;
  // The link survives a failed opening and is used again at the next attempt.
  if (m_link == nullptr) m_link = new RolloutBatchLink(m_view, m_maintenance, this);
  std::string error;
  if (m_options.audit == nullptr) m_options.audit = &m_hub.Audit();
  m_controller = RolloutController::Open(m_hub.Store(), *m_link, m_options, error);
  if (!m_controller) {
    m_view.Messages().AppMessageBox(1, 2, "段階ロールアウトの状態を読み込めませんでした。\n" + error, kCaption,
                                    MB_ICONSTOP | MB_OK);
    return false;
  }
  m_link->SetController(m_controller.get());
  std::shared_ptr<Relay> relay = m_relay;
  m_controller->SetSink([relay](const RolloutSnapshot&) {
    std::lock_guard lock(relay->mutex);
    // Several changes before the UI thread gets its turn end in one queued call, since ShowLatest
    // reads the state at that time.
    if (relay->target == nullptr || relay->posted) return;
    relay->posted = true;
    QMetaObject::invokeMethod(relay->target, &RolloutCommand::ShowLatest, Qt::QueuedConnection);
  });
  connect(m_link, &RolloutBatchLink::progressChanged, this, [this](int total, int processed) {
    if (m_window) m_window->ShowBatchProgress(total, processed);
  });
  return true;
}

void RolloutCommand::Show() {
  m_view.StopMenuBusyTimer();
  if (!OpenController()) {
    m_view.StartMenuBusyTimer();
    return;
  }
  if (!m_window) {
    RolloutWindowActions actions;
    actions.start = [this](const RolloutPlan& plan, const RolloutParams& params, std::string& error) {
      if (!m_controller->Start(plan, params, error)) return false;
      Apply(m_controller->Snapshot());  // the frame is taken at once, not when the sink's copy arrives
      return true;
    };
    actions.pause = [this] { m_controller->Pause(); };
    actions.resume = [this] {
      m_controller->Resume();
      m_controller->TickNow();  // the frame is taken at once
      Apply(m_controller->Snapshot());
    };
    actions.abort = [this] { m_controller->Abort(); };
    // Owned by the frame's window, beside the list and never modal to it.
    m_window = new RolloutWindow(m_view, m_files, std::move(actions), m_view.window());
    // Deletion on close clears the QPointer, so the next Show builds a new window over the same
    // controller.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->Apply(m_controller->Snapshot());
  }
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
  m_view.StartMenuBusyTimer();
}

void RolloutCommand::OnVerdict(const VerificationEntry& entry) {
  if (m_controller) m_controller->OnVerdict(entry);
}

void RolloutCommand::ShowLatest() {
  {
    // The flag must drop before the snapshot is read; dropped afterwards, a change in between
    // would find it set and never be shown.
    std::lock_guard lock(m_relay->mutex);
    m_relay->posted = false;
  }
  // A change after this reading posts again.
  if (m_controller) Apply(m_controller->Snapshot());
}

void RolloutCommand::Apply(const RolloutSnapshot& snapshot) {
  // Acts only on a change between active and inactive. m_holdsFrame records that the rollout
  // disabled the frame, so a frame disabled by something else is not enabled here.
  const bool active = RolloutActive(snapshot.state);
  if (active && !m_holdsFrame) {
    m_holdsFrame = true;
    m_view.EnableFrame(false);
  } else if (!active && m_holdsFrame) {
    m_holdsFrame = false;
    m_view.EnableFrame(true);
    // Catches up on a list refresh that was left pending while the frame was held.
    if (m_view.PendingRefresh()) m_view.Reload(false);
  }
  if (m_window) m_window->Apply(snapshot);
  emit stateShown(static_cast<int>(snapshot.state));
}

}  // namespace vx
