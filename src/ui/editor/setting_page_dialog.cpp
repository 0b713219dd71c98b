#include "ui/editor/setting_page_dialog.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace vx {

SettingPageDialog::SettingPageDialog(QWidget* parent) : QScrollArea(parent), m_content(new QWidget) {
  setObjectName(QStringLiteral("187"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  m_content->resize(600, m_height);
  setWidget(m_content);
  QScrollBar* bar = verticalScrollBar();
  ApplySteps();
  // Dragging the thumb or scrolling to a control may stop between rows.
  connect(bar, &QScrollBar::valueChanged, this, [bar](int value) {
    if (value % kRowPitch != 0) bar->setValue(value - value % kRowPitch);
  });
}

int SettingPageDialog::NextRowY() {
  const int y = kFirstRowY + kRowPitch * m_rows++;
  if (m_height - y <= kRowPitch) {
    m_height += kRowPitch;
    m_content->resize(m_content->width(), m_height);
  }
  return y;
}

void SettingPageDialog::resizeEvent(QResizeEvent* event) {
  // The rows keep the page's width less the room of the scroll bar.
  m_content->resize(event->size().width() - verticalScrollBar()->sizeHint().width(), m_height);
  QScrollArea::resizeEvent(event);
  ApplySteps();
}

bool SettingPageDialog::eventFilter(QObject* watched, QEvent* event) {
  const bool result = QScrollArea::eventFilter(watched, event);
  if (watched == m_content && event->type() == QEvent::Resize) ApplySteps();
  return result;
}

void SettingPageDialog::ApplySteps() {
  verticalScrollBar()->setSingleStep(kRowPitch);
  verticalScrollBar()->setPageStep(8 * kRowPitch);
}

}  // namespace vx
