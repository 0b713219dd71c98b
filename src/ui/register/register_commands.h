#pragma once
// The menu commands of the list view that work on the register itself or on
// the tool's settings: list text export, system settings, adding, deleting
// and showing terminals, clearing results, clearing filters and sorting, the
// log viewer and the version box; and the filter dialogs of the header popup.
#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "db/terminal_records.h"
#include "ui/list/filter_runner.h"

class QDialog;

namespace vx {

class CTerminalView;

// Lives as a child of the view whose commands it handles.
class RegisterCommands : public QObject {
  Q_OBJECT
 public:
  // Runs a dialog modally; tests answer by script.
  using DialogExec = std::function<int(QDialog&)>;
  // The log file chosen from the open-file dialog; empty when cancelled.
  using OpenFile = std::function<std::string(const std::string& initialPattern)>;
  // Starts the configured editor with the file as its only argument, without
  // waiting; false when it could not be started.
  using StartDetached =
      std::function<bool(const std::string& program, const std::string& file, const std::string& workingDir)>;

  explicit RegisterCommands(CTerminalView& view);

  // Installs every command handler and the filter runner on the view.
  void Install();

  void SetDialogExec(DialogExec exec);
  void SetOpenFile(OpenFile open) { m_openFile = std::move(open); }
  void SetStartDetached(StartDetached start) { m_startDetached = std::move(start); }

  void OnListExport();
  void OnSystemSettings();
  void OnTerminalAdd();
  void OnTerminalDelete();
  void OnTerminalDetails();
  void OnClearResults();
  void OnClearFilters();
  void OnLogView();
  void OnAbout();

 private:
  int Exec(QDialog& dialog);
  // The command frame: stop the menu-busy timer (and disable the frame) at the start.
  void Begin(bool disableFrame);
  // Enable the frame, reload when a reload is pending, start the menu-busy timer.
  void End(bool rebuildColumns = false, bool reportFailure = true);
  void DeleteTerminalFiles(const std::vector<TerminalDeleteItem>& items);

  CTerminalView& m_view;
  FilterRunner m_filters;
  DialogExec m_exec;
  OpenFile m_openFile;
  StartDetached m_startDetached;
};

}  // namespace vx
