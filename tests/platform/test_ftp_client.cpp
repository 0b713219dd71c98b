// FTP client against real pyftpdlib servers (the terminal simulator) on port
// 21 of 127.0.0.200-209, which belong to this file; each test has its own
// addresses so that the tests can run in parallel.
#include "platform/ftp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/udp_socket.h"
#include "support/temp_folder.h"
#include "support/termsim_process.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::SimTerminal;
using test::TermsimConfig;
using test::TermsimProcess;

SimTerminal FtpTerminal(const std::string& ip, const std::string& ftp = "ok") {
  SimTerminal t;
  t.ip = ip;
  t.id = "FTP" + ip.substr(ip.rfind('.') + 1);
  t.ftpUser = "vexuser";
  t.ftpPassword = "Secret#42";
  t.ftp = ftp;
  return t;
}

// Starts one simulator for all terminals of a test, on free UDP ports so that parallel tests do
// not collide. Tests declare the returned process before their clients, so it is destroyed after
// them and a client never outlives its server.
std::unique_ptr<TermsimProcess> StartSim(std::vector<SimTerminal> terminals) {
  TermsimConfig config;
  config.toolPort = test::FreeUdpPort();
  config.udpPort = test::FreeUdpPort();
  config.maxSeconds = 100;
  config.terminals = std::move(terminals);
  auto sim = std::make_unique<TermsimProcess>(config);
  std::string error;
  // EXPECT, because gtest's ASSERT macros need a function returning void. A failed start is
  // recorded but the process object is still returned, which is why some tests assert IsRunning
  // themselves.
  EXPECT_TRUE(sim->Start(&error)) << error;
  return sim;
}

// Time-outs and retries stay at the FtpOptions defaults; a test that depends on other values sets
// them on the returned copy before Connect.
FtpOptions Options(const std::string& ip, const std::string& password = "Secret#42") {
  FtpOptions o;
  bool ok = false;
  o.address = Ipv4FromText(ip, &ok);
  EXPECT_TRUE(ok);
  o.user = "vexuser";
  o.password = password;
  return o;
}

// Reads in binary mode so that CR LF and CP932 bytes are compared as stored. A missing file gives
// an empty string, which then fails the comparison with the expected content.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Commands the terminal received, in order, as "CMD arg".
std::vector<std::string> Commands(const TermsimProcess& sim, const std::string& ip) {
  std::vector<std::string> out;
  for (auto& r : sim.RecordsWhere({{"event", "ftp_command"}, {"terminal", ip}})) {
    // A command without an argument becomes the bare word, such as "QUIT" with no blank after it,
    // because IndexOf compares whole strings.
    out.push_back(r["command"] + (r.count("arg") ? " " + r["arg"] : ""));
  }
  return out;
}

// Returns -1 when the item is absent, which sorts below every real position, so the order checks
// on the results also catch a missing command.
int IndexOf(const std::vector<std::string>& list, const std::string& item, int from = 0) {
  for (int i = from; i < static_cast<int>(list.size()); ++i) {
    if (list[static_cast<std::size_t>(i)] == item) return i;
  }
  return -1;
}

TEST(FtpClient, TransfersKeepTheFilesBytesInBothModesOnOneConnection) {
  auto sim = StartSim({FtpTerminal("127.0.0.200"), FtpTerminal("127.0.0.201")});
  ASSERT_TRUE(sim->IsRunning());
  test::TempProgramFolder folder;

  // CP932 setting file with CR LF lines, plus a lone CR and a lone LF that
  // ASCII handling must not touch either.
  const std::string setting = "Version=1.02\r\n[SIP]\r\nName=\x92\x5b\x96\x96\r\nOdd=a\rb\nc\r\n";
  // One MiB of bytes from a fixed seed: the same on each run, and with CR, LF and zero bytes all
  // through it, so any text conversion in a binary transfer would show.
  std::string firmware(1 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& c : firmware) c = static_cast<char>(rng());
  folder.WriteFile("vex_sys.ini", setting);
  folder.WriteFile("apli.s", firmware);

  // One terminal for each way of opening the data connection, so the command records of the two
  // passes can be told apart by address.
  struct Mode {
    const char* ip;
    bool passive;
    const char* dataCommand;
  } modes[] = {{"127.0.0.200", true, "PASV"}, {"127.0.0.201", false, "PORT"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.ip);
    FtpClient ftp;
    FtpOptions options = Options(m.ip);
    options.passive = m.passive;
    ASSERT_EQ(ftp.Connect(options), FtpResult::Ok) << ftp.LastError();
    // The order Ascii, Binary, Ascii, Binary forces the transfer type to change between files on
    // one connection; a type left over from the file before would be seen in the checks below.
    ASSERT_EQ(ftp.Upload(folder / "vex_sys.ini", "vex_sys01012025120000.ini", FtpTransferType::Ascii), FtpResult::Ok)
        << ftp.LastError();
    ASSERT_EQ(ftp.Upload(folder / "apli.s", "apli.s", FtpTransferType::Binary), FtpResult::Ok) << ftp.LastError();
    ASSERT_EQ(ftp.Download("vex_sys01012025120000.ini", folder / "back.ini", FtpTransferType::Ascii), FtpResult::Ok)
        << ftp.LastError();
    ASSERT_EQ(ftp.Download("apli.s", folder / "back.s", FtpTransferType::Binary), FtpResult::Ok) << ftp.LastError();
    ftp.Close();

    // What reached the terminal is the file itself, and so is what came back.
    EXPECT_EQ(sim->TerminalFile(m.ip, "vex_sys01012025120000.ini"), setting);
    EXPECT_EQ(sim->TerminalFile(m.ip, "apli.s"), firmware);
    EXPECT_EQ(ReadAll(folder / "back.ini"), setting);
    EXPECT_EQ(ReadAll(folder / "back.s"), firmware);

    // QUIT is the last command of the session, so once it is recorded the list read next is
    // complete. Without this wait the list could be read before the simulator has logged the end
    // of the session.
    auto commands = sim->WaitForRecords({{"event", "ftp_command"}, {"terminal", m.ip}, {"command", "QUIT"}}, 1);
    auto c = Commands(*sim, m.ip);
    EXPECT_EQ(std::count(c.begin(), c.end(), "USER vexuser"), 1) << "one login for the session";
    EXPECT_EQ(IndexOf(c, "EPSV"), -1);
    EXPECT_EQ(IndexOf(c, "EPRT"), -1);
    // Compared as a prefix, since PORT carries the address and port as its argument while PASV
    // stands alone.
    EXPECT_NE(std::find_if(c.begin(), c.end(), [&](const std::string& s) { return s.rfind(m.dataCommand, 0) == 0; }),
              c.end());
    // The type in force when each file moves.
    int storAscii = IndexOf(c, "STOR vex_sys01012025120000.ini");
    int storBinary = IndexOf(c, "STOR apli.s");
    int retrAscii = IndexOf(c, "RETR vex_sys01012025120000.ini");
    // The chain needs each command to come after the one before it, and the first to exist. A
    // command that was never sent has index -1 and fails here, before its index is used below.
    ASSERT_GE(storAscii, 0);
    ASSERT_GT(storBinary, storAscii);
    ASSERT_GT(retrAscii, storBinary);
    // Walks back from a transfer to the nearest TYPE command, because that one stays in force
    // until the next. With TYPE A, STOR x, TYPE I, STOR y, a search from index 3 gives "TYPE I".
    // If no TYPE came before, the empty string matches none of the expected values.
    auto lastType = [&](int before) {
      for (int i = before - 1; i >= 0; --i) {
        if (c[static_cast<std::size_t>(i)].rfind("TYPE ", 0) == 0) return c[static_cast<std::size_t>(i)];
      }
      return std::string();
    };
    EXPECT_EQ(lastType(storAscii), "TYPE A");
    EXPECT_EQ(lastType(storBinary), "TYPE I");
    EXPECT_EQ(lastType(retrAscii), "TYPE A");
  }
}

TEST(FtpClient, RefusedLoginOrNoServerIsAConnectError) {
  // 127.0.0.203 runs no FTP server at all.
  auto sim = StartSim({FtpTerminal("127.0.0.202", "refuse_login"), FtpTerminal("127.0.0.203", "off")});
  struct Case {
    const char* ip;
    const char* password;
  } cases[] = {{"127.0.0.202", "Secret#42"}, {"127.0.0.203", "Secret#42"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    FtpClient ftp;
    FtpOptions options = Options(c.ip, c.password);
    options.connectTimeoutMs = 2000;
    // A server that refuses the login and an address without a server give the same result, so
    // callers cannot tell them apart by the result code.
    EXPECT_EQ(ftp.Connect(options), FtpResult::ConnectFailed);
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_FALSE(ftp.LastError().empty());
    EXPECT_EQ(ftp.LastError().find("Secret#42"), std::string::npos);
    EXPECT_EQ(ftp.Upload(VEXTOR_TERMSIM, "x.ini", FtpTransferType::Ascii), FtpResult::TransferFailed)
        << "no transfer without a session";
  }
  // A refused login is not tried again.
  EXPECT_EQ(sim->WaitForRecords({{"event", "ftp_login_refused"}}, 1).size(), 1u);
  // A wrong second attempt can't be waited for by its record, so the test leaves time for one to
  // arrive and then counts. The terminal without a server receives no commands, so the count needs
  // no address filter.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sim->RecordsWhere({{"event", "ftp_command"}, {"command", "PASS"}}).size(), 1u);
  // Searches every field of every record, as the simulator's log must not hold the password
  // either, not even for the PASS command.
  for (const auto& r : sim->Records()) {
    for (const auto& [key, value] : r) EXPECT_EQ(value.find("Secret#42"), std::string::npos) << key;
  }
}

TEST(FtpClient, StalledTransferFailsAfterTheConfiguredTimeOut) {
  auto sim = StartSim({FtpTerminal("127.0.0.204")});
  test::TempProgramFolder folder;
  folder.WriteFile("vex_user.ini", "A=1\r\n");
  {
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the server is asked for it.
    std::ofstream(sim->FtpRoot("127.0.0.204") + "served.ini", std::ios::binary) << "B=2\r\n";
  }
  FtpOptions options = Options("127.0.0.204");
  options.controlTimeoutMs = 1500;
  options.dataTimeoutMs = 1500;
  for (bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    FtpClient ftp;
    ASSERT_EQ(ftp.Connect(options), FtpResult::Ok) << ftp.LastError();
    ASSERT_TRUE(sim->Command(R"({"cmd":"set","ip":"127.0.0.204","ftp":"stall"})"));
    // Waits until the stall is in force before a transfer starts. Records add up over the test, so
    // the second pass must wait for two of them; one would be met by the record of the first pass.
    // In that pass the terminal already stalls when Connect runs, which still succeeds: a stall
    // holds up transfers, not logins.
    ASSERT_EQ(sim->WaitForRecords({{"event", "set"}}, upload ? 2 : 1).size(), upload ? 2u : 1u);
    auto run = [&] {
      return upload ? ftp.Upload(folder / "vex_user.ini", "vex_user.ini", FtpTransferType::Ascii)
                    : ftp.Download("served.ini", folder / "served.tmp", FtpTransferType::Ascii);
    };
    const auto start = std::chrono::steady_clock::now();
    FtpResult r = run();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, FtpResult::TransferFailed) << ftp.LastError();
    // Ends through the short time-out, far from libcurl's own minutes.
    EXPECT_LT(took, 20s);
    // The stall cost the session its control connection; the session does
    // not log in again for the next transfer.
    EXPECT_EQ(run(), FtpResult::TransferFailed);
    EXPECT_FALSE(ftp.IsConnected());
  }
  // Two passes with two transfers each make four calls but only two stalls and two passwords: the
  // second call of each pass failed without starting a transfer or a login.
  EXPECT_EQ(sim->RecordsWhere({{"event", "ftp_stall"}}).size(), 2u);
  EXPECT_EQ(sim->RecordsWhere({{"event", "ftp_command"}, {"command", "PASS"}}).size(), 2u) << "one login per session";
  // A stalled transfer must not be logged as a finished one in either direction.
  EXPECT_TRUE(sim->RecordsWhere({{"event", "file_received"}}).empty());
  EXPECT_TRUE(sim->RecordsWhere({{"event", "file_sent"}}).empty());
}

TEST(FtpClient, CancelEndsAStalledTransferFromAnotherThread) {
  auto sim = StartSim({FtpTerminal("127.0.0.205", "stall")});
  {
    std::ofstream(sim->FtpRoot("127.0.0.205") + "big.s", std::ios::binary) << std::string(1000, 'x');
  }
  test::TempProgramFolder folder;
  FtpClient ftp;
  FtpOptions options = Options("127.0.0.205");
  // Far above the 30 s checked below, so a transfer that ends in time was ended by Cancel and not
  // by its own time-out.
  options.controlTimeoutMs = 60000;
  options.dataTimeoutMs = 60000;
  ASSERT_EQ(ftp.Connect(options), FtpResult::Ok) << ftp.LastError();
  std::thread canceller([&] {
    // Cancels once the transfer is known to hang, not before it starts. If the record does not
    // come within 10 s the cancel is sent anyway, so the join below does not wait for ever.
    sim->WaitForRecords({{"event", "ftp_stall"}}, 1, 10s);
    ftp.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  // EXPECT and not ASSERT: returning here with the thread still joinable would end the whole
  // program through std::terminate. The thread also uses sim and ftp by reference, so it must be
  // joined before they go.
  EXPECT_EQ(ftp.Download("big.s", folder / "big.tmp", FtpTransferType::Binary), FtpResult::Cancelled);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

  // A cancel given before the session starts still holds; Close clears it.
  FtpClient early;
  early.Cancel();
  // Connect reports the earlier cancel and does not clear it, so a client that is to be used again
  // after a cancel needs Close first.
  EXPECT_EQ(early.Connect(options), FtpResult::Cancelled);
  early.Close();
  EXPECT_EQ(early.Connect(options), FtpResult::Ok) << early.LastError();
}

TEST(FtpClient, FailedTransferLeavesTheSessionUsable) {
  auto sim = StartSim({FtpTerminal("127.0.0.206")});
  test::TempProgramFolder folder;
  folder.WriteFile("vex_dial.csv", "1,2\r\n");
  FtpClient ftp;
  ASSERT_EQ(ftp.Connect(Options("127.0.0.206")), FtpResult::Ok) << ftp.LastError();

  // The cases run in this order on one session. Trouble with the local file gives LocalFileError,
  // trouble with the terminal or the remote name TransferFailed. In the missing folder case
  // vex_dial.csv is not on the terminal either, so its LocalFileError also shows that the local
  // target is tried first.
  struct Case {
    const char* what;
    FtpResult result;
    std::function<FtpResult()> run;
  } cases[] = {
      {"missing terminal file", FtpResult::TransferFailed,
       [&] { return ftp.Download("nothing.ini", folder / "n.tmp", FtpTransferType::Ascii); }},
      {"missing local file", FtpResult::LocalFileError,
       [&] { return ftp.Upload(folder / "absent.ini", "absent.ini", FtpTransferType::Ascii); }},
      {"download into a missing folder", FtpResult::LocalFileError,
       [&] { return ftp.Download("vex_dial.csv", folder / "no/such/dir.tmp", FtpTransferType::Ascii); }},
      {"name reaching another folder", FtpResult::TransferFailed,
       [&] { return ftp.Upload(folder / "vex_dial.csv", "../escape.csv", FtpTransferType::Ascii); }},
      {"name with a command in it", FtpResult::TransferFailed,
       [&] { return ftp.Upload(folder / "vex_dial.csv", "a.csv\r\nDELE b", FtpTransferType::Ascii); }},
      {"parent folder name", FtpResult::TransferFailed,
       [&] { return ftp.Upload(folder / "vex_dial.csv", "..", FtpTransferType::Ascii); }},
      {"empty name", FtpResult::TransferFailed,
       [&] { return ftp.Upload(folder / "vex_dial.csv", "", FtpTransferType::Ascii); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.result) << c.what;

  // A plain name with blanks and signs still goes through, on the same connection.
  ASSERT_EQ(ftp.Upload(folder / "vex_dial.csv", "vex dial#1%.csv", FtpTransferType::Ascii), FtpResult::Ok)
      << ftp.LastError();
  EXPECT_EQ(sim->TerminalFile("127.0.0.206", "vex dial#1%.csv"), "1,2\r\n");
  ftp.Close();
  sim->WaitForRecords({{"event", "ftp_command"}, {"command", "QUIT"}}, 1);
  EXPECT_EQ(sim->RecordsWhere({{"event", "ftp_command"}, {"command", "USER"}}).size(), 1u)
      << "failures did not cost the session its connection";
  auto stored = sim->RecordsWhere({{"event", "ftp_command"}, {"command", "STOR"}});
  ASSERT_EQ(stored.size(), 1u) << "refused names never reach the terminal";
  EXPECT_EQ(stored[0]["arg"], "vex dial#1%.csv");
  // Sent as it stands, the name with a line break would have ended the STOR command and made "DELE
  // b" a command of its own.
  EXPECT_TRUE(sim->RecordsWhere({{"event", "ftp_command"}, {"command", "DELE"}}).empty());
}

// A login is one attempt whatever its speed: the connect time-out covers the
// TCP connect, each reply of the login gets the control time-out, and the
// password is sent once.
TEST(FtpClient, SlowLoginWaitsForTheControlTimeOutAndSendsThePasswordOnce) {
  auto sim = StartSim({FtpTerminal("127.0.0.207"), FtpTerminal("127.0.0.208")});
  ASSERT_TRUE(sim->IsRunning());
  // Set before the clients connect, since the delay acts on the login. Both terminals log a "set"
  // record, hence the wait for two here and for four after the delay is removed again.
  for (const char* ip : {"127.0.0.207", "127.0.0.208"})
    ASSERT_TRUE(sim->Command(std::string(R"({"cmd":"set","ip":")") + ip + R"(","login_delay":6})"));
  ASSERT_EQ(sim->WaitForRecords({{"event", "set"}}, 2).size(), 2u);
  test::TempProgramFolder folder;
  folder.WriteFile("vex_sys.ini", "A=1\r\n");

  struct Case {
    const char* ip;
    long controlTimeoutMs;
    FtpResult result;
  } cases[] = {
      // Longer than the connect time-out (5 s), shorter than the control time-out.
      {"127.0.0.207", 10000, FtpResult::Ok},
      // Longer than the control time-out: the login fails, and is not tried again.
      {"127.0.0.208", 2000, FtpResult::ConnectFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    FtpClient ftp;
    FtpOptions options = Options(c.ip);
    // The cases hold only with these defaults: the 6 s delay must exceed the connect time-out to
    // show that it does not limit the login, and retries must be allowed to show that a failed
    // login does not use them.
    ASSERT_EQ(options.connectTimeoutMs, 5000);
    ASSERT_EQ(options.connectRetries, 3);
    options.controlTimeoutMs = c.controlTimeoutMs;
    ASSERT_EQ(ftp.Connect(options), c.result) << ftp.LastError();
    if (c.result == FtpResult::Ok) {
      EXPECT_EQ(ftp.Upload(folder / "vex_sys.ini", "vex_sys.ini", FtpTransferType::Ascii), FtpResult::Ok)
          << ftp.LastError();
      EXPECT_EQ(sim->TerminalFile(c.ip, "vex_sys.ini"), "A=1\r\n");
      EXPECT_EQ(sim->WaitForRecords({{"event", "ftp_login"}, {"terminal", c.ip}}, 1).size(), 1u);
    } else {
      EXPECT_EQ(ftp.LastError().find("Secret#42"), std::string::npos);
    }
    ftp.Close();
  }
  // One more session on each terminal, without delay: once its file is in,
  // every command of the session before it has been recorded.
  for (const auto& c : cases) {
    ASSERT_TRUE(sim->Command(std::string(R"({"cmd":"set","ip":")") + c.ip + R"(","login_delay":0})"));
  }
  ASSERT_EQ(sim->WaitForRecords({{"event", "set"}}, 4).size(), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    FtpClient again;
    ASSERT_EQ(again.Connect(Options(c.ip)), FtpResult::Ok) << again.LastError();
    ASSERT_EQ(again.Upload(folder / "vex_sys.ini", "barrier.ini", FtpTransferType::Ascii), FtpResult::Ok)
        << again.LastError();
    // The name differs from the file sent in the first session, so that earlier upload cannot
    // satisfy this wait.
    ASSERT_EQ(sim->WaitForRecords({{"event", "file_received"}, {"terminal", c.ip}, {"name", "barrier.ini"}}, 1).size(),
              1u);
    // One password from the first session and one from this one. A repeated login on the slow
    // terminal would make it three or more.
    EXPECT_EQ(sim->RecordsWhere({{"event", "ftp_command"}, {"terminal", c.ip}, {"command", "PASS"}}).size(), 2u)
        << "one password per session";
    EXPECT_EQ(sim->RecordsWhere({{"event", "ftp_command"}, {"terminal", c.ip}, {"command", "USER"}}).size(), 2u);
  }
}

// A download whose server announced a size fails when fewer bytes arrive,
// even though the server ends it with 226; one that arrives whole passes.
TEST(FtpClient, DownloadShorterThanAnnouncedFails) {
  auto sim = StartSim({FtpTerminal("127.0.0.209", "truncate")});
  ASSERT_TRUE(sim->IsRunning());
  const std::string served = "[SIP]\r\nSipAddress=2002\r\nName=\x93\x5d\x91\x97\r\n";
  {
    std::ofstream(sim->FtpRoot("127.0.0.209") + "vex_sys.ini", std::ios::binary) << served;
  }
  test::TempProgramFolder folder;
  FtpClient ftp;
  ASSERT_EQ(ftp.Connect(Options("127.0.0.209")), FtpResult::Ok) << ftp.LastError();
  for (auto type : {FtpTransferType::Ascii, FtpTransferType::Binary}) {
    EXPECT_EQ(ftp.Download("vex_sys.ini", folder / "short.tmp", type), FtpResult::TransferFailed);
    // The served text is 35 bytes long, so the error must name 35, the size announced, for both
    // transfer types.
    EXPECT_NE(ftp.LastError().find(std::to_string(served.size())), std::string::npos) << ftp.LastError();
  }
  auto cut = sim->WaitForRecords({{"event", "ftp_truncated"}}, 2);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0]["size"], std::to_string(served.size()));
  // Half of 35 in whole numbers: the server sends 17 bytes and leaves out the rest.
  EXPECT_EQ(cut[0]["sent"], std::to_string(served.size() / 2));

  // The same session serves the whole file once the server sends it all.
  ASSERT_TRUE(sim->Command(R"({"cmd":"set","ip":"127.0.0.209","ftp":"ok"})"));
  ASSERT_EQ(sim->WaitForRecords({{"event", "set"}}, 1).size(), 1u);
  EXPECT_EQ(ftp.Download("vex_sys.ini", folder / "whole.tmp", FtpTransferType::Ascii), FtpResult::Ok)
      << ftp.LastError();
  EXPECT_EQ(ReadAll(folder / "whole.tmp"), served);
}

// A size counts only in a reply that opens a transfer, here 150 or 125, and only in the form "(N
// bytes)"; the 226 reply has that form and still gives -1. An address in brackets before it is
// passed over. Zero is a real size, distinct from -1 for none. The 22-digit number does not fit in
// 64 bits and gives -1 instead of a wrapped value, and replies shorter than a code give -1 too.
TEST(FtpClient, AnnouncedSizeIsReadFromTheReplyThatOpensADownload) {
  const struct {
    const char* reply;
    long long size;
  } cases[] = {
      {"150 Opening BINARY mode data connection for vex_sys.ini (1234 bytes).\r\n", 1234},  // vsftpd
      {"150 Opening ASCII mode data connection for vex_sys.ini (87 bytes)\r\n", 87},       // proftpd
      {"125 Data connection already open. Transfer starting (5 bytes).\r\n", 5},
      {"150 ASCII data connection for /a.ini (127.0.0.1,37445) (0 bytes).\r\n", 0},
      {"150 Accepted data connection\r\n", -1},  // pure-ftpd names no size
      {"150 File status okay. About to open data connection.\r\n", -1},
      {"150 Opening data connection for 7 bytes.ini\r\n", -1},  // no "(N bytes)"
      {"150 Opening (1234567890123456789012 bytes)\r\n", -1},   // too long to be a size
      {"226 Transfer complete (1234 bytes).\r\n", -1},
      {"227 Entering Passive Mode (127,0,0,1,195,80).\r\n", -1},
      {"15", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(AnnouncedDownloadSize(c.reply), c.size) << c.reply;
}

}  // namespace
}  // namespace vx
