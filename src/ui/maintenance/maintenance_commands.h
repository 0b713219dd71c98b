#pragma once
// The maintenance commands of the list view: a menu command becomes a request
// for the communication manager over the selected terminals; the answers and
// notifications the engine sends back are stored in the terminal register and
// shown. Installed on the view, which keeps it for its whole life.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_loop.h"

namespace vx {

class CTerminalView;
class FileDialogService;
struct RequestBlock;
struct TargetRecord;
struct TerminalEntry;
struct TextLinesBlock;

// What a command sends with each target.
enum class CommandFile {
  kNone,
  kSystem,      // "Data/Sys/vex_sys" + terminal ID + ".ini"
  kUser,        // "Data/User/vex_user" + terminal ID + ".ini"
  kPhoneBook,   // "Data/Dial/vex_dial" + terminal ID + ".csv"
  kCommonSys,   // a chosen file, first offered in "Data/Sys"
  kCommonUser,  // a chosen file, first offered in "Data/User"
  kBoot,        // a chosen program file from "Boot"
  kApp,         // a chosen program file from "Apli"
};

struct MaintenanceCommandDef {
  int menuId;
  const char* caption;
  const char* text;
  int width;
  int operationKind;  // of the progress dialog
  std::int32_t requestKind;
  CommandFile file;
};

const std::vector<MaintenanceCommandDef>& MaintenanceCommandTable();
const MaintenanceCommandDef* FindMaintenanceCommand(int menuId);


// The stored address text ("%03d.%03d.%03d.%03d") as a 32-bit value with the
// first field in the lowest byte; fields that are no number count as 0.
std::uint32_t IpValueFromText(const std::string& text);
// The `ResultKind` stored for an answer kind (0 for kinds that store nothing of their own).
std::int32_t ResultKindForAnswer(std::int32_t answerKind, bool initialSetupMode);

class MaintenanceCommands : public QObject {
  Q_OBJECT
 public:
  // Called when a terminal setting-file edit waited for the operation: run 1
  // when at least one terminal succeeded, and the waiting file kind.
  using FinishEditFn = std::function<void(int run, int fileKind)>;

  // Installs the command handlers and the answer hook on `view`; `dialogs`
  // null: the Qt file dialog.
  MaintenanceCommands(CTerminalView& view, FileDialogService* dialogs = nullptr);
  ~MaintenanceCommands() override;

  // The command of `menuId` (one of the table), from the menu-busy timer's stop to its restart.
  void RunCommand(int menuId);
  // The steps of the command of `menuId` from its question (or, when `ask` is
  // false, from its pre-check) to the posted request, for these terminals;
  // `localPath`, when not empty, is every target's local file. The menu-busy
  // timer is the caller's. True when the request was posted; on a refusal the
  // list is reloaded when a reload is pending and the frame is left as it is.
  bool RunFor(int menuId, const std::vector<TerminalEntry>& terminals, bool ask, const std::string& localPath = {});
  // Answers and notifications at the list view; true when the message was handled here.
  bool OnMessage(Message& msg);

  // Schedule completions (kinds 30, 32, 34, 36) go on to this window after storing.
  void SetScheduleWindow(WindowHandle window) { m_scheduleWindow = window; }
  // The schedule execution window is open: schedules run or may start.
  bool ScheduleWindowOpen() const { return m_scheduleWindow != kNoWindow; }
  // A setting-file edit waits for the operation being started.
  void SetWaitingEdit(int fileKind, FinishEditFn finish);
  bool EditWaiting() const { return m_editWaiting; }
  // The initial-setup dialog updates itself after a terminal's setup ended (kind 43).
  void SetInitialSetupUpdate(std::function<void()> update) { m_initialSetupUpdate = std::move(update); }

  // The terminal-initiated updates: their dialog lives with that part of the
  // tool. Until it exists, these notifications are accepted and dropped.
  struct RemoteUpdateHooks {
    std::function<void()> begin;                     // kind 44
    std::function<void()> finished;                  // kind 45
    std::function<void(TextLinesBlock&)> lines;      // kind 46
    std::function<void()> abort;                     // UM_REMOTE_UPDATE_ABORT
  };
  void SetRemoteUpdateHooks(RemoteUpdateHooks hooks) { m_remote = std::move(hooks); }

  // The extras' second question after a command's own confirmation: false
  // ends the command as that confirmation's "いいえ" does. Null (extras off):
  // nothing is asked.
  using BatchGuard = std::function<bool(int menuId, std::size_t terminalCount)>;
  void SetBatchGuard(BatchGuard guard) { m_guard = std::move(guard); }
  // The extras' information query: the request block of 端末情報取得 for these
  // terminals, without its question and progress dialog; its answers are stored
  // as the menu's are, and `ended` is told whether the manager ran it (false:
  // refused as busy). False when a query of this kind is still out or no
  // manager took it.
  bool PostBackgroundQuery(std::vector<TargetRecord> targets, std::function<void(bool ran)> ended);
  bool BackgroundQueryRunning() const { return static_cast<bool>(m_backgroundEnded); }

 private:
  // Steps of a command.
  std::optional<std::string> ChooseFile(const MaintenanceCommandDef& def);
  bool Confirm(const MaintenanceCommandDef& def);
  bool PreCheck(const std::vector<const TerminalEntry*>& selected);
  // Progress dialog, request and posting; false when no manager took it.
  bool PostBatch(const MaintenanceCommandDef& def, const std::vector<const TerminalEntry*>& targets,
                 const std::string& chosenFile, std::int32_t port, const std::string& localPath);
  std::string LocalFile(const MaintenanceCommandDef& def, const TerminalEntry& entry,
                        const std::string& chosenFile) const;
  void CancelPath();

  // Answers.
  void OperationEnd(RequestBlock& block);
  void StoreResults(RequestBlock& block);
  int StoreOne(const TargetRecord& record, std::int32_t resultKind);
  void OnRemoteLookup(Message& msg);
  void ForwardToSchedule(Message& msg);

  CTerminalView& m_view;
  std::unique_ptr<FileDialogService> m_ownDialogs;
  FileDialogService* m_dialogs;
  WindowHandle m_scheduleWindow = kNoWindow;
  bool m_editWaiting = false;
  int m_waitingFileKind = 0;
  FinishEditFn m_finishEdit;
  std::function<void()> m_initialSetupUpdate;
  RemoteUpdateHooks m_remote;
  BatchGuard m_guard;
  std::function<void(bool)> m_backgroundEnded;  // set while a background query is out
};

}  // namespace vx
