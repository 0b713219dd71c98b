#pragma once
// One edit of a setting file from definition to saved file: load and check
// the definition, read the file, merge its values and show the editor window
// (through a small interface, so the flow runs without widgets in tests).
#include <memory>
#include <string>
#include <vector>

#include "editor/setting_editor_model.h"

namespace vx {

class AppLog;
class MessageService;

// The editor window. Exec shows it modally over the model (already merged)
// and returns true when the user saved (the file was written or the write
// failed: see SettingEditorModel) and false on Cancel or a fatal fault.
class SettingEditorWindow {
 public:
  virtual ~SettingEditorWindow() = default;
  virtual bool Exec(SettingEditorModel& model) = 0;
  // After Exec returned true: whether the file was written and "端末書込み" was checked.
  virtual bool Saved() const = 0;
  virtual bool WriteToTerminalChecked() const = 0;
};

extern const char* const kConfigErrorText;
extern const char* const kConfigErrorCaption;
extern const char* const kIniErrorText;
extern const char* const kIniErrorCaption;
// The question shown before the editor opens on a file that a save would
// shorten (a key twice in a section, a line longer than the reader's buffer):
// "はい" edits, anything else ends the edit.
extern const char* const kLossCaption;
std::string SettingFileLossText(const std::string& path, const std::vector<std::string>& lost);

class SettingEdit {
 public:
  SettingEdit(SettingEditParams params, AppLog& log, MessageService& messages);
  virtual ~SettingEdit() = default;

  // The whole edit. Result: whether a write of the saved file to the terminal
  // was asked for (a terminal file saved with "端末書込み" checked).
  bool Run(SettingEditorWindow& window);

  // The steps before the window, for callers that show it themselves: null
  // after the failure was logged and shown, or when the user stopped at the
  // question about data that a save would lose.
  std::unique_ptr<SettingEditorModel> Prepare();

  const SettingEditParams& Params() const { return m_params; }
  bool WriteToTerminal() const { return m_writeToTerminal; }

 private:
  void LogConfigLine(const std::string& text);
  SettingEditParams m_params;
  AppLog& m_log;
  MessageService& m_messages;
  bool m_writeToTerminal = false;
};

}  // namespace vx
