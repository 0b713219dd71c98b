/*
 * Runs one edit of a setting file in stages: Prepare loads and checks the definition and merges
 * the file's values into a model, the window edits that model, and Run turns the outcome into a
 * yes or no on writing to the terminal. Failures in Prepare are logged first, then shown in a stop
 * box. A fatal fault inside the window reaches Run through the model's Failed().
 */
#include "editor/setting_edit.h"

#include "app/codes.h"
#include "app/log.h"
#include "app/message_service.h"

namespace vx {

const char* const kConfigErrorText = "設定編集用のConfigファイルに異常があります。\nお手数ですが、購入元にお問い合わせ願います。";
const char* const kConfigErrorCaption = "Configファイルエラー";
const char* const kIniErrorText = "設定ファイル(iniファイル)の情報の取得に失敗しました。\n設定ファイルを更新して再度実行してください。";
const char* const kIniErrorCaption = "設定ファイルエラー";

SettingEdit::SettingEdit(SettingEditParams params, AppLog& log, MessageService& messages)
    : m_params(std::move(params)), m_log(log), m_messages(messages) {}

void SettingEdit::LogConfigLine(const std::string& text) {
  m_log.WriteErrorLog(std::make_unique<ErrorLogRecord>(m_params.termId, LogError::kConfigFile, 0, text));
}

std::unique_ptr<SettingEditorModel> SettingEdit::Prepare() {
  m_writeToTerminal = false;
  // The sink captures this and is passed on into the model, so a model returned by Prepare must
  // not outlive this object.
  auto sink = [this](const std::string& line) { LogConfigLine(line); };
  SettingDefinition definition;
  if (!definition.Load(m_params.definitionPath, m_params.settingFile, sink) || !definition.Validate(sink)) {
    LogConfigLine(m_params.termId + " " + m_params.definitionPath);
    m_messages.SystemMessageBox(kConfigErrorText, kConfigErrorCaption, MB_OK | MB_ICONSTOP);
    return nullptr;
  }
  SettingFileContent file;
  // An empty path skips the read and leaves file empty, so Merge then marks no item as present.
  if (!m_params.iniPath.empty() && !ReadSettingFile(m_params.iniPath, file)) {
    LogConfigLine("SECTION[0] DATA[0] ファイルのオープンに失敗しました。");
    LogConfigLine("SECTION[0] DATA[0] ファイルクローズに失敗しました。");
    m_log.WriteErrorLog(std::make_unique<ErrorLogRecord>(m_params.termId, LogError::kFileOpen, 0));
    m_messages.SystemMessageBox(kIniErrorText, kIniErrorCaption, MB_OK | MB_ICONSTOP);
    return nullptr;
  }
  auto model = std::make_unique<SettingEditorModel>(m_params, std::move(definition), sink);
  model->Merge(file);
  return model;
}

bool SettingEdit::Run(SettingEditorWindow& window) {
  auto model = Prepare();
  if (!model) return false;
  // The window refuses to open on a size out of range or a terminal file without a path.
  if (m_params.width < 1 || m_params.width > 8192 || m_params.height < 1 || m_params.height > 4320) return false;
  if (m_params.iniPath.empty() && !m_params.commonFile) return false;
  if (window.Exec(*model)) {
    // Stays false for a common file, whatever the check box says.
    m_writeToTerminal = window.Saved() && !m_params.commonFile && m_params.terminalFile && window.WriteToTerminalChecked();
  } else if (model->Failed()) {
    m_messages.SystemMessageBox(kConfigErrorText, kConfigErrorCaption, MB_OK | MB_ICONSTOP);
  }
  return m_writeToTerminal;
}

}  // namespace vx
