#include "ui/register/register_commands.h"

#include <QCoreApplication>
#include <QDialog>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/messages.h"
#include "platform/cp932.h"
#include "platform/udp_socket.h"
#include "ui/common/command_ids.h"
#include "ui/common/file_dialog_service.h"
#include "ui/common/progress_dialog.h"
#include "ui/common/text_file_opener.h"
#include "ui/list/filter_dialog_base.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"
#include "ui/register/register_dialogs.h"
#include "ui/register/register_rules.h"

namespace vx {

namespace {

// The register operations report their progress to the progress dialog.
class ProgressDialogSink : public ProgressSink {
 public:
  explicit ProgressDialogSink(ProgressDialog& dialog) : m_dialog(dialog) {}
  void SetProgress(long processed, long total) override {
    m_dialog.SetProgress(processed, total);
    QCoreApplication::processEvents();
  }

 private:
  ProgressDialog& m_dialog;
};

constexpr int kSettingsChanged = 3;

// A terminal ID is one file-name part; anything that could leave the data folders is skipped.
bool SafeFilePart(const std::string& termId) {
  return !termId.empty() && termId.find('/') == std::string::npos && termId != "." && termId != "..";
}

}  // namespace

RegisterCommands::RegisterCommands(CTerminalView& view) : QObject(&view), m_view(view), m_filters(view.Messages(), &view) {}

void RegisterCommands::SetDialogExec(DialogExec exec) {
  m_exec = exec;
  if (exec) {
    m_filters.SetExec([exec](FilterDialogBase& d) { return exec(d); });
  } else {
    m_filters.SetExec(nullptr);
  }
}

void RegisterCommands::Install() {
  m_view.SetCommand(ID_LIST_EXPORT, [this] { OnListExport(); });
  m_view.SetCommand(ID_SYSTEM_SETTINGS, [this] { OnSystemSettings(); });
  m_view.SetCommand(ID_TERMINAL_ADD, [this] { OnTerminalAdd(); });
  m_view.SetCommand(ID_TERMINAL_DELETE, [this] { OnTerminalDelete(); });
  m_view.SetCommand(ID_TERMINAL_DETAILS, [this] { OnTerminalDetails(); });
  m_view.SetCommand(ID_CLEAR_RESULTS, [this] { OnClearResults(); });
  m_view.SetCommand(ID_CLEAR_FILTERS, [this] { OnClearFilters(); });
  m_view.SetCommand(ID_LOG_VIEW, [this] { OnLogView(); });
  m_view.SetCommand(ID_APP_ABOUT, [this] { OnAbout(); });
  m_view.SetFilterRunner([this](int column, ListCondition& c) { return m_filters.Run(column, c); });
}

int RegisterCommands::Exec(QDialog& dialog) { return m_exec ? m_exec(dialog) : dialog.exec(); }

void RegisterCommands::Begin(bool disableFrame) {
  m_view.StopMenuBusyTimer();
  if (disableFrame) m_view.EnableFrame(false);
}

void RegisterCommands::End(bool rebuildColumns, bool reportFailure) {
  m_view.EnableFrame(true);
  if (m_view.PendingRefresh()) m_view.Reload(rebuildColumns, reportFailure);
  m_view.StartMenuBusyTimer();
}

void RegisterCommands::OnListExport() {
  Begin(true);
  MessageService& messages = m_view.Messages();
  if (messages.AppMessageBox(420, 2, "現在表示中の端末一覧情報をテキストファイルに出力します。\nよろしいですか？",
                             "端末一覧テキスト出力確認", MB_ICONQUESTION | MB_YESNO) != IDYES) {
    End();
    return;
  }
  const std::vector<ListColumn>& columns = m_view.Model().Columns();
  std::string text = Utf8ToCp932(ExportHeaderLine(columns)) + "\r\n";
  for (const TerminalEntry& entry : m_view.Model().Entries()) text += Utf8ToCp932(ExportLine(entry, columns)) + "\r\n";
  const std::string path = m_view.State().programFolder + "Data/List.txt";
  bool written = false;
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
  }
  if (written) {
    messages.AppMessageBox(320, 1, "端末一覧をテキストファイルに出力しました。", "端末一覧テキスト出力完了",
                           MB_ICONINFORMATION);
  } else {
    messages.AppMessageBox(320, 2, "端末一覧を正常に出力できませんでした。\nディスクに空きがあるか確認してください。",
                           "端末一覧テキスト出力異常", MB_ICONSTOP);
  }
  End();
}

void RegisterCommands::OnSystemSettings() {
  Begin(true);
  SystemSettings settings;
  if (m_view.Database().ReadSystemSettings(settings) != 0) {
    m_view.Messages().AppMessageBox(1, 1, "システム設定データを読み込めませんでした。", "システム設定取得", MB_ICONSTOP);
    End();
    return;
  }
  SystemSettingsDialog dialog(m_view.Messages(), settings, &m_view);
  if (Exec(dialog) == QDialog::Accepted) {
    SystemSettings chosen = dialog.Settings();
    if (m_view.Database().WriteSystemSettings(chosen) != 0) {
      m_view.Messages().AppMessageBox(1, 1, "システム設定データを正しく保存できませんでした。", "システム設定保存",
                                      MB_ICONSTOP);
    }
    AppState& state = m_view.State();
    state.router.PostToThread(state.commMgrThreadId, UM_START_STOP, 0,
                              std::make_unique<StartStopBlock>(state.uiThreadId, kSettingsChanged, chosen.UDPPort,
                                                               chosen.FTPMode, chosen.EntryInt));
  }
  End();
}

void RegisterCommands::OnTerminalAdd() {
  Begin(true);
  TerminalAddDialog dialog(m_view.Messages(), &m_view);
  if (Exec(dialog) == QDialog::Accepted && dialog.Count() > 0 && !dialog.StartId().empty()) {
    std::vector<TerminalAddItem> items;
    for (std::string& id : TerminalIdsFrom(dialog.StartId(), dialog.Count())) items.push_back({std::move(id), 0});
    ProgressDialog& progress = m_view.Progress();
    progress.SetOperationKind(11);
    progress.Open();
    ProgressDialogSink sink(progress);
    const int rc = m_view.Database().AddTerminals(items, &sink);
    // An ID already registered or a row that cannot be written is part of "一部".
    const bool someFailed =
        rc != 0 || std::any_of(items.begin(), items.end(), [](const TerminalAddItem& i) { return i.result != 0; });
    if (someFailed) {
      m_view.Messages().AppMessageBox(1, 1, "一部の端末を追加できませんでした。", "端末登録", MB_ICONEXCLAMATION);
    }
    progress.Destroy();
    m_view.SetPendingRefresh(true);
  }
  End();
}

void RegisterCommands::OnTerminalDelete() {
  Begin(true);
  // The terminals selected now; a reload under the questions must not change them.
  const std::vector<TerminalEntry> selected = m_view.SelectedEntries();
  MessageService& messages = m_view.Messages();
  if (selected.empty() ||
      messages.AppMessageBox(300, 2, "選択されている端末情報を削除します。\nよろしいですか？", "端末削除確認",
                             MB_ICONQUESTION | MB_YESNO) != IDYES) {
    End();
    return;
  }
  const bool withFiles =
      messages.AppMessageBox(320, 2, "端末用の設定ファイルを同時に削除します。\nよろしいですか？", "設定ファイル削除確認",
                             MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
  std::vector<TerminalDeleteItem> items;
  for (const TerminalEntry& e : selected) items.push_back({e.ID, e.TermID, Ipv4FromText(e.IPAddr), 0});
  ProgressDialog& progress = m_view.Progress();
  progress.SetOperationKind(12);
  progress.Open();
  ProgressDialogSink sink(progress);
  const int rc = m_view.Database().DeleteTerminals(items, &sink);
  progress.Destroy();
  if (withFiles) DeleteTerminalFiles(items);
  if (rc != 0) {
    messages.AppMessageBox(300, 1, "一部の端末を削除できませんでした。", "端末削除", MB_ICONSTOP);
  }
  m_view.SetPendingRefresh(true);
  End();
}

void RegisterCommands::DeleteTerminalFiles(const std::vector<TerminalDeleteItem>& items) {
  ProgressDialog& progress = m_view.Progress();
  progress.SetOperationKind(13);
  progress.Open();
  const long n = static_cast<long>(items.size());
  const long step = FileDeleteStep(n);
  const std::string& folder = m_view.State().programFolder;
  progress.SetProgress(0, n);
  long counted = 0;
  long done = 0;
  for (const TerminalDeleteItem& item : items) {
    if (item.result == 0 && SafeFilePart(item.termId)) {
      std::error_code ignored;  // a missing file is no error
      std::filesystem::remove(folder + "Data/Sys/vex_sys" + item.termId + ".ini", ignored);
      std::filesystem::remove(folder + "Data/User/vex_user" + item.termId + ".ini", ignored);
      std::filesystem::remove(folder + "Data/Dial/vex_dial" + item.termId + ".csv", ignored);
    }
    ++done;
    if (++counted >= step || done == n) {
      counted = 0;
      progress.SetProgress(done, n);
    }
    QCoreApplication::processEvents();
  }
  progress.Destroy();
}

void RegisterCommands::OnTerminalDetails() {
  Begin(true);
  const std::vector<TerminalEntry> selected = m_view.SelectedEntries();
  if (!selected.empty()) {
    TerminalDetailsDialog dialog(selected.front(), &m_view);
    Exec(dialog);
  }
  End();
}

void RegisterCommands::OnClearResults() {
  Begin(false);
  // The terminals selected now: the frame stays enabled under the question,
  // so reports and their reloads may change the rows meanwhile.
  const std::vector<TerminalEntry> selected = m_view.SelectedEntries();
  if (selected.empty()) {
    End();
    return;
  }
  if (m_view.Messages().AppMessageBox(370, 2, "現在選択中の端末の処理結果をクリアします。\nよろしいですか？",
                                      "処理結果クリア確認", MB_ICONQUESTION | MB_YESNO) != IDYES) {
    End();
    return;
  }
  TerminalDatabase& db = m_view.Database();
  for (const TerminalEntry& e : selected) {
    if (e.UserInfo1.empty()) {
      db.UpdateResultByIp(e.TermID, Ipv4FromText(ClearResultAddressText(e.IPAddr)), 0, 0);
    } else {
      db.UpdateResultByMac(e.UserInfo1, 0, 0);
    }
  }
  m_view.EnableFrame(true);
  m_view.Reload(false);
  m_view.StartMenuBusyTimer();
}

void RegisterCommands::OnClearFilters() {
  Begin(true);
  if (m_view.Messages().AppMessageBox(
          450, 2, "現在設定されているフィルタ条件とソート条件をすべてクリアします。\n よろしいですか？",
          "フィルタ・ソート条件解除確認", MB_ICONQUESTION | MB_YESNO) == IDYES) {
    ListCondition& condition = m_view.Condition();
    condition.ClearAll();
    if (condition.ColEntryDate != 1) condition.SortColNo = 3;
    if (m_view.Database().WriteListCondition(condition) == 0) {
      m_view.SetPendingRefresh(true);
    } else {
      m_view.Messages().AppMessageBox(1, 1, "端末一覧表示条件データを正しく保存できませんでした。", "一覧表示条件保存",
                                      MB_ICONSTOP);
    }
  }
  End(true);
}

void RegisterCommands::OnLogView() {
  Begin(true);
  const std::string folder = m_view.State().programFolder;
  const std::string pattern = folder + "Log/Log_*.txt";
  std::string file;
  if (m_openFile) {
    file = m_openFile(pattern);
  } else {
    QtFileDialogService dialogs(&m_view);
    file = dialogs.OpenFile({pattern, "txt", "ログファイル (*.txt)|*.txt||", true}).value_or(std::string());
  }
  if (!file.empty()) {
    // The configured editor, or the tool's own viewer (the logs are CP932).
    SystemSettings settings;
    const bool read = m_view.Database().ReadSystemSettings(settings) == 0;
    ShowTextFile({file, folder, read ? settings.EditerPath : std::string(), QStringLiteral("ログ表示")},
                 m_view.window(), m_view.Messages(), m_startDetached);
  }
  End();
}

void RegisterCommands::OnAbout() {
  Begin(true);
  VersionDialog dialog(&m_view);
  Exec(dialog);
  End(false, false);
}

}  // namespace vx
