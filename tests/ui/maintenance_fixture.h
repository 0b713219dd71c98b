#pragma once
// The maintenance commands on a list view over a real register: a file dialog
// answered by script, selection by terminal ID, and the register's stored
// result of a terminal.
#include <QItemSelectionModel>

#include <cstdio>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "db/db_connection.h"
#include "ui/common/file_dialog_service.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx::test {

class ScriptedFileDialogs : public FileDialogService {
 public:
  // Answers in order; nothing left: the dialog is cancelled.
  void Answer(std::optional<std::string> path) { m_answers.push_back(std::move(path)); }
  std::optional<std::string> OpenFile(const OpenFileRequest& request) override {
    m_requests.push_back(request);
    if (m_answers.empty()) return std::nullopt;
    std::optional<std::string> next = m_answers.front();
    m_answers.pop_front();
    return next;
  }
  const std::vector<OpenFileRequest>& Requests() const { return m_requests; }

 private:
  std::deque<std::optional<std::string>> m_answers;
  std::vector<OpenFileRequest> m_requests;
};

// Selects the rows of these terminal IDs (and nothing else).
inline void SelectTerminals(CTerminalView& view, const std::vector<std::string>& ids) {
  view.selectionModel()->clearSelection();
  const auto& entries = view.Model().Entries();
  for (std::size_t r = 0; r < entries.size(); ++r) {
    for (const std::string& id : ids) {
      if (entries[r].TermID != id) continue;
      view.selectionModel()->select(view.Model().index(static_cast<int>(r), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
}

// The result cell shown for a terminal ID ("" when the row is not shown).
inline std::string ShownResult(CTerminalView& view, const std::string& id) {
  const auto& entries = view.Model().Entries();
  const int column = view.Model().ColumnIndex(ListColumn::Result);
  for (std::size_t r = 0; r < entries.size(); ++r) {
    if (entries[r].TermID == id)
      return view.Model().data(view.Model().index(static_cast<int>(r), column)).toString().toStdString();
  }
  return std::string();
}

// ResultKind and ResultCode stored for a terminal ID (-1, -1 when there is no such row).
inline std::pair<int, int> StoredResult(CTerminalView& view, const std::string& id) {
  std::pair<int, int> result{-1, -1};
  char padded[80];
  std::snprintf(padded, sizeof padded, "%64s", id.c_str());
  Statement st = view.Database().Connection().Prepare("SELECT ResultKind, ResultCode FROM TermInfo WHERE TermID=?");
  st.Bind(1, std::string_view(padded));
  if (st.Step()) result = {static_cast<int>(st.Int(0)), static_cast<int>(st.Int(1))};
  return result;
}

}  // namespace vx::test
