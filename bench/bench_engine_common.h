#pragma once
// Shared pieces of the engine benchmarks: a throw-away program folder, the
// engine (timer thread and communication manager bound to loopback) with a UI
// sink that counts what arrives, the terminal fleet simulator as a child
// process (also driven through its standard input), the pacing bound of a
// batch, and the tally of what each terminal received.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/terminal_report.h"
#include "bench_db_fixture.h"
#include "app/messages.h"
#include "engine/comm_mgr_thread.h"
#include "engine/timer_thread.h"
#include "platform/udp_socket.h"

namespace vx::bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vextor-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? std::string(made) + "/" : std::string("/tmp/");
    for (const char* sub : {"Log", "Data", "Config", "Apli", "Boot"})
      std::filesystem::create_directories(m_path + sub);
  }
  ~TempFolder() {
    // VEXTOR_BENCH_KEEP leaves the folder (simulator records, log) for a look afterwards.
    if (std::getenv("VEXTOR_BENCH_KEEP") != nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(m_path + relative, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  std::string m_path;
};

// The UI thread's part in taking reports: each report that reaches the UI
// side is merged into a register of `rows` terminals, one after another on a
// thread of its own, as the list view does on the UI thread.
class ReportMerger {
 public:
  explicit ReportMerger(long rows) : m_register(rows) {
    m_register.Db();  // compacted and opened before the first report
    m_thread = std::thread([this] { Run(); });
  }
  ~ReportMerger() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  void Add(std::unique_ptr<RequestBlock> block) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(block));
    m_peakQueue = std::max(m_peakQueue, m_queue.size());
    m_cv.notify_all();
  }
  long WaitMerged(long count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, limit, [&] { return m_merged + m_failed >= count; });
    return m_merged;
  }
  long Failed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
  }
  std::size_t PeakQueue() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakQueue;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_merged = m_failed = 0;
    m_peakQueue = 0;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty()) return;
      std::deque<std::unique_ptr<RequestBlock>> batch;
      batch.swap(m_queue);
      lock.unlock();
      long merged = 0, failed = 0;
      for (auto& block : batch) {
        auto* report = dynamic_cast<TerminalReport*>(block->extra.get());
        if (report && m_register.Db().MergeTerminalReport(*report) == 0) ++merged;
        else ++failed;
      }
      batch.clear();
      lock.lock();
      m_merged += merged;
      m_failed += failed;
      m_cv.notify_all();
    }
  }

  BenchRegister m_register;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::unique_ptr<RequestBlock>> m_queue;
  std::size_t m_peakQueue = 0;
  long m_merged = 0;
  long m_failed = 0;
  bool m_stop = false;
  std::thread m_thread;
};

// What the engine posts to the UI thread; reports go on to the merger when one is set.
class UiCounter {
 public:
  void SetMerger(ReportMerger* merger) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_merger = merger;
  }
  void Add(Message&& msg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto* block = dynamic_cast<RequestBlock*>(msg.block.get())) {
      if (block->kind == RequestKind::kTerminalReport) {
        ++m_reports;
        if (m_merger) m_merger->Add(std::unique_ptr<RequestBlock>(static_cast<RequestBlock*>(msg.block.release())));
      } else {
        m_answers.emplace_back(static_cast<RequestBlock*>(msg.block.release()));
      }
    }
    m_cv.notify_all();
  }
  std::unique_ptr<RequestBlock> TakeAnswer(std::int32_t kind, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::unique_ptr<RequestBlock> found;
    m_cv.wait_for(lock, limit, [&] {
      for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
        if ((*it)->kind == kind) {
          found = std::move(*it);
          m_answers.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  long WaitReports(long count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, limit, [&] { return m_reports >= count; });
    return m_reports;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports = 0;
    m_answers.clear();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  long m_reports = 0;
  std::vector<std::unique_ptr<RequestBlock>> m_answers;
  ReportMerger* m_merger = nullptr;
};

// The engine threads: the timer thread and the communication manager bound
// to `toolIp`, started for the UI thread `ui` with the manager on `port`
// (waited for until it listens, at most a second). `Stop` sends the stop
// message and waits for the manager's end; the threads end with the object,
// the manager first.
class EngineThreads {
 public:
  EngineThreads(AppState& state, ThreadId ui, const char* toolIp, std::uint16_t port) : m_state(state), m_ui(ui) {
    timer = std::make_unique<CTimerThread>(state);
    timer->Start();
    state.timerThreadId = timer->Id();
    CommMgrOptions options;
    options.bindAddress = Ipv4FromText(toolIp);
    manager = std::make_unique<CCommMgrThread>(state, std::move(options));
    manager->Start();
    state.commMgrThreadId = manager->Id();
    Post(UM_START_STOP, std::make_unique<StartStopBlock>(ui, kStartCommand, port, 1, 5));
    for (int i = 0; i < 1000 && !manager->IsListening(); ++i) std::this_thread::sleep_for(1ms);
  }
  void Stop() {
    Post(UM_START_STOP, std::make_unique<StartStopBlock>(m_ui, kStopCommand));
    for (int i = 0; i < 300 && manager->IsRunning(); ++i) std::this_thread::sleep_for(10ms);
  }
  void Post(std::uint32_t number, std::unique_ptr<MessageBlock> block) {
    m_state.router.PostThreadMessage(manager->Id(), Message{number, 0, 0, std::move(block)});
  }

 private:
  AppState& m_state;
  ThreadId m_ui;

 public:
  std::unique_ptr<CTimerThread> timer;
  std::unique_ptr<CCommMgrThread> manager;
};

// The engine on loopback with one FTP account for the model "VX-100".
class BenchEngine {
 public:
  BenchEngine(const TempFolder& folder, std::uint16_t port, int waitValue) : state(folder.Path()) {
    state.waitValue = waitValue;
    folder.Write("Config/FTPauth.ini",
                 "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    state.ftpAccounts.Load(state.programFolder);
    const ThreadId ui = state.router.NewThreadId();
    state.router.SetUiThreadId(ui);
    state.uiThreadId = ui;
    state.router.SetUiSink([this](Message&& msg) { ui_.Add(std::move(msg)); });
    threads = std::make_unique<EngineThreads>(state, ui, "127.0.0.1", port);
  }
  ~BenchEngine() {
    threads->Stop();
    threads.reset();
    state.router.SetUiSink(nullptr);
  }
  void Post(std::uint32_t number, std::unique_ptr<MessageBlock> block) { threads->Post(number, std::move(block)); }
  UiCounter& Ui() { return ui_; }

  AppState state;
  std::unique_ptr<EngineThreads> threads;

 private:
  UiCounter ui_;
};

// The terminal fleet simulator with the given JSON configuration, in
// `folder` (its records in "records.jsonl" there). With `commands` it takes
// JSON commands (`Command`) on its standard input.
class Simulator {
 public:
  Simulator(const TempFolder& folder, const std::string& configJson, int maxSeconds, bool commands = false)
      : Simulator(folder.Path(), configJson, maxSeconds, commands) {}
  Simulator(const std::string& folder, const std::string& configJson, int maxSeconds, bool commands = false)
      : m_log(folder + "records.jsonl") {
    const std::string config = folder + "termsim.json";
    std::ofstream(config, std::ios::binary | std::ios::trunc) << configJson;
    const std::string script = std::string(VEXTOR_SOURCE_DIR) + "/tools/termsim/termsim.py";
    const std::string seconds = std::to_string(maxSeconds);
    int out[2];
    int in[2] = {-1, -1};
    if (::pipe(out) != 0 || (commands && ::pipe(in) != 0)) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      if (commands) {
        ::dup2(in[0], 0);
        ::close(in[1]);
      }
      ::execl("/usr/bin/python3", "python3", script.c_str(), "--config", config.c_str(), "--work", folder.c_str(),
              "--max-seconds", seconds.c_str(), commands ? "--stdin-commands" : static_cast<char*>(nullptr),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    if (commands) {
      ::close(in[0]);
      m_stdin = in[1];
    }
    // The read end stays open while the simulator runs: it may still write.
    m_stdout = out[0];
    std::string text;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end && text.find("ready") == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) {
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
      }
    }
    m_ready = text.find("ready") != std::string::npos;
  }
  ~Simulator() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      bool reaped = false;
      for (int i = 0; i < 100 && !reaped; ++i) {
        reaped = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        if (reaped) break;
        std::this_thread::sleep_for(20ms);
      }
      if (!reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
      }
    }
    if (m_stdout >= 0) ::close(m_stdout);
  }
  bool Ready() const { return m_ready; }
  // One command line; false when the simulator no longer reads them.
  bool Command(const std::string& json) {
    const std::string line = json + "\n";
    return m_stdin >= 0 && ::write(m_stdin, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  // The simulator's records, one JSON object a line, from line `first` on.
  std::vector<std::string> Lines(std::size_t first = 0) const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i)
      if (i >= first) lines.push_back(line);
    return lines;
  }

 private:
  std::string m_log;
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
  bool m_ready = false;
};

// A free UDP port on `address` (a loopback address).
inline std::uint16_t FreePort(const char* address = "127.0.0.1") {
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address_v4(address), 0));
  return s.local_endpoint().port();
}

// A lower bound of the wall time that the engine's own pacing sets for a batch
// of `targets` jobs with one transfer each, with terminals and FTP taking no
// time at all. Two chains must each be run through:
// - the datagrams: every one waits the wait value after the one before it
//   (two per job), after the 100 ms pause that follows making the workers and
//   before the 100 ms pause that follows ending the last worker;
// - the busiest worker: ceil(targets / workers) jobs one after another, each
//   with its two datagram waits and the pauses of 200 ms before connecting and
//   300 ms before closing, 10 ms before each re-arming, and the same two
//   100 ms pauses at the start and the end.
inline double PacingBoundMs(int targets, int waitMs, int workers = 10) {
  const double datagrams = 100.0 + 2.0 * targets * waitMs + 100.0;
  const int rounds = (targets + workers - 1) / workers;
  const double worker = 100.0 + rounds * (2.0 * waitMs + 200 + 300) + (rounds - 1) * 10.0 + 100.0;
  return std::max(datagrams, worker);
}

constexpr std::size_t kFirmwareBytes = 1 << 20;

// A firmware image as the terminals take it: S-record text lines with CR LF.
inline std::string FirmwareImage() {
  std::string image;
  unsigned address = 0;
  char line[96];
  while (image.size() < kFirmwareBytes) {
    std::snprintf(line, sizeof line, "S315%08X", address);
    std::string record = line;
    for (int i = 0; i < 32; ++i) record += "0123456789ABCDEF"[(address + static_cast<unsigned>(i)) % 16];
    record += "7F\r\n";
    image += record;
    address += 16;
  }
  image.resize(kFirmwareBytes - 2);
  image += "\r\n";
  return image;
}

// How many of the first `terminals` terminals (addresses from `ipOf`) saw
// exactly one answer 0x0050, one file and one restart in the simulator's records.
struct Tally {
  int answers = 0, files = 0, restarts = 0;
};
inline Tally CountOnce(const std::vector<std::string>& lines, int terminals,
                       const std::function<std::string(int)>& ipOf) {
  std::map<std::string, std::array<int, 3>> per;
  for (const std::string& line : lines) {
    const std::size_t at = line.find("\"terminal\": \"");
    if (at == std::string::npos) continue;
    const std::string ip = line.substr(at + 13, line.find('"', at + 13) - at - 13);
    if (line.find("\"event\": \"udp_in\"") != std::string::npos && line.find("\"code\": \"0x0050\"") != std::string::npos)
      ++per[ip][0];
    if (line.find("\"event\": \"file_received\"") != std::string::npos) ++per[ip][1];
    if (line.find("\"event\": \"restart\"") != std::string::npos) ++per[ip][2];
  }
  Tally t;
  for (int i = 0; i < terminals; ++i) {
    const auto& c = per[ipOf(i)];
    t.answers += c[0] == 1;
    t.files += c[1] == 1;
    t.restarts += c[2] == 1;
  }
  return t;
}

// The value at fraction `p` (0 to 1) of the sorted values; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// The floor of terminal-initiated updates, FTP excluded, in seconds: the
// longer of the paced datagrams (three per terminal) and the busiest of the
// five remote slots (each request's two datagram waits and 500 ms of pauses).
inline double RemoteFloorSeconds(int terminals, int waitMs) {
  const double datagrams = 3.0 * terminals * waitMs;
  const int perSlot = (terminals + 4) / 5;
  const double slot = perSlot * (2.0 * waitMs + 500.0);
  return std::max(datagrams, slot) / 1000.0;
}

// A batch of `kind` to VX-100 phones on `port`, each with its own local file
// (`pathOf` its index), as the list view posts it.
struct FleetPhone {
  std::string id, mac, ip;
};
inline std::unique_ptr<RequestBlock> FleetBatch(BenchEngine& engine, std::int32_t kind,
                                                const std::vector<FleetPhone>& phones, std::uint16_t port,
                                                const std::function<std::string(std::size_t)>& pathOf) {
  auto block = std::make_unique<RequestBlock>(engine.state.uiThreadId.load(), kind);
  block->targets = std::make_unique<TargetList>();
  for (std::size_t i = 0; i < phones.size(); ++i) {
    TargetRecord t;
    t.termId = phones[i].id;
    t.machineName = "VX-100";
    t.macAddress = phones[i].mac;
    t.ipAddress = Ipv4FromText(phones[i].ip);
    t.udpPort = port;
    t.localPath = pathOf(i);
    block->targets->Add(std::move(t));
  }
  return block;
}

}  // namespace vx::bench
