#pragma once
// The fleet report as the window, the CSV files and the PDF show it: per tab,
// its tables of texts and its bars. One place for every text, so the screen,
// the file and the paper never disagree.
#include <cstdint>
#include <string>
#include <vector>

#include "extras/fleet_report.h"

namespace vx {

enum class ReportTab : int { kVersions = 0, kSilent = 1, kSip = 2, kVerification = 3 };
constexpr int kReportTabCount = 4;
// 「版数分布」「未報告端末」「SIP登録状態」「検証・ロールアウト」
const char* ReportTabTitle(ReportTab tab);

struct ReportTable {
  std::vector<std::string> header;
  std::vector<bool> numeric;  // per column: a count, shown right-aligned
  std::vector<std::vector<std::string>> rows;
};

// One bar of a tab's chart; a click on it selects `ids` in the list.
struct ReportBar {
  std::string label;
  int value = 0;
  bool marked = false;  // the expected version of the latest verification
  std::vector<std::int32_t> ids;
};

struct ReportPage {
  std::string title;
  std::string summary;  // one line above the tables
  std::vector<ReportTable> tables;
  std::vector<ReportBar> bars;
};

ReportPage BuildReportPage(const FleetReport& report, ReportTab tab);

// Local time as the report shows it: "2027/01/03 09:05".
std::string ReportTimeText(std::int64_t utcMs);
// The limit of 「未報告端末」 in words: "7 日", "1 時間", "90 分".
std::string SilentLimitText(std::int64_t ms);

// The mark of the expected version in the table.
extern const char kExpectedMark[];
// The last-report cell of a phone never heard since the extras were switched on.
extern const char kNeverHeardText[];

}  // namespace vx
