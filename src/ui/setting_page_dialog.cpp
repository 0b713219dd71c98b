#include "ui/setting_page_dialog.h"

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
  verticalScrollBar()->setSingleStep(kRowPitch);
  verticalScrollBar()->setPageStep(8 * kRowPitch);
}

int SettingPageDialog::NextRowY() {
  const int y = kFirstRowY + kRowPitch * m_rows++;
  // At height 660 the sixteenth row gets y 640, which leaves 20, so the height becomes 700.
  if (m_height - y <= kRowPitch) {
    m_height += kRowPitch;
    m_content->resize(m_content->width(), m_height);
  }
  return y;
}

}  // namespace vx
