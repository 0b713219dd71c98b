#pragma once
// The setting editor window, generated from a SettingEditorModel: one tab per
// section with shown items, one row of controls per item. User edits go to
// the model; what the model decides comes back through SettingEditorView.
#include <QDialog>

#include <map>
#include <vector>

#include "editor/setting_edit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

namespace vx {

class FileDialogService;
class IpAddressEdit;
class MessageService;
class SettingPageDialog;

class SettingEditorDialog : public QDialog, public SettingEditorWindow, public SettingEditorView {
  Q_OBJECT
 public:
  SettingEditorDialog(QWidget* parent, MessageService& messages, FileDialogService& files);
  ~SettingEditorDialog() override;

  // SettingEditorWindow
  bool Exec(SettingEditorModel& model) override;
  bool Saved() const override { return m_saved; }
  bool WriteToTerminalChecked() const override { return m_writeToTerminal; }

  // Builds the window over the model without showing it (Exec does this
  // when it was not done); false after a building fault. A window is built
  // once, for one model.
  bool Build(SettingEditorModel& model);
  SettingPageDialog* Page(int section) const;
  QTabBar* Tabs() const { return m_tabs; }

  // SettingEditorView
  void SetItemEnabled(int item, bool enabled) override;
  void SetItemText(int item, const std::string& text) override;
  void SetItemOptions(int item, const std::vector<std::string>& texts, int selected) override;
  void SetItemSelection(int item, int selected) override;
  void SetItemLabel(int item, const std::string& text) override;
  void SetItemToolTip(int item, const std::string& text) override;
  void SetItemLengthLimit(int item, int bytes) override;
  void FocusItem(int item) override;

 public slots:
  void accept() override;

 private:
  struct Row {
    QLabel* label = nullptr;
    QCheckBox* check = nullptr;
    QWidget* input = nullptr;
    QLineEdit* edit = nullptr;
    QComboBox* combo = nullptr;
    IpAddressEdit* ip = nullptr;
    QLabel* readOnly = nullptr;
    QPushButton* browse = nullptr;
    QLabel* explain = nullptr;
  };

  // Places the fixed controls and the pages; the tab is shorter while the
  // message area is shown.
  void LayOutFixedControls(bool messageArea);
  void BuildRow(int item, SettingPageDialog* page);
  void ShowPage(int tab);
  // The end of an edit of a control (focus lost, Enter, list choice).
  void OnEdited(int item);
  void OnChosen(int item, int index);
  void OnBrowse(int item);
  // Applies an edit a control holds but has not reported yet (Enter right
  // after typing); false when it was refused or ended the edit.
  bool ApplyPendingChange();
  bool Handle(EditOutcome outcome);
  std::string TextOf(int item) const;

  MessageService& m_messages;
  FileDialogService& m_files;
  SettingEditorModel* m_model = nullptr;
  QTabBar* m_tabs = nullptr;
  QWidget* m_tabBody = nullptr;
  QCheckBox* m_terminalCheck = nullptr;
  QLabel* m_messageLabel = nullptr;
  QPlainTextEdit* m_message = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  std::vector<SettingPageDialog*> m_pages;  // by section, null without rows
  std::vector<int> m_tabSections;           // section of each tab
  std::map<int, Row> m_rows;
  bool m_handling = false;
  // Set while the focus is being moved back to a refused control: a second
  // refusal caused by that move puts its value back without taking the focus.
  bool m_refocusing = false;
  bool m_saved = false;
  bool m_writeToTerminal = false;
};

}  // namespace vx
