/*
 * Joins the extras hub, which may call from other threads, to the list view's menu commands and
 * the extras windows. The constructor makes the queues and the rollout, registers the commands and
 * the bulk guard, starts the keyring, and only then gives the hub its callbacks. Those callbacks
 * share one Relay: they lock it, check its target and queue the work onto the UI thread, where
 * OnQueryWanted, OnVerdict and OnStoreFailure pass it on. The verification, audit and drift
 * windows are made on demand and held by QPointer, so a closed one simply reads as null. The
 * destructor undoes this in a fixed order and clears the relay's target last.
 */
#include "ui/extras/extras_ui.h"

#include <QApplication>
#include <QPointer>

#include "extras/extras_hub.h"
#include "ui/common/file_dialog_service.h"
#include "ui/common/message_bridge.h"
#include "app/codes.h"
#include "ui/extras/drift_daily.h"
#include "ui/extras/drift_read_queue.h"
#include "ui/extras/drift_window.h"
#include "ui/extras/extras_guard.h"
#include "ui/extras/extras_settings_dialog.h"
#include "ui/extras/fleet_report_window.h"
#include "ui/extras/keyring_switch.h"
#include "ui/extras/rollout_command.h"
#include "ui/extras/rollout_window.h"
#include "ui/extras/verification_query_queue.h"
#include "ui/extras/verification_window.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"

namespace vx {

// What the drift check tells, from its thread, queued onto the UI thread.
class ExtrasUi::DriftRelay final : public DriftSink {
 public:
  explicit DriftRelay(std::shared_ptr<Relay> relay) : m_relay(std::move(relay)) {}
  // The mutex is held until the call is queued, so the destructor, which takes the same mutex to
  // clear the target, cannot slip in between the null check and invokeMethod. Whether a drift
  // window exists is asked later, on the UI thread where that pointer changes; with none open the
  // news is dropped.
  template <typename F>
  void Post(F f) {
    std::lock_guard lock(m_relay->mutex);
    if (m_relay->target == nullptr) return;
    ExtrasUi* target = m_relay->target;
    QMetaObject::invokeMethod(
        target,
        [target, f = std::move(f)]() mutable {
          if (target->m_driftWindow) f(*target->m_driftWindow);
        },
        Qt::QueuedConnection);
  }
  // Captured by value, here and in the calls below: the lambda runs after this call has returned,
  // when the reference may no longer be valid.
  void OnDriftResult(const DriftResult& r) override {
    Post([r](DriftWindow& w) { w.OnResult(r); });
  }
  void OnDriftProgress(const DriftProgress& p) override {
    Post([p](DriftWindow& w) { w.OnProgress(p); });
  }
  void OnDriftEnd(bool cancelled) override {
    Post([cancelled](DriftWindow& w) { w.OnEnd(cancelled); });
  }
  void OnDriftImport(const DriftTarget& t, DriftFileKind kind, bool ok, const std::string& message) override {
    Post([t, kind, ok, message](DriftWindow& w) { w.OnImport(t, kind, ok, message); });
  }

 private:
  std::shared_ptr<Relay> m_relay;
};

QString ExtrasMenuTitle() { return QStringLiteral("拡張(&X)"); }

const std::vector<ExtrasMenuItem>& ExtrasMenuItems() {
  // Built on the first call and kept, so the returned reference stays valid for callers that hold
  // on to it.
  static const std::vector<ExtrasMenuItem> items = {
      {QStringLiteral("検証結果一覧..."), ID_EXTRAS_VERIFICATIONS},
      {QStringLiteral("段階ロールアウト..."), ID_EXTRAS_ROLLOUT},
      {QStringLiteral("運用レポート..."), ID_EXTRAS_REPORTS},
      {QStringLiteral("設定ドリフト検査..."), ID_EXTRAS_DRIFT},
      {QStringLiteral("監査ログ..."), ID_EXTRAS_AUDIT},
      {{}, 0},
      {QStringLiteral("拡張設定..."), ID_EXTRAS_SETTINGS},
  };
  return items;
}

ExtrasUi::ExtrasUi(ExtrasHub& hub, CTerminalView& view, MaintenanceCommands& maintenance, FileDialogService* files)
    : QObject(&view),
      m_hub(hub),
      m_view(view),
      m_maintenance(maintenance),
      m_files(files),
      m_relay(std::make_shared<Relay>()) {
  // From here on m_files is never null, which the code below relies on when it dereferences it;
  // m_ownFiles only keeps the fallback alive.
  if (m_files == nullptr) {
    m_ownFiles = std::make_unique<QtFileDialogService>(view.window());
    m_files = m_ownFiles.get();
  }
  m_queries = new VerificationQueryQueue(view, maintenance, this);
  m_queries->SetStateHook([this] {
    if (m_window) m_window->RefreshQueryStatus();
  });
  // The verification counts a round from when its query really went out.
  m_queries->SetSentHook([this](const std::vector<QueryTarget>& sent) { m_hub.QueriesSent(sent); });

  // The view keeps the commands and hooks set below, and the destructor does not take them back.
  // The QPointer turns null with this object, so a command that comes later does nothing instead
  // of using a dead pointer.
  QPointer<ExtrasUi> self(this);
  m_view.SetCommand(ID_EXTRAS_VERIFICATIONS, [self] {
    if (self) self->ShowVerifications();
  });
  m_rollout = new RolloutCommand(m_hub, m_view, m_maintenance, *m_files, this);
  // A rollout keeps the frame disabled, and its waves wait for these queries.
  m_queries->SetFrameHolder([self] { return self && self->m_rollout->HoldsFrame(); });
  m_view.SetCommand(ID_EXTRAS_ROLLOUT, [self] {
    if (self) self->m_rollout->Show();
  });
  m_view.SetCommand(ID_EXTRAS_SETTINGS, [self] {
    if (self) self->RunSettings();
  });
  m_view.SetCommand(ID_EXTRAS_REPORTS, [self] {
    if (!self) return;
    self->m_view.StopMenuBusyTimer();
    OpenFleetReportWindow(self->m_view, self->m_hub, self->m_files);
    self->m_view.StartMenuBusyTimer();
  });
  m_view.SetCommand(ID_EXTRAS_AUDIT, [self] {
    if (self) self->ShowAudit();
  });
  // The threshold is read from the hub at each call, so a changed setting counts from the next
  // command on. With this object gone the answer is true, the same as a passed guard.
  m_maintenance.SetBatchGuard([self](int menuId, std::size_t count) {
    return !self || PassBulkGuard(self->m_view.Messages(), menuId, count, self->m_hub.Settings().guardThreshold);
  });

  // Before the engine threads start: the lookup has the keyring's passwords
  // from the first login on.
  m_keyring = std::make_unique<KeyringSwitch>(m_view.State(), m_view.Messages(), &m_hub);
  m_keyring->StartUp();
  // Set after StartUp, which only loads and never imports, so no import goes by unrecorded. It
  // captures the hub rather than this object, as the audit log is all it needs.
  m_keyring->SetImportListener([&hub = m_hub](const KeyringImportReport& report) {
    hub.Audit().Record(AuditOperation::kKeyringImport, KeyringImportAuditText(report));
  });

  // Must come before the callbacks are given to the hub: one that arrived with the target still
  // null would be thrown away. Each lambda holds the Relay by shared_ptr, so the mutex is still
  // there for a call that comes when this object has gone.
  m_relay->target = this;
  std::shared_ptr<Relay> relay = m_relay;
  m_hub.SetQueryPort([relay](std::vector<QueryTarget> targets) {
    std::lock_guard lock(relay->mutex);
    if (relay->target == nullptr) return;
    ExtrasUi* target = relay->target;
    QMetaObject::invokeMethod(
        target, [target, targets = std::move(targets)]() mutable { target->OnQueryWanted(std::move(targets)); },
        Qt::QueuedConnection);
  });
  m_hub.SetVerdictSink([relay](const VerificationEntry& entry) {
    std::lock_guard lock(relay->mutex);
    if (relay->target == nullptr) return;
    ExtrasUi* target = relay->target;
    QMetaObject::invokeMethod(target, [target, entry] { target->OnVerdict(entry); }, Qt::QueuedConnection);
  });
  // One shot per attempt: ShowStoreBoxWhenFree starts it again as long as something blocks the
  // box, so nothing polls once the box has been shown.
  m_storeBoxRetry.setSingleShot(true);
  m_storeBoxRetry.setInterval(200);
  connect(&m_storeBoxRetry, &QTimer::timeout, this, &ExtrasUi::ShowStoreBoxWhenFree);
  m_hub.Store().SetFailureListener([relay](const ExtrasWriteFailures&) {
    std::lock_guard lock(relay->mutex);
    if (relay->target == nullptr) return;
    ExtrasUi* target = relay->target;
    QMetaObject::invokeMethod(target, [target] { target->OnStoreFailure(); }, Qt::QueuedConnection);
  });
  InstallDrift();
}

// Runs for each reported failure. The summary is refreshed every time, but m_storeBoxShown is
// never reset, so later failures end at the check below and open no second box.
void ExtrasUi::OnStoreFailure() {
  if (m_window) m_window->RefreshSummary();
  if (m_storeBoxShown) return;
  m_storeBoxWanted = true;
  ShowStoreBoxWhenFree();
}

// Never a box inside another: not while a modal box or a menu is open, nor
// inside the handler of an engine message (which may itself be showing one).
void ExtrasUi::ShowStoreBoxWhenFree() {
  // A timer tick may still come after another call has shown the box; the two flags turn it into a
  // no-op.
  if (!m_storeBoxWanted || m_storeBoxShown) return;
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
      m_view.Bridge().InHeldHandler()) {
    m_storeBoxRetry.start();
    return;
  }
  // Both flags change before the box opens, so a failure or a timer tick delivered while it is up
  // finds the matter settled and does not open another.
  m_storeBoxWanted = false;
  m_storeBoxShown = true;
  // Read now and not when the failure was reported, so the text gives the store's state after any
  // wait.
  const ExtrasWriteFailures f = m_hub.Store().WriteFailures();
  const std::string text = "拡張データ (extras.sqlite) に書き込めませんでした。この実行中の記録の一部は保存されていません。\n" +
                           m_hub.Store().Path() + "\n" + f.firstError;
  m_view.Messages().AppMessageBox(1, 3, text, "拡張データ", MB_ICONSTOP | MB_OK);
}

void ExtrasUi::InstallDrift() {
  DriftCheck* drift = m_hub.Drift();
  QPointer<ExtrasUi> self(this);
  if (drift == nullptr) {
    // The menu item says why it cannot run, rather than doing nothing.
    m_view.SetCommand(ID_EXTRAS_DRIFT, [self] {
      if (!self) return;
      self->m_view.StopMenuBusyTimer();
      self->m_view.Messages().AppMessageBox(1, 2, "設定ドリフト検査を使えません。\n" + self->m_hub.DriftError(),
                                            "設定ドリフト検査", MB_ICONSTOP | MB_OK);
      self->m_view.StartMenuBusyTimer();
    });
    // The read queue, the daily timer and the sink stay null on this path, which is why the
    // destructor tests m_driftSink before it touches the check.
    return;
  }
  m_view.SetCommand(ID_EXTRAS_DRIFT, [self] {
    if (self) self->ShowDrift();
  });
  m_driftReads = new DriftReadQueue(m_view, [self] { return self && self->MayPostDriftRead(); }, this);
  connect(m_driftReads, &DriftReadQueue::stateChanged, this, [this] {
    if (!m_driftWindow) return;
    QString text;
    // With 3 of 10 phones done the window shows 「読込中 3／10 台」. When nothing runs and nothing waits,
    // the text stays empty and so clears the earlier status.
    if (m_driftReads->Running())
      text = QStringLiteral("読込中 %1／%2 台").arg(m_driftReads->ProgressDone()).arg(m_driftReads->ProgressTotal());
    else if (m_driftReads->Waiting() > 0)
      text = QStringLiteral("他の処理の終了を待っています");
    m_driftWindow->SetReadStatus(text);
  });
  // The drift reads' answers come to the list view first: this queue takes its
  // own (by its window handle), everything else goes on to the hook in place
  // (the maintenance commands'). The view outlives this object (its child), so
  // the hook checks that the queue lives.
  QPointer<DriftReadQueue> reads(m_driftReads);
  // Taken before SetMessageHook replaces it; read afterwards, it would be the new hook, which
  // would then call itself without end.
  CTerminalView::MessageHook next = m_view.CurrentMessageHook();
  m_view.SetMessageHook([reads, next](Message& msg) {
    if (reads && reads->OnMessage(msg)) return true;
    return next && next(msg);
  });

  std::shared_ptr<Relay> relay = m_relay;
  m_driftSink = std::make_shared<DriftRelay>(relay);
  // The check gets a bare pointer, so m_driftSink has to stay alive for as long as this sink is
  // set.
  drift->SetSink(m_driftSink.get());
  drift->SetReadPort([relay](std::int32_t kind, std::vector<TargetRecord> targets, DriftBatchEnded ended) {
    std::unique_lock lock(relay->mutex);
    if (relay->target == nullptr) {
      // The lock is released before the callback runs: the mutex is not recursive, and a callback
      // that led back into the sink or this port would lock up. `ended` is still called, with
      // false, so the asker learns that these targets were not read instead of waiting for them.
      lock.unlock();
      if (ended) ended(std::move(targets), false);
      return;
    }
    ExtrasUi* target = relay->target;
    QMetaObject::invokeMethod(
        target,
        [target, kind, targets = std::move(targets), ended = std::move(ended)]() mutable {
          if (target->m_driftReads) target->m_driftReads->Enqueue(kind, std::move(targets), std::move(ended));
        },
        Qt::QueuedConnection);
  });

  // With this object gone, the first and last callbacks answer false and the middle one reports a
  // schedule window as open, so none of them speaks for starting a run.
  m_driftDaily = new DriftDailyTimer(
      *drift, [self] { return self && self->m_queries->UserIdle(); },
      [self] { return !self || self->m_maintenance.ScheduleWindowOpen(); },
      [self] { return self && self->StartDailyDrift(); }, this);
}

// Stricter than the idle test given to the daily timer: the verification queue and the maintenance
// commands' background query must both be quiet as well.
bool ExtrasUi::MayPostDriftRead() const {
  return m_queries->UserIdle() && !m_queries->Running() && !m_maintenance.BackgroundQueryRunning() &&
         !m_maintenance.ScheduleWindowOpen();
}

bool ExtrasUi::StartDailyDrift() {
  DriftCheck* drift = m_hub.Drift();
  if (drift == nullptr) return false;
  DriftRequest request;
  const std::int32_t port = DriftUdpPort(m_view);
  // Rows without an address are left out, as there is nothing to connect to. If no row has one,
  // the run is not started and false goes back to the timer.
  for (const TerminalEntry& e : m_view.Model().Entries())
    if (!e.IPAddr.empty()) request.targets.push_back(DriftTargetOf(e, port));
  if (request.targets.empty()) return false;
  // Counted before the request is moved into Start, after which its target list can't be relied
  // on. The total is in files, not phones: with three kinds, 40 phones make 120.
  const int total = static_cast<int>(request.targets.size()) * kDriftFileKindCount;
  // When the check refuses to start, an open window is not told of a new run and keeps what it
  // shows.
  if (!drift->Start(std::move(request))) return false;
  if (m_driftWindow) m_driftWindow->BeginRun(total);
  return true;
}

void ExtrasUi::ShowDrift() {
  DriftCheck* drift = m_hub.Drift();
  if (drift == nullptr) return;
  m_view.StopMenuBusyTimer();
  // Closing the window deletes it and nulls the QPointer, so the next call builds a new one, while
  // an open one is only brought forward.
  if (!m_driftWindow) {
    m_driftWindow = new DriftWindow(*drift, m_view, m_maintenance, m_view.window());
    m_driftWindow->setAttribute(Qt::WA_DeleteOnClose);
  }
  m_driftWindow->show();
  m_driftWindow->raise();
  m_driftWindow->activateWindow();
  m_view.StartMenuBusyTimer();
}

ExtrasUi::~ExtrasUi() {
  // These windows have the frame's window as parent, not this object, so Qt would not delete them
  // along with it; deleting a null pointer does nothing.
  delete m_window.data();  // it uses the queue and the commands, which go with this object
  delete m_rollout;         // its controller's thread ends before the hub's sinks are cleared
  m_rollout = nullptr;
  delete m_audit.data();
  delete m_driftWindow.data();
  m_hub.SetQueryPort(nullptr);
  m_hub.SetVerdictSink(nullptr);
  m_hub.Store().SetFailureListener(nullptr);
  if (DriftCheck* drift = m_hub.Drift(); drift != nullptr && m_driftSink) {
    drift->SetSink(nullptr);
    // The port keeps the sink as long as the check may still call it; reads
    // asked for from now on did not run.
    std::shared_ptr<DriftRelay> sink = m_driftSink;
    drift->SetReadPort([sink](std::int32_t, std::vector<TargetRecord> targets, DriftBatchEnded ended) {
      if (ended) ended(std::move(targets), false);
    });
  }
  // A call already past the hub's lock waits here; one queued before is
  // dropped with this object by Qt.
  std::lock_guard lock(m_relay->mutex);
  m_relay->target = nullptr;
}

void ExtrasUi::OnQueryWanted(std::vector<QueryTarget> targets) { m_queries->Enqueue(targets); }

void ExtrasUi::OnVerdict(const VerificationEntry& entry) {
  if (m_window) m_window->Update(entry);
  // The pointer is null for the part of the destructor that follows the rollout's deletion.
  if (m_rollout != nullptr) m_rollout->OnVerdict(entry);
}

void ExtrasUi::ShowVerifications() {
  m_view.StopMenuBusyTimer();
  if (!m_window) {
    // Owned by the frame's window, beside the list and never modal to it.
    m_window = new VerificationWindow(m_hub, m_view, m_maintenance, *m_queries, *m_files, m_view.window());
    m_window->setAttribute(Qt::WA_DeleteOnClose);
  }
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
  m_view.StartMenuBusyTimer();
}

void ExtrasUi::ShowAudit() {
  m_view.StopMenuBusyTimer();
  if (!m_audit) {
    m_audit = new AuditWindow(m_hub.Audit(), m_view.Messages(), *m_files, m_view.State().programFolder,
                              m_view.window());
    m_audit->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    // An open window searches again, so that entries recorded since its last search can appear.
    m_audit->Search();
  }
  m_audit->show();
  m_audit->raise();
  m_audit->activateWindow();
  m_view.StartMenuBusyTimer();
}

void ExtrasUi::RunSettings() {
  m_view.StopMenuBusyTimer();
  ExtrasSettingsDialog dialog(m_hub, m_view.Messages(), m_view.State().programFolder, m_view.window(),
                              m_keyring.get());
  // exec blocks until the dialog closes, so here the menu busy timer stays stopped for the
  // dialog's whole life; the non-modal windows above start it again as soon as they are shown.
  dialog.exec();
  m_view.StartMenuBusyTimer();
}

}  // namespace vx
