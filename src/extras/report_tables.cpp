/*
 * Turns a FleetReport into the texts and chart bars of one tab. BuildReportPage picks the builder
 * for the tab and sets the title afterwards; the builder fills the summary, the tables and the
 * bars. The builders read a const report and copy what they need, so a page stays valid after the
 * report is gone and pages can be built in whichever order. Small helpers turn empty texts, times
 * and the phone columns into cells, so the tabs that use them show the same wording.
 */
#include "extras/report_tables.h"

#include <cstdio>
#include <map>

#include "platform/local_time.h"

namespace vx {

// The header declares this array extern, which gives the const definition external linkage.
// Without that declaration, a const at namespace scope would be private to this source file and
// other users would not link.
const char kExpectedMark[] = "◎";
const char kNeverHeardText[] = "未受信";

const char* ReportTabTitle(ReportTab tab) {
  switch (tab) {
    case ReportTab::kVersions: return "版数分布";
    case ReportTab::kSilent: return "未報告端末";
    case ReportTab::kSip: return "SIP登録状態";
    case ReportTab::kVerification: return "検証・ロールアウト";
  }
  return "";
}

std::string ReportTimeText(std::int64_t utcMs) {
  // Rounds down also before 1970, where plain division would round towards zero: -1 ms gives (-1 -
  // 999) / 1000 = -1 s, not 0.
  const std::int64_t seconds = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
  const LocalTime t = LocalTimeFromTimeT(static_cast<std::time_t>(seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

std::string SilentLimitText(std::int64_t ms) {
  constexpr std::int64_t kMinute = 60'000, kHour = 60 * kMinute, kDay = 24 * kHour;
  // The largest unit that divides the limit exactly wins: 24 hours give "1 日", 36 hours "36 時間",
  // 90 minutes "90 分". The >= test keeps 0, which every unit divides, from reading "0 日"; it falls
  // through to "0 分".
  if (ms % kDay == 0 && ms >= kDay) return std::to_string(ms / kDay) + " 日";
  if (ms % kHour == 0 && ms >= kHour) return std::to_string(ms / kHour) + " 時間";
  return std::to_string(ms / kMinute) + " 分";
}

namespace {

std::string Shown(const std::string& text) { return text.empty() ? kEmptyText : text; }

const std::vector<std::string> kPhoneHeader = {"端末ID", "IPｱﾄﾞﾚｽ", "機器名称", "MACｱﾄﾞﾚｽ"};

std::vector<std::string> PhoneCells(const SilentPhone& p) { return {p.termId, p.ip, Shown(p.model), p.mac}; }

ReportPage Versions(const FleetReport& r) {
  ReportPage page;
  page.summary = std::to_string(r.phoneCount) + " 台（" + kExpectedMark + " は機器名称ごとの最新の検証の期待版数）";
  ReportTable table{{"機器名称", "種別", "版数", "台数", "期待版数"}, {false, false, false, true, false}, {}};
  for (const VersionCount& v : r.versions) {
    table.rows.push_back({Shown(v.model), VersionKindText(v.kind), Shown(v.version), std::to_string(v.count),
                          v.expected ? kExpectedMark : ""});
    page.bars.push_back({Shown(v.model) + " " + VersionKindText(v.kind) + " " + Shown(v.version), v.count,
                         v.expected, v.ids});
  }
  page.tables.push_back(std::move(table));
  return page;
}

ReportPage Silent(const FleetReport& r) {
  ReportPage page;
  int never = 0;
  // Keyed by the raw model text, so the bars come out sorted by model; an empty model is its own
  // group and gets its shown text only in the label.
  std::map<std::string, std::vector<std::int32_t>> perModel;
  ReportTable table{kPhoneHeader, {false, false, false, false, false}, {}};
  // The fifth column; the flags above already count it, as header and numeric must stay equally
  // long.
  table.header.push_back("最終報告日時");
  for (const SilentPhone& p : r.silent) {
    std::vector<std::string> cells = PhoneCells(p);
    cells.push_back(p.reportedUtcMs == 0 ? kNeverHeardText : ReportTimeText(p.reportedUtcMs));
    if (p.reportedUtcMs == 0) ++never;
    table.rows.push_back(std::move(cells));
    perModel[p.model].push_back(p.id);
  }
  page.summary = "最終報告から " + SilentLimitText(r.silentAfterMs) + " を超えた端末 " +
                 std::to_string(r.silent.size()) + " 台（うち" + kNeverHeardText + " " + std::to_string(never) +
                 " 台）／全 " + std::to_string(r.phoneCount) + " 台";
  // Braced initialisers are evaluated left to right, so the size is read before the ids are moved
  // into the bar.
  for (auto& [model, ids] : perModel)
    page.bars.push_back({Shown(model), static_cast<int>(ids.size()), false, std::move(ids)});
  page.tables.push_back(std::move(table));
  return page;
}

ReportPage Sip(const FleetReport& r) {
  ReportPage page;
  ReportTable counts{{"機器名称"}, {false}, {}};
  // Columns follow the numeric order of SipState, the same index that counts, ids and total use
  // below. A new state needs kSipStateCount raised, and then appears here by itself.
  for (int s = 0; s < kSipStateCount; ++s) {
    counts.header.push_back(SipStateText(static_cast<SipState>(s)));
    counts.numeric.push_back(true);
  }
  counts.header.push_back("合計");
  counts.numeric.push_back(true);
  std::array<int, kSipStateCount> total{};
  for (const SipModelCount& m : r.sip) {
    std::vector<std::string> cells = {Shown(m.model)};
    int sum = 0;
    for (int s = 0; s < kSipStateCount; ++s) {
      cells.push_back(std::to_string(m.counts[s]));
      sum += m.counts[s];
      total[s] += m.counts[s];
      // A zero count still gets its table cell but no bar, so the chart isn't filled with empty
      // bars for each model and state.
      if (m.counts[s] > 0)
        page.bars.push_back({Shown(m.model) + " " + SipStateText(static_cast<SipState>(s)), m.counts[s], false,
                             m.ids[s]});
    }
    cells.push_back(std::to_string(sum));
    counts.rows.push_back(std::move(cells));
  }
  page.summary = "";
  for (int s = 0; s < kSipStateCount; ++s)
    page.summary += std::string(s ? " / " : "") + SipStateText(static_cast<SipState>(s)) + " " + std::to_string(total[s]);
  ReportTable unregistered{kPhoneHeader, {false, false, false, false}, {}};
  for (const SilentPhone& p : r.unregistered) unregistered.rows.push_back(PhoneCells(p));
  page.tables.push_back(std::move(counts));
  page.tables.push_back(std::move(unregistered));
  return page;
}

ReportPage Verification(const FleetReport& r) {
  ReportPage page;
  ReportTable counts{{"検証結果", "件数"}, {false, true}, {}};
  // The order of the verification list's summary line.
  const Verdict order[] = {Verdict::kMatch, Verdict::kMismatch, Verdict::kNoAnswer, Verdict::kPending,
                           Verdict::kWriteFailed, Verdict::kUnknownVersion};
  for (Verdict v : order) {
    // Counts and ids are indexed by the enum's value, so the order array changes only the display,
    // not which number belongs to which verdict.
    const int n = r.verdictCounts[static_cast<int>(v)];
    counts.rows.push_back({VerdictText(v), std::to_string(n)});
    page.bars.push_back({VerdictText(v), n, false, r.verdictIds[static_cast<int>(v)]});
    page.summary += std::string(page.summary.empty() ? "" : " / ") + VerdictText(v) + " " + std::to_string(n);
  }
  // The prefix is added after the loop because the loop takes an empty summary as the sign that no
  // separator is due yet.
  page.summary = "最新の検証 " + std::to_string(r.verifications.size()) + " 件: " + page.summary;
  ReportTable entries{{"書込日時", "端末ID", "IPｱﾄﾞﾚｽ", "機器名称", "種別", "期待版数", "報告版数", "検証結果"},
                      std::vector<bool>(8, false),
                      {}};
  for (const VerificationEntry& e : r.verifications)
    entries.rows.push_back({ReportTimeText(e.writtenUtcMs), e.termId, e.ip, e.model,
                            e.target == FirmwareTarget::kBoot ? "ﾌﾞｰﾄ" : "ｱﾌﾟﾘ", e.expected, e.reported,
                            VerdictText(e.verdict)});
  page.tables.push_back(std::move(counts));
  page.tables.push_back(std::move(entries));
  return page;
}

}  // namespace

ReportPage BuildReportPage(const FleetReport& report, ReportTab tab) {
  ReportPage page;
  switch (tab) {
    case ReportTab::kVersions: page = Versions(report); break;
    case ReportTab::kSilent: page = Silent(report); break;
    case ReportTab::kSip: page = Sip(report); break;
    case ReportTab::kVerification: page = Verification(report); break;
  }
  // Set after the switch, since each builder's result replaces the whole page, title included.
  page.title = ReportTabTitle(tab);
  return page;
}

}  // namespace vx
