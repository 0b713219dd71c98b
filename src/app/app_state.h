#pragma once
// The process-wide state: created once at start-up and handed to whoever needs
// it, so that tests can build as many independent instances as they like.
#include <atomic>
#include <cstdint>
#include <string>

#include "app/ftp_account.h"
#include "app/log.h"
#include "app/operation_observer.h"
#include "platform/message_loop.h"

namespace vx {

struct AppState {
  explicit AppState(std::string folder = {}) : programFolder(std::move(folder)), log(programFolder) {}

  // Program folder, always ending in "/"; every relative path is resolved below it.
  std::string programFolder;

  // Pause before each control datagram the manager sends, in milliseconds ("/wait=").
  std::atomic<std::int32_t> waitValue{100};
  // Length of one timer tick in milliseconds; tests shorten it.
  std::atomic<std::int32_t> tickMs{100};

  std::atomic<ThreadId> uiThreadId{kNoThread};
  std::atomic<ThreadId> commMgrThreadId{kNoThread};
  std::atomic<ThreadId> timerThreadId{kNoThread};

  // Shared flags: database failure (never cleared once set), engine busy
  // (remote slots in use, written by the manager), menu busy (bit 0, written by
  // the UI), initial-setup mode.
  std::atomic<std::int32_t> databaseFailure{0};
  std::atomic<std::int32_t> engineBusy{0};
  std::atomic<std::int32_t> menuBusy{0};
  std::atomic<std::int32_t> initialSetupMode{0};

  MessageRouter router;
  AppLog log;
  FtpAccountTable ftpAccounts;
  FtpTimes ftpTimes;

  // The extras' onlooker, or null when they are off. Set before the engine
  // threads start and never changed while they run.
  OperationObserver* observer = nullptr;
};

}  // namespace vx
