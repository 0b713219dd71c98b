// Schedule files under random lists, hand-damaged files and random bytes:
// every write of the result file (and of the target list) reads back exactly
// as written, leaves none of the numbered lines of an earlier, larger list
// (whatever count or gaps the file had), keeps the other sections, and no file
// crashes the reader.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/file_util.h"
#include "schedule/schedule_entry.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

// Texts with the CP932 characters whose second byte is "]" or "\" (転, ゾ,
// ソ, 表), half-width katakana, and the file's own delimiters.
const char* const kTexts[] = {"VX-100", "転送", "ゾソ", "表示", "ﾘﾓｰﾄ", "a,b,c", "x=y", "[s]", ";c", "", "\"q\""};

struct Numbered {
  std::vector<long> numbers;  // of the "TargetTerm<digits>" keys of the first section, in file order
  int keep = 0;               // lines that must survive
  bool stale = false;         // a line of an earlier list is left
};

// An oracle of its own: the file as UTF-8, where "]" is never part of another character.
Numbered Scan(const std::string& cp932, const std::string& section) {
  const std::string text = Cp932ToUtf8(cp932);
  Numbered out;
  bool in = false, seen = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.find("KEEP") != std::string::npos) ++out.keep;
    if (line.find("STALE") != std::string::npos) out.stale = true;
    if (!line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
      in = !seen && line == "[" + section + "]";
      seen = seen || in;
      continue;
    }
    if (!in) continue;
    std::string key = line.substr(0, line.find('='));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    std::string lower;
    for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("targetterm", 0) != 0 || lower.size() == 10) continue;
    const std::string digits = lower.substr(10);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    out.numbers.push_back(std::stol(digits));
  }
  return out;
}

class ScheduleFuzz : public ::testing::Test {
 protected:
  std::string Pick() { return kTexts[std::uniform_int_distribution<std::size_t>(0, std::size(kTexts) - 1)(random)]; }
  int Number(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

  ScheduleTargetList RandomList(bool withResult) {
    ScheduleTargetList list;
    const int count = Number(0, 3) == 0 ? Number(0, 300) : Number(0, 12);
    for (int i = 0; i < count; ++i) {
      ScheduleTarget t;
      t.result = withResult ? Number(-1, 5) : 0;
      t.termId = "T" + std::to_string(i) + (Number(0, 1) ? "転" : "");
      t.ipAddr = Number(0, 1) ? "010.000.000." + std::to_string(100 + i % 100) : "";
      t.macAddr = Number(0, 1) ? "00:11:22:33:44:55" : "";
      t.machineName = Pick() + (Number(0, 1) ? "," + Pick() : "");
      list.Add(t);
    }
    return list;
  }

  // Hand damage inside (or around) the section: stale numbered lines in any
  // spelling and beyond any gap, a count that lies, sections of other names.
  std::string Damage(std::string utf8, const std::string& section, int& kept) {
    const std::string header = "[" + section + "]\r\n";
    const int kinds = Number(0, 4);
    for (int k = 0; k < kinds; ++k) {
      std::size_t at = utf8.find(header);
      if (at == std::string::npos) return utf8;
      at += header.size();
      switch (Number(0, 4)) {
        case 0: utf8.insert(at, "TargetTerm" + std::to_string(Number(1, 600)) + "=\"0,STALE,,,\"\r\n"); break;
        case 1: utf8.insert(at, "  targetTERM" + std::to_string(Number(1, 600)) + " = STALE\r\n"); break;
        case 2: utf8.insert(at, "TargetTerm00" + std::to_string(Number(1, 9)) + "=STALE\r\n"); break;
        case 3: {
          const std::size_t count = utf8.find("TargetTermCount=");
          if (count != std::string::npos) {
            const std::size_t end = utf8.find("\r\n", count);
            const char* const lies[] = {"-5", "2147483647", "abc", "0", "3"};
            utf8.replace(count, end - count, std::string("TargetTermCount=") + lies[Number(0, 4)]);
          }
          break;
        }
        default: {
          const std::string other = std::string(Number(0, 1) ? "[ゾソ]" : "[転送]") + "\r\nTargetTerm1=KEEP\r\n";
          if (Number(0, 1)) utf8.insert(0, other); else utf8 += other;
          ++kept;
          break;
        }
      }
    }
    return utf8;
  }

  std::mt19937 random{20270103};
  TempProgramFolder folder;
};

void ExpectOneToN(const Numbered& n, int count) {
  std::vector<long> expected;
  for (int i = 1; i <= count; ++i) expected.push_back(i);
  EXPECT_EQ(n.numbers, expected);
  EXPECT_FALSE(n.stale);
}

TEST_F(ScheduleFuzz, RewritesOfDamagedFilesGiveBackExactlyTheNewLists) {
  ScheduleEntry e;
  e.Init(4, folder.Path());
  int keepResult = 0, keepSettings = 0;
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    // The result file: summary and lines of a run.
    ScheduleResultSummary& r = e.Result();
    r.Status = Number(0, 1);
    r.ProcessKind = Number(0, 3);
    r.ScheduleDate = "2024/03/" + std::to_string(10 + Number(0, 18)) + " 09:00";
    r.BeginDate = Pick();
    r.ScheduleDateUtc = Number(0, 1) ? 1709539200 + Number(0, 100000) : 0;
    r.SuccessTermNum = Number(0, 9);
    r.ErrorTermNum = Number(0, 9);
    r.CancelTermCount = Number(0, 9);
    e.ResultTargets() = RandomList(true);
    ASSERT_EQ(e.WriteResultAll(), 1);
    const std::string resultFile = "Schedule/Result/ScheduleResult04.ini";
    const Numbered results = Scan(folder.ReadFile(resultFile), "ScheduleResult");
    ExpectOneToN(results, e.ResultTargets().Count());
    EXPECT_EQ(results.keep, keepResult);

    // The target list of the settings file.
    e.Targets() = RandomList(false);
    ASSERT_EQ(e.WriteTargets(), 1);
    const std::string settingsFile = "Schedule/ScheduleSettings04.ini";
    const Numbered targets = Scan(folder.ReadFile(settingsFile), "ScheduleSettings");
    ExpectOneToN(targets, e.Targets().Count());
    EXPECT_EQ(targets.keep, keepSettings);

    ScheduleEntry back;
    back.Init(4, folder.Path());
    back.Load();
    EXPECT_EQ(back.Result().Status, r.Status);
    EXPECT_EQ(back.Result().ProcessKind, r.ProcessKind);
    EXPECT_EQ(back.Result().ScheduleDate, r.ScheduleDate);
    EXPECT_EQ(back.Result().BeginDate, r.BeginDate);
    EXPECT_EQ(back.Result().ScheduleDateUtc, r.ScheduleDateUtc);
    EXPECT_EQ(back.Result().SuccessTermNum, r.SuccessTermNum);
    EXPECT_EQ(back.Result().TargetTermCount, e.ResultTargets().Count());
    EXPECT_EQ(back.ResultTargets().Items(), e.ResultTargets().Items());
    EXPECT_EQ(back.Targets().Items(), e.Targets().Items());

    // Someone edits both files by hand before the next run.
    folder.WriteFile(resultFile, Utf8ToCp932(Damage(Cp932ToUtf8(folder.ReadFile(resultFile)), "ScheduleResult",
                                                    keepResult)));
    SetReadOnlyAttribute(folder / settingsFile, false);
    folder.WriteFile(settingsFile, Utf8ToCp932(Damage(Cp932ToUtf8(folder.ReadFile(settingsFile)), "ScheduleSettings",
                                                      keepSettings)));
  }
}

TEST_F(ScheduleFuzz, RandomBytesNeverCrashTheReaderAndARewriteReadsBack) {
  ScheduleEntry e;
  e.Init(5, folder.Path());
  e.Result().Status = 1;
  e.Result().ScheduleDate = "2024/03/04 09:00";
  e.ResultTargets() = RandomList(true);
  ASSERT_EQ(e.WriteResultAll(), 1);
  const std::string path = "Schedule/Result/ScheduleResult05.ini";
  const std::string original = folder.ReadFile(path);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = original;
    const int edits = Number(1, 12);
    for (int k = 0; k < edits && !bytes.empty(); ++k) {
      const std::size_t at = static_cast<std::size_t>(Number(0, static_cast<int>(bytes.size()) - 1));
      const char pick[] = {'\r', '\n', ']', '[', '=', ',', '"', '\x83', '\x93', '\x5D', '\x5C', '\0', 'T', '9'};
      switch (Number(0, 2)) {
        case 0: bytes[at] = pick[Number(0, static_cast<int>(sizeof pick) - 1)]; break;
        case 1: bytes.erase(at, static_cast<std::size_t>(Number(1, 20))); break;
        default: bytes.insert(at, 1, static_cast<char>(Number(0, 255))); break;
      }
    }
    folder.WriteFile(path, bytes);
    ScheduleEntry damaged;
    damaged.Init(5, folder.Path());
    damaged.Load();  // whatever it finds, without a crash
    // The next run's end writes a summary and lines of its own.
    damaged.Result() = e.Result();
    damaged.ResultTargets() = RandomList(true);
    ASSERT_EQ(damaged.WriteResultAll(), 1);
    ScheduleEntry back;
    back.Init(5, folder.Path());
    back.Load();
    EXPECT_EQ(back.ResultTargets().Items(), damaged.ResultTargets().Items());
    EXPECT_EQ(back.Result().Status, 1);
  }
}

}  // namespace
}  // namespace vx::test
