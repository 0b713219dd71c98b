#include "platform/udp_socket.h"

#include <sys/socket.h>

#include <cstring>

namespace vx {
namespace {

// Large enough for any UDP datagram, so the decoder sees its true length.
constexpr std::size_t kMaxDatagram = 65536;

asio::ip::address_v4 ToAsio(std::uint32_t address) {
  asio::ip::address_v4::bytes_type bytes;
  std::memcpy(bytes.data(), &address, 4);
  return asio::ip::address_v4(bytes);
}

std::uint32_t FromAsio(const asio::ip::address_v4& address) {
  auto bytes = address.to_bytes();
  std::uint32_t value;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

}  // namespace

std::uint32_t Ipv4FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t octets[4] = {a, b, c, d};
  std::uint32_t value;
  std::memcpy(&value, octets, 4);
  return value;
}

std::uint32_t Ipv4FromText(const std::string& dotted, bool* ok) {
  // Decimal octets only (the register pads them with zeros, which must not read as octal).
  std::uint8_t octets[4] = {};
  std::size_t pos = 0;
  bool good = true;
  for (int i = 0; i < 4 && good; ++i) {
    if (i > 0) {
      if (pos >= dotted.size() || dotted[pos] != '.') {
        good = false;
        break;
      }
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (pos < dotted.size() && dotted[pos] >= '0' && dotted[pos] <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(dotted[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || value > 255) good = false;
    octets[i] = static_cast<std::uint8_t>(value);
  }
  if (pos != dotted.size()) good = false;
  if (ok) *ok = good;
  return good ? Ipv4FromOctets(octets[0], octets[1], octets[2], octets[3]) : 0;
}

std::string Ipv4ToText(std::uint32_t address) { return ToAsio(address).to_string(); }

UdpSocket::UdpSocket(asio::io_context& io) : m_io(io), m_socket(io) {}

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open(std::uint32_t address, std::uint16_t port, std::string* error) {
  Close();
  asio::error_code ec;
  asio::ip::udp::endpoint local(ToAsio(address), port);
  m_socket.open(asio::ip::udp::v4(), ec);
  if (!ec) m_socket.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) {
    // A smaller grant than asked for is not an error; the system caps it.
    asio::error_code ignored;
    m_socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes), ignored);
    asio::socket_base::receive_buffer_size granted;
    m_socket.get_option(granted, ignored);
    if (!ignored && granted.value() < kReceiveBufferBytes) {
      // The system limit is lower; a privileged process may still raise it.
      int bytes = kReceiveBufferBytes;
      ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    }
  }
  if (!ec) m_socket.bind(local, ec);
  if (ec) {
    if (error) *error = "UDP " + local.address().to_string() + ":" + std::to_string(port) + ": " + ec.message();
    asio::error_code ignored;
    m_socket.close(ignored);
    return false;
  }
  m_alive = std::make_shared<bool>(true);
  return true;
}

void UdpSocket::StartReceive(ReceiveHandler handler) {
  m_handler = std::move(handler);
  if (m_buffer.size() != kMaxDatagram) m_buffer.assign(kMaxDatagram, 0);
  ArmReceive();
}

void UdpSocket::ArmReceive() {
  if (!m_socket.is_open() || !m_alive) return;
  std::weak_ptr<bool> alive = m_alive;
  m_socket.async_receive_from(
      asio::buffer(m_buffer), m_sender, [this, alive](const asio::error_code& ec, std::size_t length) {
        if (alive.expired() || ec == asio::error::operation_aborted) return;
        if (!ec && m_handler && m_sender.address().is_v4()) {
          try {
            m_handler(m_buffer.data(), length, FromAsio(m_sender.address().to_v4()), m_sender.port());
          } catch (...) {
            // A failing handler costs one datagram, never the socket.
          }
        }
        // The handler may have closed the socket.
        if (!alive.expired()) ArmReceive();
      });
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint16_t port) {
  if (!m_socket.is_open()) return false;
  asio::error_code ec;
  m_socket.send_to(asio::buffer(bytes.data(), bytes.size()), asio::ip::udp::endpoint(ToAsio(address), port), 0, ec);
  return !ec;
}

void UdpSocket::Close() {
  m_alive.reset();
  if (m_socket.is_open()) {
    asio::error_code ignored;
    m_socket.close(ignored);
  }
}

bool UdpSocket::IsOpen() const { return m_socket.is_open(); }

std::uint16_t UdpSocket::LocalPort() const {
  asio::error_code ec;
  auto endpoint = m_socket.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

int UdpSocket::ReceiveBufferSize() const {
  if (!m_socket.is_open()) return 0;
  asio::socket_base::receive_buffer_size option;
  asio::error_code ec;
  m_socket.get_option(option, ec);
  return ec ? 0 : option.value();
}

}  // namespace vx
