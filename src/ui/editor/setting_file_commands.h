#pragma once
// The setting-file commands of the list view: editing a terminal's system or
// user setting file (read from the terminal first when the user wants it,
// written back to that terminal afterwards), editing common setting files,
// opening a model's phone-book template, and the automatic firmware
// registration. Everything runs on the UI thread; the read and the write are
// the maintenance commands' own requests.
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "db/terminal_records.h"
#include "editor/setting_edit.h"

namespace vx {

class CTerminalView;
class FileDialogService;
class MaintenanceCommands;

// Kinds of EditSettingFile.
namespace SettingEditKind {
constexpr int kTerminalSystem = 0;
constexpr int kTerminalUser = 1;
constexpr int kCommonSystem = 2;
constexpr int kCommonUser = 3;
constexpr int kFirmwareRegistration = 4;
}  // namespace SettingEditKind

class SettingFileCommands : public QObject {
  Q_OBJECT
 public:
  // The editor window of one edit (the real window unless a test replaces it).
  using WindowFactory = std::function<std::unique_ptr<SettingEditorWindow>()>;
  // Starts the configured editor with one argument, without a shell and
  // without waiting; false when it could not be started.
  using StartDetached =
      std::function<bool(const std::string& program, const std::string& file, const std::string& workingDir)>;
  // Opens a document with the desktop's program for its type.
  using OpenDocument = std::function<bool(const std::string& path)>;

  // `dialogs` null: the Qt file dialogs.
  SettingFileCommands(CTerminalView& view, MaintenanceCommands& maintenance, FileDialogService* dialogs = nullptr);
  ~SettingFileCommands() override;

  // Installs the handlers of 32777, 32778, 32804, 32805, 32806 and 32797.
  void Install();
  void SetWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }
  void SetStartDetached(StartDetached start) { m_startDetached = std::move(start); }
  void SetOpenDocument(OpenDocument open) { m_openDocument = std::move(open); }

  void EditSettingFile(int kind);
  // Runs the pending edit when `run` is 1, starts the write to its terminal
  // when the user asked for it, ends the command. Result: that of the write
  // when one was asked for, else 1.
  int FinishSettingEdit(int run, int fileKind);
  // 1 when the read was posted (the edit then waits for it), 0 when refused.
  int ReadSettingFileForEdit(int fileKind);
  // 1 when the write of `path` to the edited terminal was posted.
  int WriteEditedSettingFile(const std::string& path, int fileKind);
  void ShowSettingFileAsText(const std::string& termId, int fileKind);
  void OnPhoneBookTemplate();

  bool EditPending() const { return m_pending != nullptr; }

 private:
  void EditTerminalFile(int kind, const TerminalEntry& entry);
  void EditCommonFile(int kind, const std::string& termId);
  void EditFirmwareRegistration(const std::string& termId);
  // The end of a command that started no edit.
  void End();
  void LogOperation(const std::string& termId, int code, const std::string& text);
  void LogError(const std::string& termId, int code, const std::string& text);

  CTerminalView& m_view;
  MaintenanceCommands& m_maintenance;
  std::unique_ptr<FileDialogService> m_ownDialogs;
  FileDialogService* m_dialogs;
  WindowFactory m_windowFactory;
  StartDetached m_startDetached;
  OpenDocument m_openDocument;

  std::unique_ptr<SettingEdit> m_pending;
  // The terminal whose file is being edited: the write goes to it, whatever
  // the list shows by the time the editor closes.
  TerminalEntry m_editTerminal;
  bool m_hasEditTerminal = false;
  std::string m_definitionPath, m_settingPath;
  std::string m_firmDefinitionPath, m_firmRegistrationPath;
};

}  // namespace vx
