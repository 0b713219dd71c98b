#include "ui/editor/setting_file_commands.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/log.h"
#include "app/message_service.h"
#include "db/terminal_database.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "ui/common/command_ids.h"
#include "ui/common/file_dialog_service.h"
#include "ui/common/text_file_opener.h"
#include "ui/editor/setting_editor_dialog.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"

namespace vx {
namespace {

constexpr int kReadSystemCommand = 32784, kReadUserCommand = 32785;
constexpr int kWriteSystemCommand = 32786, kWriteUserCommand = 32787;

const char* const kReadQuestion = "選択した端末からファイルを読み込みますか。";
const char* const kChooseFileText = "設定ファイルを選択してください。";
const char* const kChooseFileCaption = "ファイル選択エラー";
const char* const kTemplateSeveralText =
    "電話帳テンプレートが複数存在します。\n不要なファイルを削除してから再度実行してください。";
const char* const kTemplateSeveralCaption = "電話帳テンプレート複数エラー";
const char* const kTemplateErrorText = "電話帳テンプレートに異常があります。\nお手数ですが、購入元にお問い合わせ願います。";
const char* const kTemplateErrorCaption = "電話帳テンプレートファイルエラー";

std::string LocalSettingFile(const std::string& folder, const std::string& termId, int fileKind) {
  return fileKind == SettingEditKind::kTerminalSystem ? folder + "Data/Sys/vex_sys" + termId + ".ini"
                                                      : folder + "Data/User/vex_user" + termId + ".ini";
}

bool IsFile(const std::string& path) { return !path.empty() && FileExists(path) == 1; }

}  // namespace

SettingFileCommands::SettingFileCommands(CTerminalView& view, MaintenanceCommands& maintenance,
                                         FileDialogService* dialogs)
    : QObject(&view), m_view(view), m_maintenance(maintenance), m_dialogs(dialogs) {
  if (m_dialogs == nullptr) {
    m_ownDialogs = std::make_unique<QtFileDialogService>(view.window());
    m_dialogs = m_ownDialogs.get();
  }
}

SettingFileCommands::~SettingFileCommands() = default;

void SettingFileCommands::Install() {
  QPointer<SettingFileCommands> self(this);
  auto on = [this, self](int id, std::function<void()> run) {
    m_view.SetCommand(id, [self, run] {
      if (self) run();
    });
  };
  on(ID_EDIT_TERMINAL_SYS, [this] { EditSettingFile(SettingEditKind::kTerminalSystem); });
  on(ID_EDIT_TERMINAL_USER, [this] {
    m_view.StopMenuBusyTimer();
    m_view.EnableFrame(false);
    EditSettingFile(SettingEditKind::kTerminalUser);
  });
  for (const auto& [id, kind] : {std::pair{ID_EDIT_COMMON_SYS, SettingEditKind::kCommonSystem},
                                 std::pair{ID_EDIT_COMMON_USER, SettingEditKind::kCommonUser}}) {
    on(id, [this, kind = kind] {
      m_view.StopMenuBusyTimer();
      m_view.EnableFrame(false);
      EditSettingFile(kind);
      m_view.EnableFrame(true);
      m_view.StartMenuBusyTimer();
    });
  }
  on(ID_EDIT_TERMINAL_DIAL, [this] { OnPhoneBookTemplate(); });
  on(ID_FIRMWARE_REGISTER, [this] { EditSettingFile(SettingEditKind::kFirmwareRegistration); });
}

void SettingFileCommands::LogOperation(const std::string& termId, int code, const std::string& text) {
  AppState& state = m_view.State();
  OperationLineContext context;
  // A terminal's own edit names its MAC address for the onlooker (the audit trail).
  if (state.observer && m_hasEditTerminal && !termId.empty() && Trimmed(m_editTerminal.TermID) == termId)
    context.macAddress = m_editTerminal.UserInfo1;
  WriteObservedOperationLog(state.log, state.observer, std::make_unique<OperationLogRecord>(termId, code, -1, 0, text),
                            context);
}

void SettingFileCommands::LogError(const std::string& termId, int code, const std::string& text) {
  m_view.State().log.WriteErrorLog(std::make_unique<ErrorLogRecord>(termId, code, 0, text));
}

void SettingFileCommands::End() {
  m_view.EnableFrame(true);
  m_view.StartMenuBusyTimer();
}

void SettingFileCommands::EditSettingFile(int kind) {
  m_view.StopMenuBusyTimer();
  // A copy: the question's event loop may reload the list under us.
  const std::vector<TerminalEntry> selected = m_view.SelectedEntries();
  const std::string termId = selected.empty() ? std::string() : Trimmed(selected.front().TermID);
  switch (kind) {
    case SettingEditKind::kTerminalSystem:
    case SettingEditKind::kTerminalUser:
      if (selected.empty()) return End();
      return EditTerminalFile(kind, selected.front());
    case SettingEditKind::kCommonSystem:
    case SettingEditKind::kCommonUser:
      return EditCommonFile(kind, termId);
    case SettingEditKind::kFirmwareRegistration:
      return EditFirmwareRegistration(termId);
    default:
      return End();
  }
}

void SettingFileCommands::EditTerminalFile(int kind, const TerminalEntry& entry) {
  const std::string& folder = m_view.State().programFolder;
  const std::string termId = Trimmed(entry.TermID);
  const bool system = kind == SettingEditKind::kTerminalSystem;
  // Both names come from the terminals' own reports: a name that would lead a
  // path out of its folder or widen a search pattern opens nothing.
  if (IsUnsafeNamePart(termId) || IsUnsafeNamePart(entry.MachineName)) return End();
  const std::string pattern = system ? folder + "Config/Sys/sysconfig_" + entry.MachineName + "_*.xml"
                                     : folder + "Config/User/userconfig_" + entry.MachineName + "_*.xml";
  std::string definition;
  if (FindSingleFile(pattern, &definition, nullptr) != 1) {
    ShowSettingFileAsText(termId, kind);
    return End();
  }
  const int answer = m_view.Messages().SystemMessageBox(
      kReadQuestion, system ? "端末システム設定読み込み開始確認" : "端末ユーザ設定読み込み開始確認",
      MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
  // The edited terminal, as it was when the command started.
  m_editTerminal = entry;
  m_hasEditTerminal = true;
  if (answer == IDYES && ReadSettingFileForEdit(kind) == 0) {
    LogError(termId, LogError::kConfigFile, definition);
    m_hasEditTerminal = false;
    return End();
  }
  SettingEditParams params = ParamsForUse(system ? SettingFileUse::TerminalSystem : SettingFileUse::TerminalUser);
  params.title = system ? "システム設定ファイル編集" : "ユーザ設定ファイル編集";
  params.definitionPath = definition;
  params.iniPath = LocalSettingFile(folder, termId, kind);
  params.machineName = entry.MachineName;
  params.termId = termId;
  params.programFolder = folder;
  m_definitionPath = params.definitionPath;
  m_settingPath = params.iniPath;
  m_pending = std::make_unique<SettingEdit>(params, m_view.State().log, m_view.Messages());
  LogOperation(termId, LogOperation::kSettingsEdit, params.iniPath);
  // With a read running, the edit starts when the read has ended.
  if (!m_maintenance.EditWaiting()) FinishSettingEdit(1, kind);
}

void SettingFileCommands::EditCommonFile(int kind, const std::string& termId) {
  const std::string& folder = m_view.State().programFolder;
  const bool system = kind == SettingEditKind::kCommonSystem;
  OpenFileRequest request;
  request.initialName = folder + (system ? "Config/Sys/*.xml" : "Config/User/*.xml");
  request.defaultExtension = "xml";
  request.filter = "コンフィグファイル(*.xml)|*.xml|";
  const std::string definition = m_dialogs->OpenFile(request).value_or(std::string());
  if (definition.empty()) return End();
  if (!IsFile(definition)) {
    m_view.Messages().SystemMessageBox(kChooseFileText, kChooseFileCaption, MB_ICONSTOP | MB_OK);
    return End();
  }
  request.initialName = folder + (system ? "Data/Sys/*.ini" : "Data/User/*.ini");
  request.defaultExtension = "ini";
  request.filter = "設定ファイル(*.ini)|*.ini|";
  // Cancelled: a new file, named when it is saved.
  const std::string file = m_dialogs->OpenFile(request).value_or(std::string());
  if (!file.empty() && !IsFile(file)) {
    m_view.Messages().SystemMessageBox(kChooseFileText, kChooseFileCaption, MB_ICONSTOP | MB_OK);
    return End();
  }
  SettingEditParams params = ParamsForUse(system ? SettingFileUse::CommonSystem : SettingFileUse::CommonUser);
  params.title = system ? "共通システム設定ファイル編集" : "共通ユーザ設定ファイル編集";
  params.definitionPath = definition;
  params.iniPath = file;
  params.programFolder = folder;
  if (system) {
    // sysconfig_ABC_1.xml names the model ABC.
    std::string name = definition.substr(definition.find_last_of('/') + 1);
    const std::size_t last = name.find_last_of('_');
    name = last == std::string::npos ? std::string() : name.substr(0, last);
    if (const std::size_t at = name.find("sysconfig_"); at != std::string::npos) name.erase(at, 10);
    params.machineName = name;
  }
  m_definitionPath = definition;
  m_settingPath = file;
  m_hasEditTerminal = false;
  m_pending = std::make_unique<SettingEdit>(params, m_view.State().log, m_view.Messages());
  LogOperation(termId, LogOperation::kCommonEdit, file);
  FinishSettingEdit(1, kind);
}

void SettingFileCommands::EditFirmwareRegistration(const std::string& termId) {
  const std::string& folder = m_view.State().programFolder;
  m_firmDefinitionPath = folder + "Config/FirmConfig.xml";
  m_firmRegistrationPath = folder + "Config/FirmFilePath.ini";
  SettingEditParams params = ParamsForUse(SettingFileUse::FirmwareRegistration);
  params.title = "自動更新ファームウェア登録";
  params.definitionPath = m_firmDefinitionPath;
  params.iniPath = m_firmRegistrationPath;
  params.programFolder = folder;
  m_hasEditTerminal = false;
  m_pending = std::make_unique<SettingEdit>(params, m_view.State().log, m_view.Messages());
  LogOperation(termId, LogOperation::kSettingsEdit, m_firmRegistrationPath);
  FinishSettingEdit(1, SettingEditKind::kFirmwareRegistration);
}

int SettingFileCommands::FinishSettingEdit(int run, int fileKind) {
  int result = 1;
  bool posted = false;
  if (run == 1 && m_pending) {
    std::unique_ptr<SettingEditorWindow> window =
        m_windowFactory ? m_windowFactory()
                        : std::make_unique<SettingEditorDialog>(m_view.window(), m_view.Messages(), *m_dialogs);
    OperationObserver* observer = m_view.State().observer;
    SettingFileEditRecord edit;
    if (observer) {
      edit.termId = m_pending->Params().termId;
      edit.operationCode = fileKind == SettingEditKind::kCommonSystem || fileKind == SettingEditKind::kCommonUser
                               ? LogOperation::kCommonEdit
                               : LogOperation::kSettingsEdit;
      edit.definitionPath = m_pending->Params().definitionPath;
      edit.pathBefore = m_pending->Params().iniPath;
      edit.existedBefore = !edit.pathBefore.empty() && ReadWholeFile(edit.pathBefore, edit.bytesBefore);
    }
    const bool write = m_pending->Run(*window);
    if (observer) {
      edit.pathAfter = m_pending->Params().iniPath;
      edit.existsAfter = !edit.pathAfter.empty() && ReadWholeFile(edit.pathAfter, edit.bytesAfter);
      observer->OnSettingFileEdited(edit);
    }
    if (write) {
      result = WriteEditedSettingFile(m_pending->Params().iniPath, fileKind);
      posted = result == 1;
    }
  }
  m_pending.reset();
  if (!posted) m_view.EnableFrame(true);
  m_view.StartMenuBusyTimer();
  return result;
}

int SettingFileCommands::ReadSettingFileForEdit(int fileKind) {
  const std::vector<TerminalEntry> selected = m_view.SelectedEntries();
  if (selected.empty()) return 1;
  const int command = fileKind == SettingEditKind::kTerminalSystem ? kReadSystemCommand : kReadUserCommand;
  if (!m_maintenance.RunFor(command, selected, false)) return 0;
  QPointer<SettingFileCommands> self(this);
  m_maintenance.SetWaitingEdit(fileKind, [self](int run, int kind) {
    if (self) self->FinishSettingEdit(run, kind);
  });
  return 1;
}

int SettingFileCommands::WriteEditedSettingFile(const std::string& path, int fileKind) {
  if (!m_hasEditTerminal) return 0;
  const int command = fileKind == SettingEditKind::kTerminalSystem ? kWriteSystemCommand : kWriteUserCommand;
  return m_maintenance.RunFor(command, {m_editTerminal}, true, path) ? 1 : 0;
}

void SettingFileCommands::ShowSettingFileAsText(const std::string& termId, int fileKind) {
  if (IsUnsafeNamePart(termId)) return;
  const std::string& folder = m_view.State().programFolder;
  const std::string file = LocalSettingFile(folder, termId, fileKind);
  if (FindSingleFile(file, nullptr, nullptr) != 1) return;  // nothing to show, nothing said
  // The configured editor, or the tool's own viewer (the file is CP932).
  SystemSettings settings;
  const bool read = m_view.Database().ReadSystemSettings(settings) == 0;
  ShowTextFile({file, folder, read ? settings.EditerPath : std::string(), QStringLiteral("設定ファイル表示")},
               m_view.window(), m_view.Messages(), m_startDetached);
}

void SettingFileCommands::OnPhoneBookTemplate() {
  const std::vector<TerminalEntry> selected = m_view.SelectedEntries();
  if (selected.empty()) return;
  const TerminalEntry& entry = selected.front();
  const std::string termId = Trimmed(entry.TermID);
  const std::string pattern = m_view.State().programFolder + "Config/電話帳_" + entry.MachineName + "_*.xlt";
  std::string path;
  int count = 0;
  if (!IsUnsafeNamePart(entry.MachineName) && FindSingleFile(pattern, &path, &count) == 1) {
    const bool opened = m_openDocument ? m_openDocument(path)
                                       : QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    if (opened) return;
  }
  LogError(termId, LogError::kPhoneBookFile, pattern);
  const bool several = count > 1;
  m_view.Messages().SystemMessageBox(several ? kTemplateSeveralText : kTemplateErrorText,
                                     several ? kTemplateSeveralCaption : kTemplateErrorCaption, MB_ICONSTOP | MB_OK);
}

}  // namespace vx
