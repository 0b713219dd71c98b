#pragma once
// The daily operation and error log: "Log/Log_YYYYMMDD.txt" below the program
// folder, CP932 lines ending in CR LF, read-only between writes. Writers on
// several threads are serialised so that no line is lost.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/local_time.h"
#include "platform/message_loop.h"

namespace vx {

struct OperationLogRecord : MessageBlock {
  OperationLogRecord() = default;
  OperationLogRecord(std::string id, std::int32_t code, std::int32_t det = -1, std::uint32_t ip = 0,
                     std::string txt = {})
      : termId(std::move(id)), operationCode(code), detail(det), ipAddress(ip), text(std::move(txt)) {}
  std::string termId;
  std::int32_t operationCode = 0;
  std::int32_t detail = -1;     // -1: print `text` instead of a detail text
  std::uint32_t ipAddress = 0;  // network order; carried, not printed
  std::string text;
};

struct ErrorLogRecord : MessageBlock {
  ErrorLogRecord() = default;
  ErrorLogRecord(std::string id, std::int32_t code, std::int32_t sub = 0, std::string txt = {},
                 std::string txt2 = {})
      : termId(std::move(id)), errorCode(code), subCode(sub), text(std::move(txt)), text2(std::move(txt2)) {}
  std::string termId;
  std::int32_t errorCode = 0;
  std::int32_t subCode = 0;
  std::string text;
  std::string text2;  // not printed
};

// The error record of a failed session outcome (codes, sub-code and text of
// the outcome; see SessionErrorLogCode).
std::unique_ptr<ErrorLogRecord> MakeSessionErrorRecord(std::string termId, int sessionError);

// Line texts in UTF-8, without the line end.
std::string FormatOperationLine(const OperationLogRecord& record, const LocalTime& now);
std::string FormatErrorLine(const ErrorLogRecord& record, const LocalTime& now);
// Program folder + "Log/Log_%04d%02d%02d.txt".
std::string LogFilePath(const std::string& programFolder, const LocalTime& day);

class AppLog {
 public:
  explicit AppLog(std::string programFolder = {});
  void SetProgramFolder(std::string programFolder);
  // Tests fix the clock; the default is the local time.
  void SetClock(std::function<LocalTime()> clock);

  // Append one line; the result is whether the file could be opened. A null
  // record writes nothing and gives false. Safe to call from any thread; lines
  // of several threads (and of several AppLog objects) never mix or get lost.
  bool WriteOperationLog(std::unique_ptr<OperationLogRecord> record);
  bool WriteErrorLog(std::unique_ptr<ErrorLogRecord> record);
  // A plain line of text (the schedules' start and end lines): no codes.
  bool WritePlainLine(const std::string& utf8Text);

 private:
  bool Append(const std::string& utf8Line, const LocalTime& now);
  LocalTime Now();
  std::mutex m_mutex;
  std::string m_folder;
  std::function<LocalTime()> m_clock;
};

}  // namespace vx
