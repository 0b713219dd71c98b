#include "ui/list/terminal_view.h"

#include <malloc.h>

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>
#include <unordered_set>

#include "app/codes.h"
#include "app/messages.h"
#include "app/terminal_report.h"
#include "engine/comm_mgr_thread.h"
#include "engine/timer_thread.h"
#include "ui/list/column_fit.h"
#include "ui/list/column_popup_dialog.h"
#include "ui/list/column_select_dialog.h"
#include "ui/list/view_frame.h"
#include "ui/common/command_ids.h"
#include "ui/common/message_bridge.h"
#include "ui/common/progress_dialog.h"
#include "ui/list/terminal_table_model.h"

namespace vx {

namespace {

// The one-shot timer that gathers terminal reports into one reload.
constexpr std::uint16_t kReportTimerId = 1;
constexpr std::uint16_t kReportTimerTicks = 100;

// Columns whose header popup may sort.
bool IsSortableNumber(int number) {
  switch (number) {
    case 1: case 3: case 8: case 9: case 10: case 13: case 16: return true;
    default: return false;
  }
}

}  // namespace

CTerminalView::CTerminalView(AppState& state, MessageService& messages, MessageBridge& bridge, QWidget* parent)
    : QTableView(parent),
      m_state(state),
      m_gate(messages, bridge),
      m_messages(m_gate),
      m_bridge(bridge),
      m_db(state, m_gate) {
  m_model = new TerminalTableModel(this);
  setModel(m_model);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setSortingEnabled(false);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CTerminalView::OnHeaderClicked);
  m_reloadSoonTimer.setSingleShot(true);
  connect(&m_reloadSoonTimer, &QTimer::timeout, this, [this] { Reload(false); });

  m_progress = std::make_unique<ProgressDialog>(state, bridge, this);
  m_handle = m_bridge.RegisterWindow([this](Message& msg) { OnMessage(msg); });

  m_popupRunner = [this](int, int capabilities) {
    ColumnPopupDialog dialog(capabilities, window());
    return dialog.exec();
  };
  m_filterRunner = [](int, ListCondition&) { return false; };
  m_columnSelectRunner = [this](const ColumnFlags& current) -> std::optional<ColumnFlags> {
    ColumnSelectDialog dialog(current, window());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Flags();
  };

  // The earlier generation's file goes, then compaction and opening.
  m_db.StartUp();
}

CTerminalView::~CTerminalView() {
  if (m_loadThread.joinable()) m_loadThread.join();
  if (m_uiReceiver) m_bridge.RemoveUiHandler();
  m_bridge.UnregisterWindow(m_handle);
  m_commMgrThread.reset();
  m_timerThread.reset();
}

void CTerminalView::InstallAsUiReceiver() {
  m_bridge.InstallUiHandler(m_state.uiThreadId.load(), [this](Message& msg) { OnMessage(msg); });
  m_uiReceiver = true;
}

void CTerminalView::AdoptEngineThreads(std::unique_ptr<CTimerThread> timer, std::unique_ptr<CCommMgrThread> manager) {
  m_timerThread = std::move(timer);
  m_commMgrThread = std::move(manager);
}

void CTerminalView::SetFrame(ViewFrame* frame) {
  m_frame = frame;
  if (frame != nullptr) m_progress->setParent(frame->FrameWindow(), m_progress->windowFlags());
}

bool CTerminalView::FrameEnabled() const { return m_frame == nullptr || m_frame->IsFrameEnabled(); }

void CTerminalView::EnableFrame(bool enable) {
  if (m_frame != nullptr) m_frame->EnableFrame(enable);
}

void CTerminalView::StartMenuBusyTimer() {
  if (m_frame != nullptr) m_frame->StartMenuBusyTimer();
}

void CTerminalView::StopMenuBusyTimer() {
  if (m_frame != nullptr) m_frame->StopMenuBusyTimer();
}

void CTerminalView::ShowLoadError() {
  m_messages.AppMessageBox(1, 2,
                           "端末情報データ読み込みでエラーが発生しました。\nデータベースファイルを確認してください。",
                           "端末情報読み込み", MB_ICONSTOP);
}

void CTerminalView::OnInitialUpdate() {
  BeginInitialUpdate();
  WaitForLoad();
}

void CTerminalView::BeginInitialUpdate() {
  if (m_state.databaseFailure.load() != 0) return;
  WaitForLoad();
  if (m_db.ReadListCondition(m_condition) != 0) {
    m_messages.AppMessageBox(1, 2, "表示条件データの読み込みでエラーが発生しました。\n標準の条件で端末データを読み込みます。",
                             "データベース読み込みエラー", MB_ICONSTOP);
    m_condition.SetStandardConditions();
  }
  RememberSelectionAndClear();
  BuildColumns();
  m_selectFirstRow = true;
  StartLoad(true);
}

std::vector<int> CTerminalView::SelectedRows() const {
  std::vector<int> rows;
  const QItemSelection selection = selectionModel()->selection();
  for (const QItemSelectionRange& range : selection) {
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<TerminalEntry> CTerminalView::SelectedEntries() const {
  std::vector<TerminalEntry> selected;
  const auto& entries = m_model->Entries();
  for (int row : SelectedRows()) {
    if (row >= 0 && row < static_cast<int>(entries.size())) selected.push_back(entries[static_cast<std::size_t>(row)]);
  }
  return selected;
}

void CTerminalView::RememberSelectionAndClear() {
  RememberSelection();
  m_model->Clear();
}

void CTerminalView::RememberSelection() {
  m_selectedIds.clear();
  const auto& entries = m_model->Entries();
  const QModelIndex current = selectionModel()->currentIndex();
  const int focusRow = current.isValid() ? current.row() : -1;
  for (int row : SelectedRows()) {
    if (row < 0 || row >= static_cast<int>(entries.size())) continue;
    const std::int32_t id = entries[row].ID;
    m_selectedIds.push_back(id);
    if (row == focusRow) {
      m_focusedId = id;
      m_focusedPosition = row + 1;
    }
  }
}

void CTerminalView::BuildColumns() {
  std::vector<ListColumn> columns = ExistingColumns(m_condition);
  std::vector<QString> headers;
  std::vector<int> widths;
  for (ListColumn c : columns) {
    const std::string text = HeaderText(m_condition, c);
    headers.push_back(QString::fromStdString(text));
    widths.push_back(FittedColumnWidth(c, text, fontMetrics(), MarginsOf(*this)));
  }
  m_model->SetColumns(std::move(columns), std::move(headers));
  for (std::size_t i = 0; i < widths.size(); ++i) horizontalHeader()->resizeSection(static_cast<int>(i), widths[i]);
}

int CTerminalView::LoadAndFill(bool reportFailure) {
  WaitForLoad();
  std::vector<TerminalEntry> entries;
  const int rc = m_db.LoadTerminalList(m_condition, entries);
  if (rc != 0) {
    if (reportFailure) ShowLoadError();
    return rc;
  }
  FillList(std::move(entries));
  return rc;
}

void CTerminalView::FillList(std::vector<TerminalEntry> entries) {
  const long count = static_cast<long>(entries.size());
  m_countText = QString::fromStdString(CountText(count));
  if (m_frame != nullptr) m_frame->SetSimpleText(m_countText);
  m_pendingRefresh = false;

  // No painting while the rows go in; the row count is known at once.
  setUpdatesEnabled(false);
  std::vector<TerminalEntry> earlier = m_model->SwapEntries(std::move(entries));
  if (earlier.size() > 1000) {
    // Freeing a large list takes a while: not on the UI thread. Then the
    // free pages go back to the system: the load's sorting and the earlier
    // rows leave megabytes of free space in the allocator's arenas (the load
    // ran on a thread of its own), which would otherwise stay resident.
    std::thread([rows = std::move(earlier)]() mutable {
      rows = {};
      malloc_trim(0);
    }).detach();
  }
  const auto& rows = m_model->Entries();
  bool focusGiven = false;
  if (!m_selectedIds.empty()) {
    const std::unordered_set<std::int32_t> wanted(m_selectedIds.begin(), m_selectedIds.end());
    QItemSelection selection;
    const int lastColumn = std::max(0, m_model->columnCount() - 1);
    int runStart = -1;
    for (int r = 0; r <= static_cast<int>(rows.size()); ++r) {
      const bool selected = r < static_cast<int>(rows.size()) && wanted.count(rows[r].ID) != 0;
      if (selected && runStart < 0) runStart = r;
      if (!selected && runStart >= 0) {
        selection.select(m_model->index(runStart, 0), m_model->index(r - 1, lastColumn));
        runStart = -1;
      }
      if (r < static_cast<int>(rows.size()) && !focusGiven && rows[r].ID == m_focusedId) {
        selectionModel()->setCurrentIndex(m_model->index(r, 0), QItemSelectionModel::NoUpdate);
        focusGiven = true;
      }
    }
    if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::Select);
  }
  if (!focusGiven && m_focusedPosition >= 0 && m_focusedPosition < count) {
    selectionModel()->setCurrentIndex(m_model->index(m_focusedPosition, 0), QItemSelectionModel::NoUpdate);
  }
  if (m_selectFirstRow) {
    m_selectFirstRow = false;
    if (count > 0 && !selectionModel()->hasSelection()) {
      selectionModel()->select(m_model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  setUpdatesEnabled(true);
  emit listFilled(static_cast<int>(count));
}

void CTerminalView::Reload(bool rebuildColumns, bool reportFailure) {
  // New columns apply at once to the rows shown; the rows follow. Setting
  // the columns clears the selection, so it is taken first.
  if (rebuildColumns) {
    if (!m_selectionTaken) RememberSelection();
    m_selectionTaken = true;
    BuildColumns();
  }
  if (m_loading) {
    m_reloadAgain = true;
    m_reloadAgainReportFailure = m_reloadAgainReportFailure || reportFailure;
    return;
  }
  StartLoad(reportFailure);
}

void CTerminalView::ReloadSoon() {
  if (m_loading) {
    m_reloadAgain = true;
    return;
  }
  if (m_reloadSoonTimer.isActive()) return;
  const auto delay = std::clamp(4 * m_lastLoadTime, std::chrono::milliseconds(50), std::chrono::milliseconds(2000));
  m_reloadSoonTimer.start(delay);
}

void CTerminalView::StartLoad(bool reportFailure) {
  // This load also serves a gathered reload that was still waiting.
  m_reloadSoonTimer.stop();
  m_loadStarted = std::chrono::steady_clock::now();
  m_loading = true;
  m_loadReportFailure = reportFailure;
  m_reloadAgain = false;
  m_reloadAgainReportFailure = false;
  auto result = std::make_shared<LoadResult>();
  m_loadResult = result;
  // The register is the load's alone until FinishLoad: every other use waits
  // (Database()) or, for reports, is kept for later.
  m_loadThread = std::thread([this, result, condition = m_condition]() mutable {
    // A failure's "DB Error" box is kept by the gate for the UI thread.
    result->rc = m_db.LoadTerminalList(condition, result->entries);
    QMetaObject::invokeMethod(this, [this] { FinishLoad(true); }, Qt::QueuedConnection);
  });
}

void CTerminalView::WaitForLoad() {
  if (m_loading) FinishLoad(false);
}

void CTerminalView::FinishLoad(bool followUp) {
  if (!m_loading) return;  // already finished by a wait
  if (m_loadThread.joinable()) m_loadThread.join();
  m_loading = false;
  m_lastLoadTime =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_loadStarted);
  const std::shared_ptr<LoadResult> result = std::move(m_loadResult);
  if (result->rc != 0) m_selectFirstRow = false;  // only the first rows get row 0 selected
  if (result->rc == 0) {
    // The selection as the user left it while the load ran.
    if (!m_selectionTaken) RememberSelection();
    m_selectionTaken = false;
    FillList(std::move(result->entries));
  } else {
    // The rows shown stay. The boxes wait for no engine message and let
    // none nest inside them.
    MessageBridge::HeldScope held(m_bridge);
    m_gate.ShowKeptBoxes();
    if (m_loadReportFailure) ShowLoadError();
  }
  // Reports that came during the load, in order; a load started meanwhile
  // keeps them for its own end.
  std::vector<std::unique_ptr<MessageBlock>> reports = m_reportsDuringLoad.Take();
  for (auto& block : reports) {
    if (m_loading) {
      m_reportsDuringLoad.Add(std::move(block));
    } else if (auto* request = dynamic_cast<RequestBlock*>(block.get())) {
      OnTerminalReport(*request);
    }
  }
  if (!m_reloadAgain || m_loading) return;
  if (followUp) {
    StartLoad(m_reloadAgainReportFailure);
  } else {
    // The caller wants the register now; the gathered load comes after it.
    QTimer::singleShot(0, this, [this] {
      if (m_reloadAgain && !m_loading) StartLoad(m_reloadAgainReportFailure);
    });
  }
}

void CTerminalView::OnHeaderClicked(int section) {
  const auto& columns = m_model->Columns();
  if (section < 0 || section >= static_cast<int>(columns.size())) return;
  const ListColumnDef& def = ColumnDef(columns[section]);
  if (def.number == 0) return;
  m_state.router.PostMessage(m_handle, Message{UM_COLUMN_POPUP, def.number, PopupCapabilities(def.column), nullptr});
}

void CTerminalView::OnColumnPopup(int columnNumber, int capabilities) {
  EnableFrame(false);
  const ListCondition before = m_condition;
  const int result = m_popupRunner ? m_popupRunner(columnNumber, capabilities) : 0;
  if ((result == ColumnPopupDialog::kDescending || result == ColumnPopupDialog::kAscending) &&
      IsSortableNumber(columnNumber)) {
    m_condition.SortColNo = columnNumber;
    m_condition.SortDirect = result == ColumnPopupDialog::kDescending ? 1 : 2;
  } else if (result == ColumnPopupDialog::kFilter && m_filterRunner) {
    ListCondition edited = m_condition;
    if (m_filterRunner(columnNumber, edited)) m_condition = edited;
  }
  if (!(m_condition == before)) {
    WaitForLoad();
    m_db.WriteListCondition(m_condition);  // a failed write is not reported here
    m_pendingRefresh = true;
  }
  EnableFrame(true);
  if (m_pendingRefresh) Reload(true);
}

void CTerminalView::OnColumnSelect() {
  StopMenuBusyTimer();
  EnableFrame(false);
  const std::optional<ColumnFlags> chosen = m_columnSelectRunner ? m_columnSelectRunner(FlagsOf(m_condition))
                                                                 : std::nullopt;
  if (chosen) {
    ListCondition edited = m_condition;
    if (ApplyColumnSelection(edited, *chosen)) {
      m_condition = edited;
      WaitForLoad();
      if (m_db.WriteListCondition(m_condition) == 0) {
        m_pendingRefresh = true;
      } else {
        m_messages.AppMessageBox(1, 1, "端末一覧表示条件データを正しく保存できませんでした。", "一覧表示条件保存",
                                 MB_ICONSTOP);
      }
    }
  }
  EnableFrame(true);
  if (m_pendingRefresh) Reload(true);
  StartMenuBusyTimer();
}

void CTerminalView::OnAppExit() {
  StopMenuBusyTimer();
  if (m_state.engineBusy.load() != 0) {
    m_messages.AppMessageBox(420, 1, "現在､端末へのリモート設定を行っている為､終了できません", "終了できません｡",
                             MB_ICONINFORMATION);
    if (m_pendingRefresh) Reload(false);
    StartMenuBusyTimer();
    return;
  }
  if (m_frame == nullptr) return;
  QMetaObject::invokeMethod(m_frame->FrameWindow(), [frame = m_frame] { frame->RequestClose(); }, Qt::QueuedConnection);
}

void CTerminalView::OnCommand(int id) {
  if (auto it = m_commands.find(id); it != m_commands.end()) {
    it->second();
    return;
  }
  switch (id) {
    case ID_COLUMN_SELECT: OnColumnSelect(); return;
    case ID_APP_EXIT: OnAppExit(); return;
    default: break;
  }
  // A command whose work comes later: the command frame alone.
  StopMenuBusyTimer();
  if (m_pendingRefresh) Reload(false);
  StartMenuBusyTimer();
}

void CTerminalView::OnMessage(Message& msg) {
  switch (msg.number) {
    case UM_COLUMN_POPUP:
      OnColumnPopup(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
      break;
    case UM_REQUEST:
      if (m_messageHook && m_messageHook(msg)) break;
      OnRequest(msg);
      break;
    case UM_REMOTE_UPDATE_ABORT:
      if (m_messageHook) m_messageHook(msg);
      break;
    default: break;  // UM_START_STOP and anything else: accepted and ignored
  }
}

void CTerminalView::OnRequest(Message& msg) {
  auto* block = BlockAs<RequestBlock>(msg);
  if (block == nullptr) return;
  switch (block->kind) {
    case RequestKind::kTerminalReport:
      if (m_loading) {
        m_reportsDuringLoad.Add(std::move(msg.block));  // the register is busy with the load
      } else {
        OnTerminalReport(*block);
      }
      break;
    case RequestKind::kTimerExpired:
      if (block->timer && block->timer->timerId == kReportTimerId) m_reportTimerArmed = false;
      if (m_pendingRefresh && FrameEnabled()) Reload(false);
      break;
    default: break;
  }
}

void CTerminalView::OnTerminalReport(RequestBlock& block) {
  if (auto* report = dynamic_cast<TerminalReport*>(block.extra.get())) m_db.MergeTerminalReport(*report);
  // One reload for every report of the next ten seconds, also when a reload
  // was already pending for another reason.
  m_pendingRefresh = true;
  if (FrameEnabled() && !m_reportTimerArmed) {
    m_reportTimerArmed = true;
    const ThreadId ui = m_state.uiThreadId.load();
    auto timer = MakeRequest(ui, RequestKind::kTimerRegister);
    timer->timer = std::make_unique<TimerRecord>(ui, kReportTimerId, kReportTimerTicks);
    m_state.router.PostThreadMessage(m_state.timerThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(timer)});
  }
}

}  // namespace vx
