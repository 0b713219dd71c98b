// The terminal fleet simulator answers the datagrams the tool builds as the
// protocol tables say, and the tool decodes what the simulator sends. The
// simulator is written from the tables independently of the C++ side, so a
// layout slip on either side shows here. Addresses 127.0.0.220-230 belong to
// this file: the tool side of every test is 127.0.0.229 (on a port of its
// own), the terminals of each test have their own addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "engine/datagram.h"
#include "platform/udp_socket.h"
#include "support/temp_folder.h"
#include "support/termsim_process.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::SimTerminal;
using test::TermsimConfig;
using test::TermsimProcess;

std::uint32_t Ip(const std::string& text) {
  bool ok = false;
  std::uint32_t a = Ipv4FromText(text, &ok);
  EXPECT_TRUE(ok) << text;
  return a;
}

// The tool's side: one socket on its own loopback address and a simulator
// whose reports come to it.
class ToolSide {
 public:
  ToolSide(const std::string& toolIp, std::vector<SimTerminal> terminals) : m_socket(m_io) {
    std::string error;
    EXPECT_TRUE(m_socket.Open(Ip(toolIp), 0, &error)) << error;
    m_socket.StartReceive([this](const std::uint8_t* data, std::size_t length, std::uint32_t address,
                                 std::uint16_t port) {
      m_inbox.push_back({std::vector<std::uint8_t>(data, data + length), address, port});
    });
    TermsimConfig config;
    config.toolAddress = toolIp;
    config.toolPort = m_socket.LocalPort();
    config.udpPort = test::FreeUdpPort();
    config.maxSeconds = 60;
    config.terminals = std::move(terminals);
    m_sim = std::make_unique<TermsimProcess>(config);
  }

  bool Start() {
    std::string error;
    bool ok = m_sim->Start(&error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  void Send(const std::vector<std::uint8_t>& bytes, const std::string& terminalIp) {
    ASSERT_TRUE(m_socket.SendTo(bytes, Ip(terminalIp), m_sim->Config().udpPort));
  }

  struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::uint32_t address;
    std::uint16_t port;
  };

  // The next datagram to arrive within the time, if any.
  std::optional<Datagram> Next(std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_inbox.empty() && std::chrono::steady_clock::now() < end) {
      m_io.restart();
      m_io.run_for(10ms);
    }
    if (m_inbox.empty()) return std::nullopt;
    Datagram d = std::move(m_inbox.front());
    m_inbox.pop_front();
    return d;
  }

  // Decoded form of the next datagram, which must be recognised.
  std::optional<ReceivedDatagram> NextParsed(std::chrono::milliseconds limit = 5s) {
    auto d = Next(limit);
    if (!d) return std::nullopt;
    return ParseDatagram(d->bytes.data(), d->bytes.size());
  }

  std::size_t Drain(std::size_t expected, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_inbox.size() < expected && std::chrono::steady_clock::now() < end) {
      m_io.restart();
      m_io.run_for(10ms);
    }
    return m_inbox.size();
  }

  TermsimProcess& Sim() { return *m_sim; }

 private:
  asio::io_context m_io;
  UdpSocket m_socket;
  std::deque<Datagram> m_inbox;
  std::unique_ptr<TermsimProcess> m_sim;
};

SimTerminal Terminal(const std::string& ip, const std::string& id) {
  SimTerminal t;
  t.ip = ip;
  t.id = id;
  t.ftp = "off";
  return t;
}

TEST(Termsim, QueryIsAnsweredWithAReportThatDecodesFieldForField) {
  SimTerminal t = Terminal("127.0.0.220", "受付電話01");
  t.mac = "0a:1b:2c:3d:4e:5f ";
  t.vendor = "ベンダー";
  t.model = "VX-300";
  t.machineType = "Desk";
  t.termType1 = "T1";
  t.termType2 = "T2";
  t.verBoot = "B1.05";
  t.verApli = "A2.0012345";  // a full 10-byte field
  t.verInfo1 = "x1";
  t.verInfo2 = "x2";
  t.verInfo3 = "x3";
  t.userInfo = "２階";
  t.regist = 2;
  ToolSide tool("127.0.0.229", {t});
  ASSERT_TRUE(tool.Start());

  tool.Send(BuildInfoQuery(), t.ip);
  auto d = tool.NextParsed();
  ASSERT_TRUE(d);
  ASSERT_EQ(d->code, kTerminalReport);
  EXPECT_EQ(d->length, kReceiveBufferSize);
  TerminalReport r;
  DecodeTerminalReport(*d, r);
  EXPECT_EQ(r.TermID, "受付電話01");
  EXPECT_EQ(r.IPAddr, Ip(t.ip));
  EXPECT_EQ(r.Regist, 2);
  EXPECT_EQ(r.Vendor, "ベンダー");
  EXPECT_EQ(r.MachineName, "VX-300");
  EXPECT_EQ(r.MachineType, "Desk");
  EXPECT_EQ(r.TermTypeInfo1, "T1");
  EXPECT_EQ(r.TermTypeInfo2, "T2");
  EXPECT_EQ(r.VerBoot, "B1.05");
  EXPECT_EQ(r.VerApli, "A2.0012345");
  EXPECT_EQ(r.VerInfo1, "x1");
  EXPECT_EQ(r.VerInfo2, "x2");
  EXPECT_EQ(r.VerInfo3, "x3");
  EXPECT_EQ(r.UserInfo1, "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ(r.UserInfo2, "２階");

  // The acknowledgement's BCD time and interval read back on the terminal.
  LocalTime now;
  now.year = 2024, now.month = 12, now.day = 31, now.hour = 23, now.minute = 59, now.second = 58;
  now.dayOfWeek = 2;
  tool.Send(BuildReportAck(now, 300), t.ip);
  auto ack = tool.Sim().WaitForRecords({{"event", "udp_in"}, {"code", "0x0010"}}, 1);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0]["bcd"], "24123102235958");
  EXPECT_EQ(ack[0]["year"], "2024");
  EXPECT_EQ(ack[0]["day_of_week"], "2");
  EXPECT_EQ(ack[0]["refresh"], "44");  // 300 & 0xff

  // A short report reads as zeros beyond its end.
  ASSERT_TRUE(tool.Sim().Command(R"({"cmd":"set","ip":"127.0.0.220","report_length":72})"));
  ASSERT_TRUE(tool.Sim().SendReport(t.ip));
  auto shortReport = tool.Next();
  ASSERT_TRUE(shortReport);
  ASSERT_EQ(shortReport->bytes.size(), 72u);
  auto parsed = ParseDatagram(shortReport->bytes.data(), shortReport->bytes.size());
  ASSERT_TRUE(parsed);
  TerminalReport s;
  DecodeTerminalReport(*parsed, s);
  EXPECT_EQ(s.TermID, "受付電話01");
  EXPECT_EQ(s.Regist, 0);
  EXPECT_EQ(s.MachineName, "");
  EXPECT_EQ(s.UserInfo1, "");
}

TEST(Termsim, MaintenanceSessionAnswersFollowEachTerminalsBehaviour) {
  auto make = [](const std::string& ip, const std::string& open, int reason, const std::string& close) {
    SimTerminal t = Terminal(ip, "S" + ip.substr(ip.rfind('.') + 1));
    t.open = open;
    t.nakReason = reason;
    t.close = close;
    return t;
  };
  std::vector<SimTerminal> terminals = {
      make("127.0.0.221", "ack", 0, "ack"), make("127.0.0.222", "nak", 0, "ack"),
      make("127.0.0.223", "nak", 1, "ack"), make("127.0.0.224", "nak", 7, "ack"),
      make("127.0.0.225", "none", 0, "none"),
  };
  ToolSide tool("127.0.0.229", terminals);
  ASSERT_TRUE(tool.Start());

  struct Case {
    const char* ip;
    std::optional<std::uint16_t> openAnswer;
    std::uint16_t reason;
    bool closeAnswered;
  } cases[] = {
      {"127.0.0.221", kRemoteOpenAck, 0, true},
      {"127.0.0.222", kRemoteOpenNak, kNakInUse, true},
      {"127.0.0.223", kRemoteOpenNak, kNakRemoteSession, true},
      {"127.0.0.224", kRemoteOpenNak, 7, true},
      {"127.0.0.225", std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    tool.Send(BuildRemoteOpen(), c.ip);
    auto answer = tool.Next(c.openAnswer ? 5000ms : 500ms);
    ASSERT_EQ(answer.has_value(), c.openAnswer.has_value());
    if (answer) {
      EXPECT_EQ(answer->address, Ip(c.ip)) << "answers come from the terminal's address";
      auto parsed = ParseDatagram(answer->bytes.data(), answer->bytes.size());
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->code, *c.openAnswer);
      if (parsed->code == kRemoteOpenNak) {
        EXPECT_EQ(OpenNakReason(*parsed), c.reason);
      }
    }
    tool.Send(BuildRemoteClose(kCloseRestart), c.ip);
    auto closeAnswer = tool.Next(c.closeAnswered ? 5000ms : 500ms);
    ASSERT_EQ(closeAnswer.has_value(), c.closeAnswered);
    if (closeAnswer) {
      auto parsed = ParseDatagram(closeAnswer->bytes.data(), closeAnswer->bytes.size());
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->code, kRemoteCloseAck);
    }
    // The terminal read the open word in host order and the close mode big-endian.
    auto open = tool.Sim().WaitForRecords({{"event", "udp_in"}, {"terminal", c.ip}, {"code", "0x0030"}}, 1);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["open_word"], "1");
    auto close = tool.Sim().WaitForRecords({{"event", "udp_in"}, {"terminal", c.ip}, {"code", "0x0040"}}, 1);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0]["close_mode"], "1");
  }
  EXPECT_EQ(tool.Sim().RecordsWhere({{"event", "restart"}}).size(), 5u);
}

TEST(Termsim, UpdateRequestAndItsAnswersRoundTrip) {
  SimTerminal t = Terminal("127.0.0.226", "T-0226");
  t.mac = "aa:bb:cc:00:11:22";
  t.reportOnStart = true;
  ToolSide tool("127.0.0.229", {t});
  ASSERT_TRUE(tool.Start());

  auto report = tool.NextParsed();
  ASSERT_TRUE(report) << "report on start";
  EXPECT_EQ(report->code, kTerminalReport);

  ASSERT_TRUE(tool.Sim().SendUpdateRequest(t.ip, 0x0102, 4, {"31122024235958", "01012025000000", "00000000000000"}));
  auto d = tool.NextParsed();
  ASSERT_TRUE(d);
  ASSERT_EQ(d->code, kUpdateRequest);
  UpdateRequestDatagram q;
  DecodeUpdateRequest(*d, q);
  EXPECT_EQ(q.requestNumber, 0x0102);
  EXPECT_EQ(q.termId, "T-0226");
  EXPECT_EQ(q.ipAddress, Ip(t.ip));
  EXPECT_EQ(q.machineName, t.model);
  EXPECT_EQ(q.verBoot, t.verBoot);
  EXPECT_EQ(q.verApli, t.verApli);
  EXPECT_EQ(q.macAddress, "AA:BB:CC:00:11:22");
  EXPECT_EQ(q.stamps, (std::array<std::string, 3>{"31122024235958", "01012025000000", "00000000000000"}));
  EXPECT_EQ(q.requestKind, 4);

  tool.Send(BuildUpdateAccepted(q.requestNumber), t.ip);
  tool.Send(BuildUpdateRefused(q.requestNumber, kRefuseNotRegistered), t.ip);
  auto accepted = tool.Sim().WaitForRecords({{"event", "udp_in"}, {"code", "0x0050"}}, 1);
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0]["request_number"], std::to_string(0x0102));
  auto refused = tool.Sim().WaitForRecords({{"event", "udp_in"}, {"code", "0x0058"}}, 1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["request_number"], std::to_string(0x0102));
  EXPECT_EQ(refused[0]["reason"], "3");

  // Without the comma at byte 290 the stamps are not taken.
  ASSERT_TRUE(tool.Sim().Command(
      R"({"cmd":"update_request","ip":"127.0.0.226","number":5,"kind":1,"stamps":["31122024235958"],"commas":false})"));
  auto noComma = tool.NextParsed();
  ASSERT_TRUE(noComma);
  DecodeUpdateRequest(*noComma, q);
  EXPECT_EQ(q.requestNumber, 5);
  EXPECT_EQ(q.requestKind, 1);
  EXPECT_EQ(q.stamps[0], "");
}

TEST(Termsim, StormOfReportsReachesTheToolSocketWhole) {
  SimTerminal t = Terminal("127.0.0.227", "STORM");
  t.storm = 2000;
  t.reportOnQuery = false;
  ToolSide tool("127.0.0.229", {t});
  ASSERT_TRUE(tool.Start());
  EXPECT_EQ(tool.Drain(2000, 20s), 2000u);
  auto storm = tool.Sim().WaitForRecords({{"event", "storm"}}, 1);
  ASSERT_EQ(storm.size(), 1u);
  EXPECT_EQ(storm[0]["count"], "2000");
}

// Pacing is measured by when datagrams reached the terminal, not by when the
// simulator read them: a socket read late (here: on purpose, 0.3 s after the
// second datagram came) still gives each datagram the moment it arrived.
TEST(Termsim, ArrivalTimesAreWhenTheToolSentNotWhenTheSimulatorRead) {
  test::TempProgramFolder folder(false);
  const std::string script = folder / "arrival.py";
  std::ofstream(script) << "import socket, sys, time\n"
                           "sys.path.insert(0, sys.argv[1])\n"
                           "import termsim\n"
                           "r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                           "r.bind(('127.0.0.230', 0))\n"
                           "termsim.arrival_stamps_on(r)\n"
                           "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                           "s.sendto(b'0', r.getsockname())\n"  // stamps are on from here
                           "r.recvfrom(16)\n"
                           "s.sendto(b'1', r.getsockname())\n"
                           "time.sleep(0.3)\n"
                           "s.sendto(b'2', r.getsockname())\n"
                           "time.sleep(0.3)\n"
                           "r.recvfrom(16)\n"
                           "first, read = termsim.arrival_stamp(r), time.time()\n"
                           "r.recvfrom(16)\n"
                           "second = termsim.arrival_stamp(r)\n"
                           "print(round(second - first, 3), round(read - first, 3))\n"
                           "sys.exit(0 if second - first >= 0.29 and read - first >= 0.59 else 1)\n";
  const std::string termsimFolder = std::filesystem::path(VEXTOR_TERMSIM).parent_path().string();
  const std::string command = "/usr/bin/python3 " + script + " " + termsimFolder + " >" + (folder / "out.txt") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << folder.ReadFile("out.txt");

  // The simulator's records carry that moment beside the time of reading.
  SimTerminal t = Terminal("127.0.0.230", "ARRIVE");
  t.reportOnQuery = false;
  ToolSide tool("127.0.0.229", {t});
  ASSERT_TRUE(tool.Start());
  tool.Send(BuildInfoQuery(), t.ip);
  auto in = tool.Sim().WaitForRecords({{"event", "udp_in"}, {"terminal", t.ip}}, 1);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(in[0].count("arrived"), 1u);
  EXPECT_LE(std::stod(in[0].at("arrived")), std::stod(in[0].at("t")) + 0.001);
}

TEST(TermsimFixture, RefusesAddressesOutsideLoopbackAndEndsByItself) {
  {
    TermsimConfig config;
    config.toolPort = 4000;
    config.udpPort = 4000;
    config.terminals = {Terminal("192.168.0.10", "FAR")};
    TermsimProcess sim(config);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_NE(error.find("192.168.0.10"), std::string::npos) << error;
  }
  {
    // The simulator itself refuses too, whoever writes its configuration.
    // In a folder of its own, removed afterwards with the records log the
    // simulator opens beside its configuration.
    test::TempProgramFolder folder(false);
    const std::string path = folder / "termsim_far.json";
    std::ofstream(path) << R"({"tool_port":4000,"udp_port":4000,"terminals":[{"ip":"10.1.2.3"}]})";
    const std::string command =
        std::string("/usr/bin/python3 ") + VEXTOR_TERMSIM + " --config " + path + " --max-seconds 2 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_NE(status, 0);
  }
  {
    TermsimConfig config;
    config.toolPort = test::FreeUdpPort();
    config.udpPort = test::FreeUdpPort();
    config.maxSeconds = 1;
    config.terminals = {Terminal("127.0.0.228", "BRIEF")};
    TermsimProcess sim(config);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    for (int i = 0; i < 100 && sim.IsRunning(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(sim.IsRunning());
    auto stop = sim.RecordsWhere({{"event", "stop"}});
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0]["reason"], "max_seconds");
  }
}

TEST(TermsimFixture, RecordLinesParseAsFlatObjects) {
  struct Case {
    std::string line;
    bool ok;
    std::map<std::string, std::string> fields;
  } cases[] = {
      {R"({"t": 0.5, "event": "udp_in", "ok": true, "n": null})", true,
       {{"t", "0.5"}, {"event", "udp_in"}, {"ok", "true"}, {"n", "null"}}},
      {R"({"id": "\u53d7\u4ed8", "q": "a\"b\\c"})", true, {{"id", "受付"}, {"q", "a\"b\\c"}}},
      {R"({})", true, {}},
      {R"({"a": {"b": 1}})", false, {}},
      {R"({"a": "unterminated)", false, {}},
      {R"({"a": "\uZZZZ"})", false, {}},
      {"not json", false, {}},
  };
  for (const auto& c : cases) {
    auto r = test::ParseSimRecord(c.line);
    ASSERT_EQ(r.has_value(), c.ok) << c.line;
    if (r) {
      for (const auto& [k, v] : c.fields) EXPECT_EQ((*r)[k], v) << c.line;
    }
  }
}

}  // namespace
}  // namespace vx
