#include "editor/setting_edit.h"

#include <cstdio>
#include <set>
#include <utility>

#include "app/codes.h"
#include "app/log.h"
#include "app/message_service.h"
#include "platform/cp932.h"

namespace vx {

const char* const kConfigErrorText = "設定編集用のConfigファイルに異常があります。\nお手数ですが、購入元にお問い合わせ願います。";
const char* const kConfigErrorCaption = "Configファイルエラー";
const char* const kIniErrorText = "設定ファイル(iniファイル)の情報の取得に失敗しました。\n設定ファイルを更新して再度実行してください。";
const char* const kIniErrorCaption = "設定ファイルエラー";

const char* const kLossCaption = "設定ファイル確認";

namespace {

// At most this many lost lines are named; the rest are counted.
constexpr std::size_t kLossLinesShown = 10;

// What the next save would drop of the file as read: the later lines of a key
// that appears twice in a section (the first one is edited and written), and
// the rest of a key line longer than the reader's buffer. Only keys whose file
// value the editor takes and writes count; other keys are not written anyway.
std::vector<std::string> LostOnSave(const SettingDefinition& def, const SettingFileContent& file) {
  std::set<std::pair<std::string, std::string>> edited;  // CP932 section and key
  for (const auto& item : def.items) {
    if (!item.presentInFile || item.dispFlag == 1) continue;
    if (item.inputType < InputKind::kCombo || item.inputType > InputKind::kPath) continue;
    edited.emplace(Utf8ToCp932(def.sections[item.section].key), Utf8ToCp932(item.key));
  }
  std::vector<std::string> lost;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& k : file.keys) {
    std::pair<std::string, std::string> name{k.section, k.key};
    if (!edited.count(name)) continue;
    const std::string where = "[" + Cp932ToUtf8(k.section) + "] " + Cp932ToUtf8(k.key);
    if (!seen.insert(std::move(name)).second) {
      lost.push_back("・" + where + "=" + TruncateCp932(Cp932ToUtf8(k.value), 40) + " (重複したキーの行)");
    } else if (k.cut) {
      char limit[64];
      std::snprintf(limit, sizeof limit, " (%zuバイトを超えた部分)", kSettingFileLineBytes);
      lost.push_back("・" + where + limit);
    }
  }
  return lost;
}

}  // namespace

std::string SettingFileLossText(const std::string& path, const std::vector<std::string>& lost) {
  std::string text = "設定ファイル " + path + " を保存すると、次の内容が失われます。\n";
  for (std::size_t i = 0; i < lost.size() && i < kLossLinesShown; ++i) text += lost[i] + "\n";
  if (lost.size() > kLossLinesShown) text += "・ほか " + std::to_string(lost.size() - kLossLinesShown) + " 件\n";
  return text + "編集を続けますか？";
}

SettingEdit::SettingEdit(SettingEditParams params, AppLog& log, MessageService& messages)
    : m_params(std::move(params)), m_log(log), m_messages(messages) {}

void SettingEdit::LogConfigLine(const std::string& text) {
  m_log.WriteErrorLog(std::make_unique<ErrorLogRecord>(m_params.termId, LogError::kConfigFile, 0, text));
}

std::unique_ptr<SettingEditorModel> SettingEdit::Prepare() {
  m_writeToTerminal = false;
  auto sink = [this](const std::string& line) { LogConfigLine(line); };
  SettingDefinition definition;
  if (!definition.Load(m_params.definitionPath, m_params.settingFile, sink) || !definition.Validate(sink)) {
    LogConfigLine(m_params.termId + " " + m_params.definitionPath);
    m_messages.SystemMessageBox(kConfigErrorText, kConfigErrorCaption, MB_OK | MB_ICONSTOP);
    return nullptr;
  }
  SettingFileContent file;
  if (!m_params.iniPath.empty() && !ReadSettingFile(m_params.iniPath, file)) {
    LogConfigLine("SECTION[0] DATA[0] ファイルのオープンに失敗しました。");
    LogConfigLine("SECTION[0] DATA[0] ファイルクローズに失敗しました。");
    m_log.WriteErrorLog(std::make_unique<ErrorLogRecord>(m_params.termId, LogError::kFileOpen, 0));
    m_messages.SystemMessageBox(kIniErrorText, kIniErrorCaption, MB_OK | MB_ICONSTOP);
    return nullptr;
  }
  auto model = std::make_unique<SettingEditorModel>(m_params, std::move(definition), sink);
  model->Merge(file);
  // Data the save would drop is named before the editor opens; the user may stop here.
  const std::vector<std::string> lost = LostOnSave(model->Definition(), file);
  if (!lost.empty() &&
      m_messages.SystemMessageBox(SettingFileLossText(m_params.iniPath, lost), kLossCaption,
                                  MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
    return nullptr;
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
