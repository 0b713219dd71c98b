#include "ui/extras/drift_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "app/message_service.h"
#include "db/terminal_database.h"
#include "platform/file_util.h"
#include "ui/common/command_ids.h"
#include "ui/extras/drift_diff_table.h"
#include "ui/extras/drift_history_dialog.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"

namespace vx {

namespace {

const char kTitle[] = "設定ドリフト検査";
const char kNoKind[] = "検査する設定ファイルを選んでください。";
const char kNoTarget[] = "対象の端末がありません。";
const char kRunning[] = "設定ドリフト検査を実行中です。";
const char kRewriteCaption[] = "PC版を再書込";
const char kRewriteMixed[] = "ファイルの種類が同じ行を選択してください。";
const char kRewriteBusy[] = "他の処理の実行中は再書込できません。\n終了してから実行してください。";
const char kImportCaption[] = "端末版を取込";
const char kImportBusy[] = "他の処理の実行中は取込できません。\n終了してから実行してください。";
constexpr std::size_t kImportNamesShown = 10;
constexpr int kDefaultUdpPort = 4000;
constexpr int kFitDelayMs = 200;

const char* const kHeaders[kDriftResultColumnCount] = {"端末ID", "IPアドレス", "機器名称", "ファイル",
                                                       "結果",   "詳細",       "検査日時"};

QPushButton* NewButton(const char* text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(name));
  return b;
}

QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

bool SamePhone(const DriftTarget& a, const DriftTarget& b) {
  return a.termId == b.termId && a.ipAddress == b.ipAddress && a.mac == b.mac;
}

std::string DetailText(const DriftResult& r) {
  std::string text;
  if (r.state == DriftState::kReadFailed) {
    text = r.outcomeText;
  } else if (!r.rows.empty()) {
    text = std::to_string(r.rows.size()) + " 件の相違";
  }
  if (r.attempts > 1) text += (text.empty() ? "" : " ") + std::string("（読込 ") + std::to_string(r.attempts) + " 回）";
  return text;
}

// The list's entry of a phone (alerts and all); one built from the target when
// the list does not show it.
TerminalEntry ListEntryOf(const DriftTarget& t, const std::vector<TerminalEntry>& shown) {
  const std::string ip = IpText(t.ipAddress);
  for (const TerminalEntry& e : shown) {
    if (!t.mac.empty() ? e.UserInfo1 == t.mac : (e.UserInfo1.empty() && e.TermID == t.termId && e.IPAddr == ip))
      return e;
  }
  TerminalEntry e;
  e.TermID = t.termId;
  e.IPAddr = ip;
  e.MachineName = t.machineName;
  e.UserInfo1 = t.mac;
  return e;
}

}  // namespace

DriftTarget DriftTargetOf(const TerminalEntry& entry, std::int32_t udpPort) {
  DriftTarget t;
  t.termId = entry.TermID;
  t.machineName = entry.MachineName;
  t.mac = entry.UserInfo1;
  t.ipAddress = entry.IPAddr.empty() ? 0 : IpValueFromText(entry.IPAddr);
  t.udpPort = udpPort;
  return t;
}

std::int32_t DriftUdpPort(CTerminalView& view) {
  SystemSettings settings;
  return view.Database().ReadSystemSettings(settings) == 0 ? settings.UDPPort : kDefaultUdpPort;
}

int DriftWriteCommand(DriftFileKind kind) {
  switch (kind) {
    case DriftFileKind::kUser: return ID_WRITE_USER;
    case DriftFileKind::kPhoneBook: return ID_WRITE_DIAL;
    case DriftFileKind::kSystem: break;
  }
  return ID_WRITE_SYS;
}

bool DriftDiffers(DriftState state) {
  return state == DriftState::kPhoneChanged || state == DriftState::kPcUnwritten ||
         state == DriftState::kBothChanged || state == DriftState::kDifferNoHistory;
}

DriftWindow::DriftWindow(DriftCheck& check, CTerminalView& view, MaintenanceCommands& maintenance, QWidget* parent)
    : QWidget(parent, Qt::Window), m_check(check), m_view(view), m_maintenance(maintenance) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setObjectName(QStringLiteral("driftWindow"));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* files = new QGroupBox(QStringLiteral("検査する設定ファイル"), this);
  auto* filesLayout = new QHBoxLayout(files);
  const char* const names[kDriftFileKindCount] = {"kindSystem", "kindUser", "kindPhoneBook"};
  for (int k = 0; k < kDriftFileKindCount; ++k) {
    m_kinds[k] = new QCheckBox(QString::fromUtf8(DriftFileKindText(static_cast<DriftFileKind>(k))), files);
    m_kinds[k]->setObjectName(QString::fromUtf8(names[k]));
    m_kinds[k]->setChecked(true);
    filesLayout->addWidget(m_kinds[k]);
  }
  top->addWidget(files);
  auto* targets = new QGroupBox(QStringLiteral("対象端末"), this);
  auto* targetsLayout = new QHBoxLayout(targets);
  m_selection = new QRadioButton(QStringLiteral("選択中の端末"), targets);
  m_selection->setObjectName(QStringLiteral("targetsSelection"));
  m_shown = new QRadioButton(QStringLiteral("一覧に表示中の全端末"), targets);
  m_shown->setObjectName(QStringLiteral("targetsShown"));
  m_selection->setChecked(true);
  targetsLayout->addWidget(m_selection);
  targetsLayout->addWidget(m_shown);
  top->addWidget(targets);
  m_start = NewButton("開始", "start", this);
  m_cancel = NewButton("中止", "cancel", this);
  top->addWidget(m_start);
  top->addWidget(m_cancel);
  top->addStretch(1);
  layout->addLayout(top);

  auto* progress = new QHBoxLayout;
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->setRange(0, 1);
  m_progress->setValue(0);
  m_progressText = new QLabel(this);
  m_progressText->setObjectName(QStringLiteral("progressText"));
  m_readStatus = new QLabel(this);
  m_readStatus->setObjectName(QStringLiteral("readStatus"));
  progress->addWidget(m_progress, 1);
  progress->addWidget(m_progressText);
  progress->addWidget(m_readStatus);
  layout->addLayout(progress);

  auto* split = new QSplitter(Qt::Vertical, this);
  m_table = new QTableWidget(0, kDriftResultColumnCount, split);
  m_table->setObjectName(QStringLiteral("results"));
  QStringList headers;
  for (const char* h : kHeaders) headers << QString::fromUtf8(h);
  m_table->setHorizontalHeaderLabels(headers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setWordWrap(false);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_diff = NewDriftDiffTable("difference", split);
  split->addWidget(m_table);
  split->addWidget(m_diff);
  layout->addWidget(split, 1);

  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("status"));
  layout->addWidget(m_status);

  auto* buttons = new QHBoxLayout;
  m_rewrite = NewButton("PC版を再書込...", "rewrite", this);
  m_import = NewButton("端末版を取込...", "import", this);
  m_history = NewButton("履歴...", "history", this);
  auto* close = NewButton("閉じる", "close", this);
  buttons->addWidget(m_rewrite);
  buttons->addWidget(m_import);
  buttons->addWidget(m_history);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(m_start, &QPushButton::clicked, this, &DriftWindow::StartCheck);
  connect(m_cancel, &QPushButton::clicked, this, &DriftWindow::CancelCheck);
  connect(m_rewrite, &QPushButton::clicked, this, &DriftWindow::Rewrite);
  connect(m_import, &QPushButton::clicked, this, &DriftWindow::Import);
  connect(m_history, &QPushButton::clicked, this, &DriftWindow::ShowHistory);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    ShowDifference();
    UpdateButtons();
  });

  m_fit.setSingleShot(true);
  m_fit.setInterval(kFitDelayMs);
  connect(&m_fit, &QTimer::timeout, m_table, &QTableView::resizeColumnsToContents);

  // What the check has reported so far (a run may have ended or still go on).
  for (const DriftResult& r : m_check.Results()) AddRow(r);
  if (m_check.Running()) OnProgress(m_check.Progress());
  UpdateButtons();
  resize(980, 640);
}

void DriftWindow::StartCheck() {
  MessageService& messages = m_view.Messages();
  if (m_check.Running()) return;
  DriftRequest request;
  bool any = false;
  for (int k = 0; k < kDriftFileKindCount; ++k) {
    request.kinds[k] = m_kinds[k]->isChecked();
    any = any || request.kinds[k];
  }
  if (!any) {
    messages.AppMessageBox(1, 1, kNoKind, kTitle, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  // Copies of the rows as they are now: a reload under the run changes nothing.
  const std::vector<TerminalEntry> entries = m_selection->isChecked() ? m_view.SelectedEntries()
                                                                      : m_view.Model().Entries();
  const std::int32_t port = DriftUdpPort(m_view);
  for (const TerminalEntry& e : entries)
    if (!e.IPAddr.empty()) request.targets.push_back(DriftTargetOf(e, port));
  if (request.targets.empty()) {
    messages.AppMessageBox(1, 1, kNoTarget, kTitle, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  const int total = static_cast<int>(request.targets.size()) *
                    static_cast<int>(std::count(std::begin(request.kinds), std::end(request.kinds), true));
  if (!m_check.Start(std::move(request))) {
    messages.AppMessageBox(1, 1, kRunning, kTitle, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  BeginRun(total);
}

void DriftWindow::BeginRun(int total) {
  m_rows.clear();
  m_table->setRowCount(0);
  FillDriftDiff(m_diff, {});
  m_status->clear();
  m_progress->setRange(0, std::max(total, 1));
  m_progress->setValue(0);
  m_progressText->setText(QStringLiteral("0／%1 完了").arg(total));
  UpdateButtons();
}

void DriftWindow::CancelCheck() {
  if (!m_check.Running()) return;
  m_check.Cancel();
  m_cancel->setEnabled(false);
  m_status->setText(QStringLiteral("実行中の読込の終了を待っています。"));
}

void DriftWindow::OnResult(const DriftResult& result) {
  for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
    if (SamePhone(m_rows[r].target, result.target) && m_rows[r].kind == result.kind) {
      m_rows[r] = result;
      SetRow(r, result);
      if (m_table->currentRow() == r) ShowDifference();
      UpdateButtons();
      return;
    }
  }
  AddRow(result);
  UpdateButtons();
}

void DriftWindow::AddRow(const DriftResult& result) {
  m_rows.push_back(result);
  const int row = m_table->rowCount();
  m_table->insertRow(row);
  SetRow(row, result);
  if (!m_fit.isActive()) m_fit.start();
}

void DriftWindow::SetRow(int row, const DriftResult& r, const std::string& note) {
  const auto set = [&](DriftResultColumn c, const QString& text) {
    m_table->setItem(row, static_cast<int>(c), Cell(text));
  };
  set(DriftResultColumn::kTermId, QString::fromStdString(r.target.termId));
  set(DriftResultColumn::kIp, QString::fromStdString(IpText(r.target.ipAddress)));
  set(DriftResultColumn::kModel, QString::fromStdString(r.target.machineName));
  set(DriftResultColumn::kFile, QString::fromUtf8(DriftFileKindText(r.kind)));
  set(DriftResultColumn::kState, QString::fromUtf8(DriftStateText(r.state)));
  set(DriftResultColumn::kDetail, QString::fromStdString(note.empty() ? DetailText(r) : note));
  set(DriftResultColumn::kChecked, DriftTimeText(r.checkedUtcMs));
}

void DriftWindow::OnProgress(const DriftProgress& p) {
  m_progress->setRange(0, std::max(p.total, 1));
  m_progress->setValue(std::min(p.done, std::max(p.total, 1)));
  QString text = QStringLiteral("%1／%2 完了").arg(p.done).arg(p.total);
  if (p.deferred > 0) text += QStringLiteral("（通話中で再試行待ち %1）").arg(p.deferred);
  if (p.done < p.total) text += QStringLiteral(" %1を読込中").arg(QString::fromUtf8(DriftFileKindText(p.kind)));
  m_progressText->setText(text);
  UpdateButtons();
}

void DriftWindow::OnEnd(bool cancelled) {
  const DriftProgress p = m_check.Progress();
  m_progressText->setText(QStringLiteral("%1／%2 完了").arg(p.done).arg(p.total));
  m_status->setText(cancelled ? QStringLiteral("中止しました。未読込の端末は検査していません。")
                              : QStringLiteral("検査が終了しました。"));
  UpdateButtons();
}

void DriftWindow::SetReadStatus(const QString& text) { m_readStatus->setText(text); }

std::vector<DriftResult> DriftWindow::SelectedResults() const {
  std::set<int> rows;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) rows.insert(index.row());
  std::vector<DriftResult> picked;
  for (int r : rows)
    if (r >= 0 && r < static_cast<int>(m_rows.size())) picked.push_back(m_rows[r]);
  return picked;
}

void DriftWindow::SelectRows(const std::vector<int>& rows) {
  m_table->selectionModel()->clearSelection();
  for (int r : rows) {
    m_table->selectionModel()->select(m_table->model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  if (!rows.empty()) m_table->selectionModel()->setCurrentIndex(m_table->model()->index(rows.front(), 0),
                                                                QItemSelectionModel::NoUpdate);
  ShowDifference();
  UpdateButtons();
}

void DriftWindow::ShowDifference() {
  const std::vector<DriftResult> picked = SelectedResults();
  FillDriftDiff(m_diff, picked.empty() ? std::vector<DriftKeyRow>{} : picked.front().rows);
}

void DriftWindow::UpdateButtons() {
  const bool running = m_check.Running();
  m_start->setEnabled(!running);
  m_cancel->setEnabled(running);
  const std::vector<DriftResult> picked = SelectedResults();
  const bool differs =
      std::any_of(picked.begin(), picked.end(), [](const DriftResult& r) { return DriftDiffers(r.state); });
  const bool importable = std::any_of(picked.begin(), picked.end(), [](const DriftResult& r) {
    return DriftDiffers(r.state) || r.state == DriftState::kNoPcCopy;
  });
  m_rewrite->setEnabled(differs);
  m_import->setEnabled(importable && !m_importing);
  m_history->setEnabled(picked.size() == 1);
}

void DriftWindow::Rewrite() {
  std::vector<DriftResult> picked = SelectedResults();
  picked.erase(
      std::remove_if(picked.begin(), picked.end(), [](const DriftResult& r) { return !DriftDiffers(r.state); }),
      picked.end());
  if (picked.empty()) return;
  MessageService& messages = m_view.Messages();
  const DriftFileKind kind = picked.front().kind;
  if (std::any_of(picked.begin(), picked.end(), [&](const DriftResult& r) { return r.kind != kind; })) {
    messages.AppMessageBox(1, 1, kRewriteMixed, kRewriteCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  if (!m_view.FrameEnabled() || m_check.Running() || m_importing) {
    messages.AppMessageBox(1, 2, kRewriteBusy, kRewriteCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  std::vector<TerminalEntry> terminals;
  const std::vector<TerminalEntry>& shown = m_view.Model().Entries();
  for (const DriftResult& r : picked) terminals.push_back(ListEntryOf(r.target, shown));
  // The write command's own confirmation, the guard and the pre-check, with each
  // terminal's PC copy; its result is the list's, as for the menu command.
  m_maintenance.RunFor(DriftWriteCommand(kind), terminals, true);
}

void DriftWindow::Import() {
  std::vector<DriftResult> picked = SelectedResults();
  picked.erase(std::remove_if(picked.begin(), picked.end(),
                              [](const DriftResult& r) {
                                return !DriftDiffers(r.state) && r.state != DriftState::kNoPcCopy;
                              }),
               picked.end());
  if (picked.empty() || m_importing) return;
  MessageService& messages = m_view.Messages();
  if (m_check.Running()) {
    messages.AppMessageBox(1, 2, kImportBusy, kImportCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  const std::string& folder = m_view.State().programFolder;
  std::string text = "次のファイルを端末版で置き換えます。置き換える前のファイルは履歴に残ります。\n";
  int lines = 1;
  for (std::size_t i = 0; i < picked.size() && i < kImportNamesShown; ++i, ++lines)
    text += DriftPcCopyPath(folder, picked[i].kind, picked[i].target.termId) + "\n";
  if (picked.size() > kImportNamesShown) {
    text += "ほか " + std::to_string(picked.size() - kImportNamesShown) + " ファイル\n";
    ++lines;
  }
  text += "よろしいですか？";
  ++lines;
  if (messages.AppMessageBox(2, lines, text, kImportCaption, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES)
    return;
  m_imports.assign(picked.begin(), picked.end());
  m_importing = true;
  UpdateButtons();
  NextImport();
}

void DriftWindow::NextImport() {
  while (!m_imports.empty()) {
    const DriftResult r = m_imports.front();
    m_imports.pop_front();
    m_status->setText(QStringLiteral("%1 の%2を取込中...")
                          .arg(QString::fromStdString(r.target.termId), QString::fromUtf8(DriftFileKindText(r.kind))));
    if (m_check.StartImport(r.target, r.kind, r.phoneVersion)) return;
    OnImport(r.target, r.kind, false, kImportBusy);
    return;
  }
  m_importing = false;
  UpdateButtons();
}

void DriftWindow::OnImport(const DriftTarget& target, DriftFileKind kind, bool ok, const std::string& message) {
  for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
    if (!SamePhone(m_rows[r].target, target) || m_rows[r].kind != kind) continue;
    if (ok) {
      // The PC copy is now the phone's version.
      m_rows[r].state = DriftState::kMatch;
      m_rows[r].rows.clear();
      SetRow(r, m_rows[r], "端末版を取込済み");
    } else {
      SetRow(r, m_rows[r], "取込できませんでした: " + message);
    }
    if (m_table->currentRow() == r) ShowDifference();
  }
  const QString who = QString::fromStdString(target.termId) + QStringLiteral(" の") +
                      QString::fromUtf8(DriftFileKindText(kind));
  m_status->setText(ok ? who + QStringLiteral("を端末版で置き換えました。")
                       : who + QStringLiteral("を取込できませんでした: ") + QString::fromStdString(message));
  if (m_importing) NextImport();
  UpdateButtons();
}

void DriftWindow::ShowHistory() {
  const std::vector<DriftResult> picked = SelectedResults();
  if (picked.size() != 1) return;
  auto* dialog = new DriftHistoryDialog(m_check, picked.front().target.termId, picked.front().target.machineName,
                                        picked.front().kind, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(false);
  dialog->show();
}

}  // namespace vx
