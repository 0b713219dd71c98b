/*
 * Edits an IPv4 address in four line edits that behave as one control. A third digit or a typed
 * dot moves the focus onward, and text and setText join and split the parts. The end of an edit is
 * taken from the application's focus changes, since no single field can tell whether the focus
 * went to a neighbour or left the control.
 */
#include "ui/editor/ip_address_edit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

namespace vx {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
    auto* f = new QLineEdit(this);
    f->setObjectName(QStringLiteral("field%1").arg(i));
    f->setFrame(false);
    f->setMaxLength(3);
    f->setAlignment(Qt::AlignCenter);
    // Also keeps the dot out of the last field, where the event filter does not catch it.
    f->setValidator(new QIntValidator(0, 255, f));
    f->installEventFilter(this);
    layout->addWidget(f, 1);
    m_fields[i] = f;
    // Three digits move on to the next field, as the system control does.
    if (i < 3) {
      // textEdited comes only from the user's typing, so setText does not move the focus.
      connect(f, &QLineEdit::textEdited, this, [this, i](const QString& t) {
        if (t.size() == 3) {
          m_fields[i + 1]->setFocus();
          m_fields[i + 1]->selectAll();
        }
      });
    }
  }
  // Focus given to the control as a whole lands in the first field.
  setFocusProxy(m_fields[0]);
  connect(qApp, &QApplication::focusChanged, this, &IpAddressEdit::onFocusChanged);
}

QString IpAddressEdit::text() const {
  bool blank = true;
  for (auto* f : m_fields) blank = blank && f->text().isEmpty();
  if (blank) return {};
  QStringList parts;
  for (auto* f : m_fields) parts << (f->text().isEmpty() ? QStringLiteral("0") : QString::number(f->text().toInt()));
  return parts.join(QLatin1Char('.'));
}

void IpAddressEdit::setText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  const bool ok = parts.size() == 4;
  // "10.0.0" has three parts, so every field is cleared; the parts themselves are not checked
  // here.
  for (int i = 0; i < 4; ++i) m_fields[i]->setText(ok ? parts[i] : QString());
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    for (int i = 0; i < 3; ++i) {
      if (watched == m_fields[i] && key->text() == QStringLiteral(".")) {
        m_fields[i + 1]->setFocus();
        m_fields[i + 1]->selectAll();
        // Consumed, so the dot never reaches the field's text.
        return true;
      }
    }
  }
  return QFrame::eventFilter(watched, event);
}

void IpAddressEdit::onFocusChanged(QWidget* old, QWidget* now) {
  const bool wasInside = old != nullptr && isAncestorOf(old);
  const bool isInside = now != nullptr && isAncestorOf(now);
  // Moves between the fields stay silent. A null `now`, as when the application loses the focus,
  // counts as leaving.
  if (wasInside && !isInside) emit editingFinished();
}

}  // namespace vx
