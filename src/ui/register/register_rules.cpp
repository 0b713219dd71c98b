#include "ui/register/register_rules.h"

#include <cstdio>

#include "platform/local_time.h"

namespace vx {

namespace {

bool AllDigits(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

// The value of a digit text, saturated so that a long text cannot overflow.
long DigitValue(const std::string& text) {
  long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    if (value > 1000000) return 1000000;
  }
  return value;
}

constexpr std::size_t kTermIdLength = 64;

}  // namespace

std::optional<RegisterInputError> CheckAddInput(const std::string& startId, const std::string& countText,
                                                long& count) {
  if (!AllDigits(startId)) return RegisterInputError{"追加する端末IDは半角数字のみで入力してください。", 380, 1, 1};
  if (!AllDigits(countText) || DigitValue(countText) > 65535) {
    return RegisterInputError{"追加する件数は半角数字のみ0～65535の範囲で入力してください。", 450, 1, 2};
  }
  count = DigitValue(countText);
  return std::nullopt;
}

std::string NextTerminalId(const std::string& id) {
  std::string next = id;
  for (std::size_t i = next.size(); i-- > 0;) {
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
  }
  if (next.size() < kTermIdLength) next.insert(next.begin(), '1');
  return next;
}

std::vector<std::string> TerminalIdsFrom(const std::string& startId, long count) {
  std::vector<std::string> ids;
  if (startId.empty() || count <= 0) return ids;
  ids.reserve(static_cast<std::size_t>(count));
  ids.push_back(startId);
  while (static_cast<long>(ids.size()) < count) ids.push_back(NextTerminalId(ids.back()));
  return ids;
}

std::optional<RegisterInputError> CheckSettingsInput(const std::string& portText, const std::string& intervalText,
                                                     int& port, int& interval) {
  const long p = AllDigits(portText) && !portText.empty() ? DigitValue(portText) : 0;
  if (p < 1 || p > 65535) {
    return RegisterInputError{"『通信ポート番号』は半角数字、1～65535の範囲で入力してください。", 470, 1, 1};
  }
  const long i = AllDigits(intervalText) ? DigitValue(intervalText) : -1;
  if (i < 0 || i > 255) {
    return RegisterInputError{"『端末登録リフレッシュ間隔』は半角数字、0～255の範囲で入力してください。", 1, 1, 2};
  }
  port = static_cast<int>(p);
  interval = static_cast<int>(i);
  return std::nullopt;
}

std::string ExportCellText(const TerminalEntry& e, ListColumn column) {
  char buffer[48];
  switch (column) {
    case ListColumn::ResultDate:
    case ListColumn::EntryDate:
    case ListColumn::EntryTime: {
      const double date = column == ListColumn::ResultDate ? e.ResultDate : e.EntryDate;
      const LocalTime t = OleDateToLocalTime(date).value_or(LocalTime{});  // 0 is 1899/12/30 00:00
      if (column == ListColumn::ResultDate) {
        std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
      } else if (column == ListColumn::EntryDate) {
        std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", t.year, t.month, t.day);
      } else {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", t.hour, t.minute);
      }
      return buffer;
    }
    case ListColumn::Alert:
      return std::string(e.TermIDAlert == 1 ? "端末ID異常" : "端末ID正常") +
             (e.IPAddrAlert == 1 ? " / IPｱﾄﾞﾚｽ異常" : " / IPｱﾄﾞﾚｽ正常");
    default: return CellText(e, column);
  }
}

std::string ExportHeaderLine(const std::vector<ListColumn>& columns) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += ',';
    line += ColumnDef(columns[i]).header;
  }
  return line;
}

std::string ExportLine(const TerminalEntry& entry, const std::vector<ListColumn>& columns) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += ',';
    line += ExportCellText(entry, columns[i]);
  }
  return line;
}

std::string ClearResultAddressText(const std::string& ipAddr) {
  if (ipAddr.rfind("USB", 0) != 0) return ipAddr;
  std::string text = ipAddr;
  for (std::size_t at; (at = text.find("USB(")) != std::string::npos;) text.erase(at, 4);
  std::erase(text, ')');
  return text;
}

long FileDeleteStep(long items) {
  const long step = items / 100;
  return step < 1 ? 1 : step > 250 ? 250 : step;
}

}  // namespace vx
