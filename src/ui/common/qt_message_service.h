#pragma once
// The message service of the running program: the tool's message dialog,
// modal over the main window, and the system message box without owner.
#include <QPointer>
#include <QWidget>

#include "app/message_service.h"

namespace vx {

class QtMessageService : public MessageService {
 public:
  // The owner of the message dialogs; until it is set they centre on the screen.
  void SetOwner(QWidget* owner) { m_owner = owner; }
  QWidget* Owner() const { return m_owner; }

  int AppMessageBox(int widthSelector, int lineCount, const std::string& text, const std::string& caption,
                    unsigned type) override;
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) override;

 private:
  QPointer<QWidget> m_owner;
};

}  // namespace vx
