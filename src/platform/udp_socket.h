#pragma once
// The one UDP socket of the communication manager, on the manager's own
// io_context. Bound with SO_REUSEADDR (terminals on 127.0.0.x may share the
// port on one machine) and a 4 MiB receive buffer (the system books twice
// that). A receiving thread of its own drains the socket in batches, so a
// storm of reports waits in memory rather than overflowing the system's
// buffer while the owner is busy; the datagrams are handed to a callback that
// runs on the owning io_context, in arrival order. Sends are immediate.
#include <asio.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vx {

// IPv4 addresses are 32-bit values holding the four octets in network order,
// i.e. in memory order: the first octet is in the lowest byte.
std::uint32_t Ipv4FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// Dotted text "a.b.c.d" (leading zeros allowed); an invalid text gives 0 and
// sets `ok` to false.
std::uint32_t Ipv4FromText(const std::string& dotted, bool* ok = nullptr);
std::string Ipv4ToText(std::uint32_t address);

class UdpSocket {
 public:
  // Bytes of one datagram, the sender's IPv4 address (network order) and port.
  using ReceiveHandler =
      std::function<void(const std::uint8_t* data, std::size_t length, std::uint32_t senderAddress,
                         std::uint16_t senderPort)>;

  static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
  // Bytes received but not yet handed over beyond which the receiving thread
  // pauses (the system's buffer then takes the rest).
  static constexpr std::size_t kMaxPendingBytes = 64 * 1024 * 1024;

  explicit UdpSocket(asio::io_context& io);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens and binds to (address, port); address 0 binds all local addresses.
  // False with a readable reason in `error` when the socket cannot be bound.
  bool Open(std::uint32_t address, std::uint16_t port, std::string* error = nullptr);
  // Starts receiving; the handler runs on the io_context for every datagram
  // (also empty ones) until Close. Receive errors are skipped. Call once per
  // Open, on the io_context's thread.
  void StartReceive(ReceiveHandler handler);
  // Sends one datagram; false when the send failed (callers may ignore it).
  bool SendTo(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint16_t port);
  bool SendTo(const std::vector<std::uint8_t>& bytes, std::uint32_t address, std::uint16_t port) {
    return SendTo(std::span<const std::uint8_t>(bytes.data(), bytes.size()), address, port);
  }
  // Closes the socket; pending receives end without calling the handler. Call
  // on the io_context's thread (or when it is not running).
  void Close();

  bool IsOpen() const;
  // The bound local port (useful after binding port 0).
  std::uint16_t LocalPort() const;
  // The receive buffer size the system granted (bytes), 0 when closed.
  int ReceiveBufferSize() const;

 private:
  struct Batch;
  void ReceiveLoop(std::weak_ptr<bool> alive);
  void Deliver(const Batch& batch);
  void StopReceiver();

  asio::io_context& m_io;
  asio::ip::udp::socket m_socket;
  ReceiveHandler m_handler;
  std::thread m_receiver;
  // Keeps the io_context running while datagrams may still come, as a
  // pending receive would.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  int m_wakeFd = -1;  // eventfd that ends the receiving thread
  std::atomic<bool> m_stopReceiving{false};
  std::atomic<std::size_t> m_pendingBytes{0};
  // Shared with pending handlers so that a receive completing after Close (or
  // after the socket is gone) does nothing.
  std::shared_ptr<bool> m_alive;
};

}  // namespace vx
