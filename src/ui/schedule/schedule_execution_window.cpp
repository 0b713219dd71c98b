#include "ui/schedule/schedule_execution_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/messages.h"
#include "platform/profile_file.h"
#include "ui/common/message_bridge.h"
#include "ui/common/screen_fit.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/schedule/schedule_panel.h"

namespace vx {

namespace {

const char kIdleText[] = "スケジュール実行待機中です。";
const char kWaitingText[] = "実行中の処理の完了を待っています。この処理は数分から数十分かかる場合があります。";
const char kClearText[] = "全てのスケジュールの実行結果をクリアします。\nよろしいですか？";
const char kClearCaption[] = "実行結果クリア確認";
constexpr int kTickMs = 1000;
constexpr int kProgressPauseMs = 100;

std::string ManagementFile(const std::string& folder) { return folder + "Schedule/ScheduleMng.ini"; }

}  // namespace

ScheduleExecutionWindow::ScheduleExecutionWindow(CTerminalView& view, MaintenanceCommands* maintenance,
                                                 MessageBridge& bridge, ScheduleSet& schedules,
                                                 const ScheduleClock* clock, QWidget* parent)
    : QDialog(parent), m_view(view), m_maintenance(maintenance), m_bridge(bridge), m_schedules(schedules) {
  setModal(false);
  setWindowTitle(QStringLiteral("スケジュール実行"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);
  if (clock == nullptr) {
    m_ownClock = std::make_unique<SystemScheduleClock>();
    clock = m_ownClock.get();
  }
  ScheduleRunner::Environment env;
  env.findTerminalById = [this](const std::string& id, ScheduleTarget& found) {
    TargetTerminalInfo info;
    if (m_view.Database().FindTerminalById(id, info) != 0) return false;
    found.termId = id;
    found.ipAddr = info.IPAddr;
    found.macAddr = info.UserInfo1;
    found.machineName = info.MachineName;
    return true;
  };
  env.udpPort = [this]() -> std::optional<std::int32_t> {
    SystemSettings settings;
    if (m_view.Database().ReadSystemSettings(settings) != 0) return std::nullopt;
    return settings.UDPPort;
  };
  m_runner = std::make_unique<ScheduleRunner>(view.State(), schedules, *clock, env);
  ScheduleRunner::Events events;
  events.runStarted = [this](int number, int targets) {
    m_status->setText(QString::asprintf("スケジュール%dを実行中です。", number));
    m_operation->setText(QString::fromStdString(m_runner->Entry(number).OperationText()));
    m_progressPause->stop();
    m_progressPending = false;
    m_progressText->setText(QString::asprintf("%d台／%d台完了", targets, 0));
    m_bar->setRange(0, targets);
    m_bar->setValue(0);
    panel(number)->SetState(2);
    panel(number)->ShowRunning();
    emit runStarted(number);
  };
  events.progress = [this](int total, int processed) { ShowProgress(total, processed); };
  events.runEnded = [this](int number, bool closeWindow) {
    RefreshPanel(number);
    ShowIdleStatus();
    emit runEnded(number);
    if (closeWindow) {
      QTimer::singleShot(0, this, [this] { CloseWindow(); });
      return;
    }
    m_cancel->setEnabled(true);
  };
  m_runner->SetEvents(events);

  auto* layout = new QVBoxLayout(this);
  // The ten panels scroll on a screen too short for them; the status and buttons stay.
  auto* panelSheet = new QWidget;
  auto* panels = new QGridLayout(panelSheet);
  panels->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < kScheduleCount; ++i) {
    m_panels[static_cast<std::size_t>(i)] = new SchedulePanel(panelSheet);
    panels->addWidget(m_panels[static_cast<std::size_t>(i)], i % 5, i / 5);
  }
  m_panelArea = new FittingScrollArea(panelSheet, this);
  layout->addWidget(m_panelArea, 1);
  auto* status = new QGridLayout;
  m_status = new QLabel(this);
  status->addWidget(m_status, 0, 0, 1, 2);
  status->addWidget(new QLabel(QStringLiteral("実行処理："), this), 1, 0);
  m_operation = new QLabel(this);
  status->addWidget(m_operation, 1, 1);
  status->addWidget(new QLabel(QStringLiteral("対象端末："), this), 2, 0);
  m_progressText = new QLabel(this);
  status->addWidget(m_progressText, 2, 1);
  m_bar = new QProgressBar(this);
  m_bar->setTextVisible(false);
  status->addWidget(m_bar, 3, 0, 1, 2);
  layout->addLayout(status);
  auto* buttons = new QHBoxLayout;
  m_closeAfterCancel = new QCheckBox(QStringLiteral("スケジュール実行キャンセル後に画面を閉じる"), this);
  m_clear = new QPushButton(QStringLiteral("実行結果クリア"), this);
  m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
  m_cancel->setAutoDefault(false);
  m_clear->setAutoDefault(false);
  buttons->addWidget(m_closeAfterCancel);
  buttons->addStretch(1);
  buttons->addWidget(m_clear);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);

  m_timer = new QTimer(this);
  m_timer->setInterval(kTickMs);
  connect(m_timer, &QTimer::timeout, this, &ScheduleExecutionWindow::OnTick);
  m_progressPause = new QTimer(this);
  m_progressPause->setSingleShot(true);
  m_progressPause->setInterval(kProgressPauseMs);
  connect(m_progressPause, &QTimer::timeout, this, [this] {
    if (!m_progressPending) return;
    ApplyProgress();
    m_progressPause->start();
  });
  connect(m_cancel, &QPushButton::clicked, this, &ScheduleExecutionWindow::OnCancel);
  connect(m_clear, &QPushButton::clicked, this, &ScheduleExecutionWindow::OnClearAll);
  connect(m_closeAfterCancel, &QCheckBox::clicked, this, [this](bool on) {
    m_runner->SetCloseAfterCancel(on);
    ProfileDocument doc;
    const std::string path = ManagementFile(m_view.State().programFolder);
    doc.Load(path);
    doc.Write("ScheduleMng", "SchCancelClose", on ? "1" : "0");
    doc.Save();
  });
}

ScheduleExecutionWindow::~ScheduleExecutionWindow() {
  if (m_maintenance != nullptr) m_maintenance->SetScheduleWindow(kNoWindow);
  if (m_handle != kNoWindow) m_bridge.UnregisterWindow(m_handle);
}

void ScheduleExecutionWindow::Open() {
  if (m_handle == kNoWindow) m_handle = m_bridge.RegisterWindow([this](Message& msg) { OnMessage(msg); });
  m_runner->SetWindow(m_handle);
  if (m_maintenance != nullptr) m_maintenance->SetScheduleWindow(m_handle);
  m_runner->Open();
  RefreshAll();
  ShowIdleStatus();
  const long closeOption =
      profile::ReadInt(ManagementFile(m_view.State().programFolder), "ScheduleMng", "SchCancelClose", 1);
  m_closeAfterCancel->setChecked(closeOption != 0);
  m_runner->SetCloseAfterCancel(closeOption != 0);
  m_cancel->setEnabled(true);
  FitWindowToScreen(*this, *m_panelArea);
  m_timer->start();
}

void ScheduleExecutionWindow::OnTick() {
  if (m_runner->Running()) {
    m_runner->Tick();
    panel(m_runner->RunningNumber())->SetState(m_runner->BlinkOn() ? 2 : 1);
    return;
  }
  m_runner->Tick();
}

void ScheduleExecutionWindow::OnMessage(Message& msg) {
  if (msg.number != UM_REQUEST) return;
  if (auto* block = BlockAs<RequestBlock>(msg)) m_runner->OnRequest(*block);
}

void ScheduleExecutionWindow::RefreshPanel(int number) {
  ScheduleEntry& e = m_runner->Entry(number);
  const int other = e.Settings().OtherSchedule;
  const ScheduleEntry* o = other >= 1 && other <= kScheduleCount ? &m_runner->Entry(other) : nullptr;
  panel(number)->Fill(e, ScheduleTargetCountShown(e, o));
}

void ScheduleExecutionWindow::RefreshAll() {
  for (int n = 1; n <= kScheduleCount; ++n) RefreshPanel(n);
}

void ScheduleExecutionWindow::ShowProgress(int total, int processed) {
  m_progressTotal = total;
  m_progressDone = processed;
  if (m_progressPause->isActive()) {
    m_progressPending = true;
    return;
  }
  ApplyProgress();
  m_progressPause->start();
}

void ScheduleExecutionWindow::ApplyProgress() {
  m_progressPending = false;
  m_progressText->setText(QString::asprintf("%d台／%d台完了", m_progressTotal, m_progressDone));
  if (m_bar->maximum() != m_progressTotal) m_bar->setRange(0, m_progressTotal);
  m_bar->setValue(m_progressDone);
}

void ScheduleExecutionWindow::ShowIdleStatus() {
  m_progressPause->stop();
  m_progressPending = false;
  m_status->setText(QString::fromUtf8(kIdleText));
  m_operation->clear();
  m_progressText->clear();
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
}

void ScheduleExecutionWindow::OnCancel() {
  if (m_runner->Running()) {
    if (!m_runner->RequestCancel()) return;
    m_cancel->setEnabled(false);
    m_status->setText(QString::fromUtf8(kWaitingText));
    return;
  }
  CloseWindow();
}

void ScheduleExecutionWindow::OnClearAll() {
  if (m_view.Messages().AppMessageBox(350, 2, kClearText, kClearCaption, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) !=
      IDYES) {
    return;
  }
  m_runner->ClearAllResults();
  RefreshAll();
  if (m_runner->Running()) {
    panel(m_runner->RunningNumber())->SetState(2);
    panel(m_runner->RunningNumber())->ShowRunning();
  }
}

void ScheduleExecutionWindow::CloseWindow() {
  if (m_closing) return;
  m_closing = true;
  m_timer->stop();
  m_progressPause->stop();
  if (m_maintenance != nullptr) m_maintenance->SetScheduleWindow(kNoWindow);
  if (m_handle != kNoWindow) {
    m_bridge.UnregisterWindow(m_handle);
    m_handle = kNoWindow;
  }
  hide();
  if (QWidget* main = m_view.window()) main->show();
  m_view.EnableFrame(true);
  if (m_view.PendingRefresh()) m_view.Reload(false, false);
  emit windowClosed();
  deleteLater();
}

void ScheduleExecutionWindow::closeEvent(QCloseEvent* e) {
  // The title bar's close is "ｷｬﾝｾﾙ": it cancels a run, or closes when idle.
  e->ignore();
  if (!m_closing) OnCancel();
}

void ScheduleExecutionWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    OnCancel();
    return;
  }
  QDialog::keyPressEvent(e);
}

void ScheduleExecutionWindow::changeEvent(QEvent* e) {
  // Minimising the window hides the main window; restoring shows it again.
  if (e->type() == QEvent::WindowStateChange) {
    if (QWidget* main = m_view.window(); main != nullptr && main != this) {
      if (isMinimized()) {
        main->hide();
      } else {
        main->show();
      }
    }
  }
  QDialog::changeEvent(e);
}

}  // namespace vx
