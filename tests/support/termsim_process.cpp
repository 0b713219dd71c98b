#include "support/termsim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Bytes from 0x80 up are copied unchanged, so UTF-8 text passes through. The loop variable is
// unsigned because a negative char would compare below 0x20 and be escaped as a control character.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonBool(bool b) { return b ? "true" : "false"; }

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The low bits go out in groups of six and the lead byte carries the rest: 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// After the shift only the first octet is left, so the whole 127 block passes. Host names and
// malformed text fail in inet_pton and count as not loopback.
bool IsLoopback(const std::string& ip) {
  in_addr a{};
  return inet_pton(AF_INET, ip.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

namespace {

// Both lambdas share the index i, so each step resumes where the last one stopped. The line
// {"a":1,"b":"x"} gives a=1 and b=x, both as text, and {} gives an empty record, not nullopt. A
// repeated key keeps its last value. std::stoul can throw in here, so callers go through
// ParseSimRecord.
std::optional<SimRecord> ParseFlatObject(const std::string& line) {
  SimRecord out;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  auto parseString = [&](std::string& s) -> bool {
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    while (i < line.size() && line[i] != '"') {
      char c = line[i++];
      if (c != '\\') {
        s += c;
        continue;
      }
      if (i >= line.size()) return false;
      char e = line[i++];
      switch (e) {
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'u': {
          // substr would quietly return fewer than four digits at the end of the line, and stoul
          // would accept them.
          if (i + 4 > line.size()) return false;
          unsigned code = static_cast<unsigned>(std::stoul(line.substr(i, 4), nullptr, 16));
          i += 4;
          // Characters above 0xFFFF are escaped as a surrogate pair, which is joined here: D83D
          // and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          if (code >= 0xD800 && code < 0xDC00 && i + 6 <= line.size() && line[i] == '\\' && line[i + 1] == 'u') {
            unsigned low = static_cast<unsigned>(std::stoul(line.substr(i + 2, 4), nullptr, 16));
            i += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(s, code);
          break;
        }
        default: s += e;
      }
    }
    if (i >= line.size()) return false;
    ++i;
    return true;
  };
  skip();
  if (i >= line.size() || line[i] != '{') return std::nullopt;
  ++i;
  skip();
  if (i < line.size() && line[i] == '}') return out;
  while (i < line.size()) {
    skip();
    std::string key, value;
    if (!parseString(key)) return std::nullopt;
    skip();
    if (i >= line.size() || line[i] != ':') return std::nullopt;
    ++i;
    skip();
    if (i < line.size() && line[i] == '"') {
      if (!parseString(value)) return std::nullopt;
    } else {
      std::size_t start = i;
      while (i < line.size() && line[i] != ',' && line[i] != '}') ++i;
      value = line.substr(start, i - start);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      if (value.empty() || value[0] == '{' || value[0] == '[') return std::nullopt;  // flat records only
    }
    out[key] = value;
    skip();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') return out;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SimRecord> ParseSimRecord(const std::string& line) {
  try {
    return ParseFlatObject(line);
  } catch (const std::exception&) {
    return std::nullopt;  // a malformed escape
  }
}

// Binding with port 0 makes the kernel choose an unused port, and getsockname tells which one. The
// result is 0 if the socket, the bind or that lookup fails.
std::uint16_t FreeUdpPort(const std::string& ip) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// Nothing is started here; only the folder and the paths are prepared. If mkdtemp fails, m_work
// stays empty, which WriteConfig reports and the destructor checks before deleting.
TermsimProcess::TermsimProcess(TermsimConfig config) : m_config(std::move(config)) {
  std::string pattern = (fs::temp_directory_path() / "vextor-termsim-XXXXXX").string();
  if (char* made = ::mkdtemp(pattern.data())) m_work = std::string(made) + "/";
  m_logPath = m_work + "records.jsonl";
  m_configPath = m_work + "termsim.json";
  m_stderrPath = m_work + "stderr.txt";
}

TermsimProcess::~TermsimProcess() {
  Stop();
  // With VEXTOR_KEEP_TERMSIM set, even to an empty value, the configuration, log and error output
  // stay on disk for inspection.
  if (!m_work.empty() && !std::getenv("VEXTOR_KEEP_TERMSIM")) {
    std::error_code ec;
    fs::remove_all(m_work, ec);
  }
}

std::string TermsimProcess::FtpRoot(const std::string& ip) const { return m_work + "ftp/" + ip + "/"; }

std::optional<std::string> TermsimProcess::TerminalFile(const std::string& ip, const std::string& name) const {
  std::ifstream in(FtpRoot(ip) + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TermsimProcess::WriteConfig(std::string* error) {
  if (m_work.empty()) {
    if (error) *error = "no temporary folder";
    return false;
  }
  if (!IsLoopback(m_config.toolAddress)) {
    if (error) *error = "tool address " + m_config.toolAddress + " is not a loopback address";
    return false;
  }
  std::ostringstream j;
  j << "{\"tool_address\":" << JsonString(m_config.toolAddress) << ",\"tool_port\":" << m_config.toolPort
    << ",\"udp_port\":" << m_config.udpPort << ",\"max_seconds\":" << m_config.maxSeconds
    << ",\"log\":" << JsonString(m_logPath) << ",\"work\":" << JsonString(m_work) << ",\"terminals\":[";
  bool first = true;
  for (const auto& t : m_config.terminals) {
    if (!IsLoopback(t.ip)) {
      if (error) *error = "terminal address " + t.ip + " is not a loopback address";
      return false;
    }
    j << (first ? "" : ",") << "{\"ip\":" << JsonString(t.ip) << ",\"id\":" << JsonString(t.id)
      << ",\"mac\":" << JsonString(t.mac) << ",\"model\":" << JsonString(t.model)
      << ",\"vendor\":" << JsonString(t.vendor) << ",\"machine_type\":" << JsonString(t.machineType)
      << ",\"term_type1\":" << JsonString(t.termType1) << ",\"term_type2\":" << JsonString(t.termType2)
      << ",\"ver_boot\":" << JsonString(t.verBoot) << ",\"ver_apli\":" << JsonString(t.verApli)
      << ",\"ver_info1\":" << JsonString(t.verInfo1) << ",\"ver_info2\":" << JsonString(t.verInfo2)
      << ",\"ver_info3\":" << JsonString(t.verInfo3) << ",\"user_info\":" << JsonString(t.userInfo)
      << ",\"regist\":" << t.regist << ",\"ftp_user\":" << JsonString(t.ftpUser)
      << ",\"ftp_password\":" << JsonString(t.ftpPassword) << ",\"ftp\":" << JsonString(t.ftp)
      << ",\"open\":" << JsonString(t.open) << ",\"nak_reason\":" << t.nakReason << ",\"in_use\":" << t.inUse
      << ",\"close\":" << JsonString(t.close) << ",\"report_on_start\":" << JsonBool(t.reportOnStart)
      << ",\"report_on_query\":" << JsonBool(t.reportOnQuery) << ",\"storm\":" << t.storm
      << ",\"firmware\":" << JsonString(t.firmware) << ",\"fw_field\":" << JsonString(t.fwField)
      << ",\"fw_delay\":" << t.fwDelaySeconds
      << ",\"query_only\":" << JsonBool(t.queryOnly) << ",\"files\":{";
    bool firstFile = true;
    for (const auto& [name, bytes] : t.files) {
      j << (firstFile ? "" : ",") << JsonString(name) << ":{\"hex\":" << JsonString(Hex(bytes)) << "}";
      firstFile = false;
    }
    j << "}}";
    first = false;
  }
  j << "]}\n";
  std::ofstream out(m_configPath, std::ios::binary | std::ios::trunc);
  out << j.str();
  if (!out) {
    if (error) *error = "cannot write " + m_configPath;
    return false;
  }
  return true;
}

bool TermsimProcess::Start(std::string* error, std::chrono::milliseconds readyTimeout) {
  // A second call while a child is tracked changes nothing; m_pid is cleared only by IsRunning and
  // Stop.
  if (m_pid > 0) return true;
  if (!WriteConfig(error)) return false;
  int in[2], out[2];
  // Without close-on-exec the child would keep a copy of the write end of its own stdin, and would
  // then see no end of input when the parent closes its copy. dup2 does not pass the flag on, so
  // descriptors 0 and 1 survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  // Both strings are built before the fork, since allocating memory in the child of a
  // multithreaded process can deadlock.
  const std::string script = VEXTOR_TERMSIM;
  const std::string maxSeconds = std::to_string(m_config.maxSeconds);
  pid_t pid = ::fork();
  if (pid < 0) {
    if (error) *error = std::string("fork: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // Child: stdin from the command pipe, stdout to the ready pipe, stderr to a file.
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int err = ::open(m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    ::execl("/usr/bin/python3", "python3", script.c_str(), "--config", m_configPath.c_str(), "--max-seconds",
            maxSeconds.c_str(), "--stdin-commands", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  m_pid = pid;
  m_stdin = in[1];
  m_stdout = out[0];

  // Wait for the "ready" line, bounded.
  std::string text;
  const auto end = std::chrono::steady_clock::now() + readyTimeout;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{m_stdout, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    // A negative timeout would make poll wait without limit, so a deadline that has just passed
    // becomes 0. Otherwise the wait is at most 200 ms: 5000 left gives 200, 70 left gives 70.
    int r = ::poll(&p, 1, left > 0 ? std::min(left, 200) : 0);
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      char buf[256];
      ssize_t n = ::read(m_stdout, buf, sizeof buf);
      if (n <= 0) break;  // the simulator ended
      text.append(buf, static_cast<std::size_t>(n));
      // The line may arrive split over several reads, so the search covers all text received so
      // far.
      if (text.find("ready\n") != std::string::npos) return true;
    }
  }
  if (error) *error = "the simulator did not get ready: " + StderrText();
  Stop();
  return false;
}

std::string TermsimProcess::StderrText() const {
  std::ifstream in(m_stderrPath);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child that has exited is also reaped here. m_pid must then be cleared, because the system may
// reuse the number and a later kill could hit another process. The pipes stay open until Stop.
bool TermsimProcess::IsRunning() {
  if (m_pid <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(m_pid, &status, WNOHANG);
  if (r == m_pid) {
    m_pid = -1;
    return false;
  }
  return true;
}

// Each part checks its own field, so this also works when nothing was started, after IsRunning has
// reaped the child, and when called twice.
void TermsimProcess::Stop() {
  if (m_stdin >= 0) {
    ::close(m_stdin);  // the simulator ends when its input closes
    m_stdin = -1;
  }
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 100 && !reaped; ++i) {  // up to 5 s
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) reaped = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
  }
  if (m_stdout >= 0) {
    ::close(m_stdout);
    m_stdout = -1;
  }
}

// write may accept only part of the line, so the loop advances by what was taken until nothing is
// left. True means that the pipe took the bytes, not that the simulator has acted on them.
bool TermsimProcess::Command(const std::string& jsonLine) {
  if (m_stdin < 0) return false;
  std::string line = jsonLine + "\n";
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(m_stdin, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TermsimProcess::SendReport(const std::string& ip, int count) {
  return Command("{\"cmd\":\"report\",\"ip\":" + JsonString(ip) + ",\"count\":" + std::to_string(count) + "}");
}

bool TermsimProcess::SendUpdateRequest(const std::string& ip, int requestNumber, int requestKind,
                                       const std::vector<std::string>& stamps) {
  std::string list = "[";
  for (std::size_t i = 0; i < stamps.size(); ++i) list += (i ? "," : "") + JsonString(stamps[i]);
  list += "]";
  return Command("{\"cmd\":\"update_request\",\"ip\":" + JsonString(ip) +
                 ",\"number\":" + std::to_string(requestNumber) + ",\"kind\":" + std::to_string(requestKind) +
                 ",\"stamps\":" + list + "}");
}

// The log is read from the beginning on each call, so earlier records come back again. A missing
// file gives an empty list, and lines that do not parse are left out.
std::vector<SimRecord> TermsimProcess::Records() const {
  std::vector<SimRecord> out;
  std::ifstream in(m_logPath);
  std::string line;
  while (std::getline(in, line)) {
    // A line still being written has no end yet; it is read next time.
    if (in.eof()) break;
    if (auto r = ParseSimRecord(line)) out.push_back(std::move(*r));
  }
  return out;
}

// Values are compared as text, so a number must be given exactly as logged: 1 does not match 1.0.
// An empty match selects every record.
std::vector<SimRecord> TermsimProcess::RecordsWhere(const std::map<std::string, std::string>& match) const {
  std::vector<SimRecord> out;
  for (auto& r : Records()) {
    bool all = true;
    for (const auto& [k, v] : match) {
      auto it = r.find(k);
      if (it == r.end() || it->second != v) {
        all = false;
        break;
      }
    }
    if (all) out.push_back(std::move(r));
  }
  return out;
}

// The log is searched at least once, even with a zero timeout, and then again after each pause of
// 20 ms. Records logged before the call count too: to wait for one more after 2 matches, ask for
// 3. Callers must check the size of the result, as a timeout returns whatever was found.
std::vector<SimRecord> TermsimProcess::WaitForRecords(const std::map<std::string, std::string>& match,
                                                      std::size_t count, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto found = RecordsWhere(match);
    if (found.size() >= count || std::chrono::steady_clock::now() >= end) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vx::test
