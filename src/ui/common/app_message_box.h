#pragma once
// The tool's own message dialog: a caption, one to three lines of text, one of
// four icons and either "OK" or "はい"/"いいえ", at a width the caller chooses,
// centred on its owner.
#include <QDialog>
#include <QRect>
#include <QString>

#include "platform/message_loop.h"

class QLabel;
class QPushButton;

namespace vx {

class MessageBridge;

class AppMessageBox : public QDialog {
  Q_OBJECT
 public:
  // Icon kinds and the icon resources they show.
  enum IconKind { IconError = 0, IconQuestion = 1, IconWarning = 2, IconInformation = 3 };
  static constexpr int kFirstIconResource = 162;

  struct Layout {
    int width = 0;
    int height = 0;  // of the whole window: caption height + 100
    QRect text;      // client coordinates
    QRect ok;
    QRect yes;
    QRect no;
  };
  static int WidthFor(int widthSelector);
  static Layout LayoutFor(int widthSelector, int lineCount, int captionHeight);
  static int IconKindFor(unsigned type);

  AppMessageBox(QWidget* owner, int widthSelector, int lineCount, const QString& text, const QString& caption,
                unsigned type);

  // Runs modally and returns 6 ("はい"), 7 ("いいえ", the close box, or closed
  // from outside), 1 ("OK") or 2 (Esc). With a slot, the dialog is reachable by
  // UM_CLOSE_MESSAGE_BOX while open and its handle is kept in the slot meanwhile.
  int Run(MessageBridge* bridge = nullptr, WindowHandle* handleSlot = nullptr);

  int iconKind() const { return m_iconKind; }
  int iconResource() const { return kFirstIconResource + m_iconKind; }
  bool yesNo() const { return m_yesNo; }
  bool defaultSecond() const { return m_defaultSecond; }
  bool closedFromOutside() const { return m_closedFromOutside; }
  const Layout& layout() const { return m_layout; }
  int captionHeight() const { return m_captionHeight; }
  QLabel* textLabel() const { return m_text; }
  QLabel* iconLabel() const { return m_icon; }
  QPushButton* yesButton() const { return m_yes; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* noButton() const { return m_no; }

 public slots:
  // The close box and reject() end with "いいえ"; only Esc gives 2.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void PlaceOnOwner();

  int m_iconKind = IconInformation;
  bool m_yesNo = false;
  bool m_defaultSecond = false;
  bool m_closedFromOutside = false;
  bool m_placed = false;
  int m_captionHeight = 0;
  Layout m_layout;
  QLabel* m_icon = nullptr;
  QLabel* m_text = nullptr;
  QPushButton* m_yes = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_no = nullptr;
};

}  // namespace vx
