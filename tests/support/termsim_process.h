#pragma once
// Runs the terminal fleet simulator (tools/termsim/termsim.py) as a child
// process for one test: writes its configuration, starts it with the system
// Python, waits (bounded) for its "ready" line, lets the test send commands and
// read the records it logs, and kills it when the fixture is destroyed.
//
// Every simulated terminal listens on its own loopback address 127.0.0.N at the
// terminals' UDP port and serves FTP on port 21 of the same address. Pick an
// address block and a UDP port of your own per test file.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::test {

struct SimTerminal {
  std::string ip;  // 127.0.0.N
  std::string id;  // terminal ID reported in 0x8010 / 0x8050
  std::string mac = "00:11:22:33:44:55";
  std::string model = "VX-100";  // machine name; also selects nothing in the simulator
  std::string vendor = "VEXTOR";
  std::string machineType;
  std::string termType1;
  std::string termType2;
  std::string verBoot = "B1.00";
  std::string verApli = "A1.00";
  std::string verInfo1;
  std::string verInfo2;
  std::string verInfo3;
  std::string userInfo;
  int regist = 1;

  // FTP account of the terminal's server; "ok" serves it, "refuse_login"
  // refuses every login, "stall" accepts data connections and then moves no
  // byte, "off" runs no FTP server for this terminal.
  std::string ftpUser = "vexuser";
  std::string ftpPassword = "vexpass";
  std::string ftp = "ok";

  // Answers: open "ack" (RemoteOpenAck), "nak" (RemoteOpenNak with nakReason)
  // or "none"; close "ack" or "none".
  std::string open = "ack";
  int nakReason = 0;
  int inUse = 0;  // in_use:<n>: the first n opens are answered RemoteOpenNak, reason 0 (in use)
  std::string close = "ack";

  bool reportOnStart = false;  // send 0x8010 once when ready
  bool reportOnQuery = true;   // answer 0x0020 with 0x8010
  int storm = 0;               // reports sent as fast as possible when ready
  // After a restart: "fw_ok:<s>", "fw_keep_old", "fw_other:<ver>", "fw_brick" or
  // nothing; the report field it sets, and whether it reports only when asked.
  std::string firmware;
  std::string fwField = "ver_apli";
  double fwDelaySeconds = 1.0;
  bool queryOnly = false;

  // Files present in the terminal's FTP root at start (name -> bytes).
  std::map<std::string, std::string> files;
};

struct TermsimConfig {
  std::string toolAddress = "127.0.0.1";  // where reports and requests go
  std::uint16_t toolPort = 0;             // the tool's UDP port
  std::uint16_t udpPort = 0;              // the terminals' UDP port (the configured port)
  int maxSeconds = 120;                   // the simulator ends itself after this time
  std::vector<SimTerminal> terminals;
};

// One line of the records log: a flat JSON object read into texts (numbers and
// booleans as written, strings unescaped).
using SimRecord = std::map<std::string, std::string>;

class TermsimProcess {
 public:
  explicit TermsimProcess(TermsimConfig config);
  ~TermsimProcess();
  TermsimProcess(const TermsimProcess&) = delete;
  TermsimProcess& operator=(const TermsimProcess&) = delete;

  // Starts the simulator and waits for "ready"; false (with the reason and the
  // simulator's error output) when it does not get ready within the time.
  bool Start(std::string* error = nullptr,
             std::chrono::milliseconds readyTimeout = std::chrono::seconds(20));
  // Ends the simulator (SIGTERM, then SIGKILL) and reaps it.
  void Stop();
  bool IsRunning();

  // Sends one command line (JSON) to the simulator's standard input, e.g.
  // {"cmd":"report","ip":"127.0.0.21"}. See tools/termsim/README.md.
  bool Command(const std::string& jsonLine);
  // Convenience commands.
  bool SendReport(const std::string& ip, int count = 1);
  bool SendUpdateRequest(const std::string& ip, int requestNumber, int requestKind,
                         const std::vector<std::string>& stamps);

  // Every record logged so far.
  std::vector<SimRecord> Records() const;
  // Records whose fields include all of `match` (equal texts).
  std::vector<SimRecord> RecordsWhere(const std::map<std::string, std::string>& match) const;
  // Waits (bounded) until `count` records match; returns them (maybe fewer).
  std::vector<SimRecord> WaitForRecords(const std::map<std::string, std::string>& match, std::size_t count,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The FTP root folder of a terminal (ends in "/") and a file in it.
  std::string FtpRoot(const std::string& ip) const;
  std::optional<std::string> TerminalFile(const std::string& ip, const std::string& name) const;

  const std::string& WorkFolder() const { return m_work; }
  const std::string& LogPath() const { return m_logPath; }
  const TermsimConfig& Config() const { return m_config; }

 private:
  bool WriteConfig(std::string* error);
  std::string StderrText() const;

  TermsimConfig m_config;
  std::string m_work;
  std::string m_logPath;
  std::string m_configPath;
  std::string m_stderrPath;
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
};

// Parses one flat JSON object line; nullopt when it is not one.
std::optional<SimRecord> ParseSimRecord(const std::string& line);

// A free UDP port on the given loopback address (bound once and released).
std::uint16_t FreeUdpPort(const std::string& ip = "127.0.0.1");

}  // namespace vx::test
