#pragma once
// The rows of 「検証結果一覧」: every verification entry, newest first, with a
// filter by verdict; an entry that changes replaces its row in place.
#include <QAbstractTableModel>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "extras/verification.h"

namespace vx {

enum class VerificationColumn : int {
  kWritten = 0,  // 書込日時
  kTermId,       // 端末ID
  kIp,           // IPｱﾄﾞﾚｽ
  kModel,        // 機器名称
  kKind,         // 種別
  kExpected,     // 期待版数
  kReported,     // 報告版数
  kVerdict,      // 検証結果
};
constexpr int kVerificationColumnCount = 8;

// One cell's text, as the table and the CSV file show it.
std::string VerificationCellText(const VerificationEntry& entry, VerificationColumn column);
const char* VerificationHeaderText(VerificationColumn column);
// "一致 95 / 版数不一致 2 / 応答なし 3 / 検証中 0 / 書込失敗 0 / 版数不明 0"
std::string VerificationSummary(const std::vector<VerificationEntry>& entries);
// The header line and one line per entry, fields quoted where they hold a
// comma, a quote or a line break; CR LF line ends; UTF-8.
std::string VerificationCsv(const std::vector<VerificationEntry>& entries);

class VerificationModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Every entry, newest first (as the store reads them).
  void SetEntries(std::vector<VerificationEntry> entries);
  // A new or changed entry from the hub.
  void Update(const VerificationEntry& entry);
  // Only entries with this verdict are shown; nothing: all.
  void SetFilter(std::optional<Verdict> verdict);

  const std::vector<VerificationEntry>& All() const { return m_all; }
  // The shown rows' entries.
  const VerificationEntry& Shown(int row) const { return m_all[m_shown[row]]; }
  std::vector<VerificationEntry> ShownEntries() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 signals:
  void entriesChanged();

 private:
  void Refilter();

  std::vector<VerificationEntry> m_all;  // newest first
  std::vector<std::size_t> m_shown;      // indexes into m_all
  std::optional<Verdict> m_filter;
};

}  // namespace vx
