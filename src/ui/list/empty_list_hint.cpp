#include "ui/list/empty_list_hint.h"

#include <QEvent>
#include <QLabel>

#include "db/list_condition.h"
#include "ui/list/terminal_view.h"

namespace vx {

EmptyListHint::EmptyListHint(CTerminalView& view, int udpPort) : QObject(&view), m_view(view) {
  m_label = new QLabel(TextFor(udpPort), view.viewport());
  m_label->setAlignment(Qt::AlignCenter);
  m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_label->setForegroundRole(QPalette::PlaceholderText);
  m_label->hide();
  view.viewport()->installEventFilter(this);
  connect(&view, &CTerminalView::listFilled, this, &EmptyListHint::OnFilled);
}

QString EmptyListHint::TextFor(int udpPort) {
  return QStringLiteral("端末が報告すると一覧に表示されます（UDP %1）").arg(udpPort);
}

void EmptyListHint::OnFilled(int count) {
  // Under a filter an empty list says nothing about where terminals come from.
  ListCondition unfiltered = m_view.Condition();
  unfiltered.ClearFilters();
  const bool show = count == 0 && unfiltered == m_view.Condition();
  if (show) Place();
  m_label->setVisible(show);
}

void EmptyListHint::Place() {
  const QSize area = m_view.viewport()->size();
  const QSize wanted = m_label->sizeHint();
  m_label->setGeometry((area.width() - wanted.width()) / 2, (area.height() - wanted.height()) / 3, wanted.width(),
                       wanted.height());
}

bool EmptyListHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view.viewport() && event->type() == QEvent::Resize) Place();
  return QObject::eventFilter(watched, event);
}

}  // namespace vx
