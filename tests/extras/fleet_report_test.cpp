// The fleet reports on a small list with ties, empty versions, an empty model
// and phones without a MAC: every count and order against a truth worked out
// by hand, the cut-off of 「未報告端末」 at exactly N days, the texts of the
// tabs, and the CSV bytes in both encodings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "extras/fleet_report.h"
#include "extras/report_csv.h"
#include "extras/report_tables.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

// The constants are 64-bit so that ages built from them cannot overflow: kDay is 86,400,000 ms,
// and the 30 days used below come to 2,592,000,000 ms, past the 32-bit limit of 2,147,483,647.
constexpr std::int64_t kMinute = 60'000, kHour = 60 * kMinute, kDay = 24 * kHour;
// Report and verification times are set as offsets back from this instant, and it is also passed
// to BuildFleetReport as the present, so results never depend on the real clock.
constexpr std::int64_t kNow = 1'798'000'000'000;  // a fixed instant of the fake clock

TerminalEntry Row(std::int32_t id, const std::string& termId, const std::string& model, const std::string& apli,
                  const std::string& boot, const std::string& mac, std::int32_t regist) {
  TerminalEntry e;
  e.ID = id;
  e.TermID = termId;
  char ip[32];
  std::snprintf(ip, sizeof ip, "192.168.001.%03d", id);
  e.IPAddr = ip;
  e.MachineName = model;
  e.VerApli = apli;
  e.VerBoot = boot;
  e.UserInfo1 = mac;
  e.Regist = regist;
  return e;
}

// The IDs 1 to 6 are what the expected ID lists below refer to; changing a row here shifts the
// counts of several tabs at once.
std::vector<TerminalEntry> Fixture() {
  return {
      Row(1, "A-1", "VX-100", "0102", "0001", "00:11:22:33:44:01", 1),
      Row(2, "A-2", "VX-100", "0102", "", "00:11:22:33:44:02", 0),
      Row(3, "A-3", "VX-100", "0103", "0001", "", 2),
      Row(4, "A-4", "VX-100", "0103", "0001", "", 5),  // an unknown state counts as not registered
      Row(5, "B-1", "VX-200", "", "0002", "00:11:22:33:44:05", 1),
      Row(6, "B-2", "", "0200", "0002", "", 0),
  };
}

LastReportRow Heard(const std::string& mac, const std::string& termId, const std::string& ip, std::int64_t at) {
  LastReportRow r;
  r.key = LastReportKey(mac, termId, ip);
  r.mac = mac;
  r.termId = termId;
  r.ip = ip;
  r.reportedUtcMs = at;
  return r;
}

// With a limit of 7 days, A-1 and A-2 count as seen, A-3 is silent by one millisecond and B-1 by a
// day. A-4 and B-2 end up as never heard.
std::vector<LastReportRow> Reports() {
  return {
      Heard("00:11:22:33:44:01", "A-1", "192.168.001.001", kNow - 10 * kMinute),
      Heard("00:11:22:33:44:02", "A-2", "192.168.001.002", kNow - 7 * kDay),  // exactly the limit: still seen
      Heard("", "A-3", "192.168.001.003", kNow - 7 * kDay - 1),
      Heard("", "A-4", "192.168.001.099", kNow - kMinute),  // another address: not A-4
      Heard("00:11:22:33:44:05", "B-1", "192.168.001.005", kNow - 8 * kDay),
      Heard("00:11:22:33:44:77", "Z-9", "192.168.001.077", kNow - 30 * kDay),  // not in the list
  };
}

// A higher id means a newer entry, since each id step is one hour further back. MAC and address
// stay empty, so an entry belongs to no listed phone until a test fills them in.
VerificationEntry Verified(std::int64_t id, const std::string& model, FirmwareTarget target,
                           const std::string& expected, Verdict verdict) {
  VerificationEntry e;
  e.id = id;
  e.writtenUtcMs = kNow - id * kHour;
  e.termId = "A-" + std::to_string(id);
  e.model = model;
  e.target = target;
  e.expected = expected;
  e.verdict = verdict;
  return e;
}

// The expected-version mark comes from the newest entry that names a version, per model and
// target, whatever its verdict: VX-200 boot is marked 0002 although that check ended in a
// mismatch, and the older 0009 is passed over.
std::vector<VerificationEntry> Verifications() {  // newest first
  return {
      Verified(5, "VX-100", FirmwareTarget::kBoot, "", Verdict::kUnknownVersion),  // no version: marks nothing
      Verified(4, "VX-100", FirmwareTarget::kApplication, "0103", Verdict::kMatch),
      Verified(3, "VX-100", FirmwareTarget::kApplication, "0102", Verdict::kMatch),  // older: not the mark
      Verified(2, "VX-200", FirmwareTarget::kBoot, "0002", Verdict::kMismatch),
      Verified(1, "VX-200", FirmwareTarget::kBoot, "0009", Verdict::kNoAnswer),
  };
}

// A comparable copy of one version count, so that a whole tab can be checked against the truth
// table in one comparison, order included.
struct Line {
  std::string model;
  VersionKind kind;
  std::string version;
  int count;
  bool expected;
  std::vector<std::int32_t> ids;
  bool operator==(const Line&) const = default;
};

// Keeps the order of the phones, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::int32_t> Ids(const std::vector<SilentPhone>& phones) {
  std::vector<std::int32_t> ids;
  for (const SilentPhone& p : phones) ids.push_back(p.id);
  return ids;
}

TEST(FleetReport, CountsAndOrdersEveryTabAsWorkedOutByHand) {
  std::vector<VerificationEntry> verifications = Verifications();
  // Both entries are matches of the same phone, so the verdict count must reach 2 while the
  // phone's ID is listed once.
  verifications[1].termId = verifications[2].termId = "A-3";  // A-3 twice, without a MAC
  verifications[1].ip = verifications[2].ip = "192.168.001.003";
  // This entry still carries the terminal ID A-2; it must count for phone 5 because the MAC
  // decides before the ID.
  verifications[3].mac = "00:11:22:33:44:05";  // B-1 by its MAC
  const FleetReport r = BuildFleetReport(Fixture(), Reports(), verifications, kNow, 7 * kDay);
  EXPECT_EQ(r.phoneCount, 6u);

  std::vector<Line> lines;
  for (const VersionCount& v : r.versions) lines.push_back({v.model, v.kind, v.version, v.count, v.expected, v.ids});
  const auto A = VersionKind::kApplication;
  const auto B = VersionKind::kBoot;
  // Lines go by model with the empty one first, then application before boot, then the larger
  // count, then the version. The count comes before the version: 0001 with 3 phones precedes the
  // empty version with 1.
  const std::vector<Line> truth = {
      {"", A, "0200", 1, false, {6}},
      {"", B, "0002", 1, false, {6}},
      {"VX-100", A, "0102", 2, false, {1, 2}},  // a tie of two: by version
      {"VX-100", A, "0103", 2, true, {3, 4}},
      {"VX-100", B, "0001", 3, false, {1, 3, 4}},
      {"VX-100", B, "", 1, false, {2}},
      {"VX-200", A, "", 1, false, {5}},
      {"VX-200", B, "0002", 1, true, {5}},
  };
  EXPECT_EQ(lines, truth);

  // Never heard first (by terminal ID), then the oldest report.
  EXPECT_EQ(Ids(r.silent), (std::vector<std::int32_t>{4, 6, 5, 3}));
  // Zero stands for a phone that was never heard.
  EXPECT_EQ(r.silent[0].reportedUtcMs, 0);
  EXPECT_EQ(r.silent[2].reportedUtcMs, kNow - 8 * kDay);

  ASSERT_EQ(r.sip.size(), 3u);
  EXPECT_EQ(r.sip[0].model, "");
  // The columns are not registered, primary and secondary, for Regist 0, 1 and 2.
  EXPECT_EQ(r.sip[0].counts, (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(r.sip[1].model, "VX-100");
  // Phones 2 and 4 are not registered (4 through its state 5), phone 1 is primary and phone 3
  // secondary.
  EXPECT_EQ(r.sip[1].counts, (std::array<int, 3>{2, 1, 1}));
  EXPECT_EQ(r.sip[1].ids[0], (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(r.sip[2].counts, (std::array<int, 3>{0, 1, 0}));
  EXPECT_EQ(Ids(r.unregistered), (std::vector<std::int32_t>{2, 4, 6}));

  EXPECT_EQ(r.verifications.size(), 5u);
  // Zero-filled, so verdicts not set below are required to have no entries.
  std::array<int, kVerdictCount> verdicts{};
  verdicts[static_cast<int>(Verdict::kMatch)] = 2;
  verdicts[static_cast<int>(Verdict::kMismatch)] = 1;
  verdicts[static_cast<int>(Verdict::kNoAnswer)] = 1;
  verdicts[static_cast<int>(Verdict::kUnknownVersion)] = 1;
  EXPECT_EQ(r.verdictCounts, verdicts);
  // The phones behind each verdict, once each; entries of phones the list lacks add none.
  EXPECT_EQ(r.verdictIds[static_cast<int>(Verdict::kMatch)], (std::vector<std::int32_t>{3}));
  EXPECT_EQ(r.verdictIds[static_cast<int>(Verdict::kMismatch)], (std::vector<std::int32_t>{5}));
  // The entry's terminal ID is A-1, but without MAC and address that name alone does not tie it to
  // phone 1.
  EXPECT_TRUE(r.verdictIds[static_cast<int>(Verdict::kNoAnswer)].empty());
}

// Each case moves a single report around the limit: an age equal to the limit is still seen, one
// millisecond more is silent.
TEST(FleetReport, NotSeenMeansStrictlyOlderThanTheLimitToTheMillisecond) {
  struct Case {
    std::int64_t limit;
    std::int64_t age;
    bool silent;
  } cases[] = {
      {7 * kDay, 7 * kDay - kMinute, false}, {7 * kDay, 7 * kDay, false},   {7 * kDay, 7 * kDay + 1, true},
      {7 * kDay, 7 * kDay + kMinute, true},  {kHour, kHour, false},         {kHour, kHour + kMinute, true},
      {24 * kHour, 24 * kHour, false},       {24 * kHour, 25 * kHour, true}, {kDay, 0, false},
  };
  const std::vector<TerminalEntry> rows = {Row(1, "A-1", "VX-100", "1", "1", "00:11:22:33:44:01", 1)};
  for (const Case& c : cases) {
    const std::vector<LastReportRow> heard = {Heard("00:11:22:33:44:01", "A-1", "192.168.001.001", kNow - c.age)};
    const FleetReport r = BuildFleetReport(rows, heard, {}, kNow, c.limit);
    EXPECT_EQ(r.silent.size(), c.silent ? 1u : 0u) << "limit " << c.limit << " age " << c.age;
  }
}

TEST(FleetReport, TabTextsNameEmptyValuesTheMarkAndNeverHeardPhones) {
  // The entries are used unchanged here, as the texts checked depend on verdicts and versions and
  // not on which phone an entry belongs to.
  const FleetReport r = BuildFleetReport(Fixture(), Reports(), Verifications(), kNow, 7 * kDay);
  const ReportPage versions = BuildReportPage(r, ReportTab::kVersions);
  EXPECT_EQ(versions.title, "版数分布");
  ASSERT_EQ(versions.tables.size(), 1u);
  EXPECT_EQ(versions.tables[0].header, (std::vector<std::string>{"機器名称", "種別", "版数", "台数", "期待版数"}));
  EXPECT_EQ(versions.tables[0].rows[0], (std::vector<std::string>{"（空）", "ｱﾌﾟﾘ", "0200", "1", ""}));
  EXPECT_EQ(versions.tables[0].rows[3], (std::vector<std::string>{"VX-100", "ｱﾌﾟﾘ", "0103", "2", "◎"}));
  EXPECT_EQ(versions.tables[0].rows[5], (std::vector<std::string>{"VX-100", "ﾌﾞｰﾄ", "（空）", "1", ""}));
  // One bar for each of the eight version lines, in the same order as the table rows.
  ASSERT_EQ(versions.bars.size(), 8u);
  EXPECT_EQ(versions.bars[4].label, "VX-100 ﾌﾞｰﾄ 0001");
  EXPECT_EQ(versions.bars[4].ids, (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_TRUE(versions.bars[3].marked);

  const ReportPage silent = BuildReportPage(r, ReportTab::kSilent);
  EXPECT_EQ(silent.tables[0].rows[0].back(), "未受信");
  EXPECT_EQ(silent.tables[0].rows[2].back(), ReportTimeText(kNow - 8 * kDay));
  // The four are phones 4, 6, 5 and 3; the never heard ones, 4 and 6, are included in that number.
  EXPECT_EQ(silent.summary, "最終報告から 7 日 を超えた端末 4 台（うち未受信 2 台）／全 6 台");

  const ReportPage sip = BuildReportPage(r, ReportTab::kSip);
  EXPECT_EQ(sip.tables[0].header[1], "未登録");
  EXPECT_EQ(sip.tables[0].header[2], "登録済(プライマリ)");
  EXPECT_EQ(sip.tables[0].header[3], "登録済(セカンダリ)");
  // The last column is the row's total, 2 + 1 + 1.
  EXPECT_EQ(sip.tables[0].rows[1], (std::vector<std::string>{"VX-100", "2", "1", "1", "4"}));
  // Sums over the models: 1 + 2 + 0 not registered, 0 + 1 + 1 primary, 0 + 1 + 0 secondary.
  EXPECT_EQ(sip.summary, "未登録 3 / 登録済(プライマリ) 2 / 登録済(セカンダリ) 1");
  EXPECT_EQ(sip.tables[1].rows.size(), 3u);

  const ReportPage verification = BuildReportPage(r, ReportTab::kVerification);
  EXPECT_EQ(verification.summary,
            "最新の検証 5 件: 一致 2 / 版数不一致 1 / 応答なし 1 / 検証中 0 / 書込失敗 0 / 版数不明 1");
  // The newest entry comes first, here id 5.
  EXPECT_EQ(verification.tables[1].rows[0].back(), "版数不明");

  EXPECT_EQ(SilentLimitText(7 * kDay), "7 日");
  EXPECT_EQ(SilentLimitText(24 * kHour), "1 日");
  EXPECT_EQ(SilentLimitText(kHour), "1 時間");
}

TEST(FleetReportCsv, BytesInBothEncodingsQuoteACommaAndAQuote) {
  const std::vector<TerminalEntry> rows = {Row(1, "A,\"1\"", "VX-100", "1", "1", "", 1)};
  // Without any reports the phone is never heard, which puts it on the silent tab whatever the
  // limit.
  const FleetReport r = BuildFleetReport(rows, {}, {}, kNow, 7 * kDay);
  const ReportPage page = BuildReportPage(r, ReportTab::kSilent);

  // The field A,"1" is enclosed in quotes and its own quotes are doubled; the missing MAC leaves
  // an empty field between two commas.
  const std::string utf8 =
      "\xEF\xBB\xBF端末ID,IPｱﾄﾞﾚｽ,機器名称,MACｱﾄﾞﾚｽ,最終報告日時\r\n"
      "\"A,\"\"1\"\"\",192.168.001.001,VX-100,,未受信\r\n";
  EXPECT_EQ(CsvBytes(page.tables, CsvEncoding::kUtf8Bom), utf8);

  // Worked out with another converter (Python's cp932 codec); 端 ends in '['.
  const std::string cp932 =
      "\x92[\x96\x96ID,IP\xB1\xC4\xDE\xDA\xBD,\x8B@\x8A\xED\x96\xBC\x8F\xCC,MAC\xB1\xC4\xDE\xDA\xBD,"
      "\x8D\xC5\x8FI\x95\xF1\x8D\x90\x93\xFA\x8E\x9E\r\n"
      "\"A,\"\"1\"\"\",192.168.001.001,VX-100,,\x96\xA2\x8E\xF3\x90M\r\n";
  EXPECT_EQ(CsvBytes(page.tables, CsvEncoding::kCp932), cp932);

  // Two tables: one empty line between them; a line break inside a field is quoted.
  const std::vector<ReportTable> two = {{{"a", "b"}, {false, false}, {{"1", "x\ny"}}}, {{"c"}, {false}, {}}};
  // The literal is split after the byte order mark because the letter a is a hex digit and would
  // be read as part of the \xBF escape. The second table has no rows, yet its header is written.
  EXPECT_EQ(CsvBytes(two, CsvEncoding::kUtf8Bom), "\xEF\xBB\xBF" "a,b\r\n1,\"x\ny\"\r\n\r\nc\r\n");

  TempProgramFolder home;
  const std::string path = home.Path() + "report.csv";
  ASSERT_TRUE(WriteCsvFile(path, page.tables, CsvEncoding::kCp932));
  // Binary mode keeps CR LF as it is on Windows, where text mode would turn it into LF and the
  // comparison would fail.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), cp932);
}

}  // namespace
}  // namespace vx::test
