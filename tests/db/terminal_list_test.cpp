// The terminal list on a real register: filters and sort orders as the
// database runs them, manual registration and deletion, lookups and the
// initial-setup lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "db_test_support.h"

namespace vx::test {
namespace {

// Runs list queries on the fixture's register and reduces the result to terminal IDs, which come
// back without the padding they are stored with. The condition is taken by value, so a test can go
// on changing its own copy between calls. Ids returns a value and must use EXPECT, because a fatal
// ASSERT compiles only in a function returning void.
class TerminalList : public RegisterTest {
 protected:
  std::vector<std::string> Ids(ListCondition c) {
    std::vector<TerminalEntry> list;
    EXPECT_EQ(m_db->LoadTerminalList(c, list), 0);
    std::vector<std::string> ids;
    for (const auto& e : list) ids.push_back(e.TermID);
    return ids;
  }
  std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

using Strings = std::vector<std::string>;

// The rows go in as b, a, c. The newest entry date comes first, so c with 300 leads, and the tie
// at 100.5 is settled by terminal ID, putting a before b although b was inserted earlier.
TEST_F(TerminalList, StandardOrderAndEveryEntryField) {
  InsertRow({{"TermID", Padded("b")}, {"EntryDate", "100.5"}});
  const std::int64_t id = InsertRow({{"TermID", Padded("a")}, {"EntryDate", "100.5"}, {"IPAddr", "010.000.000.001"},
                                     {"Vendor", "V"}, {"MachineName", "MN"}, {"MachineType", "MT"},
                                     {"VerBoot", "VB"}, {"VerApli", "VA"}, {"UserInfo1", "U1"}, {"UserInfo2", "U2"},
                                     {"Regist", "2"}, {"TermIDAlert", "1"}, {"IPAddrAlert", "1"},
                                     {"TermEntryType", "1"}, {"ResultKind", "5"}, {"ResultCode", "3"},
                                     {"ResultDate", "200.25"}});
  InsertRow({{"TermID", Padded("c")}, {"EntryDate", "300"}});
  ListCondition standard;
  // The list already holds one entry, so the three loaded rows start at index 1 and the total is
  // 4.
  std::vector<TerminalEntry> list{TerminalEntry{}};  // entries are appended
  ASSERT_EQ(m_db->LoadTerminalList(standard, list), 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1].TermID, "c");
  EXPECT_EQ(list[2].TermID, "a");  // same date: terminal ID, then ID
  EXPECT_EQ(list[3].TermID, "b");
  const TerminalEntry& e = list[2];
  EXPECT_EQ(e.ID, id);
  EXPECT_EQ(e.IPAddr, "010.000.000.001");
  EXPECT_EQ(e.Vendor, "V");
  EXPECT_EQ(e.MachineName, "MN");
  EXPECT_EQ(e.MachineType, "MT");
  EXPECT_EQ(e.VerBoot, "VB");
  EXPECT_EQ(e.VerApli, "VA");
  EXPECT_EQ(e.UserInfo1, "U1");
  EXPECT_EQ(e.UserInfo2, "U2");
  EXPECT_EQ(e.Regist, 2);
  EXPECT_DOUBLE_EQ(e.EntryDate, 100.5);
  EXPECT_EQ(e.TermIDAlert, 1);
  EXPECT_EQ(e.IPAddrAlert, 1);
  EXPECT_EQ(e.TermEntryType, 1);
  EXPECT_EQ(e.ResultKind, 5);
  EXPECT_EQ(e.ResultCode, 3);
  EXPECT_DOUBLE_EQ(e.ResultDate, 200.25);
}

// IDs are stored right-aligned, so comparing them as text puts shorter IDs before longer ones.
// Against "99" the ID 100 passes because its first digit stands where "99" still has padding,
// while 98 and 12 fall below.
TEST_F(TerminalList, TerminalIdsCompareInTheirStoredForm) {
  for (const char* id : {"100", "990", "98", "123", "12A", "12", "312"}) InsertRow({{"TermID", Padded(id)}});
  ListCondition c;
  c.FInfoTermID1 = "99";
  c.FCndTermID1 = 2;
  EXPECT_EQ(Sorted(Ids(c)), Sorted({"100", "123", "12A", "312", "990"}));  // longer IDs pass
  // The pattern is matched from the start of the ID itself, not from the padding: 12, 123 and 12A
  // match, 312 does not. Code 6 then selects exactly the remaining four rows.
  c.FInfoTermID1 = "12*";
  c.FCndTermID1 = 3;
  EXPECT_EQ(Sorted(Ids(c)), Sorted({"12", "123", "12A"}));
  c.FCndTermID1 = 6;
  EXPECT_EQ(Sorted(Ids(c)), Sorted({"100", "312", "98", "990"}));
  c.FInfoTermID1 = "12";
  c.FCndTermID1 = 3;
  EXPECT_EQ(Ids(c), Strings{"12"});  // no partial match without '*'
  c.FInfoTermID1 = "12a";
  EXPECT_EQ(Ids(c), Strings{"12A"});  // without regard to case
}

TEST_F(TerminalList, TextDateAndStateFiltersSelectTheRightRows) {
  // These two times are two minutes apart but on different calendar days. to_string keeps six
  // decimals of a day, less than a tenth of a second, so neither row slips across midnight when it
  // is stored.
  const double jan31 = LocalTimeToOleDate(MakeTime(2024, 1, 31, 23, 59));
  const double feb1 = LocalTimeToOleDate(MakeTime(2024, 2, 1, 0, 1));
  InsertRow({{"TermID", Padded("1")}, {"Vendor", "O'Neil"}, {"EntryDate", std::to_string(jan31)},
             {"Regist", "1"}, {"IPAddr", "192.168.001.010"}});
  InsertRow({{"TermID", Padded("2")}, {"Vendor", "abc"}, {"EntryDate", std::to_string(feb1)}, {"Regist", "2"},
             {"TermIDAlert", "1"}, {"IPAddr", "192.168.002.010"}});
  InsertRow({{"TermID", Padded("3")}, {"EntryDate", "0"}, {"TermEntryType", "1"}, {"ResultKind", "5"},
             {"ResultCode", "2"}});
  struct Case {
    const char* name;
    // A lambda without captures converts to a plain function pointer, so the table needs no
    // heavier wrapper; a setter that captured a variable would not compile here.
    void (*set)(ListCondition&);
    Strings ids;
  };
  // Two cases deserve a closer look. In "vendor like" code 2 negates the pattern: O'Neil matches
  // o* without regard to case and drops out, and row 3, which has no vendor, is not selected
  // either. In "calendar date only" the filter holds noon, yet the row of 23:59 on the same day
  // matches and the one two minutes later does not.
  const Case cases[] = {
      {"quote", [](ListCondition& c) { c.FInfoVendor = "O'Neil"; c.FCndVendor = 1; }, {"1"}},
      {"case", [](ListCondition& c) { c.FInfoVendor = "ABC"; c.FCndVendor = 1; }, {"2"}},
      {"vendor empty", [](ListCondition& c) { c.FCndVendor = 1; }, {"3"}},
      {"vendor like", [](ListCondition& c) { c.FInfoVendor = "o*"; c.FCndVendor = 2; }, {"2"}},
      {"ip like", [](ListCondition& c) { c.FInfoIPAddr1 = "192.168.001.*"; c.FCndIPAddr1 = 3; }, {"1"}},
      {"calendar date only",
       [](ListCondition& c) {
         c.FInfoEntryDt1 = LocalTimeToOleDate(MakeTime(2024, 1, 31, 12)); c.FCndEntryDt1 = 3;
       },
       {"1"}},
      {"date range",
       [](ListCondition& c) {
         c.FInfoEntryDt1 = LocalTimeToOleDate(MakeTime(2024, 1, 1)); c.FCndEntryDt1 = 2;
         c.FInfoEntryDt2 = LocalTimeToOleDate(MakeTime(2024, 12, 31)); c.FCndEntryDt2 = 4; c.FJoinEntryDt = 2;
       },
       {"1", "2"}},
      {"sip either", [](ListCondition& c) { c.FCndSipEntry = 4; }, {"1", "2"}},
      {"alert any", [](ListCondition& c) { c.FInfoAlert = 2; c.FCndAlert = 1; }, {"2"}},
      {"alert none negated", [](ListCondition& c) { c.FInfoAlert = 1; c.FCndAlert = 2; }, {"2"}},
      {"operating only", [](ListCondition& c) { c.FCndTermEntry = 2; }, {"3"}},
      {"result with error", [](ListCondition& c) { c.FInfoResult = 20; c.FCndResult = 2; }, {"3"}},
  };
  for (const auto& k : cases) {
    // Every case starts from a fresh condition, since filters left over from an earlier one would
    // narrow the result.
    ListCondition c;
    k.set(c);
    EXPECT_EQ(Sorted(Ids(c)), Sorted(k.ids)) << k.name;
  }
}

// The result code decides first, so c with code 0 leads despite its higher kind. a and b tie on
// code and kind, and the result date separates them, 1 before 9. Hiding that column must not
// remove it from the sort, and direction 1 reverses the whole order, dates included.
TEST_F(TerminalList, SortByResultWithTheResultDateHidden) {
  InsertRow({{"TermID", Padded("b")}, {"ResultCode", "1"}, {"ResultKind", "2"}, {"ResultDate", "9"}});
  InsertRow({{"TermID", Padded("a")}, {"ResultCode", "1"}, {"ResultKind", "2"}, {"ResultDate", "1"}});
  InsertRow({{"TermID", Padded("c")}, {"ResultCode", "0"}, {"ResultKind", "7"}});
  ListCondition c;
  c.SortColNo = 3;
  c.SortDirect = 2;
  c.ColResultDate = 0;
  EXPECT_EQ(Ids(c), (Strings{"c", "a", "b"}));
  c.ColResultDate = 1;
  EXPECT_EQ(Ids(c), (Strings{"c", "a", "b"}));
  c.SortDirect = 1;
  EXPECT_EQ(Ids(c), (Strings{"b", "a", "c"}));
}

// The values contain quotes, comment marks, wildcards, brackets and control characters, and each
// goes through three filters at once. What matters is that the statement still runs and the table
// survives, not which rows are found.
TEST_F(TerminalList, HostileFilterValuesNeverChangeTheQuery) {
  InsertRow({{"TermID", Padded("1")}, {"Vendor", "x'); DROP TABLE TermInfo; --"}});
  InsertRow({{"TermID", Padded("2")}, {"Vendor", "plain"}});
  // The explicit length of 5 keeps the NUL and the x after it; built from the literal alone, the
  // string would end at "nul".
  const std::string values[] = {"x'); DROP TABLE TermInfo; --", "' OR '1'='1", "%", "_", "--", ";", "*';--*",
                                std::string("\x01\x02\r\n"), std::string(10000, 'q'), std::string("nul\0x", 5),
                                "[", "[!", "]"};
  for (const auto& v : values) {
    // Each value is tried in a matching and a negated form, because the two may build different
    // SQL: code 1 goes with 3 in the other filters, code 2 with 6.
    for (int code : {1, 2}) {
      ListCondition c;
      c.FInfoVendor = v;
      c.FCndVendor = code;
      c.FInfoMACAddr1 = v;
      c.FCndMACAddr1 = code == 1 ? 3 : 6;
      c.FInfoTermID1 = v;
      c.FCndTermID1 = code == 1 ? 3 : 6;
      std::vector<TerminalEntry> list;
      const int rc = m_db->LoadTerminalList(c, list);
      // A NUL cuts the text short: that statement is refused, never run shortened.
      if (v.find('\0') != std::string::npos) {
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(list.empty());
      } else {
        EXPECT_EQ(rc, 0) << v;
      }
    }
  }
  // The text that looks like SQL still finds its own row, so it was compared as data, and both
  // rows are still present.
  ListCondition exact;
  exact.FInfoVendor = "x'); DROP TABLE TermInfo; --";
  exact.FCndVendor = 1;
  EXPECT_EQ(Ids(exact), Strings{"1"});
  EXPECT_EQ(CountRows(), 2);
  for (const auto& m : m_messages.messages) EXPECT_EQ(m.caption, "DB Error");
}

TEST_F(TerminalList, EveryRowLoadsWhateverItsRowId) {
  // The list is sized from the highest row ID; IDs far above the row count,
  // beyond any sensible reserve, or none above zero must not cost a row.
  const std::vector<std::vector<std::string>> cases = {
      {"3", "7", "5000000"},
      {"1", "9000000000000"},
      {"-2", "-1"},
      {"-5", "0", "2"},
  };
  // Among the cases, a highest ID below zero would turn into an enormous number if it were
  // converted directly to an unsigned size.
  for (const auto& ids : cases) {
    m_db->Connection().Exec("DELETE FROM TermInfo");
    Strings expected;
    for (const auto& id : ids) {
      // The ID is part of the terminal ID, so a row lost from the result can be recognised by
      // name.
      InsertRow({{"ID", id}, {"TermID", Padded("t" + id)}});
      expected.push_back("t" + id);
    }
    std::vector<TerminalEntry> list(1);  // entries are appended
    ListCondition c;
    ASSERT_EQ(m_db->LoadTerminalList(c, list), 0);
    Strings loaded;
    // Index 0 is the entry that was there before the load, so it is left out of the comparison.
    for (std::size_t i = 1; i < list.size(); ++i) loaded.push_back(list[i].TermID);
    EXPECT_EQ(Sorted(loaded), Sorted(expected)) << ids.back();
  }
}

// Callers may keep showing the old list after an error, since a failed load neither clears it nor
// appends to it.
TEST_F(TerminalList, AFailedLoadLeavesTheListAsItWasAndReports) {
  m_db->Connection().Exec("DROP TABLE TermInfo");
  std::vector<TerminalEntry> list(2);
  ListCondition c;
  EXPECT_EQ(m_db->LoadTerminalList(c, list), 1);
  EXPECT_EQ(list.size(), 2u);
  ASSERT_EQ(m_messages.messages.size(), 1u);
  EXPECT_EQ(m_messages.messages[0].caption, "DB Error");
  EXPECT_EQ(m_messages.messages[0].width, 1);
  EXPECT_EQ(m_messages.messages[0].lines, 2);
}

// ---------------------------------------------------------------------------

struct ProgressLog : ProgressSink {
  void SetProgress(long processed, long total) override { calls.emplace_back(processed, total); }
  std::vector<std::pair<long, long>> calls;
};

using Register = TerminalList;

// Refused items do not fail the call, which still returns 0, so callers must look at each result.
// 300 is already registered and gives 3, the empty ID gives 2, and the second 301 gives 3 because
// the first was added moments before. With 301 and O'Neil stored, three rows remain in total.
TEST_F(Register, AddingGivesPerItemCodesAndDoesNotTouchRegisteredIds) {
  InsertRow({{"TermID", Padded("300")}, {"Vendor", "kept"}});
  std::vector<TerminalAddItem> items{{"300"}, {""}, {"301"}, {"301"}, {"O'Neil"}};
  ProgressLog progress;
  ASSERT_EQ(m_db->AddTerminals(items, &progress), 0);
  const int expected[] = {3, 2, 0, 3, 0};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].result, expected[i]) << i;
  EXPECT_EQ(CountRows(), 3);
  EXPECT_EQ(CountRows("Vendor='kept'"), 1);
  Statement st = m_db->Connection().Prepare(
      "SELECT TermEntryType, Regist, TermIDAlert, IPAddrAlert, ResultKind, ResultCode, EntryDate, ResultDate, "
      "UserInfo1 FROM TermInfo WHERE TermID=?");
  // The padded ID has a name so that the view passed to Bind stays valid until the statement has
  // run.
  const std::string padded = Padded("301");
  st.Bind(1, std::string_view(padded));
  ASSERT_TRUE(st.Step());
  for (int col = 0; col < 6; ++col) EXPECT_EQ(st.Int(col), 0) << col;
  EXPECT_DOUBLE_EQ(st.Real(6), m_nowDate);
  EXPECT_DOUBLE_EQ(st.Real(7), m_nowDate);
  EXPECT_TRUE(st.IsNull(8));
  EXPECT_EQ(progress.calls.front(), std::make_pair(0L, 5L));
  EXPECT_EQ(progress.calls.back(), std::make_pair(5L, 5L));
  // One call with 0 comes before the first item, then one follows each of the five.
  EXPECT_EQ(progress.calls.size(), 6u);  // fewer than 200 items: every item
}

// The step is a hundredth of the count, rounded down but at least 1. For 250 items it is 2 and the
// last step lands exactly on 250; for 301 it is 3, the steps end at 300, and an extra call reports
// 301.
TEST_F(Register, ProgressStepIsAHundredthClampedAndTheLastItemAlwaysReports) {
  struct Case {
    long items;
    long step;
  };
  for (const Case c : {Case{250, 2}, Case{301, 3}}) {
    std::vector<TerminalAddItem> items(static_cast<std::size_t>(c.items));  // empty IDs: nothing stored
    ProgressLog progress;
    ASSERT_EQ(m_db->AddTerminals(items, &progress), 0);
    std::vector<std::pair<long, long>> expected{{0, c.items}};
    for (long done = c.step; done <= c.items; done += c.step) expected.emplace_back(done, c.items);
    if (expected.back().first != c.items) expected.emplace_back(c.items, c.items);
    EXPECT_EQ(progress.calls, expected) << c.items;
  }
}

// The unknown ID in the middle does not stop the run: the third row is still deleted, and the
// overall code 2 says only that at least one was not found. An empty list counts as success.
TEST_F(Register, DeletingReportsRowsNotFound) {
  const std::int64_t a = InsertRow({{"TermID", Padded("1")}});
  const std::int64_t b = InsertRow({{"TermID", Padded("2")}});
  std::vector<TerminalDeleteItem> items(3);
  items[0].ID = static_cast<std::int32_t>(a);
  items[1].ID = 9999;
  items[2].ID = static_cast<std::int32_t>(b);
  ProgressLog progress;
  EXPECT_EQ(m_db->DeleteTerminals(items, &progress), 2);
  EXPECT_EQ(items[0].result, 0);
  EXPECT_EQ(items[1].result, 2);
  EXPECT_EQ(items[2].result, 0);
  EXPECT_EQ(CountRows(), 0);
  EXPECT_EQ(progress.calls.back(), std::make_pair(3L, 3L));
  std::vector<TerminalDeleteItem> none;
  EXPECT_EQ(m_db->DeleteTerminals(none, nullptr), 0);
}

// Two rows share the terminal ID and the MAC address, which is kept in UserInfo1. Both lookups
// return the row inserted first, and "7" does not find 77, because the whole ID has to match.
TEST_F(Register, LookupsByTerminalIdAndMac) {
  InsertRow({{"TermID", Padded("77")}, {"IPAddr", "010.000.000.077"}, {"UserInfo1", "AA:BB"},
             {"MachineName", "first"}, {"VerInfo3", "v3"}, {"ResultCode", "4"}});
  InsertRow({{"TermID", Padded("77")}, {"MachineName", "second"}, {"UserInfo1", "AA:BB"}});
  TargetTerminalInfo info;
  ASSERT_EQ(m_db->FindTerminalById("77", info), 0);
  EXPECT_EQ(info.TermID, "77");
  EXPECT_EQ(info.IPAddr, "010.000.000.077");
  EXPECT_EQ(info.UserInfo1, "AA:BB");
  EXPECT_EQ(info.MachineName, "first");
  EXPECT_EQ(m_db->FindTerminalById("7", info), 2);
  EXPECT_EQ(m_db->FindTerminalById("77' OR '1'='1", info), 2);

  TermInfoRecord record;
  ASSERT_EQ(m_db->FindTerminalByMac("aa:bb", record), 0);  // without regard to case
  EXPECT_EQ(record.TermID, "77");
  EXPECT_EQ(record.MachineName, "first");
  EXPECT_EQ(record.VerInfo3, "v3");
  EXPECT_EQ(record.ResultCode, 4);
  EXPECT_EQ(m_db->FindTerminalByMac("AA:BB' --", record), 2);
}

// Start 10001000 with range 5 covers 10001000 to 10001004, so 10001005 and 10000999 fall just
// outside. 10001002 is not registered, but 10001003 is there twice and takes two slots, which
// gives 5 entries, highest first.
TEST_F(Register, TerminalIdsInTheInitialSetupRangeNeverPassTheSlots) {
  for (const char* id : {"10001000", "10001001", "10001003", "10001003", "10001004", "10001005", "10000999",
                         "20001001"}) {
    InsertRow({{"TermID", Padded(id)}});
  }
  std::vector<TermIdSlot> slots(10);
  long count = -1;
  ASSERT_EQ(m_db->ListTermIdsInRange(slots, count, "10001000", "5"), 0);
  ASSERT_EQ(count, 5);
  const char* expected[] = {"10001004", "10001003", "10001003", "10001001", "10001000"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(slots[static_cast<std::size_t>(i)].data()), Padded(expected[i])) << i;
  }

  std::vector<TermIdSlot> guarded(4);
  // The fill character marks slots the call must not touch. Only the first two of four are handed
  // over, so any write to the third would show.
  for (auto& s : guarded) s.fill('#');
  count = -1;
  ASSERT_EQ(m_db->ListTermIdsInRange(std::span(guarded).first(2), count, "10001000", "5"), 0);
  // The count is limited to the slots given, with code 0, so callers cannot tell from the code
  // that the range held more IDs. The two highest are kept.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(guarded[1].data()), Padded("10001003"));
  EXPECT_EQ(guarded[2][0], '#');
  EXPECT_EQ(guarded[2][64], '#');

  EXPECT_EQ(m_db->ListTermIdsInRange(slots, count, "30000000", "5"), 2);
  EXPECT_EQ(count, 0);
  // Without any slot the call answers 100, which sets a useless request apart from an empty range,
  // code 2.
  EXPECT_EQ(m_db->ListTermIdsInRange({}, count, "10001000", "5"), 100);
}

// Nine digits stay below one thousand million and so fit a 32-bit number, whatever the length of
// the ID. 1234567890123 becomes 567890123, and 12A gives the digits before the letter. 000 and ABC
// end up as -1, while the single 0 counts as a real zero.
TEST_F(Register, TerminalIdNumbersTakeTheRightmostNineCharacters) {
  const char* ids[] = {"0", "000", "0012", "ABC", "1234567890123", "12A", "-5"};
  for (const char* id : ids) InsertRow({{"TermID", Padded(id)}});
  std::vector<std::int32_t> numbers(10, -1);
  long count = 0;
  ASSERT_EQ(m_db->ListTermIdNumbers(numbers, count), 0);
  EXPECT_EQ(count, 7);
  // Ascending stored (right-aligned) order: 0, -5, 000, 12A, ABC, 0012, 1234567890123.
  const std::vector<std::int32_t> expected{0, -5, -1, 12, -1, 12, 567890123, -1, -1, -1};
  EXPECT_EQ(numbers, expected);

  // Three places take the first three IDs in stored order, and the count shrinks to 3 with no
  // error.
  std::vector<std::int32_t> small(3, -1);
  ASSERT_EQ(m_db->ListTermIdNumbers(small, count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(m_db->ListTermIdNumbers({}, count), 100);
  m_db->Connection().Exec("DELETE FROM TermInfo");
  EXPECT_EQ(m_db->ListTermIdNumbers(numbers, count), 2);
}

}  // namespace
}  // namespace vx::test
