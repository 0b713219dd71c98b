#pragma once
// `CTerminalView`: the one view of the main frame. A report-style list of the
// terminal register under the stored display condition; it decides which
// columns exist, reloads without losing the user's selection, turns header
// clicks into sorting and filtering, handles every menu command and receives
// every message the engine threads address to the UI thread.
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_state.h"
#include "app/message_service.h"
#include "db/terminal_database.h"
#include "platform/message_loop.h"
#include "ui/common/message_bridge.h"
#include "ui/common/posted_box_gate.h"
#include "ui/list/list_columns.h"

namespace vx {

class ViewFrame;
class CCommMgrThread;
class CTimerThread;
class MessageBridge;
class ProgressDialog;
struct RequestBlock;
class TerminalTableModel;

class CTerminalView : public QTableView {
  Q_OBJECT
 public:
  // Runs the header popup of a column; returns 11, 12, 13 or anything else for "closed".
  using PopupRunner = std::function<int(int columnNumber, int capabilities)>;
  // Runs a column's filter dialog on a copy of the condition; true when it ended with OK.
  using FilterRunner = std::function<bool(int columnNumber, ListCondition& condition)>;
  // Runs the column selection dialog; the chosen flags, or nothing when cancelled.
  using ColumnSelectRunner = std::function<std::optional<ColumnFlags>(const ColumnFlags& current)>;

  // Construction deletes the earlier generation's database file, compacts the
  // register and opens it; a failure sets the database-failure flag.
  CTerminalView(AppState& state, MessageService& messages, MessageBridge& bridge, QWidget* parent = nullptr);
  ~CTerminalView() override;

  // The frame owns the list's dialogs, so that they stay usable while the
  // frame is disabled.
  void SetFrame(ViewFrame* frame);
  // From now on messages for the UI thread id arrive here.
  void InstallAsUiReceiver();
  // Keeps the engine thread objects for the rest of the run; they end with the view.
  void AdoptEngineThreads(std::unique_ptr<CTimerThread> timer, std::unique_ptr<CCommMgrThread> manager);

  // First update: read the condition, build the columns, load, fill, select row 0.
  void OnInitialUpdate();
  // The same first update with the load running beside the caller: the
  // program starts its engine threads while the rows are read, and the rows
  // come in (row 0 selected) when the load ends. Every use of the register
  // or the rows waits for it meanwhile.
  void BeginInitialUpdate();

  // The reload steps, also used by the commands of later parts.
  void RememberSelectionAndClear();
  void BuildColumns();
  // Remembers the selected terminal IDs and the focus, for the next fill.
  void RememberSelection();
  // LoadTerminalList and fill; on failure the "端末情報読み込み" message (when
  // `reportFailure`) and the list stays empty. Returns the load's code.
  int LoadAndFill(bool reportFailure = true);
  // Reloads the list: the query runs on a thread of its own while the window
  // goes on; the new rows come in with the selection and focus restored by
  // terminal ID. A reload asked for while one runs becomes one more reload
  // after it; a failed load keeps the rows shown (and tells so when
  // `reportFailure`). Every use of the register waits for a running load.
  void Reload(bool rebuildColumns, bool reportFailure = true);
  // A reload asked for by an engine message. Terminals asking for updates
  // come in bursts, each wanting the list reloaded: the reloads are gathered
  // into one that starts a moment later (four times the last load's time,
  // 50 ms to 2 s), so that the register is not busy loading for every message.
  void ReloadSoon();
  // A gathered reload is waiting to start.
  bool ReloadDue() const { return m_reloadSoonTimer.isActive(); }
  // A load is running.
  bool Loading() const { return m_loading; }
  // Waits for a running load and puts its rows in.
  void WaitForLoad();

  // Menu commands (routed here from the frame) and the menu-busy protocol.
  void OnCommand(int id);
  void SetCommand(int id, std::function<void()> handler) { m_commands[id] = std::move(handler); }
  // Sees UM_REQUEST and UM_REMOTE_UPDATE_ABORT first (the maintenance commands
  // and their answers); true when it handled the message.
  using MessageHook = std::function<bool(Message&)>;
  void SetMessageHook(MessageHook hook) { m_messageHook = std::move(hook); }
  // The hook in place, for one that takes its own messages and passes the rest on.
  const MessageHook& CurrentMessageHook() const { return m_messageHook; }
  void OnColumnSelect();
  void OnAppExit();

  // Messages for the UI thread and for the view's own window.
  void OnMessage(Message& msg);
  // A click on the header of the model column `section`.
  void OnHeaderClicked(int section);
  // UM_COLUMN_POPUP.
  void OnColumnPopup(int columnNumber, int capabilities);

  void SetPopupRunner(PopupRunner runner) { m_popupRunner = std::move(runner); }
  void SetFilterRunner(FilterRunner runner) { m_filterRunner = std::move(runner); }
  void SetColumnSelectRunner(ColumnSelectRunner runner) { m_columnSelectRunner = std::move(runner); }

  // The frame's enable state and menu-busy timer, as far as there is a frame.
  bool FrameEnabled() const;
  void EnableFrame(bool enable);
  void StartMenuBusyTimer();
  void StopMenuBusyTimer();

  TerminalDatabase& Database() {
    WaitForLoad();
    return m_db;
  }
  ListCondition& Condition() { return m_condition; }
  // The rows as the last finished load gave them (a running load is waited for).
  TerminalTableModel& Model() {
    WaitForLoad();
    return *m_model;
  }
  ProgressDialog& Progress() { return *m_progress; }
  MessageService& Messages() { return m_messages; }
  // Where the windows of later parts register for posted messages.
  MessageBridge& Bridge() { return m_bridge; }
  PostedBoxGate& BoxGate() { return m_gate; }
  AppState& State() { return m_state; }
  // The communication manager once the engine runs (null before).
  CCommMgrThread* CommManager() const { return m_commMgrThread.get(); }
  WindowHandle Handle() const { return m_handle; }
  bool PendingRefresh() {
    WaitForLoad();
    return m_pendingRefresh;
  }
  void SetPendingRefresh(bool on) { m_pendingRefresh = on; }
  const std::vector<std::int32_t>& SelectedIds() const { return m_selectedIds; }
  std::int32_t FocusedId() const { return m_focusedId; }
  int FocusedPosition() const { return m_focusedPosition; }
  // The count text of the last fill.
  const QString& CountStatusText() {
    WaitForLoad();
    return m_countText;
  }
  // Selected rows in ascending order.
  std::vector<int> SelectedRows() const;
  // Copies of the selected entries in row order: what a command that asks a
  // question first acts on, whatever reloads happen under the question.
  std::vector<TerminalEntry> SelectedEntries() const;

 signals:
  // After every fill, with the number of rows.
  void listFilled(int count);

 private:
  void FillList(std::vector<TerminalEntry> entries);
  void OnRequest(Message& msg);
  void OnTerminalReport(RequestBlock& block);
  void StartLoad(bool reportFailure);
  // On the UI thread when the load's thread is done; `followUp` starts the
  // gathered next load at once.
  void FinishLoad(bool followUp);
  void ShowLoadError();

  AppState& m_state;
  // Every box of the view, its register and its commands goes through here.
  PostedBoxGate m_gate;
  MessageService& m_messages;
  MessageBridge& m_bridge;
  ViewFrame* m_frame = nullptr;
  TerminalDatabase m_db;
  ListCondition m_condition;
  TerminalTableModel* m_model = nullptr;
  std::unique_ptr<ProgressDialog> m_progress;
  WindowHandle m_handle = kNoWindow;
  bool m_uiReceiver = false;

  std::vector<std::int32_t> m_selectedIds;
  std::int32_t m_focusedId = 0;
  int m_focusedPosition = 0;
  bool m_pendingRefresh = false;
  QString m_countText;

  PopupRunner m_popupRunner;
  FilterRunner m_filterRunner;
  ColumnSelectRunner m_columnSelectRunner;
  std::unordered_map<int, std::function<void()>> m_commands;
  MessageHook m_messageHook;
  // The report timer is running: later reports ride on the same reload.
  bool m_reportTimerArmed = false;

  // The background load: its thread, its result, and what waits for it.
  struct LoadResult {
    int rc = 0;
    std::vector<TerminalEntry> entries;
  };
  std::thread m_loadThread;
  std::shared_ptr<LoadResult> m_loadResult;
  bool m_loading = false;
  bool m_loadReportFailure = true;
  bool m_reloadAgain = false;
  bool m_reloadAgainReportFailure = false;
  // The gathered reload of engine messages, and how long the last load took.
  QTimer m_reloadSoonTimer;
  std::chrono::steady_clock::time_point m_loadStarted;
  std::chrono::milliseconds m_lastLoadTime{0};
  // The selection was taken before new columns cleared it.
  bool m_selectionTaken = false;
  // The first load's fill selects row 0.
  bool m_selectFirstRow = false;
  // Reports that came while the register was busy with a load, merged after
  // it; a phone's newer report replaces its waiting one.
  ReportBacklog m_reportsDuringLoad;

  // Declared last: the engine threads end before anything they might reach.
  std::unique_ptr<CTimerThread> m_timerThread;
  std::unique_ptr<CCommMgrThread> m_commMgrThread;
};

}  // namespace vx
