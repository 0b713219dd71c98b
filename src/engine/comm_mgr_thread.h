#pragma once
// The communication manager (`CCommMgrThread`): the engine's hub. It owns the
// UDP socket, takes the maintenance requests of the list view and the schedule
// window, runs each batch over its terminals with up to ten transfer workers,
// reports progress and results to the UI, writes the log lines of batch jobs,
// answers terminal reports, and keeps five permanent workers (the remote slots)
// for the terminals' own update requests.
#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/app_state.h"
#include "app/messages.h"
#include "engine/initial_setup_state.h"
#include "engine/term_proc_thread.h"
#include "engine/terminal_request.h"
#include "platform/message_loop.h"
#include "platform/udp_socket.h"

namespace vx {

struct CommMgrOptions {
  // Local address the UDP socket binds (network order); 0: every local address.
  std::uint32_t bindAddress = 0;
  // FTP links of the workers; empty: the platform FTP client.
  FtpLinkFactory newFtpLink;
  // When above 0, replaces every FTP control and data time-out (seconds).
  std::int32_t ftpTimeoutOverrideSeconds = 0;
  // Starts a worker thread; empty: MessageThread::Start. Lets a caller see how
  // the manager copes with a worker that cannot be created.
  std::function<bool(CTermProcThread&)> startWorker;
};

// The name a batch target's file has on the terminal, by request kind; empty for
// kinds without a file and for writes whose local file does not exist.
std::string BatchTerminalPath(std::int32_t kind, const std::string& localPath);
// The name of a scheduled file on the terminal (kinds 31 and 33): the local
// file's time stamp goes in front of the extension, and a name holding one of
// the setting-file bases is cut down to that base. Unchanged when the local file
// does not exist or the name has no ".".
std::string StampedScheduleName(const std::string& name, const std::string& localPath);

class CCommMgrThread : public MessageThread {
 public:
  static constexpr int kBatchSlots = 10;
  static constexpr int kRemoteSlots = 5;
  static constexpr std::int32_t kDefaultUdpPort = 4000;

  // Construction loads the FTP time settings and starts the five remote workers.
  explicit CCommMgrThread(AppState& state, CommMgrOptions options = {});
  ~CCommMgrThread() override;

  // Remote workers started at construction (5, or 0 when starting them failed).
  int WorkerCount() const { return m_workerCount; }
  // True once the UDP socket is bound (after the start message).
  bool IsListening() const { return m_listening.load(); }
  // "ProcessesEvent", signalled by the workers when a setting-file read ends.
  ProcessesEvent& Processes() { return m_env.processesEvent; }

  // The terminals' accepted update requests still waiting for a remote slot.
  // Safe from any thread: the UI counts them and takes them all to discard them.
  int PendingRemoteCount() const;
  std::vector<std::unique_ptr<TerminalRequestRecord>> TakePendingRemoteRequests();
  // The tables of the initial-setup mode: filled by the dialog, drawn from
  // when an unconfigured terminal is served. Guarded by its own mutex.
  InitialSetupState& InitialSetup() { return m_initialSetup; }

 protected:
  void OnMessage(Message& msg) override;
  void OnThreadStart() override;
  void OnThreadEnd() override;

 private:
  struct BatchSlot {
    std::unique_ptr<CTermProcThread> worker;
    TargetRecord* target = nullptr;  // owned by the current request's target list
  };
  struct RemoteSlot {
    bool inUse = false;
    std::unique_ptr<CTermProcThread> worker;
    std::unique_ptr<TerminalRequestRecord> request;
    // What the observer was told at the start (only with an observer): its
    // outcome names the same terminal and files.
    std::unique_ptr<TargetRecord> observed;
  };
  // One line of the remote-file-update dialog.
  struct DisplayEntry {
    bool inUse = false;
    std::uint32_t address = 0;
    std::int32_t port = 0;
    std::string termId;
    std::int32_t requestKind = 0;
  };

  // comm_mgr_thread.cpp: start, stop, settings, log records, waits.
  void OnStartStop(const StartStopBlock& block);
  void WriteOperation(const std::string& termId, std::int32_t code, std::int32_t detail, std::uint32_t ip,
                      const std::string& text, const OperationLineContext& context = {});
  // The observer's context of a line about `target` of the current request.
  OperationLineContext LineContext(const TargetRecord& target) const;
  void WriteOutcomeError(const std::string& termId, std::int32_t outcome);
  std::unique_ptr<CTermProcThread> CreateWorker(int index);
  void PostToWorker(const CTermProcThread& worker, std::uint32_t number, std::unique_ptr<MessageBlock> block = nullptr);
  void PostToSelf(std::uint32_t number);
  void PostToUi(std::unique_ptr<MessageBlock> block);
  ThreadId UiThread() const;
  static void Sleep(int milliseconds);
  // Runs `step` on the manager's thread after the pause, without holding up
  // its message loop meanwhile.
  void After(int milliseconds, std::function<void()> step);

  // comm_mgr_socket.cpp: the socket, paced sending, receiving and routing.
  void OpenSocket();
  void OnDatagram(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp, std::uint16_t senderPort);
  void RouteAnswer(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp, std::uint16_t senderPort);
  // Queues a datagram; each goes out after the wait value, counted from the
  // previous send, while the manager goes on serving its socket and messages.
  // `turn`, when given, runs when the datagram's turn has come: with true once
  // it has left, with false when a cancel dropped it (`dropOnCancel`).
  void SendPaced(std::vector<std::uint8_t> bytes, std::uint32_t ip, std::int32_t port,
                 std::function<void(bool sent)> turn = nullptr, bool dropOnCancel = false);
  // The acknowledgement of a report from `ip`, `port`. A terminal that already
  // has one waiting gets one more counted on it rather than a queue entry of
  // its own, so a storm of reports keeps one entry per terminal.
  void QueueReportAck(std::uint32_t ip, std::int32_t port);
  void ArmSend();
  void SendNext();
  int WaitMilliseconds() const;

  // comm_mgr_batch.cpp: request intake, batches, completion.
  void OnRequest(Message& msg);
  void Refuse(Message& msg, RequestBlock& block);
  void StartBatch();
  void DispatchTarget(int slot);
  void OnBatchDone(int slot, std::int32_t outcome);
  void PostProgress(int processed);
  void ReturnCurrentRequest();
  void ResetBatch();

  // comm_mgr_info.cpp: the terminal-information query.
  void OnNextInfoRequest();

  // comm_mgr_remote.cpp: the remote slots.
  void StartRemoteWorkers();
  void EndRemoteWorkers();
  void OnRemoteDone(int slot, std::int32_t outcome);
  void OnUpdateRequest(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp, std::uint16_t senderPort);
  void OnRemoteRequestIn(std::unique_ptr<TerminalRequestRecord> request);
  void OnRemoteLookupAnswer(std::unique_ptr<RequestBlock> block);
  // A request of this address is pending or being served.
  bool AddressQueued(std::uint32_t address) const;
  void OnNextRemoteRequest();
  void ServeRemoteRequest(int slot, std::unique_ptr<TerminalRequestRecord> request);
  // In the initial-setup mode an unconfigured terminal's request (without
  // firmware) gets the next free SIP address and a generated system setting
  // file; other requests pass unchanged. False when the request must be dropped.
  bool PrepareInitialSetup(TerminalRequestRecord& request);
  // A number is left for one more unconfigured terminal, beside those promised
  // to requests being checked or waiting.
  bool SetupNumberLeft() const;
  // An accepted request that gets no session: logged, and reported as kind 43
  // with `outcome` so that the list does not keep it in progress.
  void DropRemoteRequest(const TerminalRequestRecord& request, std::int32_t errorCode, std::int32_t outcome);
  // Kind 43 for one terminal request: how its session ended (or why none ran).
  void PostRemoteDone(const TerminalRequestRecord& request, std::int32_t outcome);
  void ShowEngineMessage(const std::string& text, const std::string& caption);
  void PostDisplayLines();
  void UpdateEngineBusy();
  int RemoteSlotsInUse() const;

  AppState& m_state;
  CommMgrOptions m_options;
  WorkerEnvironment m_env;
  UdpSocket m_socket;
  struct PendingSend {
    std::vector<std::uint8_t> bytes;
    std::uint32_t ip = 0;
    std::int32_t port = 0;
    std::function<void(bool sent)> turn;
    bool dropOnCancel = false;
    bool reportAck = false;  // built when its turn comes, for every report counted on the terminal
  };
  std::deque<PendingSend> m_sendQueue;
  // Acknowledgements still owed per terminal (address and source port).
  std::unordered_map<std::uint64_t, std::uint32_t> m_acksOwed;
  asio::steady_timer m_sendTimer;
  bool m_sendArmed = false;
  std::atomic<bool> m_listening{false};

  std::int32_t m_busyCount = 0;
  std::array<BatchSlot, kBatchSlots> m_slots;
  int m_workerCount = 0;
  std::array<RemoteSlot, kRemoteSlots> m_remoteSlots;
  std::uint32_t m_jobMessage = 0;
  std::int32_t m_requestKind = 0;
  std::unique_ptr<RequestBlock> m_current;
  std::size_t m_cursor = 0;
  std::int32_t m_total = 0;
  std::int32_t m_dispatched = 0;
  std::int32_t m_finished = 0;
  std::int32_t m_udpPort = kDefaultUdpPort;
  std::int32_t m_ftpMode = 1;
  std::int32_t m_refreshInterval = 1;
  std::int32_t m_cancel = 0;
  // Guards m_pending, which the UI thread counts and empties.
  mutable std::mutex m_pendingMutex;
  std::deque<std::unique_ptr<TerminalRequestRecord>> m_pending;
  std::int32_t m_dialogShown = 0;
  std::array<DisplayEntry, kRemoteSlots> m_display;
  InitialSetupState m_initialSetup;
  // Requests evaluated for initial setup and now with the list view (kind 50).
  int m_setupChecks = 0;
};

}  // namespace vx
