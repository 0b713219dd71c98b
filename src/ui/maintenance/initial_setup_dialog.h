#pragma once
// Dialog 188 "初期設定実行": the start number and range of the SIP addresses
// that new terminals receive, the addresses of the range already in the
// register, and "実行"/"終了" of the initial-setup mode. While the mode is off
// the dialog keeps the main frame disabled; "実行" enables the frame and the
// dialog stays open, so the administrator can work while terminals are set up.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vx {

class CTerminalView;
class InitialSetupState;

class InitialSetupDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kStartEdit = 1115;
  static constexpr int kRangeEdit = 1116;

  InitialSetupDialog(CTerminalView& view, InitialSetupState& setup, QWidget* owner);
  ~InitialSetupDialog() override;

  // After a terminal's setup ended (kind 43): the list again; a full range ends the mode.
  void Refresh();

  QLineEdit* startEdit() const { return m_start; }
  QLineEdit* rangeEdit() const { return m_range; }
  QTreeWidget* list() const { return m_list; }
  QLabel* countLabel() const { return m_count; }
  QPushButton* runButton() const { return m_run; }
  QPushButton* endButton() const { return m_end; }
  QPushButton* closeButton() const { return m_close; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  bool ModeOn() const;
  void OnStartLeft();
  void OnRangeLeft();
  void OnRun();
  void OnEnd();
  // Shared end of "終了" and of a full range.
  void LeaveMode();
  void SetModeControls(bool modeOn);
  void Fill();
  // Writes start number and range to the register when they changed.
  void Store(const std::string& oldStart, const std::string& oldRange);
  void ShowRangeMessage(unsigned icon);

  CTerminalView& m_view;
  InitialSetupState& m_setup;
  QLineEdit* m_start = nullptr;
  QLineEdit* m_range = nullptr;
  QTreeWidget* m_list = nullptr;
  QLabel* m_count = nullptr;
  QPushButton* m_run = nullptr;
  QPushButton* m_end = nullptr;
  QPushButton* m_close = nullptr;
  std::string m_startNo;
  std::string m_rangeText;
  // An edit's check runs once per leave, not again when its own message box takes the focus.
  bool m_checking = false;
};

}  // namespace vx
