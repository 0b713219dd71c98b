/*
 * Builds a fixed-size dialog from MB_ type bits and runs it modally; the buttons, Esc, reject()
 * and the bridge's message all end in done(), whose code exec() hands back to Run. The constructor
 * decodes the bits, computes the layout once and creates all three buttons, hiding those not
 * wanted. The first show then places the dialog and beeps, using the layout and icon kind stored
 * by the constructor.
 */
#include "ui/common/app_message_box.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "app/message_service.h"
#include "app/messages.h"
#include "ui/common/system_beep.h"
#include "ui/common/message_bridge.h"

namespace vx {

namespace {
constexpr int kClientHeight = 100;
constexpr int kButtonY = 65;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 20;
constexpr int kTextX = 60;
}  // namespace

int AppMessageBox::WidthFor(int widthSelector) {
  switch (widthSelector) {
    case 0: return 360;
    case 1: return 500;
    case 2: return 700;
    default: break;
  }
  // Other selectors are the width itself in pixels, but at least 280: 3 gives 280, 400 gives 400.
  return widthSelector < 280 ? 280 : widthSelector;
}

// Selector 0, two lines and a caption of 30 give a window of 360 by 130, text at (60, 20) sized
// 280 by 32, OK at x 140, and the pair at x 90 and 190, 20 pixels apart. Above three lines the
// text keeps the height for three, 44.
AppMessageBox::Layout AppMessageBox::LayoutFor(int widthSelector, int lineCount, int captionHeight) {
  Layout l;
  l.width = WidthFor(widthSelector);
  l.height = captionHeight + kClientHeight;
  int y = 25;
  int h = 20;
  if (lineCount == 2) {
    y = 20;
    h = 32;
  } else if (lineCount >= 3) {
    y = 15;
    h = 44;
  }
  l.text = QRect(kTextX, y, l.width - 80, h);
  l.ok = QRect(l.width / 2 - 40, kButtonY, kButtonWidth, kButtonHeight);
  l.yes = QRect(l.width / 2 - 90, kButtonY, kButtonWidth, kButtonHeight);
  l.no = QRect(l.width / 2 + 10, kButtonY, kButtonWidth, kButtonHeight);
  return l;
}

int AppMessageBox::IconKindFor(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP: return IconError;
    case MB_ICONQUESTION: return IconQuestion;
    case MB_ICONEXCLAMATION: return IconWarning;
    default: return IconInformation;
  }
}

AppMessageBox::AppMessageBox(QWidget* owner, int widthSelector, int lineCount, const QString& text,
                             const QString& caption, unsigned type)
    : QDialog(owner) {
  m_iconKind = IconKindFor(type);
  // Any other button type, MB_OKCANCEL included, gets a lone OK button.
  m_yesNo = (type & MB_TYPEMASK) == MB_YESNO;
  m_defaultSecond = (type & MB_DEFMASK) == MB_DEFBUTTON2;
  m_captionHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  m_layout = LayoutFor(widthSelector, lineCount, m_captionHeight);

  setWindowTitle(caption);
  setFixedSize(m_layout.width, kClientHeight);

  // Indexed by IconKind, like kBeeps in showEvent: a new or moved kind must change both tables.
  static constexpr QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxQuestion,
                                                      QStyle::SP_MessageBoxWarning,
                                                      QStyle::SP_MessageBoxInformation};
  m_icon = new QLabel(this);
  m_icon->setObjectName(QStringLiteral("icon%1").arg(iconResource()));
  m_icon->setPixmap(style()->standardIcon(kIcons[m_iconKind]).pixmap(32, 32));
  m_icon->setGeometry(16, 18, 32, 32);

  m_text = new QLabel(text, this);
  m_text->setObjectName(QStringLiteral("text"));
  m_text->setGeometry(m_layout.text);
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  m_yes = new QPushButton(QStringLiteral("はい"), this);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_no = new QPushButton(QStringLiteral("いいえ"), this);
  m_yes->setGeometry(m_layout.yes);
  m_ok->setGeometry(m_layout.ok);
  m_no->setGeometry(m_layout.no);
  // With auto-default on, a focused button would take the default role from the one chosen below.
  for (QPushButton* b : {m_yes, m_ok, m_no}) b->setAutoDefault(false);
  connect(m_yes, &QPushButton::clicked, this, [this] { done(IDYES); });
  connect(m_ok, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(m_no, &QPushButton::clicked, this, [this] { done(IDNO); });

  QPushButton* def = nullptr;
  if (m_yesNo) {
    m_ok->hide();
    def = m_defaultSecond ? m_no : m_yes;
  } else {
    m_yes->hide();
    m_no->hide();
    def = m_ok;
  }
  def->setDefault(true);
  def->setFocus();
}

int AppMessageBox::Run(MessageBridge* bridge, WindowHandle* handleSlot) {
  WindowHandle handle = kNoWindow;
  if (bridge != nullptr && handleSlot != nullptr) {
    handle = bridge->RegisterWindow([this](Message& msg) {
      // A message that comes while the dialog is not on screen is ignored.
      if (msg.number != UM_CLOSE_MESSAGE_BOX || !isVisible()) return;
      m_closedFromOutside = true;
      done(IDNO);
    });
    *handleSlot = handle;
  }
  const int result = exec();
  if (handle != kNoWindow) {
    // The handler captures this, so it must be gone before the dialog is.
    bridge->UnregisterWindow(handle);
    *handleSlot = kNoWindow;
  }
  return result;
}

void AppMessageBox::reject() { done(IDNO); }

void AppMessageBox::PlaceOnOwner() {
  QRect area;
  if (QWidget* owner = parentWidget()) {
    area = owner->window()->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  const QPoint c = area.center();
  // The height includes the caption because move() sets the frame's corner: for an owner centred
  // at (500, 400), a 360 by 130 window goes to (320, 335).
  move(c.x() - m_layout.width / 2, c.y() - m_layout.height / 2);
}

void AppMessageBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A later show neither moves the dialog again nor beeps.
  if (m_placed) return;
  m_placed = true;
  PlaceOnOwner();
  static constexpr BeepKind kBeeps[] = {BeepKind::Stop, BeepKind::Question, BeepKind::Exclamation,
                                        BeepKind::Asterisk};
  SystemBeep(kBeeps[m_iconKind]);
  QPushButton* def = m_yesNo ? (m_defaultSecond ? m_no : m_yes) : m_ok;
  def->setFocus();
}

void AppMessageBox::keyPressEvent(QKeyEvent* e) {
  // Caught before QDialog sees it, which would call reject() and so return IDNO.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    done(IDCANCEL);
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace vx
