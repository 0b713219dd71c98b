#pragma once
// The setting editor by script: the item "Port" changed to 5070 and the file
// saved, with or without the write to the terminal asked for.
#include "editor/setting_edit.h"
#include "editor/setting_editor_model.h"

namespace vx::test {

class PortEditScript : public SettingEditorWindow {
 public:
  explicit PortEditScript(bool writeToTerminal) : m_writeToTerminal(writeToTerminal) {}
  bool Exec(SettingEditorModel& model) override {
    if (!model.Build(nullptr)) return false;
    for (int i = 0; i < model.ItemCount(); ++i)
      if (model.HasRow(i) && model.Item(i).key == "Port") model.OnTextEdited(i, "5070");
    m_saved = model.WriteFile(model.Params().iniPath);
    return true;
  }
  bool Saved() const override { return m_saved; }
  bool WriteToTerminalChecked() const override { return m_writeToTerminal; }

 private:
  bool m_writeToTerminal;
  bool m_saved = false;
};

}  // namespace vx::test
