#pragma once
// The modeless window that stays open while an operation on many terminals or
// register rows runs: what is being done, how many items are done, and "中止"
// where the operation can be cancelled.
#include <QDialog>
#include <QString>

#include "platform/message_loop.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vx {

struct AppState;
class MessageBridge;

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kLastKnownKind = 14;

  ProgressDialog(AppState& state, MessageBridge& bridge, QWidget* owner = nullptr);
  ~ProgressDialog() override;

  // Title and operation text of a kind; false for kinds without texts of their own.
  static bool TextsFor(int operationKind, QString* title, QString* operation);
  // Whether the operation of the kind can be cancelled.
  static bool CanCancel(int operationKind);

  void SetOperationKind(int kind) { m_kind = kind; }
  int OperationKind() const { return m_kind; }

  // Creates the window for the operation about to start and shows it; from now
  // on progress posted to Handle() arrives here.
  void Open();
  // Ends the window at the end of the operation.
  void Destroy();
  bool IsOpen() const { return m_handle != kNoWindow; }
  WindowHandle Handle() const { return m_handle; }

  // The display update of a progress record, for callers on the UI thread.
  void SetProgress(long processed, long total);

  QLabel* operationLabel() const { return m_operation; }
  QLabel* counterLabel() const { return m_counter; }
  QLabel* statusLabel() const { return m_status; }
  QProgressBar* progressBar() const { return m_bar; }
  QPushButton* cancelButton() const { return m_cancel; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void OnMessage(Message& msg);
  void OnCancel();

  AppState& m_state;
  MessageBridge& m_bridge;
  int m_kind = 0;
  WindowHandle m_handle = kNoWindow;
  QLabel* m_operation = nullptr;
  QLabel* m_counter = nullptr;
  QProgressBar* m_bar = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace vx
