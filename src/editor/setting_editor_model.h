#pragma once
// The logic of one open setting editor, without widgets: which items get a
// row and which are written, what every control shows, the checks of typed
// and chosen values, the dependency engine (simple dependents enabled by their
// parent, rule dependents taking a child detail's rules) and the saving of the
// file. The window forwards user actions here and mirrors what the model
// tells its SettingEditorView.
#include <memory>
#include <string>
#include <vector>

#include "editor/setting_definition.h"
#include "editor/setting_file.h"

namespace vx {

// The flags of one edit.
struct SettingEditParams {
  std::string definitionPath;
  std::string iniPath;  // may be empty for a new common file
  std::string title;
  std::string machineName;
  bool commonFile = false;
  bool systemFile = false;
  bool settingFile = false;
  bool terminalFile = false;
  std::string okText = "保存";
  std::string cancelText = "キャンセル";
  int width = 800;
  int height = 600;
  std::string termId;
  std::string programFolder;  // ends in "/"
};

// The five uses of the editor.
enum class SettingFileUse { TerminalSystem, TerminalUser, CommonSystem, CommonUser, FirmwareRegistration };
// Flags and button text of a use (the paths, title and terminal are the caller's).
SettingEditParams ParamsForUse(SettingFileUse use);

// What the window shows; every call names an item number.
class SettingEditorView {
 public:
  virtual ~SettingEditorView() = default;
  virtual void SetItemEnabled(int item, bool enabled) = 0;
  virtual void SetItemText(int item, const std::string& text) = 0;  // edits, IP control ("" is blank), static text
  virtual void SetItemOptions(int item, const std::vector<std::string>& texts, int selected) = 0;
  virtual void SetItemSelection(int item, int selected) = 0;
  virtual void SetItemLabel(int item, const std::string& text) = 0;
  virtual void SetItemToolTip(int item, const std::string& text) = 0;
  virtual void SetItemLengthLimit(int item, int bytes) = 0;
  // After invalid input: show the item's page and give its control the focus.
  virtual void FocusItem(int item) = 0;
};

// Outcome of a user action.
enum class EditOutcome {
  kUnchanged,  // nothing to do (the text is what the control showed)
  kAccepted,   // the value changed
  kRefused,    // invalid input: the previous value (or nothing) was put back
  kFatal,      // the definition cannot go on (the stop box; the window closes)
};

class SettingEditorModel {
 public:
  SettingEditorModel(SettingEditParams params, SettingDefinition definition, DefinitionErrorSink log);

  // Merges the values of a read setting file (CP932) into the items.
  void Merge(const SettingFileContent& file);
  // Computes rows, shown texts and limits and runs every parent's group over
  // its dependents, as the window does when it is built. False on a fatal
  // fault (logged). The view may be null (no window).
  bool Build(SettingEditorView* view);
  // The view that mirrors later changes (the window, once its controls exist).
  void SetView(SettingEditorView* view) { m_view = view; }

  const SettingEditParams& Params() const { return m_params; }
  const SettingDefinition& Definition() const { return m_def; }
  int ItemCount() const { return static_cast<int>(m_def.items.size()); }
  const DefinitionItem& Item(int item) const { return m_def.items[item]; }

  // Rows: items shown in the editor, by section, in item order.
  bool IsShown(int item) const;
  bool HasRow(int item) const;
  bool HasWriteCheckBox(int item) const;
  bool IsWriteChecked(int item) const { return m_state[item].writeChecked; }
  void SetWriteChecked(int item, bool checked) { m_state[item].writeChecked = checked; }
  bool IsWritten(int item) const;
  std::vector<int> RowItems(int section) const;
  bool SectionHasRows(int section) const;

  // What a row shows.
  bool IsEnabled(int item) const { return m_state[item].enabled; }
  std::string LabelText(int item) const;
  std::string ExplainText(int item) const;
  std::string ToolTipText(int item) const;  // "\r\n" as a line break, cut to 500 bytes
  std::string ShownText(int item) const { return m_state[item].shown; }
  std::vector<std::string> OptionTexts(int item) const;
  int SelectedOption(int item) const;
  int LengthLimit(int item) const;
  int EffectiveInputNeed(int item) const { return m_state[item].inputNeed; }
  const TextLimits& EffectiveTextLimits(int item) const;
  const IpLimits& EffectiveIpLimits(int item) const;
  const std::vector<ComboOption>& EffectiveOptions(int item) const;
  // The group the item's parent currently selects for it.
  const std::string& ParentGroup(int item) const { return m_state[item].group; }
  // A fatal fault happened (logged): the window must close with the stop box.
  bool Failed() const { return m_failed; }
  bool Refocused() const { return m_refocused; }
  // The file's value fails the rules in force since opening: it is kept (and
  // written back unchanged) until the user changes the field or its parent.
  bool MarkedInvalid(int item) const { return m_state[item].invalid; }
  void ClearRefocused() { m_refocused = false; }

  // User actions (text in UTF-8). Edits and the path field report their text
  // when they lose the focus; the IP control reports "a.b.c.d" ("" when blank,
  // empty fields count as 0); a list reports the chosen index.
  EditOutcome OnTextEdited(int item, const std::string& text);
  EditOutcome OnIpEdited(int item, const std::string& text);
  EditOutcome OnOptionChosen(int item, int index);

  // The checks of the editor (also used on put-back).
  bool IsValidText(int item, const std::string& text) const;
  bool IsValidIp(int item, const std::string& text) const;

  // Saving. The message of required items left empty ("" when none).
  std::string RequiredMessage() const;
  // Common files: where the save dialog starts, its filter and the name check
  // ("" when the chosen file name is acceptable, else the stop text).
  std::string CommonSaveFolder() const;
  std::string CommonSaveFilter() const;
  std::string CommonFileNameError(const std::string& path) const;
  // The bytes the file gets, and writing them (temporary file + rename; the
  // old file stays when the write fails). Failures are logged.
  std::string FileBytes() const;
  bool WriteFile(const std::string& path);

 private:
  struct ItemState {
    bool row = false;
    bool enabled = true;
    bool writeChecked = false;
    int detail = -1;  // the child detail in force, -1: the item's own rules
    int inputNeed = 0;
    bool invalid = false;  // see MarkedInvalid
    std::string group;
    std::string shown;
  };

  std::string ShownFor(int item, const std::string& value) const;
  std::string CurrentGroup(int parent) const;
  bool ApplyGroup(int parent, const std::string& group);
  void SetValue(int item, const std::string& value);
  void ShowValue(int item);
  void Refuse(int item, const std::string& fallbackShown);
  void ClearInvalid(int item);
  void LogItem(int item, const char* activity);

  SettingEditParams m_params;
  SettingDefinition m_def;
  DefinitionErrorSink m_log;
  std::vector<ItemState> m_state;
  SettingEditorView* m_view = nullptr;
  bool m_refocused = false;
  bool m_failed = false;
  bool m_opening = false;  // Build runs the groups of the file as opened
};

// Value of an IPv4 text "a.b.c.d" (first octet most significant); false when
// it is not one. Empty fields count as 0.
bool ParseIpValue(const std::string& text, std::uint32_t& value);

}  // namespace vx
