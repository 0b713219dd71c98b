// Initial setup at scale. New terminals ("ERROR") ask at once at /wait=1
// while the mode is on; the range is 1,000 numbers, 100 of which are already
// used among 200 register rows. Every terminal must get a distinct free
// address, in a file that is exactly the generated one on both sides, and one
// restart.
//
// The floor is the one of every terminal-initiated update (FTP excluded): the
// longer of the datagrams through the one paced queue (3 per terminal) and
// the busiest of the five remote slots (its requests one after another, each
// with its two datagram waits and the 500 ms of pauses around the transfer).
// Initial setup adds the assignment and the file generation on the manager.
//
// The list view's part (register lookup of kind 50; result, register entry
// and dialog refresh of kind 43) runs on a thread of its own with the real
// register; "UI wait" is how long one such engine message keeps that thread,
// and how long a read of the shared state waits for its lock.
//
// Terminals: 127.0.25.1-250 (VEXTOR_BENCH_BLOCKS="25,26" adds 127.0.26.x
// and so on; only blocks that are free on the machine). The tool: 127.0.0.1.
#include <benchmark/benchmark.h>

#include <csignal>
#include <ctime>
#include <map>
#include <set>
#include <sstream>

#include "bench_engine_common.h"
#include "engine/initial_setup_file.h"
#include "engine/initial_setup_state.h"
#include "engine/remote_evaluation.h"
#include "engine/terminal_request.h"
#include "platform/file_util.h"

namespace vx::bench {
namespace {

// CPU time of the calling thread so far.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

constexpr long kRegisterRows = 200;         // FleetId 10000000 … 10000199
const char* const kStartNo = "10000100";    // the range 10000100 … 10001099 holds rows 100 … 199
const char* const kRange = "1000";
constexpr int kPerBlock = 250;

std::vector<int> Blocks() {
  std::vector<int> blocks;
  const char* env = std::getenv("VEXTOR_BENCH_BLOCKS");
  std::stringstream in(env != nullptr ? env : "25");
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) blocks.push_back(std::atoi(item.c_str()));
  return blocks;
}

std::string TerminalIp(int i) {
  static const std::vector<int> blocks = Blocks();
  return "127.0." + std::to_string(blocks[static_cast<std::size_t>(i / kPerBlock)]) + "." +
         std::to_string(1 + i % kPerBlock);
}

int Capacity() { return static_cast<int>(Blocks().size()) * kPerBlock; }

std::string ShippedDefinition() {
  std::ifstream in(std::string(VEXTOR_SOURCE_DIR) + "/res/home/Config/Sys/sysconfig_VX-100_1.xml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The list view's part, on a thread of its own with the real register.
class UiDesk {
 public:
  UiDesk(BenchRegister& reg, AppState& state) : m_reg(reg), m_state(state), m_thread([this] { Run(); }) {}
  ~UiDesk() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  void Add(Message&& msg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inbox.push_back(std::move(msg));
    m_cv.notify_all();
  }
  bool WaitDone(int count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return static_cast<int>(m_done.size()) >= count; });
  }
  // Terminal ID and outcome of each finished terminal.
  std::vector<std::pair<std::string, int>> Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
  }
  Clock::time_point LastDone() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastDone;
  }
  std::vector<double> HandlerMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handlerMs;
  }
  // CPU time the list view's part took on its thread, all messages together.
  double HandlerCpuMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handlerCpuMs;
  }

 private:
  void Run() {
    TerminalDatabase& db = m_reg.Db();
    std::vector<TermIdSlot> slots(1000);
    for (;;) {
      Message msg;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_stop || !m_inbox.empty(); });
        if (m_stop) return;
        msg = std::move(m_inbox.front());
        m_inbox.pop_front();
      }
      auto* block = dynamic_cast<RequestBlock*>(msg.block.get());
      if (block == nullptr) continue;
      const auto start = Clock::now();
      const double cpuStart = ThreadCpuMs();
      if (block->kind == RequestKind::kRemoteLookup) {
        auto* record = dynamic_cast<TerminalRequestRecord*>(block->remoteRequest.get());
        TermInfoRecord found;
        const bool known = db.FindTerminalByMac(record->macAddress, found) == 0;
        if (known || (m_state.initialSetupMode.load() != 0 && IsUnconfiguredTermId(record->termId)))
          record->registered = 1;
        if (known && record->verdict > 2)
          db.UpdateResultByMac(record->macAddress, ResultKind::kRemoteWrite, SessionError::kSuccess);
        block->kind = RequestKind::kRemoteLookupAnswer;
        m_state.router.PostThreadMessage(m_state.commMgrThreadId.load(),
                                         Message{UM_REQUEST, 0, 0, std::move(msg.block)});
      } else if (block->kind == RequestKind::kRemoteDone) {
        const TargetRecord& target = *block->targets->targets[0];
        if (db.UpdateResultByIp(target.termId, target.ipAddress, ResultKind::kInitialSetup, target.status) == 2) {
          TerminalReport report;
          report.IPAddr = target.ipAddress;
          report.TermID = target.termId;
          db.MergeTerminalReport(report);
          db.UpdateResultByIp(target.termId, target.ipAddress, ResultKind::kInitialSetup, target.status);
        }
        long count = 0;
        db.ListTermIdsInRange(slots, count, kStartNo, kRange);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.emplace_back(target.termId, target.status);
        m_lastDone = Clock::now();
        m_cv.notify_all();
      } else {
        continue;
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      const double cpu = ThreadCpuMs() - cpuStart;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_handlerMs.push_back(ms);
      m_handlerCpuMs += cpu;
    }
  }

  BenchRegister& m_reg;
  AppState& m_state;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Message> m_inbox;
  bool m_stop = false;
  std::vector<std::pair<std::string, int>> m_done;
  std::vector<double> m_handlerMs;
  double m_handlerCpuMs = 0;
  Clock::time_point m_lastDone;
  std::thread m_thread;
};

// Per terminal address: how many 0x0050 answers and restarts it saw.
std::map<std::string, std::pair<int, int>> TallyRecords(const std::string& path) {
  std::map<std::string, std::pair<int, int>> per;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find("\"terminal\": \"");
    if (at == std::string::npos) continue;
    const std::string ip = line.substr(at + 13, line.find('"', at + 13) - at - 13);
    if (line.find("\"event\": \"udp_in\"") != std::string::npos && line.find("\"code\": \"0x0050\"") != std::string::npos)
      ++per[ip].first;
    if (line.find("\"event\": \"restart\"") != std::string::npos) ++per[ip].second;
  }
  return per;
}

void BM_InitialSetupFleet(benchmark::State& st) {
  const int terminals = static_cast<int>(st.range(0));
  const int wait = static_cast<int>(st.range(1));
  if (terminals > Capacity()) {
    st.SkipWithError("more terminals than addresses: set VEXTOR_BENCH_BLOCKS");
    return;
  }
  for (auto _ : st) {
    BenchRegister reg(kRegisterRows);
    const std::string folder = reg.Folder();
    for (const char* sub : {"Config/Sys", "Data/Sys"}) std::filesystem::create_directories(folder + sub);
    std::ofstream(folder + "Config/FTPauth.ini", std::ios::binary)
        << "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";
    std::ofstream(folder + "Config/FirmFilePath.ini", std::ios::binary) << "";
    std::ofstream(folder + "Config/Sys/sysconfig_VX-100_1.xml", std::ios::binary) << ShippedDefinition();
    std::string version;
    ReadSystemDefinitionVersion(folder, "VX-100", version);

    const std::uint16_t port = FreePort();
    std::ostringstream config;
    config << "{\"tool_address\":\"127.0.0.1\",\"tool_port\":" << port << ",\"udp_port\":" << port
           << ",\"terminals\":[";
    for (int i = 0; i < terminals; ++i) {
      char mac[32];
      std::snprintf(mac, sizeof mac, "00:25:00:00:%02X:%02X", i / 256, i % 256);
      config << (i ? "," : "") << "{\"ip\":\"" << TerminalIp(i) << "\",\"id\":\"ERROR\",\"mac\":\"" << mac
             << "\",\"model\":\"VX-100\"}";
    }
    config << "]}";
    Simulator simulator(folder, config.str(), 3600, true);
    if (!simulator.Ready()) {
      st.SkipWithError("the simulator did not start");
      return;
    }

    AppState& state = reg.State();
    state.waitValue = wait;
    state.menuBusy = 0;
    state.ftpAccounts.Load(state.programFolder);
    const ThreadId ui = state.router.NewThreadId();
    state.router.SetUiThreadId(ui);
    state.uiThreadId = ui;
    auto desk = std::make_unique<UiDesk>(reg, state);
    state.router.SetUiSink([&desk](Message&& msg) { desk->Add(std::move(msg)); });
    auto engine = std::make_unique<EngineThreads>(state, ui, "127.0.0.1", port);
    CCommMgrThread* manager = engine->manager.get();

    // "実行": the tables from the register's numbers.
    InitialSetupState& setup = manager->InitialSetup();
    setup.SetStart(kStartNo, kRange);
    std::vector<std::int32_t> numbers(InitialSetupState::kNumberTable, -1);
    long rows = 0;
    reg.Db().ListTermIdNumbers(numbers, rows);
    if (!setup.Begin(numbers, rows)) {
      st.SkipWithError("the mode did not start");
      return;
    }
    const int freeBefore = setup.FreeCount();
    state.initialSetupMode = 1;

    // The dialog's side reads the shared state meanwhile.
    std::atomic<bool> polling{true};
    std::vector<double> lockUs;
    std::thread poller([&] {
      while (polling.load()) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(setup.FreeCount());
        lockUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::this_thread::sleep_for(1ms);
      }
    });

    const auto start = Clock::now();
    simulator.Command("{\"cmd\":\"update_request\",\"ip\":\"*\",\"number\":1,\"kind\":1,\"stamps\":[\"\",\"\",\"\"]}");
    const bool all = desk->WaitDone(terminals, 30min);
    const double seconds = std::chrono::duration<double>(desk->LastDone() - start).count();

    polling = false;
    poller.join();
    engine->Stop();
    const int freeAfter = setup.FreeCount();
    engine.reset();
    state.router.SetUiSink(nullptr);
    const auto done = desk->Done();
    const std::vector<double> handlerMs = desk->HandlerMs();
    const double handlerCpuMs = desk->HandlerCpuMs();
    desk.reset();
    if (!all) {
      st.SkipWithError("not every terminal finished");
      return;
    }

    // Distinct free addresses of the range, exact files on both sides.
    std::set<std::string> addresses;
    int failed = 0, exact = 0, outside = 0;
    std::set<std::string> received;
    for (const auto& [termId, status] : done) {
      failed += status != 0;
      addresses.insert(termId);
      const long value = std::atol(termId.c_str());
      outside += value < 10000200 || value > 10001099;  // free numbers only: 10000100 … 10000199 are used
      const std::string expected = "Version=" + version + "\r\n\r\n[SIP]\r\nSipAddress=" + termId + "\r\n";
      std::string local;
      FileStamp stamp;
      if (!ReadWholeFile(folder + "Data/Sys/vex_sys" + termId + ".ini", local) || local != expected ||
          !FileStampRecord(stamp, folder + "Data/Sys/vex_sys" + termId + ".ini"))
        continue;
      for (int i = 0; i < terminals; ++i) {
        std::string remote;
        if (ReadWholeFile(folder + "ftp/" + TerminalIp(i) + "/vex_sys" + stamp.stamp + ".ini", remote) &&
            remote == expected && received.insert(TerminalIp(i)).second) {
          ++exact;
          break;
        }
      }
    }
    std::this_thread::sleep_for(500ms);  // the last records reach the simulator's log
    const auto tally = TallyRecords(folder + "records.jsonl");
    int oneAnswer = 0, oneRestart = 0;
    for (int i = 0; i < terminals; ++i) {
      const auto it = tally.find(TerminalIp(i));
      if (it == tally.end()) continue;
      oneAnswer += it->second.first == 1;
      oneRestart += it->second.second == 1;
    }
    st.SetIterationTime(seconds);
    const double floor = RemoteFloorSeconds(terminals, wait);
    st.counters["wall_s"] = seconds;
    st.counters["floor_s"] = floor;
    st.counters["ratio"] = seconds / floor;
    // The floor is mostly fixed pauses: what is left over in milliseconds, and
    // the list view's CPU time for the whole run.
    st.counters["over_floor_ms"] = (seconds - floor) * 1000.0;
    st.counters["ui_cpu_ms"] = handlerCpuMs;
    st.counters["failed"] = failed;
    st.counters["distinct"] = static_cast<double>(addresses.size());
    st.counters["outside_free"] = outside;
    st.counters["numbers_spent"] = freeBefore - freeAfter;
    st.counters["exact_files"] = exact;
    st.counters["one_answer"] = oneAnswer;
    st.counters["one_restart"] = oneRestart;
    st.counters["ui_msg_p50_ms"] = Percentile(handlerMs, 0.50);
    st.counters["ui_msg_p99_ms"] = Percentile(handlerMs, 0.99);
    st.counters["ui_msg_max_ms"] = Percentile(handlerMs, 1.0);
    st.counters["lock_p99_us"] = Percentile(lockUs, 0.99);
    st.counters["lock_max_us"] = Percentile(lockUs, 1.0);
    if (failed != 0 || static_cast<int>(addresses.size()) != terminals || outside != 0 || exact != terminals)
      st.SkipWithError("a terminal got no exact file of its own");
  }
}
BENCHMARK(BM_InitialSetupFleet)
    ->ArgNames({"terminals", "wait"})
    ->Args({10, 1})
    ->Args({250, 1})
    ->Args({500, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// One generated file, as the manager makes it: the shipped definition found,
// parsed and its version read, the work file written, flushed and moved.
void BM_GenerateFile(benchmark::State& st) {
  TempFolder folder;
  std::filesystem::create_directories(folder.Path() + "Config/Sys");
  std::filesystem::create_directories(folder.Path() + "Data/Sys");
  const std::string definition = ShippedDefinition();
  folder.Write("Config/Sys/sysconfig_VX-100_1.xml", definition);
  std::vector<double> ms;
  int number = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    std::string version;
    FileStamp stamp;
    const bool ok = ReadSystemDefinitionVersion(folder.Path(), "VX-100", version) == DefinitionVersionStatus::kFound &&
                    WriteInitialSetupFile(folder.Path(), version, std::to_string(10000200 + number++ % 1000), stamp);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!ok) {
      st.SkipWithError("no file generated");
      return;
    }
  }
  st.counters["definition_bytes"] = static_cast<double>(definition.size());
  st.counters["p50_ms"] = Percentile(ms, 0.50);
  st.counters["p99_ms"] = Percentile(ms, 0.99);
  st.counters["max_ms"] = Percentile(ms, 1.0);
}
BENCHMARK(BM_GenerateFile)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  // A simulator that ended early must not end the benchmark with its pipe.
  std::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
