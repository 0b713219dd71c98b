#include "app/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/codes.h"
#include "platform/cp932.h"
#include "platform/file_util.h"

namespace vx {

namespace {

// Indexed by the sub-code of an open failure; the bound 3 in ErrorAppendix must match the length
// of this table.
const char* const kOpenFailedSubTexts[] = {"Busy", "Remote", "NoAnswer"};
const char kOpenFailedSubOther[] = "unknown";
const char kTermIdMismatchPrefix[] = "IPアドレス:";

// Serialises the clear / append / set sequence of every log in the process, so
// that one writer never finds the file made read-only under it by another.
std::mutex g_fileMutex;

std::string Stamp(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return buf;
}

// "  Ope%02d:" / "  Err%02d:" followed by the name padded to 32 CP932 bytes.
std::string CodeField(const char* prefix, int code, const std::string& name) {
  char buf[32];
  // Code 7 gives "07"; a code of three digits is not cut and shifts the name by one column.
  std::snprintf(buf, sizeof buf, "  %s%02d:", prefix, code);
  return buf + PadRightCp932(name, 32);
}

std::string TrimLeadingBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// A line break inside a field would split the record or forge another line.
std::string OneLine(std::string line) {
  // Replaced byte for byte, so CR LF becomes two blanks. UTF-8 multi-byte characters contain no
  // byte below 0x80 and stay intact.
  for (char& ch : line)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return line;
}

std::string ErrorAppendix(const ErrorLogRecord& record) {
  switch (record.errorCode) {
    case LogError::kTermIdMismatch:
      return kTermIdMismatchPrefix + record.text;
    case LogError::kOpenFailed:
      // Sub-code 1 gives "Remote"; -1 or 3 falls through to "unknown".
      if (record.subCode >= 0 && record.subCode < 3) return kOpenFailedSubTexts[record.subCode];
      return kOpenFailedSubOther;
    case LogError::kFtp:
      return record.text;
    default:
      return {};
  }
}

// A plain existence test: the program folder may hold characters that a
// wildcard search would read as patterns.
bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::unique_ptr<ErrorLogRecord> MakeSessionErrorRecord(std::string termId, int sessionError) {
  SessionErrorLog code = SessionErrorLogCode(sessionError);
  return std::make_unique<ErrorLogRecord>(std::move(termId), code.errorCode, code.subCode, std::move(code.text));
}

std::string FormatOperationLine(const OperationLogRecord& record, const LocalTime& now) {
  std::string line = Stamp(now) + CodeField("Ope", record.operationCode, OperationName(record.operationCode));
  line += "  端末ID:" + record.termId + " ";
  // Only -1 selects the record's own text; a detail of 0 is still looked up.
  line += record.detail == -1 ? record.text : DetailText(record.detail);
  return line;
}

std::string FormatErrorLine(const ErrorLogRecord& record, const LocalTime& now) {
  std::string line = Stamp(now) + CodeField("Err", record.errorCode, ErrorName(record.errorCode));
  // These two errors print no terminal ID and skip the appendix.
  if (record.errorCode == LogError::kConfigFile || record.errorCode == LogError::kPhoneBookFile)
    return line + "  " + record.text;
  line += "  端末ID:" + TrimLeadingBlanks(record.termId) + " ";
  line += ErrorAppendix(record);
  return line;
}

std::string LogFilePath(const std::string& programFolder, const LocalTime& day) {
  char name[40];
  std::snprintf(name, sizeof name, "Log/Log_%04d%02d%02d.txt", day.year, day.month, day.day);
  // Joined without a separator, so the folder must already end in one.
  return programFolder + name;
}

AppLog::AppLog(std::string programFolder) : m_folder(std::move(programFolder)), m_clock(GetLocalTime) {}

void AppLog::SetProgramFolder(std::string programFolder) {
  std::lock_guard lock(m_mutex);
  m_folder = std::move(programFolder);
}

void AppLog::SetClock(std::function<LocalTime()> clock) {
  std::lock_guard lock(m_mutex);
  // Calling an empty function would throw in Now, so it is replaced by the local time.
  m_clock = clock ? std::move(clock) : std::function<LocalTime()>(GetLocalTime);
}

LocalTime AppLog::Now() {
  std::function<LocalTime()> clock;
  {
    std::lock_guard lock(m_mutex);
    clock = m_clock;
  }
  // Called on a copy after the lock is released, so a clock may itself call this log without
  // deadlock.
  return clock();
}

bool AppLog::WriteOperationLog(std::unique_ptr<OperationLogRecord> record) {
  if (!record) return false;
  // One reading serves both stamp and file name, so a line written at midnight cannot land in
  // another day's file.
  const LocalTime now = Now();
  return Append(FormatOperationLine(*record, now), now);
}

bool AppLog::WriteErrorLog(std::unique_ptr<ErrorLogRecord> record) {
  if (!record) return false;
  const LocalTime now = Now();
  return Append(FormatErrorLine(*record, now), now);
}

bool AppLog::WritePlainLine(const std::string& utf8Text) {
  const LocalTime now = Now();
  return Append(utf8Text, now);
}

bool AppLog::Append(const std::string& utf8Line, const LocalTime& now) {
  std::string folder;
  {
    std::lock_guard lock(m_mutex);
    folder = m_folder;
  }
  const std::string path = LogFilePath(folder, now);
  const std::string bytes = Utf8ToCp932(OneLine(utf8Line)) + "\r\n";

  std::lock_guard fileLock(g_fileMutex);
  if (Exists(path)) SetReadOnlyAttribute(path, false);
  // The "Log" folder is not created: without it the line is lost silently.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  const bool opened = fd >= 0;
  bool written = false;
  if (opened) {
    // The whole line or nothing: on a full volume a part of the line would
    // glue the next line to it, so the file goes back to where it ended.
    struct stat before{};
    const bool sized = ::fstat(fd, &before) == 0;
    written = WriteAll(fd, bytes);
    if (!written && sized) {
      while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
      }
    }
    ::close(fd);
  }
  if (Exists(path)) SetReadOnlyAttribute(path, true);
  return opened;
}

}  // namespace vx
