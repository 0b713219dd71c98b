#pragma once
// The error log record of a terminal's outcome (`SessionError` 1-9).
#include <cstdint>
#include <memory>
#include <string>

#include "app/codes.h"
#include "app/log.h"

namespace vx {

inline std::unique_ptr<ErrorLogRecord> OutcomeErrorRecord(const std::string& termId, std::int32_t outcome) {
  const SessionErrorLog code = SessionErrorLogCode(outcome);
  return std::make_unique<ErrorLogRecord>(termId, code.errorCode, code.subCode, code.text);
}

}  // namespace vx
