// The initial-setup state: start number split, the range check, the tables
// built at "実行" (used numbers by membership, each once) and the assignment of
// free addresses, also from several threads at once.
#include "engine/initial_setup_state.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Each start is traced from the typed text to its two parts. "0012345678" is stored as "12345678",
// whose last four digits become the number part and whose remaining digits become the prefix.
TEST(InitialSetupState, StartNumberSplitsIntoPrefixAndNumberPart) {
  struct Case {
    std::string typed, stored, prefixDigits, numberPart;
  } cases[] = {
      {"0012345678", "12345678", "1234", "5678"},
      {"000", "0", "", "   0"},
      {"42", "42", "", "  42"},
      {"98765", "98765", "9", "8765"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    InitialSetupState s;
    const std::string stored = StripLeadingZeros(c.typed);
    EXPECT_EQ(stored, c.stored);
    s.SetStart(stored, "10");
    // The prefix is right-aligned in 60 characters, so "1234" comes back behind 56 blanks, and a
    // start of up to four digits gives 60 blanks.
    EXPECT_EQ(s.Prefix(), std::string(60 - c.prefixDigits.size(), ' ') + c.prefixDigits);
    EXPECT_EQ(s.NumberPart(), c.numberPart);
  }
  // The check adds the range to the last four digits of the start: 9500 + 600 = 10100 overflows,
  // while 9500 + 499 = 9999 is still accepted. The digits before them play no part.
  EXPECT_TRUE(InitialSetupState::RangeOverflows("11119500", 600));
  EXPECT_TRUE(InitialSetupState::RangeOverflows("9000", 1000));
  EXPECT_FALSE(InitialSetupState::RangeOverflows("8999", 1000));
  EXPECT_FALSE(InitialSetupState::RangeOverflows("11119500", 499));
}

TEST(InitialSetupState, BeginCountsUsedNumbersOnce) {
  struct Case {
    const char* what;
    std::string start, range;
    std::vector<std::int32_t> numbers;
    long rows;
    bool starts;
    int free;
    std::vector<std::string> assigned;  // until none is left
  } cases[] = {
      {"range 3, one used", "12340100", "3", {100, 12340101, 555}, 3, true, 2, {"12340100", "12340102"}},
      // The same number under two IDs is one used number, not two.
      {"duplicated ID", "12340100", "3", {12340101, 12340101, -1}, 3, true, 2, {"12340100", "12340102"}},
      {"range full", "5000", "2", {5000, 5001}, 2, false, 0, {}},
      {"1000 register rows", "5000", "2", std::vector<std::int32_t>(1000, -1), 1000, false, 2, {}},
      {"numbers outside the range do not count", "700", "2", {699, 702, 7000700}, 3, true, 2, {"700", "701"}},
      {"999 rows leave room for one", "5000", "3", std::vector<std::int32_t>(999, -1), 999, true, 3, {"5000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitialSetupState s;
    s.SetStart(c.start, c.range);
    // A refused start can still report free numbers: with 1000 rows Begin returns false but
    // FreeCount is 2. With 999 rows it starts, and only one of three free numbers can be handed
    // out.
    EXPECT_EQ(s.Begin(c.numbers, c.rows), c.starts);
    EXPECT_EQ(s.FreeCount(), c.free);
    std::vector<std::string> assigned;
    while (auto address = s.Assign()) assigned.push_back(*address);
    EXPECT_EQ(assigned, c.assigned);
    s.End();
    EXPECT_EQ(s.FreeCount(), 0);
    EXPECT_FALSE(s.Assign());
  }
}

TEST(InitialSetupState, AddressLosesLeadingBlanksAndZeros) {
  EXPECT_EQ(SipAddress(std::string(60, ' '), 7), "7");
  EXPECT_EQ(SipAddress(std::string(58, ' ') + "00", 0), "0");
  // The number is padded to four digits before joining, so 45 becomes 0045. Only zeros at the very
  // front are dropped, and a result of nothing but zeros keeps one.
  EXPECT_EQ(SipAddress(std::string(56, ' ') + "0123", 45), "1230045");
}

TEST(InitialSetupState, ConcurrentAssignmentsHandOutEachNumberOnce) {
  InitialSetupState s;
  s.SetStart("30000", "1000");
  ASSERT_TRUE(s.Begin({}, 0));
  // One result vector per thread, sized before any thread starts, so the captured references stay
  // valid and the results need no lock.
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (auto& mine : got)
    threads.emplace_back([&s, &mine] {
      while (auto address = s.Assign()) mine.push_back(*address);
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  std::size_t total = 0;
  for (const auto& mine : got) {
    total += mine.size();
    all.insert(mine.begin(), mine.end());
  }
  EXPECT_EQ(total, 1000u);
  // The total shows that no number was lost, and the set size shows that none was handed out
  // twice.
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(s.FreeCount(), 0);
}

}  // namespace
}  // namespace vx
