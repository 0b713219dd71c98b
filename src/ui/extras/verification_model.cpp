#include "ui/extras/verification_model.h"

#include <QColor>

#include <algorithm>
#include <ctime>

#include "app/codes.h"

namespace vx {

namespace {

std::string LocalStamp(std::int64_t utcMs) {
  const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

std::string CsvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

bool Newer(const VerificationEntry& a, const VerificationEntry& b) {
  return a.writtenUtcMs != b.writtenUtcMs ? a.writtenUtcMs > b.writtenUtcMs : a.id > b.id;
}

}  // namespace

const char* VerificationHeaderText(VerificationColumn column) {
  switch (column) {
    case VerificationColumn::kWritten: return "書込日時";
    case VerificationColumn::kTermId: return "端末ID";
    case VerificationColumn::kIp: return "IPｱﾄﾞﾚｽ";
    case VerificationColumn::kModel: return "機器名称";
    case VerificationColumn::kKind: return "種別";
    case VerificationColumn::kExpected: return "期待版数";
    case VerificationColumn::kReported: return "報告版数";
    case VerificationColumn::kVerdict: return "検証結果";
  }
  return "";
}

std::string VerificationCellText(const VerificationEntry& e, VerificationColumn column) {
  switch (column) {
    case VerificationColumn::kWritten: return LocalStamp(e.writtenUtcMs);
    case VerificationColumn::kTermId: return e.termId;
    case VerificationColumn::kIp: return e.ip;
    case VerificationColumn::kModel: return e.model;
    case VerificationColumn::kKind: return e.target == FirmwareTarget::kBoot ? "ﾌﾞｰﾄ" : "ｱﾌﾟﾘ";
    case VerificationColumn::kExpected: return e.expected;
    case VerificationColumn::kReported: return e.reported;
    case VerificationColumn::kVerdict:
      // A failed write says how it failed, in the words of the list's results.
      if (e.verdict == Verdict::kWriteFailed) return std::string(VerdictText(e.verdict)) + SessionErrorText(e.outcome);
      return VerdictText(e.verdict);
  }
  return {};
}

std::string VerificationSummary(const std::vector<VerificationEntry>& entries) {
  std::array<int, kVerdictCount> counts{};
  for (const VerificationEntry& e : entries) {
    const int v = static_cast<int>(e.verdict);
    if (v >= 0 && v < kVerdictCount) ++counts[v];
  }
  const Verdict order[] = {Verdict::kMatch,       Verdict::kMismatch,    Verdict::kNoAnswer,
                           Verdict::kPending,     Verdict::kWriteFailed, Verdict::kUnknownVersion};
  std::string text;
  for (Verdict v : order) {
    if (!text.empty()) text += " / ";
    text += std::string(VerdictText(v)) + " " + std::to_string(counts[static_cast<int>(v)]);
  }
  return text;
}

std::string VerificationCsv(const std::vector<VerificationEntry>& entries) {
  std::string csv;
  for (int c = 0; c < kVerificationColumnCount; ++c) {
    if (c > 0) csv += ',';
    csv += CsvField(VerificationHeaderText(static_cast<VerificationColumn>(c)));
  }
  csv += "\r\n";
  for (const VerificationEntry& e : entries) {
    for (int c = 0; c < kVerificationColumnCount; ++c) {
      if (c > 0) csv += ',';
      csv += CsvField(VerificationCellText(e, static_cast<VerificationColumn>(c)));
    }
    csv += "\r\n";
  }
  return csv;
}

void VerificationModel::SetEntries(std::vector<VerificationEntry> entries) {
  beginResetModel();
  m_all = std::move(entries);
  std::stable_sort(m_all.begin(), m_all.end(), Newer);
  Refilter();
  endResetModel();
  emit entriesChanged();
}

void VerificationModel::Update(const VerificationEntry& entry) {
  // Rows are inserted, removed or changed one by one, so that the user's
  // selection stays on the entries it was on.
  const auto passes = [this](const VerificationEntry& e) { return !m_filter || e.verdict == *m_filter; };
  const auto same = std::find_if(m_all.begin(), m_all.end(),
                                 [&](const VerificationEntry& e) { return e.id == entry.id && e.id != 0; });
  const auto rowOf = [this](std::size_t at) {
    return static_cast<int>(std::lower_bound(m_shown.begin(), m_shown.end(), at) - m_shown.begin());
  };
  if (same == m_all.end()) {
    const auto pos = std::lower_bound(m_all.begin(), m_all.end(), entry, Newer);
    const int row = rowOf(static_cast<std::size_t>(pos - m_all.begin()));
    const bool shows = passes(entry);
    if (shows) beginInsertRows({}, row, row);
    m_all.insert(pos, entry);
    Refilter();
    if (shows) endInsertRows();
  } else {
    const int row = rowOf(static_cast<std::size_t>(same - m_all.begin()));
    const bool was = passes(*same);
    const bool now = passes(entry);
    if (was && now) {
      *same = entry;
      emit dataChanged(index(row, 0), index(row, kVerificationColumnCount - 1));
    } else if (was) {
      beginRemoveRows({}, row, row);
      *same = entry;
      Refilter();
      endRemoveRows();
    } else if (now) {
      beginInsertRows({}, row, row);
      *same = entry;
      Refilter();
      endInsertRows();
    } else {
      *same = entry;
    }
  }
  emit entriesChanged();
}

void VerificationModel::SetFilter(std::optional<Verdict> verdict) {
  beginResetModel();
  m_filter = verdict;
  Refilter();
  endResetModel();
}

void VerificationModel::Refilter() {
  m_shown.clear();
  for (std::size_t i = 0; i < m_all.size(); ++i)
    if (!m_filter || m_all[i].verdict == *m_filter) m_shown.push_back(i);
}

std::vector<VerificationEntry> VerificationModel::ShownEntries() const {
  std::vector<VerificationEntry> shown;
  for (std::size_t i : m_shown) shown.push_back(m_all[i]);
  return shown;
}

int VerificationModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int VerificationModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kVerificationColumnCount;
}

QVariant VerificationModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_shown.size())) return {};
  if (role == Qt::ForegroundRole) {
    // A phone that did not come back right stands out in the list.
    const Verdict v = Shown(index.row()).verdict;
    if (v == Verdict::kMatch || v == Verdict::kPending) return {};
    return QColor(0xB0, 0x00, 0x20);
  }
  if (role != Qt::DisplayRole) return {};
  return QString::fromStdString(
      VerificationCellText(Shown(index.row()), static_cast<VerificationColumn>(index.column())));
}

QVariant VerificationModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kVerificationColumnCount)
    return {};
  return QString::fromUtf8(VerificationHeaderText(static_cast<VerificationColumn>(section)));
}

}  // namespace vx
