#include "ui/app/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "app/messages.h"
#include "ui/app/main_menu.h"
#include "ui/common/system_beep.h"

namespace vx {

namespace {
const char* const kIndicatorTexts[] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
constexpr int kIndicatorPollMs = 500;
// The engine-busy flag is a plain word of the manager's; a remembered close
// looks at it this often.
constexpr int kCloseRetryMs = 100;
}  // namespace

CMainFrame::CMainFrame(AppState& state, QWidget* parent) : QMainWindow(parent), m_state(state) {
  m_state.engineBusy.store(0);
  m_closeWhenIdle.setInterval(kCloseRetryMs);
  connect(&m_closeWhenIdle, &QTimer::timeout, this, [this] {
    if (m_state.engineBusy.load() == 0) RequestCloseWhenIdle();
  });

  BuildMainMenu(
      menuBar(), [this](int id) { RunCommand(id); }, [this] { OnMenuShown(); },
      [this] { OnMenuHidden(); });

  // Message pane, then the four lock indicators.
  m_messageText = QStringLiteral("ﾚﾃﾞｨ");
  m_message = new QLabel(m_messageText, this);
  m_message->setObjectName(QStringLiteral("messagePane"));
  statusBar()->addWidget(m_message, 1);
  for (int i = 0; i < 4; ++i) {
    auto* pane = new QLabel(this);
    pane->setObjectName(QStringLiteral("indicator%1").arg(i));
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromUtf8(kIndicatorTexts[i])) + 8);
    statusBar()->addPermanentWidget(pane);
    m_indicators[i] = pane;
  }
  RefreshIndicators();
  connect(&m_indicatorTimer, &QTimer::timeout, this, &CMainFrame::RefreshIndicators);
  m_indicatorTimer.start(kIndicatorPollMs);

  m_menuBusyTimer.setSingleShot(true);
  m_menuBusyTimer.setInterval(kMenuBusyTimerMs);
  connect(&m_menuBusyTimer, &QTimer::timeout, this, [this] { m_state.menuBusy.fetch_xor(1); });

  PlaceOnWorkArea();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::AppendMenuItems(const std::vector<MenuItemDef>& items) {
  BuildMenuItems(
      menuBar(), items, [this](int id) { RunCommand(id); }, [this] { OnMenuShown(); }, [this] { OnMenuHidden(); });
}

QRect CMainFrame::GeometryFor(const QRect& workArea) {
  // The work area's right and bottom edges, as exclusive coordinates.
  const int right = workArea.x() + workArea.width();
  const int bottom = workArea.y() + workArea.height();
  const int w = std::min(right, kMaxWidth);
  const int h = std::min(bottom, kMaxHeight);
  return QRect((right - w) / 2, (bottom - h) / 2, w, h);
}

void CMainFrame::PlaceOnWorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  m_wanted = GeometryFor(screen->availableGeometry());
  resize(m_wanted.size());
  move(m_wanted.topLeft());
  m_fitFrame = true;
}

void CMainFrame::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!m_fitFrame) return;
  m_fitFrame = false;
  // The size rule is for the whole window; take the decorations off the client area.
  const QRect frame = frameGeometry();
  const int dw = frame.width() - width();
  const int dh = frame.height() - height();
  if (dw > 0 || dh > 0) resize(m_wanted.width() - dw, m_wanted.height() - dh);
  move(m_wanted.topLeft());
}

void CMainFrame::StartMenuBusyTimer() { m_menuBusyTimer.start(); }

void CMainFrame::StopMenuBusyTimer() { m_menuBusyTimer.stop(); }

void CMainFrame::RunCommand(int id) {
  if (!m_commandHandler) return;
  ++m_commandDepth;
  m_commandHandler(id);
  --m_commandDepth;
}

void CMainFrame::OnMenuShown() {
  m_state.menuBusy.store(1);
  // The menu items have no prompt texts: the pane stays empty while a menu is open.
  m_menuOpen = true;
  m_message->clear();
}

void CMainFrame::OnMenuHidden() {
  // A pop-up closes also when the user moves to the next one; the menu as a
  // whole is closed only when no pop-up is open once this has settled.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (QApplication::activePopupWidget() != nullptr) return;
        if (m_menuOpen) {
          m_menuOpen = false;
          m_message->setText(m_messageText);
        }
        // A command still running (its question's event loop handled this)
        // holds the flag itself and starts the timer when it ends.
        if (m_commandDepth == 0) StartMenuBusyTimer();
      },
      Qt::QueuedConnection);
}

void CMainFrame::EnableFrame(bool enable) {
  m_frameEnabled = enable;
  menuBar()->setEnabled(enable);
  if (QWidget* view = centralWidget()) view->setEnabled(enable);
}

void CMainFrame::SetSimpleText(const QString& text) {
  for (QLabel* pane : m_indicators) pane->hide();
  m_messageText = text;
  if (!m_menuOpen) m_message->setText(text);
}

QString CMainFrame::StatusText() const { return m_message->text(); }

void CMainFrame::RefreshIndicators() {
  for (int i = 0; i < 4; ++i) {
    const std::optional<bool> on = m_locks.State(static_cast<LockKey>(i));
    m_indicators[i]->setText(on.value_or(false) ? QString::fromUtf8(kIndicatorTexts[i]) : QString());
  }
}

void CMainFrame::RequestClose() {
  m_closeRequested = true;
  close();
  m_closeRequested = false;
}

void CMainFrame::RequestCloseWhenIdle() {
  if (m_state.engineBusy.load() == 0) {
    RequestClose();
    if (m_closeAccepted) {
      m_closeWhenIdle.stop();
      return;
    }
  }
  m_closeWhenIdle.start();
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // A disabled window takes no input from the user; a close request still arrives.
  if (!m_frameEnabled && !m_closeRequested) {
    e->ignore();
    return;
  }
  if (m_state.engineBusy.load() != 0) {
    SystemBeep(BeepKind::Exclamation);
    e->ignore();
    return;
  }
  const ThreadId ui = m_state.uiThreadId.load();
  for (ThreadId target : {m_state.commMgrThreadId.load(), m_state.timerThreadId.load()}) {
    m_state.router.PostThreadMessage(target,
                                     Message{UM_START_STOP, 0, 0, std::make_unique<StartStopBlock>(ui, kStopCommand)});
  }
  if (m_closeGraceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_closeGraceMs));
  m_indicatorTimer.stop();
  m_menuBusyTimer.stop();
  m_closeWhenIdle.stop();
  m_closeAccepted = true;
  e->accept();
  emit closed();
}

}  // namespace vx
