/*
 * Translates numeric codes into Japanese display text and into the matching codes of the other
 * numberings. Codes that run without gaps index straight into a text array, while sparse ones are
 * found by a linear search through code and name rows. Unknown codes end in a fallback text, an
 * empty string or a null pointer, depending on the function. Two further tables tie a job's or
 * batch request's codes together, one row each, and the Find functions hand out pointers into
 * them. All tables are constant, so calls may come in any order.
 */
#include "app/codes.h"

#include <iterator>

#include "app/messages.h"

namespace vx {

namespace {

// The position is the ResultKind value, 0 to 19, so a new kind goes at the end and an inserted row
// would shift every later text. The trailing spaces matter because ResultText appends the outcome
// directly behind this text.
const char* const kResultKindTexts[] = {
    "　－　",
    "端末情報取得 ",
    "ｼｽﾃﾑ設定読込 ",
    "ﾕｰｻﾞ設定読込 ",
    "電話帳読込",
    "ｼｽﾃﾑ設定書込 ",
    "ﾕｰｻﾞ設定書込 ",
    "電話帳書込",
    "ブート書込　 ",
    "アプリ書込　 ",
    "端末再起動　 ",
    "保守強制終了 ",
    "共通ﾌｧｲﾙ書込 ",
    "端末情報取得中",
    "ﾘﾓｰﾄﾌｧｲﾙ書込 ",
    "ｽｹｼﾞｭｰﾙ実行(ﾌｧｰﾑｳｪｱ書込)",
    "ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ書込)",
    "ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ読込)",
    "ｽｹｼﾞｭｰﾙ実行(端末再起動)",
    "初期設定実行",
};
const char kResultKindOther[] = "その他　　　 ";
const char kAllResultKinds[] = "全処理対象";
// Position is the SessionError value, 0 to 9. kRunning is -1 and has no slot here; ResultText
// handles it before looking here.
const char* const kSessionErrorTexts[] = {
    "(正常終了)",
    "(ｴﾗｰ：電話機使用中)",
    "(ｴﾗｰ：ﾘﾓｰﾄ多重接続)",
    "(ｴﾗｰ：通信ﾀｲﾑｱｳﾄ)",
    "(ｴﾗｰ：通信異常)",
    "(ｴﾗｰ：FTP接続異常)",
    "(ｴﾗｰ：FTP通信異常)",
    "(ｴﾗｰ：キャンセル)",
    "(ｴﾗｰ：対象ﾌｧｲﾙ無)",
    "(ｴﾗｰ：その他異常)",
};
const char kSessionErrorOther[] = "(ｴﾗｰ：－－－－－)";
const char kRunningText[] = "(処理中)";
const char kFtpConnectText[] = "FTP接続エラー";
const char kFtpTransferText[] = "FTP通信エラー";
// Positions 0 to 9 follow SessionError; 10 to 12 are extra details with no SessionError value.
const char* const kDetailTexts[] = {
    "正常終了",
    "リモートオープンエラー(電話機使用中)",
    "リモートオープンエラー(リモート多重起動)",
    "通信処理タイムアウト",
    "通信エラー",
    "FTP接続エラー",
    "FTP通信エラー",
    "キャンセルされたので処理を行わなかった",
    "対象ファイル無し",
    "その他致命的エラー",
    "ファイル生成エラー",
    "SIPアドレス設定範囲　空きなし",
    "設定Configファイル異常",
};
// The empty first entry fills slot 0, because LogOperation starts at 1; without it every name
// would be off by one.
const char* const kOperationNames[] = {
    "",
    "システム設定読み込み",
    "ユーザ設定読み込み",
    "電話帳(短縮ダイヤル)読み込み",
    "システム設定書き込み",
    "ユーザ設定書き込み",
    "電話帳(短縮ダイヤル)書き込み",
    "ブートプログラム書き込み",
    "アプリケーション書き込み",
    "端末情報取得要求",
    "端末再起動要求",
    "保守強制終了",
    "処理キャンセル",
    "共通ファイル書き込み",
    "リモートファイル書き込み",
    "ファームウェア書き込み",
    "設定ファイル書き込み",
    "設定ファイル読み込み",
    "端末再起動",
    "設定ファイル編集",
    "共通ファイル編集",
    "初期設定実行",
    "初期設定終了",
};
const char kOperationOther[] = "その他の操作";
struct CodeName {
  std::int32_t code;
  const char* name;
};
// Searched by code rather than position because the numbering has gaps. LogError::kOther (9) has
// no row and gets its text from the fallback.
const CodeName kErrorNames[] = {
    {0, "正常終了"},
    {1, "IPアドレス不一致"},
    {2, "端末ID不一致"},
    {3, "保守開始異常"},
    {4, "FTP異常"},
    {5, "通信エラー"},
    {6, "処理キャンセル"},
    {7, "ファイル無し"},
    {10, "ファイルオープンエラー"},
    {11, "SIPアドレス設定範囲空きなし"},
    {12, "設定Configファイル異常"},
    {13, "電話帳ファイル異常"},
};
const char kErrorOther[] = "その他のエラー";
// The value is unsigned because the timeout event, 0x80000000, does not fit a signed 32-bit
// integer.
struct StateName {
  std::uint32_t value;
  const char* name;
};
const StateName kStateNames[] = {
    {0, "準備中"},
    {0x10000, "アイドル"},
    {0x20000, "保守起動応答待ち"},
    {0x30000, "保守終了応答待ち"},
};
const char kStateOther[] = "不明状態";
const StateName kEventNames[] = {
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
};
const char kEventOther[] = "不明イベント";

// Searched by message, event or job code, first match winning, so each of these three columns must
// stay free of duplicates.
const JobCodes kJobs[] = {
    {UM_JOB_FORCE_CLOSE, SessionEvent::kForceClose, 0x4600, UM_DONE_FORCE_CLOSE},
    {UM_JOB_RESTART, SessionEvent::kRestart, 0x4700, UM_DONE_RESTART},
    {UM_JOB_READ_SETTINGS, SessionEvent::kReadSettings, 0x4800, UM_DONE_READ_SETTINGS},
    {UM_JOB_WRITE_SETTINGS, SessionEvent::kWriteSettings, 0x4900, UM_DONE_WRITE_SETTINGS},
    {UM_JOB_WRITE_BOOT, SessionEvent::kWriteBoot, 0x4a00, UM_DONE_WRITE_BOOT},
    {UM_JOB_WRITE_APP, SessionEvent::kWriteApp, 0x4b00, UM_DONE_WRITE_APP},
    // The terminal-initiated jobs record codes of their own.
    {UM_JOB_REMOTE_WRITE, SessionEvent::kRemoteWrite, 0x5320, UM_DONE_REMOTE_WRITE},
    {UM_JOB_INITIAL_SETUP, SessionEvent::kInitialSetup, 0x5600, UM_DONE_INITIAL_SETUP},
    {UM_JOB_SCHED_WRITE, SessionEvent::kSchedWrite, 0x5500, UM_DONE_SCHED_WRITE},
    {UM_JOB_SCHED_READ, SessionEvent::kSchedRead, 0x5501, UM_DONE_SCHED_READ},
    {UM_JOB_SCHED_FIRMWARE, SessionEvent::kSchedFirmware, 0x5502, UM_DONE_SCHED_FIRMWARE},
};

namespace RK = RequestKind;
namespace RS = ResultKind;
namespace LO = LogOperation;

// Only requestKind identifies a row: reading system settings, user settings and the phone book all
// share UM_JOB_READ_SETTINGS, so a job message cannot be traced back to one request. The kinds are
// numbered independently; reading system settings is request 10, result kind 2 and log operation
// 1. The answer kind is the request kind plus one in each row.
const BatchJob kBatchJobs[] = {
    {RK::kQueryInfo, 0, 0, RS::kInfoQueryRunning, LO::kInfoQuery, RK::kQueryEnd},
    {RK::kRestart, UM_JOB_RESTART, UM_DONE_RESTART, RS::kRestart, LO::kRestart, RK::kRestartDone},
    {RK::kForceClose, UM_JOB_FORCE_CLOSE, UM_DONE_FORCE_CLOSE, RS::kForceClose, LO::kForceClose,
     RK::kForceCloseDone},
    {RK::kReadSystem, UM_JOB_READ_SETTINGS, UM_DONE_READ_SETTINGS, RS::kReadSystem, LO::kReadSystem,
     RK::kReadSystemDone},
    {RK::kReadUser, UM_JOB_READ_SETTINGS, UM_DONE_READ_SETTINGS, RS::kReadUser, LO::kReadUser, RK::kReadUserDone},
    {RK::kWriteSystem, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, RS::kWriteSystem, LO::kWriteSystem,
     RK::kWriteSystemDone},
    {RK::kWriteUser, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, RS::kWriteUser, LO::kWriteUser,
     RK::kWriteUserDone},
    {RK::kReadPhoneBook, UM_JOB_READ_SETTINGS, UM_DONE_READ_SETTINGS, RS::kReadPhoneBook, LO::kReadPhoneBook,
     RK::kReadPhoneBookDone},
    {RK::kWritePhoneBook, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, RS::kWritePhoneBook, LO::kWritePhoneBook,
     RK::kWritePhoneBookDone},
    {RK::kWriteCommon, UM_JOB_WRITE_SETTINGS, UM_DONE_WRITE_SETTINGS, RS::kWriteCommon, LO::kWriteCommon,
     RK::kWriteCommonDone},
    {RK::kWriteBoot, UM_JOB_WRITE_BOOT, UM_DONE_WRITE_BOOT, RS::kWriteBoot, LO::kWriteBoot, RK::kWriteBootDone},
    {RK::kWriteApp, UM_JOB_WRITE_APP, UM_DONE_WRITE_APP, RS::kWriteApp, LO::kWriteApp, RK::kWriteAppDone},
    {RK::kSchedRestart, UM_JOB_RESTART, UM_DONE_RESTART, RS::kSchedRestart, LO::kTerminalRestart,
     RK::kSchedRestartDone},
    {RK::kSchedWrite, UM_JOB_SCHED_WRITE, UM_DONE_SCHED_WRITE, RS::kSchedWrite, LO::kSettingsWrite,
     RK::kSchedWriteDone},
    {RK::kSchedRead, UM_JOB_SCHED_READ, UM_DONE_SCHED_READ, RS::kSchedRead, LO::kSettingsRead, RK::kSchedReadDone},
    {RK::kSchedFirmware, UM_JOB_SCHED_FIRMWARE, UM_DONE_SCHED_FIRMWARE, RS::kSchedFirmware, LO::kFirmwareWrite,
     RK::kSchedFirmwareDone},
};

// Takes the array by reference so that std::size sees its real length. Returns null outside the
// range, leaving the fallback to the caller: with the 20 result kinds, 19 gives the last text and
// 20 gives null.
template <class Table>
auto IndexedText(const Table& table, int index) -> const char* {
  if (index < 0 || static_cast<std::size_t>(index) >= std::size(table)) return nullptr;
  return table[index];
}

}  // namespace

std::string ResultKindText(int kind) {
  const char* text = IndexedText(kResultKindTexts, kind);
  return text ? text : kResultKindOther;
}

std::string SessionErrorText(int code) {
  const char* text = IndexedText(kSessionErrorTexts, code);
  return text ? text : kSessionErrorOther;
}

std::string ResultText(int kind, int code) {
  if (kind == ResultKind::kNone || kind == ResultKind::kInfoQueryRunning) return ResultKindText(kind);
  // Has to come before the table lookup, where -1 would be out of range and show as the unknown
  // error text.
  if (code == SessionError::kRunning) return ResultKindText(kind) + kRunningText;
  return ResultKindText(kind) + SessionErrorText(code);
}

std::string AllResultKindsText() { return kAllResultKinds; }

std::string DetailText(int detail) {
  const char* text = IndexedText(kDetailTexts, detail);
  // Both branches become std::string, so a null text is never used to construct one.
  return text ? text : std::string();
}

std::string OperationName(int code) {
  // Keeps code 0 away from the blank filler entry, so it yields the fallback name instead of an
  // empty one.
  const char* text = code >= 1 ? IndexedText(kOperationNames, code) : nullptr;
  return text ? text : kOperationOther;
}

std::string ErrorName(int code) {
  for (const auto& entry : kErrorNames)
    if (entry.code == code) return entry.name;
  return kErrorOther;
}

std::string SessionStateName(std::uint32_t state) {
  for (const auto& entry : kStateNames)
    if (entry.value == state) return entry.name;
  return kStateOther;
}

std::string SessionEventName(std::uint32_t event) {
  for (const auto& entry : kEventNames)
    if (entry.value == event) return entry.name;
  return kEventOther;
}

// A missing file counts as processed even though its list text is worded as an error.
bool IsProcessed(int sessionError) {
  return sessionError == SessionError::kSuccess || sessionError == SessionError::kFileMissing;
}

// The log numbers errors differently, so session codes cannot be passed through: cancelled is 7
// here but 6 in the log. Codes 1, 2 and 3 merge into kOpenFailed and differ only by sub-code 0, 1
// or 2; the two FTP failures share kFtp and differ only by text.
SessionErrorLog SessionErrorLogCode(int sessionError) {
  switch (sessionError) {
    case SessionError::kSuccess: return {LogError::kSuccess, 0, {}};
    case SessionError::kBusy: return {LogError::kOpenFailed, 0, {}};
    case SessionError::kRemoteBusy: return {LogError::kOpenFailed, 1, {}};
    case SessionError::kNoAnswer: return {LogError::kOpenFailed, 2, {}};
    case SessionError::kCommError: return {LogError::kComm, 0, {}};
    case SessionError::kFtpConnect: return {LogError::kFtp, 0, kFtpConnectText};
    case SessionError::kFtpTransfer: return {LogError::kFtp, 0, kFtpTransferText};
    case SessionError::kCancelled: return {LogError::kCancelled, 0, {}};
    case SessionError::kFileMissing: return {LogError::kFileMissing, 0, {}};
    // Also takes kRunning (-1), besides kOther and unknown codes.
    default: return {LogError::kOther, 0, {}};
  }
}

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const JobCodes* FindJobByMessage(std::uint32_t jobMessage) {
  for (const auto& job : kJobs)
    if (job.jobMessage == jobMessage) return &job;
  return nullptr;
}

// Events that start no job, such as kSetTarget, kOpenAck or kTimeout, give null.
const JobCodes* FindJobByEvent(std::uint32_t event) {
  for (const auto& job : kJobs)
    if (job.event == event) return &job;
  return nullptr;
}

const JobCodes* FindJobByCode(std::uint32_t jobCode) {
  for (const auto& job : kJobs)
    if (job.jobCode == jobCode) return &job;
  return nullptr;
}

// Answer kinds such as kRestartDone give null too. A found row does not guarantee a job message:
// kQueryInfo has a row whose jobMessage and doneMessage are 0.
const BatchJob* FindBatchJob(int requestKind) {
  for (const auto& job : kBatchJobs)
    if (job.requestKind == requestKind) return &job;
  return nullptr;
}

}  // namespace vx
