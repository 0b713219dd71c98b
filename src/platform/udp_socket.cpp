/*
 * Receives UDP datagrams on a thread of its own and hands them to a handler on the io_context, and
 * sends datagrams directly from the caller. ReceiveLoop gathers datagrams into a Batch and posts
 * it; Deliver then calls the handler for each item. Open must succeed before StartReceive has any
 * effect. The token m_alive ties posted batches to one opening of the socket: Close drops it, and
 * batches still queued then do nothing. m_pendingBytes counts bytes posted but not yet delivered
 * and holds the thread back when the handler lags.
 */
#include "platform/udp_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace vx {
namespace {

// Large enough for any UDP datagram, so the decoder sees its true length.
constexpr std::size_t kMaxDatagram = 65536;
// Datagrams taken from the system per call; only the pages a datagram fills
// of its slot are ever touched.
constexpr unsigned kBatchSlots = 64;

asio::ip::address_v4 ToAsio(std::uint32_t address) {
  asio::ip::address_v4::bytes_type bytes;
  std::memcpy(bytes.data(), &address, 4);
  return asio::ip::address_v4(bytes);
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
    // At most three digits are taken, so value stays within 999; a fourth digit is left over and
    // fails the next dot check or the final length check.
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

// Closes any earlier socket first, so a failed call leaves none open. Port 0 lets the system
// choose, and LocalPort then tells which it took.
bool UdpSocket::Open(std::uint32_t address, std::uint16_t port, std::string* error) {
  Close();
  asio::error_code ec;
  asio::ip::udp::endpoint local(ToAsio(address), port);
  m_socket.open(asio::ip::udp::v4(), ec);
  // Has to come before bind, which is where address reuse is decided.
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
  // A new token for each opening: batches posted under an earlier one hold the old token and stay
  // dropped.
  m_alive = std::make_shared<bool>(true);
  return true;
}

// Datagrams taken in one go: their bytes back to back, with each one's
// length and sender.
struct UdpSocket::Batch {
  struct Item {
    std::size_t offset;
    std::size_t length;
    std::uint32_t address;
    std::uint16_t port;
  };
  std::vector<std::uint8_t> bytes;
  std::vector<Item> items;
};

// Replaces a running receiver. The old thread is joined before m_handler and the wake descriptor
// change.
void UdpSocket::StartReceive(ReceiveHandler handler) {
  StopReceiver();
  m_handler = std::move(handler);
  if (!m_socket.is_open() || !m_alive) return;
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_pendingBytes.store(0);
  m_stopReceiving.store(false);
  m_work.emplace(m_io.get_executor());
  // The thread gets only a weak reference, so it cannot keep the token alive after Close resets
  // it.
  m_receiver = std::thread([this, alive = std::weak_ptr<bool>(m_alive)] { ReceiveLoop(alive); });
}

void UdpSocket::ReceiveLoop(std::weak_ptr<bool> alive) {
  const int fd = m_socket.native_handle();
  std::vector<std::uint8_t> buffer(kBatchSlots * kMaxDatagram);
  std::vector<mmsghdr> headers(kBatchSlots);
  std::vector<iovec> vectors(kBatchSlots);
  std::vector<sockaddr_in> senders(kBatchSlots);
  pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  while (!m_stopReceiving.load()) {
    // Waits on the wake descriptor alone, a millisecond at a time, so a stop still gets through
    // while the socket is left unread.
    if (m_pendingBytes.load() > kMaxPendingBytes) {
      // The owner is far behind: let the system's buffer hold the next ones.
      if (::poll(&fds[1], 1, 1) > 0) return;
      continue;
    }
    // recvmmsg overwrites the name and datagram lengths in each header, so all slots are set up
    // afresh every round.
    for (unsigned i = 0; i < kBatchSlots; ++i) {
      vectors[i] = {buffer.data() + i * kMaxDatagram, kMaxDatagram};
      headers[i] = {};
      headers[i].msg_hdr.msg_name = &senders[i];
      headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = ::recvmmsg(fd, headers.data(), kBatchSlots, MSG_DONTWAIT, nullptr);
    if (got <= 0) {
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED) {
        // An unexpected error: do not spin on it.
        if (::poll(&fds[1], 1, 10) > 0) return;
        continue;
      }
      // poll may leave revents untouched when it is interrupted; clearing them keeps an old value
      // from looking like a stop request.
      fds[0].revents = fds[1].revents = 0;
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      continue;
    }
    auto batch = std::make_shared<Batch>();
    std::size_t total = 0;
    // Counts skipped senders' bytes too. The same total is added and later subtracted, so the
    // balance holds.
    for (int i = 0; i < got; ++i) total += headers[i].msg_len;
    batch->bytes.reserve(total);
    batch->items.reserve(static_cast<std::size_t>(got));
    for (int i = 0; i < got; ++i) {
      const sockaddr_in& from = senders[i];
      if (headers[i].msg_hdr.msg_namelen < sizeof(sockaddr_in) || from.sin_family != AF_INET) continue;
      const std::size_t length = headers[i].msg_len;
      const std::uint8_t* data = buffer.data() + static_cast<std::size_t>(i) * kMaxDatagram;
      // Records an offset, not a pointer, taken before the bytes are appended. An empty datagram
      // still becomes an item of length 0.
      batch->items.push_back({batch->bytes.size(), length, from.sin_addr.s_addr, ntohs(from.sin_port)});
      batch->bytes.insert(batch->bytes.end(), data, data + length);
    }
    // Added before posting, since the io_context may run the batch at once and its subtraction
    // must not come first.
    m_pendingBytes.fetch_add(total);
    asio::post(m_io, [this, alive, batch, total] {
      // Must come before any use of a member, because the socket object itself may be gone by now.
      if (alive.expired()) return;
      m_pendingBytes.fetch_sub(total);
      Deliver(*batch);
    });
  }
}

void UdpSocket::Deliver(const Batch& batch) {
  // A weak copy on the stack outlives the object, so the loop can check it after each handler call
  // without touching a member first.
  std::weak_ptr<bool> alive = m_alive;
  for (const Batch::Item& item : batch.items) {
    // The handler may have closed the socket.
    if (alive.expired() || !m_handler) return;
    try {
      m_handler(batch.bytes.data() + item.offset, item.length, item.address, item.port);
    } catch (...) {
      // A failing handler costs one datagram, never the socket.
    }
  }
}

// Does nothing harmful when no receiver runs. A thread that ended by itself is still joinable and
// is collected here too.
void UdpSocket::StopReceiver() {
  if (m_receiver.joinable()) {
    m_stopReceiving.store(true);
    const std::uint64_t one = 1;
    // Wakes a poll that waits without a time limit; the flag alone would go unseen until the next
    // datagram.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    m_receiver.join();
  }
  if (m_wakeFd >= 0) {
    ::close(m_wakeFd);
    // Closed only after the join, because the thread polls this descriptor until it ends.
    m_wakeFd = -1;
  }
  m_work.reset();
}

// Needs Open but not StartReceive. The address is in network order, the port in host order, just
// as the handler receives them.
bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint16_t port) {
  if (!m_socket.is_open()) return false;
  asio::error_code ec;
  m_socket.send_to(asio::buffer(bytes.data(), bytes.size()), asio::ip::udp::endpoint(ToAsio(address), port), 0, ec);
  return !ec;
}

void UdpSocket::Close() {
  // The token goes first so queued batches turn void, then the thread is joined, and only then is
  // the socket closed, as the thread reads from its raw descriptor.
  m_alive.reset();
  StopReceiver();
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
