// Terminal-initiated updates through the running engine: the request datagram
// in, the register check played by the test (kinds 50/51), the answer at the
// request's source port, the session with the fleet simulator's real FTP
// server, and the remote slots. Loopback block 127.0.21.x.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "engine/remote_evaluation.h"
#include "platform/file_util.h"
#include "test_comm_mgr_harness.h"

namespace vx::test {
namespace {

// A UDP socket of the test on a terminal's address: sends a request from a
// port of its own, so that the answer's port can be told from the terminal's.
class RequestSocket {
 public:
  explicit RequestSocket(const std::string& ip) {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip.c_str());
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~RequestSocket() { close(m_fd); }
  void SendTo(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(port);
    sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram, waiting at most `ms`.
  std::optional<std::vector<std::uint8_t>> Receive(int ms = 20000) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return std::nullopt;
    std::vector<std::uint8_t> buf(512);
    const ssize_t n = recv(m_fd, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

 private:
  int m_fd = -1;
};

void PutText(std::vector<std::uint8_t>& d, std::size_t at, const std::string& text) {
  std::memcpy(d.data() + at, text.data(), text.size());
}

// 0x8050 as a terminal builds it.
std::vector<std::uint8_t> UpdateRequest(const SimTerminal& t, std::uint16_t number, std::uint16_t kind,
                                        const std::string& stamp) {
  std::vector<std::uint8_t> d(326, 0);
  d[0] = 0x80, d[1] = 0x50, d[2] = number >> 8, d[3] = number & 0xff;
  PutText(d, 4, t.id);
  const std::uint32_t ip = inet_addr(t.ip.c_str());
  std::memcpy(d.data() + 68, &ip, 4);
  PutText(d, 94, t.model);
  PutText(d, 174, t.verBoot);
  PutText(d, 184, t.verApli);
  PutText(d, 224, t.mac);
  PutText(d, 274, stamp);
  d[290] = ',';
  PutText(d, 291, stamp);
  d[307] = ',';
  PutText(d, 308, stamp);
  d[324] = kind >> 8, d[325] = kind & 0xff;
  return d;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (std::uint8_t c : bytes) std::snprintf(b, sizeof b, "%02x", c), out += b;
  return out;
}

// Plays the list view's register check for the next request.
TerminalRequestRecord AnswerLookup(EngineHarness& h, std::int32_t registered) {
  auto block = h.Ui().Take(RequestKind::kRemoteLookup);
  EXPECT_NE(block, nullptr);
  if (!block) return {};
  auto* record = dynamic_cast<TerminalRequestRecord*>(block->remoteRequest.get());
  EXPECT_NE(record, nullptr);
  if (!record) return {};
  TerminalRequestRecord seen = *record;
  record->registered = registered;
  block->kind = RequestKind::kRemoteLookupAnswer;
  h.Post(UM_REQUEST, std::move(block));
  return seen;
}

std::string StampOf(const std::string& path) {
  FileStamp stamp;
  return FileStampRecord(stamp, path) ? stamp.stamp : std::string();
}

SimTerminal Phone(int last, const std::string& id) {
  SimTerminal t = Terminal("127.0.21." + std::to_string(last), id);
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:11:22:33:21:%02X", last);
  t.mac = mac;
  return t;
}

constexpr const char* kOldStamp = "01012000000000";

TEST(RemoteUpdateEngine, AllThreeFilesEndToEnd) {
  const SimTerminal phone = Phone(1, "2101");
  TermsimConfig sim;
  sim.terminals = {phone};
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  const std::map<std::string, std::string> pcFiles = {
      {"Data/Sys/vex_sys2101.ini", "Version=1\r\n\r\n[SIP]\r\nSipAddress=2101\r\n"},
      {"Data/User/vex_user2101.ini", "[USER]\r\nName=a\r\n"},
      {"Data/Dial/vex_dial2101.csv", "1,0311112222\r\n2,0322223333\r\n"}};
  for (const auto& [rel, bytes] : pcFiles) h.folder.WriteFile(rel, bytes);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");

  RequestSocket requester(phone.ip);
  requester.SendTo(UpdateRequest(phone, 0x0102, 4, kOldStamp), h.port);
  const TerminalRequestRecord seen = AnswerLookup(h, 1);
  EXPECT_EQ(seen.verdict, kVerdictAccept);
  EXPECT_EQ(seen.macAddress, phone.mac);
  EXPECT_EQ(seen.fileCount, 3);

  // The acceptance reaches the request's own port, the request number in host order.
  const auto answer = requester.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(Hex(*answer), "00500201");

  // The session runs against the terminal at the configured port.
  auto done = h.Ui().Take(RequestKind::kRemoteDone, 60s);
  ASSERT_NE(done, nullptr);
  ASSERT_EQ(done->targets->size(), 1u);
  EXPECT_EQ(done->targets->targets[0]->status, 0);
  EXPECT_EQ(done->targets->targets[0]->termId, "2101");
  EXPECT_EQ(done->targets->done, 0);
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}, {"terminal", phone.ip}}).size(),
            1u);
  const auto received = h.simulator->RecordsWhere({{"event", "file_received"}, {"terminal", phone.ip}});
  ASSERT_EQ(received.size(), 3u);
  const std::string names[3] = {"vex_sys", "vex_user", "vex_dial"};
  int i = 0;
  for (const auto& [rel, bytes] : pcFiles) {
    const std::string local = h.folder / rel;
    const std::string ext = rel.substr(rel.size() - 4);
    std::string expected;
    for (const std::string& n : names)
      if (rel.find(n) != std::string::npos) expected = n + StampOf(local) + ext;
    EXPECT_EQ(h.simulator->TerminalFile(phone.ip, expected).value_or("(missing)"), bytes) << expected;
    ++i;
  }
  const auto closes = h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}, {"terminal", phone.ip}});
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].at("close_mode"), "1");

  // The dialog's notifications: begin, the line of the terminal, the end.
  ASSERT_NE(h.Ui().Take(RequestKind::kRemoteBegin), nullptr);
  ASSERT_NE(h.Ui().Take(RequestKind::kRemoteAllDone), nullptr);
  EXPECT_EQ(h.state.engineBusy.load(), 0);
  // The acceptance and each file of the session are logged as remote writes.
  EXPECT_EQ(h.LogLinesWith({"Ope14:", "端末ID:2101 "}).size(), 1u + 3u + 3u);
  EXPECT_EQ(h.manager->PendingRemoteCount(), 0);
}

TEST(RemoteUpdateEngine, RefusalsCarryTheirReason) {
  SimTerminal silent = Phone(9, "2109");
  silent.open = "none";  // holds a batch while a request arrives
  TermsimConfig sim;
  sim.terminals = {Phone(2, "2102"), silent};
  HarnessOptions options;
  options.tickMs = 20;
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  h.folder.WriteFile("Data/Dial/vex_dial2102.csv", "1,2\r\n");
  h.folder.WriteFile("Data/Sys/vex_sysa/b.ini", "X\r\n");
  struct Case {
    const char* what;
    std::string id;
    std::uint16_t kind;
    std::string stamp;
    std::int32_t registered;
    bool duringBatch;
    const char* bytes;
  } cases[] = {
      {"not registered", "2102", 3, kOldStamp, 0, false, "005800110003"},
      {"phone book older than the terminal's", "2102", 3, "31122099235959", 1, false, "005800110001"},
      {"no file on the PC", "2102", 1, kOldStamp, 1, false, "005800110000"},
      {"slash in the terminal ID", "a/b", 1, kOldStamp, 1, false, "005800110000"},
      {"during a batch", "2102", 3, kOldStamp, 1, true, "005800110002"},
  };
  RequestSocket requester("127.0.21.2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.duringBatch) h.Request(RequestKind::kRestart, {Target(silent)});
    SimTerminal t = Phone(2, c.id);
    requester.SendTo(UpdateRequest(t, 0x0011, c.kind, c.stamp), h.port);
    AnswerLookup(h, c.registered);
    const auto answer = requester.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Hex(*answer), c.bytes);
  }
  // Nothing was opened on the refused terminal and nothing was queued.
  EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}, {"terminal", "127.0.21.2"}})
                  .empty());
  EXPECT_EQ(h.manager->PendingRemoteCount(), 0);
  EXPECT_TRUE(h.LogLinesWith({"Ope14:"}).empty());
}

TEST(RemoteUpdateEngine, NoRemoteWorkerRefusesAsBusy) {
  // Accepted requests would wait for a worker that never comes.
  TermsimConfig sim;
  sim.terminals = {Phone(3, "2103")};
  HarnessOptions options;
  options.startWorker = [](CTermProcThread&) { return false; };
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  ASSERT_EQ(h.manager->WorkerCount(), 0);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  h.folder.WriteFile("Data/Sys/vex_sys2103.ini", "[SIP]\r\n");
  RequestSocket requester("127.0.21.3");
  requester.SendTo(UpdateRequest(sim.terminals[0], 0x0012, 1, kOldStamp), h.port);
  EXPECT_EQ(AnswerLookup(h, 1).verdict, kRefuseBusy);
  const auto answer = requester.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(Hex(*answer), "005800120002");
  EXPECT_EQ(h.manager->PendingRemoteCount(), 0);
  EXPECT_TRUE(h.LogLinesWith({"Ope14:"}).empty());
}

TEST(RemoteUpdateEngine, SixRequestsShareFiveSlots) {
  // Five terminals hold their slots by leaving RemoteOpen unanswered (900
  // ticks); the sixth waits in the pending list until one of them ends.
  TermsimConfig sim;
  for (int i = 0; i < 6; ++i) {
    SimTerminal t = Phone(11 + i, "21" + std::to_string(11 + i));
    if (i < 5) t.open = "none";
    sim.terminals.push_back(t);
  }
  HarnessOptions options;
  options.tickMs = 10;
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  for (const SimTerminal& t : sim.terminals) h.folder.WriteFile("Data/Sys/vex_sys" + t.id + ".ini", "[SIP]\r\n");

  // One after the other, so that the sixth is the last one accepted.
  for (const SimTerminal& t : sim.terminals) {
    ASSERT_TRUE(h.simulator->SendUpdateRequest(t.ip, 1, 1, {kOldStamp, "", ""}));
    AnswerLookup(h, 1);
    ASSERT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"code", "0x0050"}, {"terminal", t.ip}}, 1).size(),
              1u);
  }
  const SimTerminal& sixth = sim.terminals[5];
  EXPECT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "RemoteOpen"}}, 5).size(), 5u);
  EXPECT_EQ(h.state.engineBusy.load(), 5);
  EXPECT_EQ(h.manager->PendingRemoteCount(), 1);
  EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}, {"terminal", sixth.ip}}).empty());

  // All six end: five without an answer, the sixth with its file.
  ASSERT_EQ(h.Ui().WaitCount(RequestKind::kRemoteDone, 6, 60s), 6u);
  int noAnswer = 0, success = 0;
  for (auto& block : h.Ui().TakeAll(RequestKind::kRemoteDone)) {
    const TargetRecord& t = *block->targets->targets[0];
    noAnswer += t.status == SessionError::kNoAnswer;
    success += t.status == 0 && t.termId == sixth.id;
  }
  EXPECT_EQ(noAnswer, 5);
  EXPECT_EQ(success, 1);
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "file_received"}, {"terminal", sixth.ip}}).size(), 1u);
  ASSERT_NE(h.Ui().Take(RequestKind::kRemoteAllDone), nullptr);
  EXPECT_EQ(h.state.engineBusy.load(), 0);
  // Every terminal was answered exactly once.
  for (const SimTerminal& t : sim.terminals)
    EXPECT_EQ(h.simulator->RecordsWhere({{"event", "udp_in"}, {"code", "0x0050"}, {"terminal", t.ip}}).size(), 1u);
}

TEST(RemoteUpdateEngine, RepeatFromAQueuedAddressIsBusy) {
  SimTerminal phone = Phone(21, "2121");
  phone.open = "none";  // keeps the first session in its slot
  TermsimConfig sim;
  sim.terminals = {phone};
  HarnessOptions options;
  options.tickMs = 5;
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  h.folder.WriteFile("Data/Sys/vex_sys2121.ini", "[SIP]\r\n");

  RequestSocket requester(phone.ip);
  requester.SendTo(UpdateRequest(phone, 1, 1, kOldStamp), h.port);
  // The repeat comes before the first one is answered: both pass the evaluation.
  requester.SendTo(UpdateRequest(phone, 2, 1, kOldStamp), h.port);
  AnswerLookup(h, 1);
  AnswerLookup(h, 1);
  const auto first = requester.Receive();
  const auto second = requester.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Hex(*first), "00500100");
  EXPECT_EQ(Hex(*second), "005800020002");
  // A repeat while the session runs is refused at once by the evaluation.
  requester.SendTo(UpdateRequest(phone, 3, 1, kOldStamp), h.port);
  EXPECT_EQ(AnswerLookup(h, 1).verdict, kRefuseBusy);
  const auto third = requester.Receive();
  ASSERT_TRUE(third);
  EXPECT_EQ(Hex(*third), "005800030002");
}

}  // namespace
}  // namespace vx::test
