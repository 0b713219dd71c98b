#pragma once
// The tool's private message numbers and the blocks that travel with them.
// A block is owned by exactly one holder at a time: the sender gives it up when
// posting, the final receiver's message loop destroys it, and a receiver that
// passes it on moves it into the next message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_loop.h"

namespace vx {

// Message numbers.
constexpr std::uint32_t UM_START_STOP = 0x2900;
constexpr std::uint32_t UM_REQUEST = 0x2901;
constexpr std::uint32_t UM_TIMER_TICK = 0x2902;
constexpr std::uint32_t UM_COLUMN_POPUP = 0x2903;
constexpr std::uint32_t UM_REMOTE_UPDATE_ABORT = 0x2904;
constexpr std::uint32_t UM_CLOSE_MESSAGE_BOX = 0x2907;
constexpr std::uint32_t UM_SEND_DATAGRAM = 0x3400;
constexpr std::uint32_t UM_WORKER_QUIT = 0x3500;
constexpr std::uint32_t UM_SET_TARGET = 0x4400;
constexpr std::uint32_t UM_SET_REMOTE_TARGET = 0x4401;
constexpr std::uint32_t UM_NEW_SESSION = 0x4410;
constexpr std::uint32_t UM_NEXT_INFO_REQUEST = 0x4501;

// Job messages: manager → worker, start the job on the target already given.
constexpr std::uint32_t UM_JOB_FORCE_CLOSE = 0x4600;
constexpr std::uint32_t UM_JOB_RESTART = 0x4700;
constexpr std::uint32_t UM_JOB_READ_SETTINGS = 0x4800;
constexpr std::uint32_t UM_JOB_WRITE_SETTINGS = 0x4900;
constexpr std::uint32_t UM_JOB_WRITE_BOOT = 0x4a00;
constexpr std::uint32_t UM_JOB_WRITE_APP = 0x4b00;
constexpr std::uint32_t UM_JOB_REMOTE_WRITE = 0x4b10;
constexpr std::uint32_t UM_JOB_INITIAL_SETUP = 0x4b20;
constexpr std::uint32_t UM_JOB_SCHED_WRITE = 0x5500;
constexpr std::uint32_t UM_JOB_SCHED_READ = 0x5501;
constexpr std::uint32_t UM_JOB_SCHED_FIRMWARE = 0x5502;

constexpr std::uint32_t UM_DATAGRAM_IN = 0x4c00;

// Completion messages: worker → manager, wParam = worker index, lParam = SessionError.
constexpr std::uint32_t UM_DONE_FORCE_CLOSE = 0x4d00;
constexpr std::uint32_t UM_DONE_RESTART = 0x4e00;
constexpr std::uint32_t UM_DONE_READ_SETTINGS = 0x4f00;
constexpr std::uint32_t UM_DONE_WRITE_SETTINGS = 0x5000;
constexpr std::uint32_t UM_DONE_WRITE_BOOT = 0x5100;
constexpr std::uint32_t UM_DONE_WRITE_APP = 0x5200;
constexpr std::uint32_t UM_DONE_REMOTE_WRITE = 0x5330;
constexpr std::uint32_t UM_DONE_INITIAL_SETUP = 0x5610;
constexpr std::uint32_t UM_DONE_SCHED_WRITE = 0x5400;
constexpr std::uint32_t UM_DONE_SCHED_READ = 0x5401;
constexpr std::uint32_t UM_DONE_SCHED_FIRMWARE = 0x5402;

constexpr std::uint32_t UM_REMOTE_REQUEST_IN = 0x5300;
constexpr std::uint32_t UM_NEXT_REMOTE_REQUEST = 0x5310;
constexpr std::uint32_t UM_LOG_OPERATION = 0x5340;
constexpr std::uint32_t UM_LOG_ERROR = 0x5341;

// Commands of the start/stop block.
constexpr std::int32_t kStartCommand = 0;
constexpr std::int32_t kStopCommand = 1;
constexpr std::int32_t kSettingsChangedCommand = 3;

// UM_START_STOP. Port, FTP mode and refresh interval are filled only for the
// communication manager (the `ConfigInfo` row).
struct StartStopBlock : MessageBlock {
  StartStopBlock() = default;
  StartStopBlock(ThreadId from, std::int32_t cmd, std::int32_t port = 0, std::int32_t mode = 0,
                 std::int32_t interval = 0)
      : sender(from), command(cmd), udpPort(port), ftpMode(mode), refreshInterval(interval) {}
  ThreadId sender = kNoThread;
  std::int32_t command = kStartCommand;
  std::int32_t udpPort = 0;
  std::int32_t ftpMode = 0;
  std::int32_t refreshInterval = 0;  // `EntryInt`
};

// First payload of a request block: progress of the running request.
struct ProgressRecord : MessageBlock {
  ProgressRecord() = default;
  ProgressRecord(std::string t, std::uint16_t done, std::uint16_t all)
      : text(std::move(t)), processed(done), total(all) {}
  std::string text;
  std::uint16_t processed = 0;
  std::uint16_t total = 0;
};

// Number of file pairs a schedule job carries at most.
constexpr std::size_t kScheduleFileCount = 6;

// One terminal to process (element of a target list).
struct TargetRecord : MessageBlock {
  std::string termId;       // `TermID`
  std::string machineName;  // `MachineName`: selects the FTP account
  std::string macAddress;   // `UserInfo1`
  std::uint32_t ipAddress = 0;  // network order
  std::int32_t udpPort = 0;
  std::string localPath;    // the file to send, or the file to read into
  std::uint16_t status = 7;  // SessionError; 7 until processed, 0 while a query runs
  std::int32_t fileCount = 0;     // schedule jobs
  std::int32_t restartAfter = 0;  // schedule jobs: 1 restarts the terminal after the transfer
  std::array<std::string, kScheduleFileCount> localPaths;     // schedule jobs
  std::array<std::string, kScheduleFileCount> terminalNames;  // schedule jobs
};

// Second payload: the terminals of a request, the window that receives
// progress, and whether the request completed (1) or was refused as busy (0).
struct TargetList : MessageBlock {
  std::vector<std::unique_ptr<TargetRecord>> targets;
  WindowHandle progressWindow = kNoWindow;
  std::int32_t done = 0;

  TargetRecord& Add(TargetRecord record) {
    targets.push_back(std::make_unique<TargetRecord>(std::move(record)));
    return *targets.back();
  }
  std::size_t size() const { return targets.size(); }
  bool empty() const { return targets.empty(); }
};

// Third payload of the timer kinds 37-39.
struct TimerRecord : MessageBlock {
  TimerRecord() = default;
  TimerRecord(ThreadId owner, std::uint16_t id, std::uint16_t ticks)
      : ownerThread(owner), timerId(id), remainingTicks(ticks) {}
  ThreadId ownerThread = kNoThread;
  std::uint16_t timerId = 0;  // chosen by the owner; (owner, id) names the timer
  std::uint16_t remainingTicks = 0;
};

// UM_REQUEST. Every payload is owned: whatever the block still holds when it is
// destroyed goes with it. A handler that keeps a payload (the pending list keeps
// the terminal request record) moves it out first.
struct RequestBlock : MessageBlock {
  RequestBlock() = default;
  RequestBlock(ThreadId from, std::int32_t k) : sender(from), kind(k) {}
  ~RequestBlock() override {
    progress.reset();
    targets.reset();
    timer.reset();
    extra.reset();
    remoteRequest.reset();
  }
  RequestBlock(const RequestBlock&) = delete;
  RequestBlock& operator=(const RequestBlock&) = delete;

  ThreadId sender = kNoThread;
  std::int32_t kind = 0;  // RequestKind
  std::unique_ptr<ProgressRecord> progress;
  std::unique_ptr<TargetList> targets;
  std::unique_ptr<TimerRecord> timer;
  std::unique_ptr<MessageBlock> extra;          // the `TerminalReport` of kind 40
  std::unique_ptr<MessageBlock> remoteRequest;  // the terminal request record of kinds 50, 51
};

// Status lines of the remote-file-update dialog (kind 46).
struct TextLinesBlock : MessageBlock {
  ThreadId sender = kNoThread;
  std::int32_t kind = 0;
  std::array<std::string, 5> lines;
};

// A message for the user from an engine thread (kind 47, in the request
// block's extra): the list view shows it without owner, one at a time, while
// the engine goes on.
constexpr unsigned kEngineMessageStop = 0x10;  // the stop icon of the message box styles
struct EngineMessageBlock : MessageBlock {
  std::string text;
  std::string caption;
  unsigned type = 0;
};

// UM_SEND_DATAGRAM: where to send, and the datagram itself.
struct SendDatagramBlock : MessageBlock {
  SendDatagramBlock() = default;
  SendDatagramBlock(std::uint32_t ip, std::int32_t p, std::vector<std::uint8_t> data)
      : ipAddress(ip), port(p), bytes(std::move(data)) {}
  std::uint32_t ipAddress = 0;  // network order
  std::int32_t port = 0;
  std::vector<std::uint8_t> bytes;
};

// UM_DATAGRAM_IN: a received datagram and its sender.
struct DatagramBlock : MessageBlock {
  DatagramBlock() = default;
  DatagramBlock(std::vector<std::uint8_t> data, std::uint32_t ip, std::int32_t p)
      : bytes(std::move(data)), senderIp(ip), senderPort(p) {}
  std::vector<std::uint8_t> bytes;
  std::uint32_t senderIp = 0;  // network order
  std::int32_t senderPort = 0;
};

// UM_NEW_SESSION: the model name of the next target.
struct TextBlock : MessageBlock {
  TextBlock() = default;
  explicit TextBlock(std::string t) : text(std::move(t)) {}
  std::string text;
};

// The message's block as a T, or null when it holds none or another kind.
template <class T>
T* BlockAs(Message& msg) {
  return dynamic_cast<T*>(msg.block.get());
}

// Takes the block out of the message when it is a T; otherwise leaves it there
// (the loop destroys it) and returns null.
template <class T>
std::unique_ptr<T> TakeBlock(Message& msg) {
  if (dynamic_cast<T*>(msg.block.get()) == nullptr) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(msg.block.release()));
}

// Builds and posts a message (UI-bound ids reach the UI sink).
bool PostToThread(MessageRouter& router, ThreadId id, std::uint32_t number, std::intptr_t wParam,
                  std::unique_ptr<MessageBlock> block, std::intptr_t lParam = 0);

// A request block of `kind` from `sender`, with an empty target list when
// `withTargets` is set.
std::unique_ptr<RequestBlock> MakeRequest(ThreadId sender, std::int32_t kind, bool withTargets = false);

}  // namespace vx
