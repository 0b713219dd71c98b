#include "app/codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"

namespace vx {
namespace {

// Expected texts, copied from the tool's tables.
const std::vector<std::pair<int, std::string>> kResultKinds = {
    {-1, "その他　　　 "},
    {0, "　－　"},
    {1, "端末情報取得 "},
    {2, "ｼｽﾃﾑ設定読込 "},
    {3, "ﾕｰｻﾞ設定読込 "},
    {4, "電話帳読込"},
    {5, "ｼｽﾃﾑ設定書込 "},
    {6, "ﾕｰｻﾞ設定書込 "},
    {7, "電話帳書込"},
    {8, "ブート書込　 "},
    {9, "アプリ書込　 "},
    {10, "端末再起動　 "},
    {11, "保守強制終了 "},
    {12, "共通ﾌｧｲﾙ書込 "},
    {13, "端末情報取得中"},
    {14, "ﾘﾓｰﾄﾌｧｲﾙ書込 "},
    {15, "ｽｹｼﾞｭｰﾙ実行(ﾌｧｰﾑｳｪｱ書込)"},
    {16, "ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ書込)"},
    {17, "ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ読込)"},
    {18, "ｽｹｼﾞｭｰﾙ実行(端末再起動)"},
    {19, "初期設定実行"},
    {20, "その他　　　 "},
    {255, "その他　　　 "},
};
// The parentheses belong to the texts because ResultText appends them straight after the kind.
// Both -1 and 10 give the dashes, so 10 is out of range here although kDetails has a text for it.
const std::vector<std::pair<int, std::string>> kSessionErrors = {
    {-1, "(ｴﾗｰ：－－－－－)"},
    {0, "(正常終了)"},
    {1, "(ｴﾗｰ：電話機使用中)"},
    {2, "(ｴﾗｰ：ﾘﾓｰﾄ多重接続)"},
    {3, "(ｴﾗｰ：通信ﾀｲﾑｱｳﾄ)"},
    {4, "(ｴﾗｰ：通信異常)"},
    {5, "(ｴﾗｰ：FTP接続異常)"},
    {6, "(ｴﾗｰ：FTP通信異常)"},
    {7, "(ｴﾗｰ：キャンセル)"},
    {8, "(ｴﾗｰ：対象ﾌｧｲﾙ無)"},
    {9, "(ｴﾗｰ：その他異常)"},
    {10, "(ｴﾗｰ：－－－－－)"},
};
// Outside 0 to 12 the text is empty, not an "other" wording, as -1, 13 and 100 show.
const std::vector<std::pair<int, std::string>> kDetails = {
    {-1, ""},
    {0, "正常終了"},
    {1, "リモートオープンエラー(電話機使用中)"},
    {2, "リモートオープンエラー(リモート多重起動)"},
    {3, "通信処理タイムアウト"},
    {4, "通信エラー"},
    {5, "FTP接続エラー"},
    {6, "FTP通信エラー"},
    {7, "キャンセルされたので処理を行わなかった"},
    {8, "対象ファイル無し"},
    {9, "その他致命的エラー"},
    {10, "ファイル生成エラー"},
    {11, "SIPアドレス設定範囲　空きなし"},
    {12, "設定Configファイル異常"},
    {13, ""},
    {100, ""},
};
// Zero is no operation of its own and reads like -1 and 23. Restart has two rows that must stay
// apart: batch kind 6 logs 10, batch kind 29 logs 18.
const std::vector<std::pair<int, std::string>> kOperations = {
    {-1, "その他の操作"},
    {0, "その他の操作"},
    {1, "システム設定読み込み"},
    {2, "ユーザ設定読み込み"},
    {3, "電話帳(短縮ダイヤル)読み込み"},
    {4, "システム設定書き込み"},
    {5, "ユーザ設定書き込み"},
    {6, "電話帳(短縮ダイヤル)書き込み"},
    {7, "ブートプログラム書き込み"},
    {8, "アプリケーション書き込み"},
    {9, "端末情報取得要求"},
    {10, "端末再起動要求"},
    {11, "保守強制終了"},
    {12, "処理キャンセル"},
    {13, "共通ファイル書き込み"},
    {14, "リモートファイル書き込み"},
    {15, "ファームウェア書き込み"},
    {16, "設定ファイル書き込み"},
    {17, "設定ファイル読み込み"},
    {18, "端末再起動"},
    {19, "設定ファイル編集"},
    {20, "共通ファイル編集"},
    {21, "初期設定実行"},
    {22, "初期設定終了"},
    {23, "その他の操作"},
};
const std::vector<std::pair<int, std::string>> kErrors = {
    {-1, "その他のエラー"},
    {0, "正常終了"},
    {1, "IPアドレス不一致"},
    {2, "端末ID不一致"},
    {3, "保守開始異常"},
    {4, "FTP異常"},
    {5, "通信エラー"},
    {6, "処理キャンセル"},
    {7, "ファイル無し"},
    {8, "その他のエラー"},
    {9, "その他のエラー"},
    {10, "ファイルオープンエラー"},
    {11, "SIPアドレス設定範囲空きなし"},
    {12, "設定Configファイル異常"},
    {13, "電話帳ファイル異常"},
    {14, "その他のエラー"},
};
const std::vector<std::pair<std::uint32_t, std::string>> kStates = {
    {0, "準備中"},
    {0x10000, "アイドル"},
    {0x20000, "保守起動応答待ち"},
    {0x30000, "保守終了応答待ち"},
    {0x40000, "不明状態"},
};
// The keys are unsigned because 0x80000000 does not fit a 32-bit int. The last row, 0x12, checks
// the text for an unknown event.
const std::vector<std::pair<std::uint32_t, std::string>> kEvents = {
    {0x10, "処理対象指定"},
    {0x11, "リモートメンテナンス処理対象指定"},
    {0x100010, "リモート強制クローズ要求"},
    {0x100020, "再起動要求"},
    {0x100030, "設定ファイル読み込み要求"},
    {0x100040, "設定ファイル書き込み要求"},
    {0x100050, "ブート書き込み要求"},
    {0x100060, "アプリ書き込み要求"},
    {0x100100, "リモートメンテナンス実行要求"},
    {0x100110, "初期設定実行要求"},
    {0x101000, "設定ファイル書込要求（スケジュール実行）"},
    {0x102000, "設定ファイル読込要求（スケジュール実行）"},
    {0x103000, "ファームウェア書込要求（スケジュール実行）"},
    {0x200010, "RemoteOpenAck受信"},
    {0x200011, "RemoteOpenNak受信"},
    {0x200020, "RemoteCloseAck受信"},
    {0x80000000u, "タイムアウト発生"},
    {0x12, "不明イベント"},
};

// Key cannot be deduced from a plain function passed as std::function, so callers name it.
// EXPECT_EQ goes on after a mismatch, so one run reports all wrong rows of a table.
template <class Key>
void ExpectTable(const char* what, const std::vector<std::pair<Key, std::string>>& table,
                 const std::function<std::string(Key)>& text) {
  for (const auto& [value, expected] : table) EXPECT_EQ(text(value), expected) << what << " " << value;
}

TEST(CodesTest, TextTables) {
  ExpectTable<int>("ResultKind", kResultKinds, ResultKindText);
  ExpectTable<int>("SessionError", kSessionErrors, SessionErrorText);
  ExpectTable<int>("detail", kDetails, DetailText);
  ExpectTable<int>("operation", kOperations, OperationName);
  ExpectTable<int>("error", kErrors, ErrorName);
  ExpectTable<std::uint32_t>("state", kStates, SessionStateName);
  ExpectTable<std::uint32_t>("event", kEvents, SessionEventName);
  EXPECT_EQ(AllResultKindsText(), "全処理対象");
}

TEST(CodesTest, ResultTextJoinsKindAndCode) {
  struct Case {
    int kind, code;
    std::string expected;
  };
  const Case cases[] = {
      {ResultKind::kWriteSystem, 0, "ｼｽﾃﾑ設定書込 (正常終了)"},
      {ResultKind::kSchedFirmware, 8, "ｽｹｼﾞｭｰﾙ実行(ﾌｧｰﾑｳｪｱ書込)(ｴﾗｰ：対象ﾌｧｲﾙ無)"},
      {ResultKind::kReadPhoneBook, 7, "電話帳読込(ｴﾗｰ：キャンセル)"},
      {ResultKind::kNone, 3, "　－　"},                 // no operation yet: the kind alone
      {ResultKind::kInfoQueryRunning, 9, "端末情報取得中"},  // query running: the kind alone
      {ResultKind::kInfoQueryRunning, 42, "端末情報取得中"},
      {77, 42, "その他　　　 (ｴﾗｰ：－－－－－)"},
      {ResultKind::kRemoteWrite, SessionError::kRunning, "ﾘﾓｰﾄﾌｧｲﾙ書込 (処理中)"},  // accepted, session not ended
      {ResultKind::kInitialSetup, SessionError::kRunning, "初期設定実行(処理中)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultText(c.kind, c.code), c.expected) << c.kind << "/" << c.code;
}

// Outcomes sharing an error code are told apart by another field: 1, 2 and 3 all log error 3 with
// sub codes 0, 1 and 2, while 5 and 6 both log error 4 and differ in the text. Outcome 8, no
// target file, counts as processed like success but still logs error 7.
TEST(CodesTest, SessionOutcomesMapToTheLog) {
  struct Case {
    int outcome;
    bool processed;
    std::int32_t errorCode, subCode;
    std::string text;
  };
  const Case cases[] = {
      {0, true, 0, 0, ""},       {1, false, 3, 0, ""},  {2, false, 3, 1, ""},
      {3, false, 3, 2, ""},      {4, false, 5, 0, ""},  {5, false, 4, 0, "FTP接続エラー"},
      {6, false, 4, 0, "FTP通信エラー"}, {7, false, 6, 0, ""},  {8, true, 7, 0, ""},
      {9, false, 9, 0, ""},      {10, false, 9, 0, ""}, {-1, false, 9, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsProcessed(c.outcome), c.processed) << c.outcome;
    auto log = SessionErrorLogCode(c.outcome);
    EXPECT_EQ(log.errorCode, c.errorCode) << c.outcome;
    EXPECT_EQ(log.subCode, c.subCode) << c.outcome;
    EXPECT_EQ(log.text, c.text) << c.outcome;
  }
}

// The job code equals the job message except in the rows for 0x4b10 and 0x4b20, so one cannot
// stand in for the other.
TEST(CodesTest, JobMessagesEventsCodesAndCompletions) {
  struct Case {
    std::uint32_t message, event, code, result;
  };
  const Case cases[] = {
      {0x4600, 0x100010, 0x4600, 0x4d00}, {0x4700, 0x100020, 0x4700, 0x4e00},
      {0x4800, 0x100030, 0x4800, 0x4f00}, {0x4900, 0x100040, 0x4900, 0x5000},
      {0x4a00, 0x100050, 0x4a00, 0x5100}, {0x4b00, 0x100060, 0x4b00, 0x5200},
      {0x4b10, 0x100100, 0x5320, 0x5330}, {0x4b20, 0x100110, 0x5600, 0x5610},
      {0x5500, 0x101000, 0x5500, 0x5400}, {0x5501, 0x102000, 0x5501, 0x5401},
      {0x5502, 0x103000, 0x5502, 0x5402},
  };
  for (const auto& c : cases) {
    // Each of the three keys has to lead to an entry with the same four numbers, so no two jobs
    // may share a key.
    for (const JobCodes* job : {FindJobByMessage(c.message), FindJobByEvent(c.event), FindJobByCode(c.code)}) {
      ASSERT_NE(job, nullptr) << std::hex << c.message;
      EXPECT_EQ(job->jobMessage, c.message);
      EXPECT_EQ(job->event, c.event);
      EXPECT_EQ(job->jobCode, c.code);
      EXPECT_EQ(job->resultMessage, c.result);
    }
  }
  // Values outside a lookup's own column give null, so a caller must test the result. 0x4b10 is
  // found as a message above but not as a code.
  EXPECT_EQ(FindJobByMessage(UM_REQUEST), nullptr);
  EXPECT_EQ(FindJobByEvent(SessionEvent::kTimeout), nullptr);
  EXPECT_EQ(FindJobByCode(0x4b10), nullptr) << "the terminal-initiated write records 0x5320";
}

// The batch kind, not the job message, decides what is shown and logged: kinds 14, 16, 20 and 22
// all use UM_JOB_WRITE_SETTINGS but have result kinds 5, 6, 7 and 12. In each row the answer kind
// is the request kind plus one.
TEST(CodesTest, BatchTable) {
  struct Case {
    int kind;
    std::uint32_t job, done;
    int resultKind, logOperation, answer;
  };
  // Kind 3 has neither a job nor a completion message, so the pairing check further down skips it.
  const Case cases[] = {
      {3, 0, 0, 13, 9, 4},
      {6, UM_JOB_RESTART, UM_DONE_RESTART, 10, 10, 7},
      {8, UM_JOB_FORCE_CLOSE, UM_DONE_FORCE_CLOSE, 11, 11, 9},
      {10, UM_JOB_READ_SETTINGS, UM_DONE_READ_SETTINGS, 2, 1, 11},
      {12, UM_JOB_READ_SETTINGS, UM_DONE_READ_SETTINGS, 3, 2, 13},
      {14, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, 5, 4, 15},
      {16, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, 6, 5, 17},
      {18, UM_JOB_READ_SETTINGS, UM_DONE_READ_SETTINGS, 4, 3, 19},
      {20, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, 7, 6, 21},
      {22, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, 12, 13, 23},
      {24, UM_JOB_WRITE_BOOT, UM_DONE_WRITE_BOOT, 8, 7, 25},
      {26, UM_JOB_WRITE_APP, UM_DONE_WRITE_APP, 9, 8, 27},
      {29, UM_JOB_RESTART, UM_DONE_RESTART, 18, 18, 30},
      {31, UM_JOB_SCHED_WRITE, UM_DONE_SCHED_WRITE, 16, 16, 32},
      {33, UM_JOB_SCHED_READ, UM_DONE_SCHED_READ, 17, 17, 34},
      {35, UM_JOB_SCHED_FIRMWARE, UM_DONE_SCHED_FIRMWARE, 15, 15, 36},
  };
  for (const auto& c : cases) {
    const BatchJob* job = FindBatchJob(c.kind);
    ASSERT_NE(job, nullptr) << c.kind;
    EXPECT_EQ(job->requestKind, c.kind);
    EXPECT_EQ(job->jobMessage, c.job) << c.kind;
    EXPECT_EQ(job->doneMessage, c.done) << c.kind;
    EXPECT_EQ(job->resultKind, c.resultKind) << c.kind;
    EXPECT_EQ(job->logOperation, c.logOperation) << c.kind;
    EXPECT_EQ(job->answerKind, c.answer) << c.kind;
    // Every job message of a batch pairs with its completion message.
    if (c.job != 0) {
      EXPECT_EQ(FindJobByMessage(c.job)->resultMessage, c.done) << c.kind;
    }
  }
  // Answer kinds such as 4 and 7 must not be found as requests, nor gaps such as 28 and 37.
  for (int kind : {0, 1, 4, 5, 7, 28, 37, 39, 40, 43, 46, 50, 51, 52})
    EXPECT_EQ(FindBatchJob(kind), nullptr) << kind;
}

}  // namespace
}  // namespace vx
