#pragma once
// 「監査ログ」: the audit trail's rows, searched by period, user, operation and
// terminal ID; the selected row's detail (targets, outcome counts, hashes,
// changed keys; the newest 5000 rows of a search are shown); 「CSV出力...」 and
// 「JSONL出力...」 of every row the last search found;
// 「改ざん検査」, which walks the whole chain and says where it breaks or
// "検査OK: N 件"; 「アンカー出力」, the newest hash with its time as a file to
// keep elsewhere. A non-modal window owned by the frame's window.
#include <QWidget>

#include <vector>

#include "extras/audit_trail.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vx {

class FileDialogService;
class MessageService;

class AuditWindow : public QWidget {
  Q_OBJECT
 public:
  // The rows the window shows at most: the newest of the search.
  static constexpr std::int64_t kShownRows = 5000;
  AuditWindow(AuditTrail& trail, MessageService& messages, FileDialogService& files, std::string programFolder,
              QWidget* parent = nullptr);

  // Reads the rows of the search anew (「検索」).
  void Search();
  void ExportCsv();
  void ExportJsonl();
  void CheckChain();
  void ExportAnchor();

  // For tests: the search fields, the table, the detail and the last check's words.
  QLineEdit* UserEdit() const { return m_user; }
  QLineEdit* TermIdEdit() const { return m_termId; }
  QComboBox* OperationBox() const { return m_operation; }
  QCheckBox* PeriodBox() const { return m_period; }
  QDateTimeEdit* FromEdit() const { return m_from; }
  QDateTimeEdit* ToEdit() const { return m_to; }
  QTableWidget* Table() const { return m_table; }
  QPlainTextEdit* Detail() const { return m_detail; }
  QLabel* CheckLabel() const { return m_checkLabel; }
  const std::vector<AuditEntry>& Shown() const { return m_rows; }

 private:
  void ShowDetail();
  void Export(const char* name, const char* extension, const char* filter, const std::string& bytes);

  AuditTrail& m_trail;
  MessageService& m_messages;
  FileDialogService& m_files;
  std::string m_programFolder;
  std::vector<AuditEntry> m_rows;
  AuditFilter m_filter;  // of the rows shown; the exports take all its rows
  QCheckBox* m_period = nullptr;
  QDateTimeEdit* m_from = nullptr;
  QDateTimeEdit* m_to = nullptr;
  QLineEdit* m_user = nullptr;
  QComboBox* m_operation = nullptr;
  QLineEdit* m_termId = nullptr;
  QTableWidget* m_table = nullptr;
  QPlainTextEdit* m_detail = nullptr;
  QLabel* m_checkLabel = nullptr;
  QLabel* m_count = nullptr;
};

}  // namespace vx
