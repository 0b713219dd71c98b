#pragma once
// The whole program (`Vextor`, offscreen) started by a benchmark in a program
// folder of its own holding a register of a chosen size: where the program
// is, a free UDP port for it, whether it listens yet, and its memory and CPU
// time as the system counts them.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench_db_fixture.h"

namespace vx::bench {

inline std::string Program() {
  const char* given = std::getenv("VEXTOR_PROGRAM");
  return given && *given ? given : std::string(VEXTOR_BUILD_DIR) + "/src/ui/Vextor";
}

inline std::uint16_t FreeUdpPort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    if (ok) return ntohs(a.sin_port);
  }
  return 0;
}

// True when a UDP socket of the system is bound to `port`.
inline bool UdpPortBound(std::uint16_t port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X ", port);
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::size_t local = line.find(':');  // "  sl: local_address ..."
    if (local == std::string::npos) continue;
    const std::size_t field = line.find(wanted, local + 1);
    if (field != std::string::npos && field < 30) return true;
  }
  return false;
}

inline long StatusKiB(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return 0;
}

struct Home {
  explicit Home(long rows) : reg(rows), port(FreeUdpPort()) {
    const std::string folder = reg.Folder();
    std::filesystem::create_directories(folder + "Config");
    std::ofstream(folder + "Config/FTPauth.ini", std::ios::binary)
        << "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";
    reg.Db().Connection().Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port));
    reg.CloseDb();
  }
  BenchRegister reg;
  std::uint16_t port;
};

// CPU time (user + system) of every thread of the process so far, in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Starts the program on its own program folder with `args`, offscreen, with
// its error output dropped; VEXTOR_WRAPPER (a profiler such as heaptrack)
// is put in front when set. The caller waits for and ends the process.
inline pid_t Launch(const std::string& folder, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("VEXTOR_HOME", folder.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);  // a lock of its own
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string program = Program();
  std::vector<std::string> words;
  const char* wrapper = std::getenv("VEXTOR_WRAPPER");
  if (wrapper && *wrapper) words.emplace_back(wrapper);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  if (!wrapper || !*wrapper) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
  }
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace vx::bench
