#include "ui/maintenance/initial_setup_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <set>
#include <vector>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/log.h"
#include "app/message_service.h"
#include "db/terminal_database.h"
#include "engine/initial_setup_state.h"
#include "platform/text_util.h"
#include "ui/list/terminal_view.h"

namespace vx {

namespace {

constexpr int kListColumnWidth = 123;
constexpr std::size_t kListRows = 1000;
const char* const kRangeCaption = "SIPアドレス範囲外";
const char* const kRangeText = "SIPアドレス範囲外、もしくは登録可能なSIPアドレスがありません。";

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

InitialSetupDialog::InitialSetupDialog(CTerminalView& view, InitialSetupState& setup, QWidget* owner)
    : QDialog(owner), m_view(view), m_setup(setup) {
  setModal(false);
  setWindowTitle(QStringLiteral("初期設定実行"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      QStringLiteral("新規端末の初期セッティングを実行します。\n以下の登録を行い、実行ボタン押下して下さい。"), this));

  auto* entry = new QGroupBox(QStringLiteral("SIPアドレス 登録"), this);
  auto* entryLayout = new QGridLayout(entry);
  m_start = new QLineEdit(entry);
  m_start->setMaxLength(64);
  m_start->setObjectName(QStringLiteral("edit%1").arg(kStartEdit));
  m_range = new QLineEdit(entry);
  m_range->setMaxLength(4);
  m_range->setObjectName(QStringLiteral("edit%1").arg(kRangeEdit));
  entryLayout->addWidget(new QLabel(QStringLiteral("開始番号"), entry), 0, 0);
  entryLayout->addWidget(m_start, 0, 1);
  entryLayout->addWidget(new QLabel(QStringLiteral("設定範囲"), entry), 1, 0);
  entryLayout->addWidget(m_range, 1, 1);
  layout->addWidget(entry);

  auto* done = new QGroupBox(QStringLiteral("設定済みSIPアドレス"), this);
  auto* doneLayout = new QVBoxLayout(done);
  m_list = new QTreeWidget(done);
  m_list->setColumnCount(1);
  m_list->setHeaderLabels({QStringLiteral("端末ID")});
  m_list->setRootIsDecorated(false);
  m_list->setTextElideMode(Qt::ElideNone);
  m_list->header()->setMinimumSectionSize(kListColumnWidth);
  m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  doneLayout->addWidget(m_list);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(QStringLiteral("全"), done));
  m_count = new QLabel(done);
  countRow->addWidget(m_count);
  countRow->addStretch();
  doneLayout->addLayout(countRow);
  layout->addWidget(done);

  auto* mode = new QGroupBox(QStringLiteral("初期設定待受"), this);
  auto* modeLayout = new QHBoxLayout(mode);
  m_run = new QPushButton(QStringLiteral("実行"), mode);
  m_end = new QPushButton(QStringLiteral("終了"), mode);
  modeLayout->addWidget(m_run);
  modeLayout->addWidget(m_end);
  layout->addWidget(mode);
  m_close = new QPushButton(QStringLiteral("閉じる"), this);
  layout->addWidget(m_close, 0, Qt::AlignRight);
  for (QPushButton* b : {m_run, m_end, m_close}) b->setAutoDefault(false);

  m_start->installEventFilter(this);
  m_range->installEventFilter(this);
  m_list->installEventFilter(this);
  connect(m_run, &QPushButton::clicked, this, &InitialSetupDialog::OnRun);
  connect(m_end, &QPushButton::clicked, this, &InitialSetupDialog::OnEnd);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  // Opening: the stored range, or nothing to run without one.
  std::int32_t range = 0;
  const bool stored = m_view.Database().ReadInitInfo(m_startNo, range) == 0;
  if (stored) m_rangeText = std::to_string(range);
  m_start->setText(QString::fromStdString(m_startNo));
  m_range->setText(QString::fromStdString(m_rangeText));
  m_setup.SetStart(m_startNo, m_rangeText);
  SetModeControls(ModeOn());
  m_run->setEnabled(stored && !ModeOn());
  Fill();
  m_close->setFocus();
}

InitialSetupDialog::~InitialSetupDialog() = default;

bool InitialSetupDialog::ModeOn() const { return m_view.State().initialSetupMode.load() != 0; }

void InitialSetupDialog::SetModeControls(bool modeOn) {
  m_end->setEnabled(modeOn);
  m_run->setEnabled(!modeOn);
  m_close->setEnabled(!modeOn);
  m_start->setEnabled(!modeOn);
  m_range->setEnabled(!modeOn);
}

bool InitialSetupDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  if (event->type() == QEvent::FocusOut && !m_checking) {
    if (watched == m_start) OnStartLeft();
    if (watched == m_range) OnRangeLeft();
  }
  return QDialog::eventFilter(watched, event);
}

void InitialSetupDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  if (e->key() == Qt::Key_Escape && ModeOn()) return;
  QDialog::keyPressEvent(e);
}

void InitialSetupDialog::closeEvent(QCloseEvent* e) {
  if (ModeOn()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void InitialSetupDialog::ShowRangeMessage(unsigned icon) {
  m_view.Messages().AppMessageBox(1, 1, kRangeText, kRangeCaption, icon);
}

void InitialSetupDialog::Store(const std::string& oldStart, const std::string& oldRange) {
  if (m_startNo.empty() || m_rangeText.empty() || m_rangeText == "0") return;
  if (m_startNo == oldStart && m_rangeText == oldRange) return;
  m_view.Database().WriteInitInfo(m_startNo, static_cast<std::int32_t>(std::atol(m_rangeText.c_str())));
  m_run->setEnabled(true);
}

void InitialSetupDialog::OnStartLeft() {
  m_checking = true;
  const std::string typed = m_start->text().toStdString();
  if (!AllDigits(typed)) {
    m_start->setText(QString::fromStdString(m_startNo));
    m_start->setFocus();
    m_checking = false;
    return;
  }
  const std::string text = StripLeadingZeros(typed);
  m_start->setText(QString::fromStdString(text));
  if (InitialSetupState::RangeOverflows(text, std::atol(m_rangeText.c_str()))) {
    ShowRangeMessage(MB_ICONSTOP);
    m_start->setText(QString::fromStdString(m_startNo));
    m_checking = false;
    return;
  }
  const std::string oldStart = m_startNo;
  m_startNo = text;
  m_setup.SetStart(m_startNo, m_rangeText);
  Store(oldStart, m_rangeText);
  Fill();
  m_checking = false;
}

void InitialSetupDialog::OnRangeLeft() {
  m_checking = true;
  const std::string typed = m_range->text().toStdString();
  const long value = AllDigits(typed) ? std::atol(typed.c_str()) : 0;
  if (value < 1 || value > InitialSetupState::kMaxRange) {
    m_range->setText(QString::fromStdString(m_rangeText));
    m_range->setFocus();
    m_checking = false;
    return;
  }
  if (InitialSetupState::RangeOverflows(m_startNo, value)) {
    ShowRangeMessage(MB_ICONEXCLAMATION);
    m_range->setText(QString::fromStdString(m_rangeText));
    m_checking = false;
    return;
  }
  const std::string oldRange = m_rangeText;
  m_rangeText = std::to_string(value);
  m_range->setText(QString::fromStdString(m_rangeText));
  m_setup.SetStart(m_startNo, m_rangeText);
  Store(m_startNo, oldRange);
  Fill();
  m_checking = false;
}

void InitialSetupDialog::Fill() {
  m_list->clear();
  std::vector<TermIdSlot> idSlots(kListRows);
  long count = 0;
  if (m_view.Database().ListTermIdsInRange(idSlots, count, m_startNo, m_rangeText) != 0) count = 0;
  std::set<std::string> distinct;
  for (long i = 0; i < count; ++i) {
    const std::string id = Trimmed(idSlots[static_cast<std::size_t>(i)].data());
    distinct.insert(id);
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(0, QString::fromStdString(id));
  }
  m_count->setText(QString::asprintf("%ld件", count));
  // A number that several rows carry is used once: the range is full when
  // every number of it is in the register, not when the rows reach its size.
  const long range = std::atol(m_rangeText.c_str());
  if (ModeOn() && range > 0 && static_cast<long>(distinct.size()) >= range) {
    // The range is used up: the mode ends before the message waits for the user.
    LeaveMode();
    ShowRangeMessage(MB_ICONEXCLAMATION);
  }
}

void InitialSetupDialog::Refresh() { Fill(); }

void InitialSetupDialog::OnRun() {
  AppState& state = m_view.State();
  m_setup.SetStart(m_startNo, m_rangeText);
  std::vector<std::int32_t> numbers(InitialSetupState::kNumberTable, -1);
  long rows = 0;
  if (m_view.Database().ListTermIdNumbers(numbers, rows) != 0) rows = 0;
  if (!m_setup.Begin(numbers, rows)) {
    m_setup.End();
    ShowRangeMessage(MB_ICONEXCLAMATION);
    state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(std::string(), LogError::kNoSipAddress));
    return;
  }
  state.initialSetupMode.store(1);
  m_view.EnableFrame(true);
  SetModeControls(true);
  m_end->setFocus();
  WriteObservedOperationLog(state.log, state.observer,
                            std::make_unique<OperationLogRecord>(std::string(), LogOperation::kInitialSetupRun));
  // Requests are answered again once the menu-busy state has run out: the
  // flag is set now and cleared by the timer.
  state.menuBusy.store(1);
  m_view.StartMenuBusyTimer();
}

void InitialSetupDialog::LeaveMode() {
  AppState& state = m_view.State();
  m_setup.End();
  state.initialSetupMode.store(0);
  // Back to a modal dialog: the engine refuses requests as busy meanwhile.
  state.menuBusy.store(1);
  m_view.StopMenuBusyTimer();
  m_view.EnableFrame(false);
  SetModeControls(false);
}

void InitialSetupDialog::OnEnd() {
  LeaveMode();
  m_run->setFocus();
  WriteObservedOperationLog(m_view.State().log, m_view.State().observer,
                            std::make_unique<OperationLogRecord>(std::string(), LogOperation::kInitialSetupEnd));
}

}  // namespace vx
