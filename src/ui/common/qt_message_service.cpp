/*
 * Shows message boxes through Qt for callers that speak in Win32 style bits and result codes. The
 * application's own box opens over the stored owner and its Run result is passed on unchanged. The
 * system box has no parent; its icon, buttons and default come from the masked style bits, and the
 * pressed button is translated back to IDYES, IDNO or IDOK.
 */
#include "ui/common/qt_message_service.h"

#include <QMessageBox>

#include "ui/common/app_message_box.h"

namespace vx {

int QtMessageService::AppMessageBox(int widthSelector, int lineCount, const std::string& text,
                                    const std::string& caption, unsigned type) {
  vx::AppMessageBox box(m_owner, widthSelector, lineCount, QString::fromStdString(text),
                        QString::fromStdString(caption), type);
  return box.Run();
}

int QtMessageService::SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
  QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                  yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
  if (yesNo) box.setDefaultButton((type & MB_DEFMASK) == MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
  switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Ok: return IDOK;
    // Any other result still needs a valid code: a question counts as answered No, a plain notice
    // as OK.
    default: return yesNo ? IDNO : IDOK;
  }
}

}  // namespace vx
