// How reports of terminals enter the register, with their alerts and log
// lines, and how operation results are stored.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_test_support.h"

namespace vx::test {
namespace {

// Shared ground for the merge and the result tests. Report builds a complete report from the three
// values that decide where it lands (terminal ID, MAC address, IP address), MergeOk sends it and
// hands back the outcome, and IdOf finds the row it went to. Tests then read that row column by
// column, or count rows and look into the log.
class Merge : public RegisterTest {
 protected:
  // The fixed values are the ones that ANewTerminalIsAddedWithEveryReportedValue expects in its
  // table, so the two have to change together. The ID is passed on unpadded; aligning it is left
  // to the merge.
  TerminalReport Report(const std::string& id, const std::string& mac, std::uint32_t ip) {
    TerminalReport r;
    r.TermID = id;
    r.UserInfo1 = mac;
    r.IPAddr = ip;
    r.Regist = 1;
    r.Vendor = "VEND";
    r.MachineName = "SIP-100";
    r.MachineType = "TYPE";
    r.TermTypeInfo1 = "T1";
    r.TermTypeInfo2 = "T2";
    r.VerBoot = "B1.0";
    r.VerApli = "A2.0";
    r.VerInfo1 = "V1";
    r.VerInfo2 = "V2";
    r.VerInfo3 = "V3";
    r.UserInfo2 = "user";
    return r;
  }
  // The report is taken by value because the merge rewrites TermID in place, and the caller's
  // report stays as it was. A helper that returns a value cannot use ASSERT, so a wrong code is
  // noted and the test runs on.
  MergeOutcome MergeOk(TerminalReport r) {
    MergeOutcome outcome = MergeOutcome::kNone;
    EXPECT_EQ(m_db->MergeTerminalReport(r, &outcome), 0);
    return outcome;
  }
  // The condition is pasted into the statement as it stands, so quotes in it must already be valid
  // SQL. Of several matches the lowest ID is returned; 0 means no match.
  std::int64_t IdOf(const std::string& where) {
    Statement st = m_db->Connection().Prepare("SELECT ID FROM TermInfo WHERE " + where + " ORDER BY ID");
    return st.Step() ? st.Int(0) : 0;
  }
};

TEST_F(Merge, ANewTerminalIsAddedWithEveryReportedValue) {
  TerminalReport r = Report("123", "00:11:22:33:44:55", Ip(192, 168, 1, 10));
  MergeOutcome outcome;
  ASSERT_EQ(m_db->MergeTerminalReport(r, &outcome), 0);
  EXPECT_EQ(outcome, MergeOutcome::kAdded);
  EXPECT_EQ(r.TermID, Padded("123"));  // normalised in place
  ASSERT_EQ(CountRows(), 1);
  // The condition matches every row, which is enough because exactly one row was asserted just
  // before.
  const std::int64_t id = IdOf("1=1");
  const std::pair<const char*, const char*> expected[] = {
      {"TermID", "                                                             123"},
      {"IPAddr", "192.168.001.010"}, {"Vendor", "VEND"}, {"MachineName", "SIP-100"}, {"MachineType", "TYPE"},
      {"Info03", "<null>"}, {"Info04", "<null>"}, {"VerBoot", "B1.0"}, {"VerApli", "A2.0"}, {"VerInfo1", "V1"},
      {"VerInfo2", "V2"}, {"VerInfo3", "V3"}, {"TermTypeInfo1", "T1"}, {"TermTypeInfo2", "T2"},
      {"UserInfo1", "00:11:22:33:44:55"}, {"UserInfo2", "user"}, {"Regist", "1"}, {"TermIDAlert", "0"},
      {"IPAddrAlert", "0"}, {"TermEntryType", "1"}, {"ResultKind", "0"}, {"ResultCode", "0"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(Column(id, column), value) << column;
  EXPECT_DOUBLE_EQ(DateColumn(id, "EntryDate"), m_nowDate);
  EXPECT_DOUBLE_EQ(DateColumn(id, "ResultDate"), m_nowDate);
  // An addition without a conflict writes no log line.
  EXPECT_EQ(LogText(), "");
}

TEST_F(Merge, AKnownMacAddressUpdatesItsRowEvenUnderANewTerminalId) {
  ASSERT_EQ(MergeOk(Report("100", "MAC-A", Ip(10, 0, 0, 1))), MergeOutcome::kAdded);
  // The same ID under a second MAC address adds a second row and alerts both, which sets up the
  // alert that the move to ID 200 has to clear on one row only.
  ASSERT_EQ(MergeOk(Report("100", "MAC-B", Ip(10, 0, 0, 2))), MergeOutcome::kDuplicateTermId);
  const std::int64_t a = IdOf("UserInfo1='MAC-A'");
  const std::int64_t b = IdOf("UserInfo1='MAC-B'");
  EXPECT_EQ(Column(a, "TermIDAlert"), "1");
  // Puts the row into a state that the next report must reset: kind 13 with code 7 has to become
  // kind 1 with code 0 and a new date. The second half sets kind 5 instead, which must survive.
  m_db->Connection().Exec("UPDATE TermInfo SET ResultKind=13, ResultCode=7, ResultDate=1.5 WHERE ID=" +
                          std::to_string(b));

  // Dates count in days, so this is one day later; the new stamps cannot be mistaken for those of
  // the first report.
  m_nowDate += 1.0;
  TerminalReport moved = Report("200", "MAC-B", Ip(10, 0, 0, 3));
  moved.Vendor = "NEW";
  EXPECT_EQ(MergeOk(moved), MergeOutcome::kUpdatedByMac);
  EXPECT_EQ(CountRows(), 2);
  EXPECT_EQ(Column(b, "TermID"), Padded("200"));
  EXPECT_EQ(Column(b, "IPAddr"), "010.000.000.003");
  EXPECT_EQ(Column(b, "Vendor"), "NEW");
  EXPECT_EQ(Column(b, "TermIDAlert"), "0");  // recomputed for the new ID: one row
  EXPECT_EQ(Column(b, "ResultKind"), "1");   // information was being fetched
  EXPECT_EQ(Column(b, "ResultCode"), "0");
  EXPECT_DOUBLE_EQ(DateColumn(b, "ResultDate"), m_nowDate);
  EXPECT_DOUBLE_EQ(DateColumn(b, "EntryDate"), m_nowDate);
  // The other row keeps the alert of the ID it no longer shares.
  EXPECT_EQ(Column(a, "TermIDAlert"), "1");

  // Any other result stays as it was.
  m_db->Connection().Exec("UPDATE TermInfo SET ResultKind=5, ResultCode=3, ResultDate=2.5 WHERE ID=" +
                          std::to_string(b));
  EXPECT_EQ(MergeOk(Report("200", "MAC-B", Ip(10, 0, 0, 3))), MergeOutcome::kUpdatedByMac);
  EXPECT_EQ(Column(b, "ResultKind"), "5");
  EXPECT_EQ(Column(b, "ResultCode"), "3");
  EXPECT_DOUBLE_EQ(DateColumn(b, "ResultDate"), 2.5);
}

TEST_F(Merge, TheOneHandRegisteredRowIsTakenOverAndLogged) {
  std::vector<TerminalAddItem> items{{"123"}};
  ASSERT_EQ(m_db->AddTerminals(items, nullptr), 0);
  const std::int64_t id = IdOf("1=1");
  // A non-zero result and an alert are planted here because a fresh row might hold zeros anyway,
  // and the resets checked below would then prove nothing.
  m_db->Connection().Exec("UPDATE TermInfo SET ResultKind=5, ResultCode=2, TermIDAlert=1 WHERE ID=" +
                          std::to_string(id));
  m_nowDate += 0.5;
  // The only row with this ID was entered by hand and has no MAC address. The report fills that
  // row instead of adding one, and TermEntryType goes from 0 to 1.
  EXPECT_EQ(MergeOk(Report("123", "MAC-1", Ip(10, 0, 0, 9))), MergeOutcome::kProvisionalTakenOver);
  EXPECT_EQ(CountRows(), 1);
  EXPECT_EQ(Column(id, "TermEntryType"), "1");
  EXPECT_EQ(Column(id, "UserInfo1"), "MAC-1");
  EXPECT_EQ(Column(id, "ResultKind"), "0");
  EXPECT_EQ(Column(id, "ResultCode"), "0");
  EXPECT_EQ(Column(id, "TermIDAlert"), "0");
  EXPECT_DOUBLE_EQ(DateColumn(id, "ResultDate"), m_nowDate);
  const std::string log = LogText();
  EXPECT_NE(log.find("2024/03/05 10:20  Err01:IPアドレス不一致"), std::string::npos) << log;
  // The log shows the ID without its padding, followed by one blank.
  EXPECT_NE(log.find("端末ID:123 \r\n"), std::string::npos) << log;
}

// With two hand-registered rows under one ID there is no telling which of them the terminal
// belongs to, so neither is taken over. The report becomes a third row, and all three now share
// the ID and carry the alert.
TEST_F(Merge, NoneOrSeveralHandRegisteredRowsAddANewRow) {
  InsertRow({{"TermID", Padded("7")}, {"TermEntryType", "0"}});
  InsertRow({{"TermID", Padded("7")}, {"TermEntryType", "0"}});
  EXPECT_EQ(MergeOk(Report("7", "MAC-7", Ip(10, 0, 0, 7))), MergeOutcome::kDuplicateTermId);
  EXPECT_EQ(CountRows(), 3);
  EXPECT_EQ(CountRows("TermIDAlert=1"), 3);
}

// The hand-registered row has no MAC address and the report brings an empty one. Treating the two
// as equal would put terminal 600 into the row reserved for 500.
TEST_F(Merge, AnEmptyMacAddressNeverMatchesAHandRegisteredRow) {
  std::vector<TerminalAddItem> items{{"500"}};
  ASSERT_EQ(m_db->AddTerminals(items, nullptr), 0);
  EXPECT_EQ(MergeOk(Report("600", "", Ip(10, 0, 0, 6))), MergeOutcome::kAdded);
  EXPECT_EQ(CountRows(), 2);
  EXPECT_EQ(CountRows("TermID='" + Padded("500") + "' AND TermEntryType=0"), 1);
}

// A terminal without a MAC address keeps one row: the row its own reports
// created under its terminal ID at its address. No two MAC-less terminals
// share a row; one that later reports its MAC takes its row over.
TEST_F(Merge, ATerminalWithoutAMacAddressKeepsOneRow) {
  // One report to send. An empty mac stands for a terminal that reports none.
  struct Step {
    const char* id;
    const char* mac;
    bool shortReport;  // the 72-byte report: terminal ID and address only
  };
  struct Case {
    const char* name;
    bool handRegistered704;
    std::vector<Step> steps;
    int rows;
    const char* macOfLastRow;  // "<null>" when it has none
  };
  // In the fourth case the third step finds the row by ID and address and stores the MAC address
  // in it; the fourth step then finds it by that MAC address, so one row remains. In the second
  // case full and short reports alternate between two terminals and must not mix their rows.
  const Case cases[] = {
      {"ten full reports", false, std::vector<Step>(10, Step{"700", "", false}), 1, "<null>"},
      {"ten short reports", false, std::vector<Step>(10, Step{"700", "", true}), 1, "<null>"},
      {"two MAC-less terminals", false,
       {{"701", "", false}, {"702", "", true}, {"701", "", true}, {"702", "", false}, {"701", "", false}}, 2, "<null>"},
      {"later reports its MAC", false,
       {{"703", "", true}, {"703", "", false}, {"703", "00:22:00:00:07:03", false}, {"703", "00:22:00:00:07:03", false}},
       1, "00:22:00:00:07:03"},
      {"takes over the hand-registered row", true, {{"704", "", false}, {"704", "", true}, {"704", "", false}}, 1,
       "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one register, so each starts by emptying the table. The log is not emptied,
    // which is why its length is remembered below and only growth counts.
    m_db->Connection().Exec("DELETE FROM TermInfo");
    if (c.handRegistered704) {
      std::vector<TerminalAddItem> items{{"704"}};
      ASSERT_EQ(m_db->AddTerminals(items, nullptr), 0);
    }
    const std::string logBefore = LogText();
    // Each terminal reports from an address of its own.
    auto addressOf = [](const char* id) { return static_cast<std::uint8_t>(std::atoi(id) % 100); };
    for (const Step& s : c.steps) {
      // The last part of the address comes from the ID: 701 % 100 = 1 gives 10.22.0.1.
      TerminalReport r = Report(s.id, s.mac, Ip(10, 22, 0, addressOf(s.id)));
      if (s.shortReport) {
        // A fresh report with only two values copied over, so the MAC address and everything else
        // that Report filled in are left at their defaults.
        TerminalReport brief;
        brief.TermID = r.TermID;
        brief.IPAddr = r.IPAddr;
        r = brief;
      }
      EXPECT_EQ(m_db->MergeTerminalReport(r), 0);
    }
    EXPECT_EQ(CountRows(), c.rows);
    // Repeated reports from one terminal must not count as duplicates of its own row.
    EXPECT_EQ(CountRows("TermIDAlert<>0 OR IPAddrAlert<>0"), 0);
    EXPECT_EQ(CountRows("UserInfo1=''"), 0);  // no MAC is stored as NULL only
    EXPECT_EQ(CountRows("TermEntryType=1"), c.rows);
    EXPECT_EQ(Column(IdOf("TermID='" + Padded(c.steps.back().id) + "'"), "UserInfo1"), c.macOfLastRow);
    char lastIp[16];
    std::snprintf(lastIp, sizeof lastIp, "010.022.000.%03u", static_cast<unsigned>(addressOf(c.steps.back().id)));
    EXPECT_EQ(Column(IdOf("TermID='" + Padded(c.steps.back().id) + "'"), "IPAddr"), lastIp);
    // Only the take-over of a hand-registered row is logged.
    EXPECT_EQ(LogText().size() > logBefore.size(), c.handRegistered704);
  }
}

TEST_F(Merge, AMacLessIdKnownOnlyAtAnotherAddressIsAnotherTerminal) {
  // Two MAC-less phones share an ID from two addresses: a row each, both
  // alerted, and the Err01 line, as for any duplicate ID.
  EXPECT_EQ(MergeOk(Report("710", "", Ip(10, 23, 0, 1))), MergeOutcome::kAdded);
  const std::string logBefore = LogText();
  EXPECT_EQ(MergeOk(Report("710", "", Ip(10, 23, 0, 2))), MergeOutcome::kDuplicateTermId);
  EXPECT_EQ(CountRows(), 2);
  EXPECT_EQ(CountRows("TermIDAlert=1"), 2);
  EXPECT_EQ(CountRows("IPAddrAlert<>0"), 0);
  // Cuts off what was logged before, so an earlier line cannot satisfy the check.
  const std::string added = LogText().substr(logBefore.size());
  EXPECT_NE(added.find("Err01:"), std::string::npos) << added;
  // Each goes on reporting into its own row.
  for (int i = 0; i < 2; ++i) {
    // The outcome is kUpdatedByMac although no MAC address is involved: the value also covers a
    // row found again by its ID and address. Anything else here would mean a third row or a row
    // switching between the two phones.
    for (std::uint8_t last : {1, 2}) EXPECT_EQ(MergeOk(Report("710", "", Ip(10, 23, 0, last))), MergeOutcome::kUpdatedByMac);
  }
  EXPECT_EQ(CountRows(), 2);
  EXPECT_EQ(CountRows("IPAddr='010.023.000.001'"), 1);
  EXPECT_EQ(CountRows("IPAddr='010.023.000.002'"), 1);
  EXPECT_EQ(CountRows("TermIDAlert=1"), 2);
}

TEST_F(Merge, DuplicateTerminalIdsAlertBothRowsAndLogErr01) {
  EXPECT_EQ(MergeOk(Report("555", "MAC-1", Ip(10, 0, 0, 1))), MergeOutcome::kAdded);
  // The second report has a MAC address of its own and a free IP address, so only the ID collides.
  // The alert is set on the row already there as well as on the new one.
  EXPECT_EQ(MergeOk(Report("555", "MAC-2", Ip(10, 0, 0, 2))), MergeOutcome::kDuplicateTermId);
  EXPECT_EQ(CountRows("TermIDAlert=1"), 2);
  EXPECT_EQ(CountRows("IPAddrAlert=1"), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("Err01:"), std::string::npos);
  EXPECT_NE(log.find("端末ID:555 "), std::string::npos);
  EXPECT_EQ(log.find("Err02:"), std::string::npos);
}

TEST_F(Merge, DuplicateAddressesAlertBothRowsAndLogErr02WithTheAddress) {
  EXPECT_EQ(MergeOk(Report("1", "MAC-1", Ip(10, 0, 0, 1))), MergeOutcome::kAdded);
  // The IDs differ and the address is the same, the reverse of the test above. The log line names
  // the address too, in its padded form.
  EXPECT_EQ(MergeOk(Report("2", "MAC-2", Ip(10, 0, 0, 1))), MergeOutcome::kDuplicateIpAddr);
  EXPECT_EQ(CountRows("IPAddrAlert=1"), 2);
  EXPECT_EQ(CountRows("TermIDAlert=1"), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("Err02:端末ID不一致"), std::string::npos) << log;
  EXPECT_NE(log.find("端末ID:2 IPアドレス:010.000.000.001\r\n"), std::string::npos) << log;
}

// Both values collide, and both alerts are set on both rows. A merge has a single outcome, though,
// and here also a single kind of log line: the address decides, and Err01 is not written.
TEST_F(Merge, ADuplicateAddressWinsOverADuplicateId) {
  EXPECT_EQ(MergeOk(Report("9", "MAC-1", Ip(10, 0, 0, 1))), MergeOutcome::kAdded);
  EXPECT_EQ(MergeOk(Report("9", "MAC-2", Ip(10, 0, 0, 1))), MergeOutcome::kDuplicateIpAddr);
  EXPECT_EQ(CountRows("TermIDAlert=1 AND IPAddrAlert=1"), 2);
  const std::string log = LogText();
  EXPECT_EQ(log.find("Err01:"), std::string::npos);
  EXPECT_NE(log.find("Err02:"), std::string::npos);
}

TEST_F(Merge, IdsThatCannotBePartOfAFileNameAreRefused) {
  // Backslash, slash and colon are refused anywhere in the ID, and so are two dots in a row:
  // "1..2" is turned down although it holds no separator.
  for (const std::string id : {"a\\b", "../x", "x/y", "C:1", "..", "1..2"}) {
    TerminalReport r = Report(id, "MAC-" + id, Ip(10, 0, 0, 1));
    MergeOutcome outcome;
    EXPECT_EQ(m_db->MergeTerminalReport(r, &outcome), 2) << id;
    EXPECT_EQ(outcome, MergeOutcome::kRefused);
    // A refused ID is handed back as it came, without the padding that an accepted one receives.
    EXPECT_EQ(r.TermID, id);
  }
  // Even a known MAC address does not take a refused ID in.
  EXPECT_EQ(MergeOk(Report("1", "MAC-1", Ip(10, 0, 0, 1))), MergeOutcome::kAdded);
  TerminalReport r = Report("..\\evil", "MAC-1", Ip(10, 0, 0, 1));
  // The MAC address would lead to the existing row, but the ID is refused with 2 before anything
  // is changed.
  EXPECT_EQ(m_db->MergeTerminalReport(r), 2);
  EXPECT_EQ(CountRows(), 1);
  EXPECT_EQ(CountRows("TermID='" + Padded("1") + "'"), 1);
  // Refusals are reported through the code only; no dialog is shown.
  EXPECT_TRUE(m_messages.messages.empty());
}

TEST_F(Merge, TerminalIdsAreRightAlignedIn64Characters) {
  // 6 + 64 = 70 characters. The leftmost six are dropped, so the IDs of two terminals that differ
  // only there would become equal.
  TerminalReport longId = Report(std::string(6, 'x') + std::string(64, '7'), "MAC-L", Ip(10, 0, 0, 1));
  ASSERT_EQ(m_db->MergeTerminalReport(longId), 0);
  EXPECT_EQ(longId.TermID, std::string(64, '7'));
  // 64 CP932 bytes: the rightmost whole characters; a blank where half of a
  // double-byte character would have been.
  TerminalReport fits = Report("端末" + std::string(62, '1'), "MAC-W", Ip(10, 0, 0, 2));
  ASSERT_EQ(m_db->MergeTerminalReport(fits), 0);
  EXPECT_EQ(fits.TermID, "末" + std::string(62, '1'));
  // Two double-byte characters and 63 digits make 67 bytes, three too many. The cut removes the
  // first character and half of the second; the other half becomes a blank, and 1 + 63 gives 64
  // again. In the case above, 66 bytes lose exactly one whole character.
  TerminalReport split = Report("端末" + std::string(63, '1'), "MAC-S", Ip(10, 0, 0, 3));
  ASSERT_EQ(m_db->MergeTerminalReport(split), 0);
  EXPECT_EQ(split.TermID, " " + std::string(63, '1'));
  EXPECT_EQ(CountRows("TermID='" + std::string(64, '7') + "'"), 1);
}

TEST_F(Merge, HostileTextsAreStoredVerbatimAndChangeNoStatement) {
  // Quotes, comment marks, wildcards, control characters and a long text: content that would alter
  // a statement or a pattern if it were pasted in instead of bound.
  const std::string hostile[] = {"x'); DROP TABLE TermInfo; --", "' OR '1'='1", "50%_*?#[", "a;b--c",
                                 std::string("ctl\x01\x1f\t\r\nend"), std::string(250, 'L')};
  int n = 0;
  for (const auto& text : hostile) {
    // The counter goes into the ID, the MAC address and the IP address, so no two reports collide
    // and each must come out as kAdded. The longest MAC text has 250 + 1 = 251 characters and
    // still fits its column.
    TerminalReport r = Report("9" + std::to_string(n), text + std::to_string(n), Ip(10, 1, 0, n + 1));
    r.Vendor = text;
    r.UserInfo2 = text;
    EXPECT_EQ(MergeOk(r), MergeOutcome::kAdded);
    // The row is looked up by its harmless ID, because IdOf pastes its condition into the SQL and
    // these texts would break it.
    const std::int64_t id = IdOf("TermID='" + Padded("9" + std::to_string(n)) + "'");
    EXPECT_EQ(Column(id, "Vendor"), text);
    EXPECT_EQ(Column(id, "UserInfo1"), text + std::to_string(n));
    ++n;
  }
  EXPECT_EQ(CountRows(), n);
  // A text beyond the column's 255 characters is a database error; nothing is stored.
  TerminalReport tooLong = Report("77", "MAC-77", Ip(10, 2, 0, 1));
  // One character over the limit. The merge returns 1 with a message, and the row count stays the
  // same, so nothing of the report was stored.
  tooLong.UserInfo2 = std::string(256, 'x');
  EXPECT_EQ(m_db->MergeTerminalReport(tooLong), 1);
  ASSERT_EQ(m_messages.messages.size(), 1u);
  EXPECT_EQ(m_messages.messages[0].caption, "DB Error");
  EXPECT_EQ(CountRows(), n);
}

// ---------------------------------------------------------------------------

using Results = Merge;

TEST_F(Results, StoredOnTheFirstRowByMacOrAddressWithTheDateRules) {
  // Both rows have the same MAC address and the same IP address, so either search finds two. Only
  // the row inserted first may change; the second is checked for kind 0 after each case.
  const std::int64_t first = InsertRow({{"TermID", Padded("1")}, {"IPAddr", "010.000.000.001"}, {"UserInfo1", "M"},
                                        {"EntryDate", "5"}, {"ResultDate", "6"}});
  const std::int64_t second = InsertRow({{"TermID", Padded("2")}, {"IPAddr", "010.000.000.001"}, {"UserInfo1", "M"}});
  struct Case {
    bool byMac;
    int kind;
    int code;
    bool datesSet;
  };
  // Kind 1 with code 0 stores the result but leaves both dates alone. The other pairs listed stamp
  // both dates with the current time, whether their code is 0 or not, and the rule is the same for
  // both ways of finding the row.
  const Case cases[] = {{true, 5, 3, true}, {true, 1, 0, false}, {true, 0, 0, true},
                        {false, 9, 2, true}, {false, 1, 0, false}, {false, 0, 0, true}};
  for (const auto& c : cases) {
    // Puts both dates back before each case, so a stamp from the previous case cannot pass for a
    // new one, and 5 and 6 show which date was kept.
    m_db->Connection().Exec("UPDATE TermInfo SET EntryDate=5, ResultDate=6");
    const int rc = c.byMac ? m_db->UpdateResultByMac("M", c.kind, c.code)
                           : m_db->UpdateResultByIp("1", Ip(10, 0, 0, 1), c.kind, c.code);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Column(first, "ResultKind"), std::to_string(c.kind));
    EXPECT_EQ(Column(first, "ResultCode"), std::to_string(c.code));
    EXPECT_DOUBLE_EQ(DateColumn(first, "EntryDate"), c.datesSet ? m_nowDate : 5.0) << c.kind << "/" << c.code;
    EXPECT_DOUBLE_EQ(DateColumn(first, "ResultDate"), c.datesSet ? m_nowDate : 6.0);
    EXPECT_EQ(Column(second, "ResultKind"), "0");
  }
  // Code 2 here means that no row matched. In the second call the ID "1" exists but the address
  // does not, so the ID alone does not find a row.
  EXPECT_EQ(m_db->UpdateResultByMac("unknown", 5, 0), 2);
  EXPECT_EQ(m_db->UpdateResultByIp("1", Ip(10, 9, 9, 9), 5, 0), 2);
}

// The row is found by its address, and the ID passed in is stored only when the code is 0. Code 3
// leaves "1" in place; code 0 replaces it with the padded "42".
TEST_F(Results, ByAddressStoresTheTerminalIdOnSuccessOnly) {
  const std::int64_t id = InsertRow({{"TermID", Padded("1")}, {"IPAddr", "010.000.000.001"}});
  ASSERT_EQ(m_db->UpdateResultByIp("42", Ip(10, 0, 0, 1), 4, 3), 0);
  EXPECT_EQ(Column(id, "TermID"), Padded("1"));
  ASSERT_EQ(m_db->UpdateResultByIp("42", Ip(10, 0, 0, 1), 4, 0), 0);
  EXPECT_EQ(Column(id, "TermID"), Padded("42"));
  // An ID that cannot be part of a file name is not stored; the result is.
  ASSERT_EQ(m_db->UpdateResultByIp("../43", Ip(10, 0, 0, 1), 6, 0), 0);
  EXPECT_EQ(Column(id, "TermID"), Padded("42"));
  EXPECT_EQ(Column(id, "ResultKind"), "6");
  // A text column that was never set stays NULL through an update.
  EXPECT_EQ(Column(id, "UserInfo1"), "<null>");
}

}  // namespace
}  // namespace vx::test
