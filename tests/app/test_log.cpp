#include "app/log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/codes.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "support/log_files.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

LocalTime At(int year, int month, int day, int hour = 9, int minute = 7) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = 59;
  return t;
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

const LocalTime kNow = At(2024, 3, 5);
const std::string kStamp = "2024/03/05 09:07";

// Splits CP932 file bytes into UTF-8 lines; every line must end in CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "last line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(Cp932ToUtf8(bytes.substr(start, end - start)));
    start = end + 2;
  }
  return lines;
}

TEST(LogTest, DayFileName) {
  EXPECT_EQ(LogFilePath("/opt/vx/", At(2024, 3, 5)), "/opt/vx/Log/Log_20240305.txt");
  EXPECT_EQ(LogFilePath("/opt/vx/", At(1999, 12, 31, 23, 59)), "/opt/vx/Log/Log_19991231.txt");
}

TEST(LogTest, OperationLines) {
  struct Case {
    OperationLogRecord record;
    std::string expected;  // after the time stamp
  };
  // Names are padded to 32 CP932 bytes: full-width characters count two.
  const Case cases[] = {
      {{"VX0001", 4, -1, 0x0100007f, "Data/Sys/vex_sysVX0001.ini"},
       "  Ope04:システム設定書き込み" + Blanks(12) + "  端末ID:VX0001 Data/Sys/vex_sysVX0001.ini"},
      {{"VX0001", 4, 8}, "  Ope04:システム設定書き込み" + Blanks(12) + "  端末ID:VX0001 対象ファイル無し"},
      {{"VX0001", 18, 0}, "  Ope18:端末再起動" + Blanks(22) + "  端末ID:VX0001 正常終了"},
      {{"VX0001", 21, 11}, "  Ope21:初期設定実行" + Blanks(20) + "  端末ID:VX0001 SIPアドレス設定範囲　空きなし"},
      // Mixed widths: "電話帳(短縮ダイヤル)読み込み" is 28 bytes.
      {{"VX0001", 3, 12}, "  Ope03:電話帳(短縮ダイヤル)読み込み" + Blanks(4) + "  端末ID:VX0001 設定Configファイル異常"},
      // Details outside 0-12 print nothing.
      {{"VX0001", 1, 13, 0, "ignored"}, "  Ope01:システム設定読み込み" + Blanks(12) + "  端末ID:VX0001 "},
      {{"VX0001", 1, -2}, "  Ope01:システム設定読み込み" + Blanks(12) + "  端末ID:VX0001 "},
      // The cancel line has empty texts; unknown codes print the "other" name.
      {{"", 12}, "  Ope12:処理キャンセル" + Blanks(18) + "  端末ID: "},
      {{"VX0001", 99, 0}, "  Ope99:その他の操作" + Blanks(20) + "  端末ID:VX0001 正常終了"},
      // The operation line keeps the stored ID as it is, blanks included.
      {{"  端末Ａ", 9, -1}, "  Ope09:端末情報取得要求" + Blanks(16) + "  端末ID:  端末Ａ "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatOperationLine(c.record, kNow), kStamp + c.expected)
        << c.record.operationCode << "/" << c.record.detail;
}

TEST(LogTest, ErrorLines) {
  struct Case {
    ErrorLogRecord record;
    std::string expected;  // after the time stamp
  };
  const std::string id = "  端末ID:VX0001 ";
  const Case cases[] = {
      {{"VX0001", 0}, "  Err00:正常終了" + Blanks(24) + id},
      {{"VX0001", 1, 0, "ignored"}, "  Err01:IPアドレス不一致" + Blanks(16) + id},
      {{"VX0001", 2, 0, "192.168.001.010"}, "  Err02:端末ID不一致" + Blanks(20) + id + "IPアドレス:192.168.001.010"},
      {{"VX0001", 3, 0}, "  Err03:保守開始異常" + Blanks(20) + id + "Busy"},
      {{"VX0001", 3, 1}, "  Err03:保守開始異常" + Blanks(20) + id + "Remote"},
      {{"VX0001", 3, 2}, "  Err03:保守開始異常" + Blanks(20) + id + "NoAnswer"},
      {{"VX0001", 3, 3}, "  Err03:保守開始異常" + Blanks(20) + id + "unknown"},
      {{"VX0001", 3, -1}, "  Err03:保守開始異常" + Blanks(20) + id + "unknown"},
      {{"VX0001", 4, 0, "FTP接続エラー", "not printed"}, "  Err04:FTP異常" + Blanks(25) + id + "FTP接続エラー"},
      {{"VX0001", 5, 0, "ignored"}, "  Err05:通信エラー" + Blanks(22) + id},
      {{"VX0001", 6}, "  Err06:処理キャンセル" + Blanks(18) + id},
      {{"VX0001", 7}, "  Err07:ファイル無し" + Blanks(20) + id},
      {{"VX0001", 8}, "  Err08:その他のエラー" + Blanks(18) + id},
      {{"VX0001", 9}, "  Err09:その他のエラー" + Blanks(18) + id},
      {{"VX0001", 10}, "  Err10:ファイルオープンエラー" + Blanks(10) + id},
      {{"VX0001", 11}, "  Err11:SIPアドレス設定範囲空きなし" + Blanks(5) + id},
      {{"VX0001", 14}, "  Err14:その他のエラー" + Blanks(18) + id},
      // Codes 12 and 13 print the text where the terminal ID would be.
      {{"VX0001", 12, 0, "sysconfig_VX-100_01.xml"}, "  Err12:設定Configファイル異常" + Blanks(10) + "  sysconfig_VX-100_01.xml"},
      {{"VX0001", 13, 0, "電話帳.csv"}, "  Err13:電話帳ファイル異常" + Blanks(14) + "  電話帳.csv"},
      // The error line drops the blanks of the right-aligned stored ID.
      {{"      端末Ａ", 5}, "  Err05:通信エラー" + Blanks(22) + "  端末ID:端末Ａ "},
      {{"    ", 6}, "  Err06:処理キャンセル" + Blanks(18) + "  端末ID: "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatErrorLine(c.record, kNow), kStamp + c.expected) << c.record.errorCode << "/" << c.record.subCode;
}

TEST(LogTest, SessionOutcomeRecords) {
  struct Case {
    int outcome;
    std::string tail;
  };
  const Case cases[] = {
      {1, "Err03:保守開始異常" + Blanks(20) + "  端末ID:T1 Busy"},
      {3, "Err03:保守開始異常" + Blanks(20) + "  端末ID:T1 NoAnswer"},
      {6, "Err04:FTP異常" + Blanks(25) + "  端末ID:T1 FTP通信エラー"},
      {8, "Err07:ファイル無し" + Blanks(20) + "  端末ID:T1 "},
  };
  for (const auto& c : cases) {
    auto record = MakeSessionErrorRecord("T1", c.outcome);
    EXPECT_EQ(FormatErrorLine(*record, kNow), kStamp + "  " + c.tail) << c.outcome;
  }
}

TEST(LogTest, WritesCp932LinesWithCrLfAndKeepsTheFileReadOnly) {
  test::TempProgramFolder folder;
  AppLog log(folder.Path());
  LocalTime now = kNow;
  log.SetClock([&] { return now; });
  const std::string today = "Log/Log_20240305.txt";

  // An earlier day's file stays as it was.
  now = At(2024, 3, 4, 23, 59);
  ASSERT_TRUE(log.WriteErrorLog(std::make_unique<ErrorLogRecord>("VX0009", 7)));
  const std::string yesterday = folder / "Log/Log_20240304.txt";
  struct stat before{};
  ASSERT_EQ(stat(yesterday.c_str(), &before), 0);

  now = kNow;
  EXPECT_FALSE(FileExists(folder / today));
  ASSERT_TRUE(log.WriteOperationLog(std::make_unique<OperationLogRecord>("端末Ａ", 18, 0)));
  EXPECT_TRUE(IsReadOnly(folder / today));
  ASSERT_TRUE(log.WriteErrorLog(std::make_unique<ErrorLogRecord>("VX0001", 3, 0)));
  EXPECT_TRUE(IsReadOnly(folder / today));
  // A line break inside a field stays inside its line.
  ASSERT_TRUE(log.WriteOperationLog(std::make_unique<OperationLogRecord>("VX\r\n0002", 9, -1, 0, "a\nb")));
  EXPECT_FALSE(log.WriteOperationLog(nullptr));
  EXPECT_FALSE(log.WriteErrorLog(nullptr));

  const std::string bytes = folder.ReadFile(today);
  const std::string first = kStamp + "  Ope18:端末再起動" + Blanks(22) + "  端末ID:端末Ａ 正常終了";
  const std::string second = kStamp + "  Err03:保守開始異常" + Blanks(20) + "  端末ID:VX0001 Busy";
  // In CP932 every full-width character takes two bytes: the first line is 80.
  EXPECT_EQ(bytes.find("\r\n"), 80u);
  EXPECT_NE(bytes.find("\x92\x5b\x96\x96ID:"), std::string::npos) << "端末ID: in CP932";
  const auto lines = Lines(bytes);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], second);
  EXPECT_EQ(lines[2], kStamp + "  Ope09:端末情報取得要求" + Blanks(16) + "  端末ID:VX  0002 a b");

  struct stat after{};
  ASSERT_EQ(stat(yesterday.c_str(), &after), 0);
  EXPECT_TRUE(IsReadOnly(yesterday));
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// The tests read the log through every day's file, so that a test running
// over midnight still finds the lines written before it.
TEST(LogTest, TheTestsReadEveryDaysFileInDateOrder) {
  test::TempProgramFolder folder;
  EXPECT_EQ(test::ReadLogs(folder.Path()), "");
  AppLog log(folder.Path());
  LocalTime now;
  log.SetClock([&] { return now; });
  for (const LocalTime& day : {At(2024, 3, 4, 23, 59), At(2023, 12, 31), At(2024, 3, 5, 0, 0)}) {
    now = day;
    ASSERT_TRUE(log.WriteErrorLog(std::make_unique<ErrorLogRecord>("D" + std::to_string(day.day), 7)));
  }
  folder.WriteFile("Log/Log_notes.txt", "not a day\r\n");
  const std::vector<std::string> lines = Lines(test::ReadLogs(folder.Path()));
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(std::vector<std::string>{"D31", "D4", "D5"}[i]), std::string::npos) << lines[i];
}

TEST(LogTest, MissingLogFolderLosesTheLineSilently) {
  test::TempProgramFolder folder(false);
  AppLog log(folder.Path());
  log.SetClock([] { return kNow; });
  EXPECT_FALSE(log.WriteOperationLog(std::make_unique<OperationLogRecord>("VX0001", 4, 0)));
  EXPECT_FALSE(log.WriteErrorLog(std::make_unique<ErrorLogRecord>("VX0001", 5)));
  EXPECT_FALSE(FileExists(folder / "Log")) << "the folder is not created";

  AppLog unset;  // no program folder at all: nothing is written anywhere
  unset.SetClock([] { return kNow; });
  EXPECT_FALSE(unset.WriteOperationLog(std::make_unique<OperationLogRecord>("VX0001", 4, 0)));
}

TEST(LogTest, ConcurrentWritersLoseNoLine) {
  constexpr int kThreads = 8;
  constexpr int kLines = 1000;
  test::TempProgramFolder folder;
  // Two log objects on the same folder, as when two parts of the tool hold one each.
  AppLog logs[2] = {AppLog(folder.Path()), AppLog(folder.Path())};
  for (auto& log : logs) log.SetClock([] { return kNow; });

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = "スレッド" + std::to_string(t) + "-" + std::to_string(i);
        if (i % 2 == 0)
          logs[t % 2].WriteOperationLog(std::make_unique<OperationLogRecord>("端末" + std::to_string(t), 16, -1, 0, text));
        else
          logs[t % 2].WriteErrorLog(std::make_unique<ErrorLogRecord>("端末" + std::to_string(t), 4, 0, text));
      }
    });
  }
  for (auto& w : writers) w.join();

  const std::string path = folder / "Log/Log_20240305.txt";
  EXPECT_TRUE(IsReadOnly(path));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  const auto lines = Lines(bytes);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      const std::string text = "スレッド" + std::to_string(t) + "-" + std::to_string(i);
      const std::string id = "端末" + std::to_string(t);
      expected.insert(i % 2 == 0 ? FormatOperationLine(OperationLogRecord(id, 16, -1, 0, text), kNow)
                                 : FormatErrorLine(ErrorLogRecord(id, 4, 0, text), kNow));
    }
  }
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A volume that fills up in the middle of a line (a file size limit in a
// child process stands in for it): the line is lost whole, nothing of it is
// left to glue the next line to, and lines written once there is room again
// stand on their own.
TEST(LogTest, ALineThatDoesNotFitLeavesNoFragment) {
  test::TempProgramFolder folder;
  const std::string path = folder / "Log/Log_20240305.txt";
  AppLog log(folder.Path());
  log.SetClock([] { return kNow; });
  ASSERT_TRUE(log.WriteOperationLog(std::make_unique<OperationLogRecord>("前", 4, 0)));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const off_t full = st.st_size;

  for (const off_t room : {off_t{0}, off_t{1}, off_t{12}}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
      rlimit limit{static_cast<rlim_t>(full + room), static_cast<rlim_t>(full + room)};
      setrlimit(RLIMIT_FSIZE, &limit);
      log.WriteOperationLog(std::make_unique<OperationLogRecord>("満杯", 4, 0, 0, "この行は入りきらない"));
      log.WriteErrorLog(std::make_unique<ErrorLogRecord>("満杯", 5));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, full);
  }
  ASSERT_TRUE(log.WriteErrorLog(std::make_unique<ErrorLogRecord>("後", 5)));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  const auto lines = Lines(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], FormatOperationLine(OperationLogRecord("前", 4, 0), kNow));
  EXPECT_EQ(lines[1], FormatErrorLine(ErrorLogRecord("後", 5), kNow));
}

}  // namespace
}  // namespace vx
