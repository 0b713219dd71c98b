// The manager's UDP socket: paced sending, terminal reports, and answers routed
// to the worker whose session has the sender's address.
#include <thread>

#include "app/codes.h"
#include "app/terminal_report.h"
#include "engine/comm_mgr_thread.h"
#include "engine/datagram.h"
#include "platform/local_time.h"

namespace vx {

namespace {
// The pause used when the configured wait value is negative (not meaningful as
// a pause): the default of the option.
constexpr int kDefaultWaitMs = 100;
}  // namespace

void CCommMgrThread::OpenSocket() {
  if (m_socket.IsOpen()) return;  // the port is taken once per run of the tool
  if (m_udpPort <= 0 || m_udpPort > 0xffff) return;
  if (!m_socket.Open(m_options.bindAddress, static_cast<std::uint16_t>(m_udpPort))) return;
  m_socket.StartReceive([this](const std::uint8_t* data, std::size_t length, std::uint32_t ip, std::uint16_t port) {
    OnDatagram(data, length, ip, port);
  });
  m_listening.store(true);
}

int CCommMgrThread::WaitMilliseconds() const {
  const std::int32_t wait = m_state.waitValue.load();
  return wait < 0 ? kDefaultWaitMs : wait;
}

void CCommMgrThread::SendPaced(std::vector<std::uint8_t> bytes, std::uint32_t ip, std::int32_t port,
                               std::function<void(bool sent)> turn, bool dropOnCancel) {
  m_sendQueue.push_back(PendingSend{std::move(bytes), ip, port, std::move(turn), dropOnCancel});
  if (!m_sendArmed) ArmSend();
}

namespace {
std::uint64_t AckKey(std::uint32_t ip, std::int32_t port) {
  return static_cast<std::uint64_t>(ip) << 32 | static_cast<std::uint32_t>(port);
}
}  // namespace

void CCommMgrThread::QueueReportAck(std::uint32_t ip, std::int32_t port) {
  if (m_acksOwed[AckKey(ip, port)]++ != 0) return;  // its entry is queued already
  PendingSend send;
  send.ip = ip;
  send.port = port;
  send.reportAck = true;
  m_sendQueue.push_back(std::move(send));
  if (!m_sendArmed) ArmSend();
}

void CCommMgrThread::ArmSend() {
  // The pause runs on a timer rather than as a sleep, so that the terminals'
  // answers are routed to the workers while datagrams wait for their turn.
  m_sendArmed = true;
  m_sendTimer.expires_after(std::chrono::milliseconds(WaitMilliseconds()));
  m_sendTimer.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    m_sendArmed = false;
    SendNext();
  });
}

void CCommMgrThread::SendNext() {
  if (m_sendQueue.empty()) return;
  PendingSend send = std::move(m_sendQueue.front());
  m_sendQueue.pop_front();
  if (send.dropOnCancel && m_cancel != 0) {
    // A cancelled query step never leaves; the next datagram keeps its turn.
    if (send.turn) send.turn(false);
    if (!m_sendQueue.empty()) SendNext();
    return;
  }
  if (send.reportAck) send.bytes = BuildReportAck(GetLocalTime(), m_refreshInterval);
  if (m_socket.IsOpen() && send.port > 0 && send.port <= 0xffff)
    m_socket.SendTo(send.bytes, send.ip, static_cast<std::uint16_t>(send.port));
  std::this_thread::yield();
  if (send.turn) send.turn(true);
  if (send.reportAck) {
    // The terminal's next owed acknowledgement queues behind what came meanwhile.
    auto owed = m_acksOwed.find(AckKey(send.ip, send.port));
    if (owed != m_acksOwed.end() && --owed->second == 0) {
      m_acksOwed.erase(owed);
    } else if (owed != m_acksOwed.end()) {
      send.bytes.clear();
      m_sendQueue.push_back(std::move(send));
    }
  }
  if (!m_sendQueue.empty() && !m_sendArmed) ArmSend();
}

void CCommMgrThread::OnDatagram(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp,
                                std::uint16_t senderPort) {
  const auto datagram = ParseDatagram(data, length);
  if (!datagram) return;
  switch (datagram->code) {
    case kTerminalReport: {
      auto report = std::make_unique<TerminalReport>();
      DecodeTerminalReport(*datagram, *report);
      QueueReportAck(report->IPAddr, senderPort);
      if (m_state.observer) m_state.observer->OnTerminalReport(*report);
      auto block = std::make_unique<RequestBlock>(Id(), RequestKind::kTerminalReport);
      block->extra = std::move(report);
      PostToUi(std::move(block));
      break;
    }
    case kRemoteOpenAck:
    case kRemoteOpenNak:
    case kRemoteCloseAck:
      RouteAnswer(data, length, senderIp, senderPort);
      break;
    case kUpdateRequest:
      OnUpdateRequest(data, length, senderIp, senderPort);
      break;
    default:
      break;
  }
}

void CCommMgrThread::RouteAnswer(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp,
                                 std::uint16_t senderPort) {
  const CTermProcThread* worker = nullptr;
  for (const BatchSlot& slot : m_slots) {
    if (slot.worker && slot.target && slot.target->ipAddress == senderIp) {
      worker = slot.worker.get();
      break;
    }
  }
  if (worker == nullptr) {
    for (const RemoteSlot& slot : m_remoteSlots) {
      if (slot.inUse && slot.worker && slot.request && slot.request->address == senderIp) {
        worker = slot.worker.get();
        break;
      }
    }
  }
  if (worker == nullptr) return;
  PostToWorker(*worker, UM_DATAGRAM_IN,
               std::make_unique<DatagramBlock>(std::vector<std::uint8_t>(data, data + length), senderIp, senderPort));
}

}  // namespace vx
