#pragma once
// The codes that run through the whole tool: request kinds, the job that a
// worker performs for each, how a terminal session ends (`SessionError`, kept as
// `ResultCode`), the operation kind kept per terminal (`ResultKind`), the log's
// codes, and the worker session's states and events. The values are stored in
// the register, the schedule result files and the log: never renumber them.
// Texts are UTF-8.
#include <cstdint>
#include <string>

namespace vx {

// Kind of a UM_REQUEST block.
namespace RequestKind {
constexpr std::int32_t kProgress = 1;
constexpr std::int32_t kQueryInfo = 3;
constexpr std::int32_t kQueryEnd = 4;  // also the refusal of any batch while busy (done flag 0)
constexpr std::int32_t kQueryOne = 5;
constexpr std::int32_t kRestart = 6;
constexpr std::int32_t kRestartDone = 7;
constexpr std::int32_t kForceClose = 8;
constexpr std::int32_t kForceCloseDone = 9;
constexpr std::int32_t kReadSystem = 10;
constexpr std::int32_t kReadSystemDone = 11;
constexpr std::int32_t kReadUser = 12;
constexpr std::int32_t kReadUserDone = 13;
constexpr std::int32_t kWriteSystem = 14;
constexpr std::int32_t kWriteSystemDone = 15;
constexpr std::int32_t kWriteUser = 16;
constexpr std::int32_t kWriteUserDone = 17;
constexpr std::int32_t kReadPhoneBook = 18;
constexpr std::int32_t kReadPhoneBookDone = 19;
constexpr std::int32_t kWritePhoneBook = 20;
constexpr std::int32_t kWritePhoneBookDone = 21;
constexpr std::int32_t kWriteCommon = 22;
constexpr std::int32_t kWriteCommonDone = 23;
constexpr std::int32_t kWriteBoot = 24;
constexpr std::int32_t kWriteBootDone = 25;
constexpr std::int32_t kWriteApp = 26;
constexpr std::int32_t kWriteAppDone = 27;
constexpr std::int32_t kCancel = 28;
constexpr std::int32_t kSchedRestart = 29;
constexpr std::int32_t kSchedRestartDone = 30;
constexpr std::int32_t kSchedWrite = 31;
constexpr std::int32_t kSchedWriteDone = 32;
constexpr std::int32_t kSchedRead = 33;
constexpr std::int32_t kSchedReadDone = 34;
constexpr std::int32_t kSchedFirmware = 35;
constexpr std::int32_t kSchedFirmwareDone = 36;
constexpr std::int32_t kTimerRegister = 37;
constexpr std::int32_t kTimerCancel = 38;
constexpr std::int32_t kTimerExpired = 39;
constexpr std::int32_t kTerminalReport = 40;
constexpr std::int32_t kRemoteDone = 43;
constexpr std::int32_t kRemoteBegin = 44;
constexpr std::int32_t kRemoteAllDone = 45;
constexpr std::int32_t kRemoteStatusLines = 46;
constexpr std::int32_t kEngineMessage = 47;  // a message for the user from the engine (extra: EngineMessageBlock)
constexpr std::int32_t kRemoteLookup = 50;
// 51 also names a terminal-initiated update to an observer of the engine.
constexpr std::int32_t kRemoteLookupAnswer = 51;
}  // namespace RequestKind

// Operation kind of a terminal (`ResultKind` column of `TermInfo`).
namespace ResultKind {
constexpr std::int32_t kNone = 0;
constexpr std::int32_t kInfoQuery = 1;
constexpr std::int32_t kReadSystem = 2;
constexpr std::int32_t kReadUser = 3;
constexpr std::int32_t kReadPhoneBook = 4;
constexpr std::int32_t kWriteSystem = 5;
constexpr std::int32_t kWriteUser = 6;
constexpr std::int32_t kWritePhoneBook = 7;
constexpr std::int32_t kWriteBoot = 8;
constexpr std::int32_t kWriteApp = 9;
constexpr std::int32_t kRestart = 10;
constexpr std::int32_t kForceClose = 11;
constexpr std::int32_t kWriteCommon = 12;
constexpr std::int32_t kInfoQueryRunning = 13;
constexpr std::int32_t kRemoteWrite = 14;
constexpr std::int32_t kSchedFirmware = 15;
constexpr std::int32_t kSchedWrite = 16;
constexpr std::int32_t kSchedRead = 17;
constexpr std::int32_t kSchedRestart = 18;
constexpr std::int32_t kInitialSetup = 19;
constexpr std::int32_t kFirst = 1;  // the process-result filter offers kFirst..kLast
constexpr std::int32_t kLast = 19;
}  // namespace ResultKind

// How the session with one terminal ended (= `ResultCode`).
namespace SessionError {
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kBusy = 1;          // telephone in use (RemoteOpenNak reason 0)
constexpr std::int32_t kRemoteBusy = 2;    // another remote session is open (reason 1)
constexpr std::int32_t kNoAnswer = 3;
constexpr std::int32_t kCommError = 4;
constexpr std::int32_t kFtpConnect = 5;    // also: no FTP account for the model
constexpr std::int32_t kFtpTransfer = 6;
constexpr std::int32_t kCancelled = 7;     // initial status of every target
constexpr std::int32_t kFileMissing = 8;
constexpr std::int32_t kOther = 9;
// Stored, never a session's end: an accepted terminal request whose session
// has not ended yet (the list shows the kind with "(処理中)").
constexpr std::int32_t kRunning = -1;
}  // namespace SessionError

// Operation codes of the log.
namespace LogOperation {
constexpr std::int32_t kReadSystem = 1;
constexpr std::int32_t kReadUser = 2;
constexpr std::int32_t kReadPhoneBook = 3;
constexpr std::int32_t kWriteSystem = 4;
constexpr std::int32_t kWriteUser = 5;
constexpr std::int32_t kWritePhoneBook = 6;
constexpr std::int32_t kWriteBoot = 7;
constexpr std::int32_t kWriteApp = 8;
constexpr std::int32_t kInfoQuery = 9;
constexpr std::int32_t kRestart = 10;
constexpr std::int32_t kForceClose = 11;
constexpr std::int32_t kCancel = 12;
constexpr std::int32_t kWriteCommon = 13;
constexpr std::int32_t kRemoteWrite = 14;
constexpr std::int32_t kFirmwareWrite = 15;
constexpr std::int32_t kSettingsWrite = 16;
constexpr std::int32_t kSettingsRead = 17;
constexpr std::int32_t kTerminalRestart = 18;
constexpr std::int32_t kSettingsEdit = 19;
constexpr std::int32_t kCommonEdit = 20;
constexpr std::int32_t kInitialSetupRun = 21;
constexpr std::int32_t kInitialSetupEnd = 22;
}  // namespace LogOperation

// Error codes of the log.
namespace LogError {
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kIpMismatch = 1;
constexpr std::int32_t kTermIdMismatch = 2;  // appends "IPアドレス:" and the text
constexpr std::int32_t kOpenFailed = 3;      // sub-code 0 Busy, 1 Remote, 2 NoAnswer
constexpr std::int32_t kFtp = 4;             // appends the text
constexpr std::int32_t kComm = 5;
constexpr std::int32_t kCancelled = 6;
constexpr std::int32_t kFileMissing = 7;
constexpr std::int32_t kOther = 9;
constexpr std::int32_t kFileOpen = 10;
constexpr std::int32_t kNoSipAddress = 11;
constexpr std::int32_t kConfigFile = 12;     // second line format
constexpr std::int32_t kPhoneBookFile = 13;  // second line format
}  // namespace LogError

// Worker session states.
namespace SessionState {
constexpr std::uint32_t kPreparing = 0;
constexpr std::uint32_t kIdle = 0x10000;
constexpr std::uint32_t kWaitOpenAnswer = 0x20000;
constexpr std::uint32_t kWaitCloseAnswer = 0x30000;
}  // namespace SessionState

// Worker session events.
namespace SessionEvent {
constexpr std::uint32_t kSetTarget = 0x10;
constexpr std::uint32_t kSetRemoteTarget = 0x11;
constexpr std::uint32_t kForceClose = 0x100010;
constexpr std::uint32_t kRestart = 0x100020;
constexpr std::uint32_t kReadSettings = 0x100030;
constexpr std::uint32_t kWriteSettings = 0x100040;
constexpr std::uint32_t kWriteBoot = 0x100050;
constexpr std::uint32_t kWriteApp = 0x100060;
constexpr std::uint32_t kRemoteWrite = 0x100100;
constexpr std::uint32_t kInitialSetup = 0x100110;
constexpr std::uint32_t kSchedWrite = 0x101000;
constexpr std::uint32_t kSchedRead = 0x102000;
constexpr std::uint32_t kSchedFirmware = 0x103000;
constexpr std::uint32_t kOpenAck = 0x200010;
constexpr std::uint32_t kOpenNak = 0x200011;
constexpr std::uint32_t kCloseAck = 0x200020;
constexpr std::uint32_t kTimeout = 0x80000000u;
}  // namespace SessionEvent

// List texts.
std::string ResultKindText(int kind);        // "その他　　　 " for unknown kinds
std::string SessionErrorText(int code);      // "(正常終了)" …; "(ｴﾗｰ：－－－－－)" for others
std::string ResultText(int kind, int code);  // kind text + code text; kinds 0 and 13 alone; "(処理中)" while running
std::string AllResultKindsText();            // "全処理対象", the filter's choice of every kind

// Detail text of an operation log line (0-12); empty for other codes.
std::string DetailText(int detail);
// Names of the log's codes; "その他の操作" / "その他のエラー" for others.
std::string OperationName(int code);
std::string ErrorName(int code);

std::string SessionStateName(std::uint32_t state);
std::string SessionEventName(std::uint32_t event);

// How a failed session is written to the error log.
struct SessionErrorLog {
  std::int32_t errorCode = LogError::kOther;
  std::int32_t subCode = 0;
  std::string text;
};
// 0 and 8 count as processed: they produce an operation line, not an error line.
bool IsProcessed(int sessionError);
// The error log code, sub-code and text of a session outcome (codes outside
// 0-9 are logged as "other").
SessionErrorLog SessionErrorLogCode(int sessionError);

// A job as a worker session records it: the job message that starts it, the
// session event it raises, the job code it records and the completion message
// it reports with.
struct JobCodes {
  std::uint32_t jobMessage;
  std::uint32_t event;
  std::uint32_t jobCode;
  std::uint32_t resultMessage;
};
const JobCodes* FindJobByMessage(std::uint32_t jobMessage);
const JobCodes* FindJobByEvent(std::uint32_t event);
const JobCodes* FindJobByCode(std::uint32_t jobCode);

// What the manager does for a batch request kind.
struct BatchJob {
  std::int32_t requestKind;
  std::uint32_t jobMessage;   // 0 for the terminal-information query (datagrams only)
  std::uint32_t doneMessage;  // 0 likewise
  std::int32_t resultKind;    // stored per terminal
  std::int32_t logOperation;
  std::int32_t answerKind;
};
// Null for kinds that are not batch requests.
const BatchJob* FindBatchJob(int requestKind);

}  // namespace vx
