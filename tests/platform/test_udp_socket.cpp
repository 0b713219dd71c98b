// UDP socket on loopback only. Addresses 127.0.0.210-219 and 127.0.24.1-9
// belong to this file; ports are chosen by the system.
#include "platform/udp_socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;

// Address 0 is the wildcard: a socket bound to it takes datagrams for any local address.
const std::uint32_t kAny = 0;
const std::uint32_t kSim = Ipv4FromOctets(127, 0, 0, 211);
const std::uint32_t kOther = Ipv4FromOctets(127, 0, 0, 212);
const std::uint32_t kSender = Ipv4FromOctets(127, 0, 0, 213);

// Keeps its own copy of the bytes, because the tests look at a datagram long after the handler
// that got it has returned.
struct Received {
  std::vector<std::uint8_t> bytes;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// Runs the io_context until `done` holds or the time is up.
template <typename Done>
void RunUntil(asio::io_context& io, Done done, std::chrono::milliseconds limit = 5s) {
  // The condition is tested between slices of 20 ms, so the wait can overrun the limit slightly.
  // Running out of time is not reported, which is why callers check their condition again
  // afterwards. The steady clock keeps changes of the system time out of it.
  const auto end = std::chrono::steady_clock::now() + limit;
  // An io_context that ran out of work stays stopped, and run_for would then return at once
  // without handling anything.
  io.restart();
  while (!done() && std::chrono::steady_clock::now() < end) io.run_for(20ms);
}

// The handler holds a reference to the vector, so the vector must live as long as the socket can
// still deliver.
std::vector<Received>* Collect(UdpSocket& socket, std::vector<Received>& into) {
  socket.StartReceive([&into](const std::uint8_t* data, std::size_t length, std::uint32_t address,
                              std::uint16_t port) {
    into.push_back({std::vector<std::uint8_t>(data, data + length), address, port});
  });
  return &into;
}

TEST(Ipv4Text, DottedTextConvertsBothWays) {
  struct Case {
    std::string text;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {"127.0.0.1", true, Ipv4FromOctets(127, 0, 0, 1)},
      {"010.001.002.003", true, Ipv4FromOctets(10, 1, 2, 3)},  // zero-padded, not octal
      {"255.255.255.255", true, Ipv4FromOctets(255, 255, 255, 255)},
      {"256.0.0.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1..2.3", false, 0},
      {"1.2.3.4 ", false, 0},
      {"0001.2.3.4", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a conversion that never sets the flag
    // fails the check.
    bool ok = !c.ok;
    EXPECT_EQ(Ipv4FromText(c.text, &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  EXPECT_EQ(Ipv4ToText(Ipv4FromOctets(192, 168, 10, 7)), "192.168.10.7");
  EXPECT_EQ(Ipv4FromOctets(192, 168, 10, 7) & 0xff, 192u) << "first octet in the lowest byte";
}

TEST(UdpSocket, BindsWithReuseAndALargeReceiveBuffer) {
  asio::io_context io;
  UdpSocket tool(io);
  std::string error;
  // Port 0 lets the system pick a free port, which LocalPort then reports.
  ASSERT_TRUE(tool.Open(kAny, 0, &error)) << error;
  const std::uint16_t port = tool.LocalPort();
  ASSERT_NE(port, 0);

  long limit = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> limit;
  // Linux caps the buffer an ordinary process may ask for at rmem_max. The size is therefore
  // checked only for root or where the cap is high enough; if the file cannot be read, limit stays
  // 0 and only root is checked.
  if (geteuid() == 0 || limit >= UdpSocket::kReceiveBufferBytes) {
    EXPECT_GE(tool.ReceiveBufferSize(), UdpSocket::kReceiveBufferBytes);
  }

  // A terminal on 127.0.0.x binds the tool's port beside it, and so may a second socket.
  UdpSocket terminal(io), second(io);
  EXPECT_TRUE(terminal.Open(kSim, port, &error)) << error;
  EXPECT_TRUE(second.Open(kSim, port, &error)) << error;

  // A socket of the same port without SO_REUSEADDR makes the bind fail with a reason.
  asio::ip::udp::socket plain(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.214"), 0));
  UdpSocket blocked(io);
  // Cleared so that the address found in the text must come from this failed Open.
  error.clear();
  EXPECT_FALSE(blocked.Open(Ipv4FromOctets(127, 0, 0, 214), plain.local_endpoint().port(), &error));
  EXPECT_NE(error.find("127.0.0.214"), std::string::npos) << error;
  EXPECT_FALSE(blocked.IsOpen());
  // A socket that failed to open refuses to send and reports false.
  EXPECT_FALSE(blocked.SendTo(std::vector<std::uint8_t>{1}, kSim, port));
}

// The tool listens on the wildcard address and the terminal on one address with the same port.
// Linux hands a datagram to the most specific match, so this shows that both can share a port
// without taking each other's traffic.
TEST(UdpSocket, DeliversBytesWithTheSenderAddressAndPort) {
  asio::io_context io;
  UdpSocket tool(io), terminal(io), sender(io);
  ASSERT_TRUE(tool.Open(kAny, 0));
  const std::uint16_t port = tool.LocalPort();
  ASSERT_TRUE(terminal.Open(kSim, port));
  ASSERT_TRUE(sender.Open(kSender, 0));
  std::vector<Received> atTool, atTerminal;
  Collect(tool, atTool);
  Collect(terminal, atTerminal);

  const std::vector<std::uint8_t> open = {0x00, 0x30, 0x01, 0x00};
  const std::vector<std::uint8_t> report = {0x80, 0x10, 0x00, 0x00, 0x41};
  // The terminal's own address reaches the terminal; another loopback address reaches the tool.
  ASSERT_TRUE(sender.SendTo(open, kSim, port));
  // No socket is bound to kOther itself, so the wildcard socket receives it.
  ASSERT_TRUE(sender.SendTo(report, kOther, port));
  ASSERT_TRUE(sender.SendTo(std::vector<std::uint8_t>{}, kOther, port));
  // Waits for both sockets together, because nothing fixes the order in which their handlers run.
  // The exact sizes checked next would expose a datagram delivered to both.
  RunUntil(io, [&] { return atTerminal.size() >= 1 && atTool.size() >= 2; });

  ASSERT_EQ(atTerminal.size(), 1u);
  EXPECT_EQ(atTerminal[0].bytes, open);
  EXPECT_EQ(atTerminal[0].address, kSender);
  EXPECT_EQ(atTerminal[0].port, sender.LocalPort());
  ASSERT_EQ(atTool.size(), 2u);
  EXPECT_EQ(atTool[0].bytes, report);
  EXPECT_EQ(atTool[0].address, kSender);
  EXPECT_TRUE(atTool[1].bytes.empty()) << "an empty datagram is delivered with length 0";

  // The answer goes back to the source port it came from.
  std::vector<Received> atSender;
  Collect(sender, atSender);
  ASSERT_TRUE(terminal.SendTo(std::vector<std::uint8_t>{0x80, 0x30, 0, 0}, atTerminal[0].address,
                              atTerminal[0].port));
  RunUntil(io, [&] { return !atSender.empty(); });
  ASSERT_EQ(atSender.size(), 1u);
  // The answer carries the address the terminal is bound to, which lets a receiver tell terminals
  // apart when they share a port.
  EXPECT_EQ(atSender[0].address, kSim);
  EXPECT_EQ(atSender[0].port, port);
}

// The first datagram is as large as possible and its handler throws. The second arrives only if
// the exception neither leaves the io_context nor ends the receive loop.
TEST(UdpSocket, OversizedDatagramArrivesWholeAndAThrowingHandlerKeepsReceiving) {
  asio::io_context io;
  UdpSocket tool(io), sender(io);
  ASSERT_TRUE(tool.Open(Ipv4FromOctets(127, 0, 0, 215), 0));
  ASSERT_TRUE(sender.Open(kSender, 0));
  std::vector<std::size_t> lengths;
  tool.StartReceive([&](const std::uint8_t*, std::size_t length, std::uint32_t, std::uint16_t) {
    lengths.push_back(length);
    if (lengths.size() == 1) throw std::runtime_error("handler failure");
  });
  // 65507 is the largest UDP payload over IPv4: 65535 minus 20 bytes of IP header and 8 of UDP
  // header.
  std::vector<std::uint8_t> big(65507, 0xAB);
  ASSERT_TRUE(sender.SendTo(big, Ipv4FromOctets(127, 0, 0, 215), tool.LocalPort()));
  ASSERT_TRUE(sender.SendTo(std::vector<std::uint8_t>(326, 1), Ipv4FromOctets(127, 0, 0, 215), tool.LocalPort()));
  RunUntil(io, [&] { return lengths.size() >= 2; });
  EXPECT_EQ(lengths, (std::vector<std::size_t>{65507, 326}));
}

TEST(UdpSocket, BurstOfReportsIsNotDropped) {
  asio::io_context io;
  UdpSocket tool(io), sender(io);
  const std::uint32_t toolAddress = Ipv4FromOctets(127, 0, 0, 216);
  ASSERT_TRUE(tool.Open(toolAddress, 0));
  ASSERT_TRUE(sender.Open(kSender, 0));
  std::size_t count = 0;
  tool.StartReceive([&](const std::uint8_t*, std::size_t length, std::uint32_t, std::uint16_t) {
    // Counts full-length datagrams only, so a truncated one would show up as missing.
    if (length == 326) ++count;
  });
  // All 5,000 are queued before the receiver runs at all.
  const std::vector<std::uint8_t> report(326, 0x80);
  // 5,000 datagrams of 326 bytes are 1,630,000 bytes of payload, and the system charges its own
  // overhead for each on top.
  constexpr std::size_t kBurst = 5000;
  std::size_t sent = 0;
  for (std::size_t i = 0; i < kBurst; ++i) sent += sender.SendTo(report, toolAddress, tool.LocalPort()) ? 1 : 0;
  // Confirms that all were sent, so a lower count afterwards means loss on the receiving side.
  ASSERT_EQ(sent, kBurst);
  RunUntil(io, [&] { return count >= kBurst; }, 10s);
  EXPECT_EQ(count, kBurst);
}

TEST(UdpSocket, CloseEndsDeliveryAndTheSocketCanOpenAgain) {
  asio::io_context io;
  UdpSocket tool(io), sender(io);
  const std::uint32_t toolAddress = Ipv4FromOctets(127, 0, 0, 217);
  ASSERT_TRUE(tool.Open(toolAddress, 0));
  const std::uint16_t port = tool.LocalPort();
  ASSERT_TRUE(sender.Open(kSender, 0));
  int calls = 0;
  tool.StartReceive([&](const std::uint8_t*, std::size_t, std::uint32_t, std::uint16_t) {
    ++calls;
    tool.Close();  // closing from inside the handler is allowed
  });
  // Both datagrams are sent before the io_context runs, so the second can already be waiting when
  // the handler closes the socket. It must not be delivered any more.
  ASSERT_TRUE(sender.SendTo(std::vector<std::uint8_t>{1}, toolAddress, port));
  ASSERT_TRUE(sender.SendTo(std::vector<std::uint8_t>{2}, toolAddress, port));
  RunUntil(io, [&] { return calls > 0; });
  // Gives a stray second delivery another 100 ms to show itself, since the wait above ended at the
  // first call.
  io.restart();
  io.run_for(100ms);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(tool.IsOpen());
  EXPECT_EQ(tool.LocalPort(), 0);
  EXPECT_EQ(tool.ReceiveBufferSize(), 0);

  ASSERT_TRUE(tool.Open(toolAddress, port));
  std::vector<Received> got;
  Collect(tool, got);
  ASSERT_TRUE(sender.SendTo(std::vector<std::uint8_t>{3}, toolAddress, port));
  RunUntil(io, [&] { return !got.empty(); });
  // Receiving 3 alone shows that datagram 2 did not survive the close and the new open.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, std::vector<std::uint8_t>{3});
}

// The system's receive queue (bytes) and drop count of the UDP socket bound to
// (address, port), from /proc/net/udp; {-1, -1} when there is none.
std::pair<long, long> SystemQueue(std::uint32_t address, std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "%08X:%04X", address, port);
  std::ifstream in("/proc/net/udp");
  std::string line;
  // Skips the column headings.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remote, state, queues, skip;
    fields >> slot >> localAddress >> remote >> state >> queues;
    if (localAddress != local) continue;
    long drops = -1;
    // Seven columns lie between the queues and the drop count: timer, retransmits, uid, timeout,
    // inode, reference count and pointer.
    for (int i = 0; i < 7 && fields >> skip; ++i) {
    }
    fields >> drops;
    // The column reads "tx:rx" in hexadecimal, so the part after the colon is the receive queue.
    const long rx = std::strtol(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16);
    return {rx, drops};
  }
  return {-1, -1};
}

TEST(UdpSocket, StormIsTakenFromTheSystemWhileTheOwnerIsBusy) {
  // Far more reports than the system's buffer holds are sent while the owner's
  // io_context does not run at all; the sender only waits while the system
  // queue is above 1 MiB, so nothing can be dropped there if the socket is
  // drained. Every report then arrives once, in order.
  asio::io_context io;
  UdpSocket tool(io), sender(io);
  const std::uint32_t toolAddress = Ipv4FromOctets(127, 0, 24, 1);
  ASSERT_TRUE(tool.Open(toolAddress, 0));
  ASSERT_TRUE(sender.Open(Ipv4FromOctets(127, 0, 24, 2), 0));
  std::vector<std::uint32_t> order;
  tool.StartReceive([&](const std::uint8_t* data, std::size_t length, std::uint32_t, std::uint16_t) {
    std::uint32_t n = 0;
    // The sender puts a running number at offset 4. It is copied with memcpy because the address
    // may not be aligned for a 32-bit read. A wrong length leaves n at 0, which then breaks the
    // order check.
    if (length == 326) std::memcpy(&n, data + 4, 4);
    order.push_back(n);
  });
  constexpr std::uint32_t kStorm = 30000;
  std::vector<std::uint8_t> report(326, 0x80);
  const auto end = std::chrono::steady_clock::now() + 30s;
  std::uint32_t sent = 0;
  // If nobody empties the system queue, it stays above 1 MiB and this loop idles until its 30
  // seconds are over. Sent then falls short of kStorm and the check after the loop fails.
  while (sent < kStorm && std::chrono::steady_clock::now() < end) {
    const auto [queued, drops] = SystemQueue(toolAddress, tool.LocalPort());
    ASSERT_GE(queued, 0) << "the socket is not listed";
    if (queued > (1 << 20)) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    // The queue is measured again after 500 datagrams, or 163,000 bytes of payload, which limits
    // how far it can grow past the threshold between two looks.
    for (int i = 0; i < 500 && sent < kStorm; ++i, ++sent) {
      std::memcpy(report.data() + 4, &sent, 4);
      ASSERT_TRUE(sender.SendTo(report, toolAddress, tool.LocalPort()));
    }
  }
  ASSERT_EQ(sent, kStorm) << "the socket was not drained while its owner was busy";
  RunUntil(io, [&] { return order.size() >= kStorm; }, 20s);
  ASSERT_EQ(order.size(), kStorm);
  for (std::uint32_t i = 0; i < kStorm; ++i) ASSERT_EQ(order[i], i) << "report " << i;
  // Read while the socket is still open, because its line in the table disappears when it closes.
  EXPECT_EQ(SystemQueue(toolAddress, tool.LocalPort()).second, 0) << "the system dropped reports";
}

}  // namespace
}  // namespace vx
