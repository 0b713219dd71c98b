// Terminal-initiated updates at scale: 500 registered terminals ask at once
// at /wait=1 for their system setting file (a register of 1,000 rows answers
// the lookups on a thread of its own, as the list view would), and 100 at the
// default wait. Every terminal must get exactly one 0x0050, its file and one
// restart. The floor, FTP excluded, is the longer of two chains: the
// datagrams through the one paced queue (3 per terminal), and the busiest of
// the five remote slots (its requests one after another, each with its two
// datagram waits and the 500 ms of pauses around the transfer).
// Terminals on 127.0.32.1-125 … 127.0.35.1-125, the tool on 127.0.32.250.
#include <benchmark/benchmark.h>

#include <deque>
#include <sstream>

#include "bench_db_fixture.h"
#include "bench_engine_common.h"
#include "engine/terminal_request.h"

namespace vx::bench {
namespace {

// Fleet configures this many terminals once for all runs, so a terminal count passed to Args must
// not exceed it.
constexpr int kMaxTerminals = 500;
constexpr long kRegisterRows = 1000;
const char* const kToolIp = "127.0.32.250";
const char* const kOldStamp = "01012000000000";

std::string TerminalIp(int i) { return "127.0." + std::to_string(32 + i / 125) + "." + std::to_string(1 + i % 125); }

// Binding to port 0 lets the system pick a free UDP port on the tool's address. The socket closes
// on return, which leaves the port for the manager to bind.
std::uint16_t FreeToolPort() {
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address_v4(kToolIp), 0));
  return s.local_endpoint().port();
}

// The list view's part: register lookups (kind 50) answered from the
// register on a thread of its own, and the finished terminals (kind 43) counted.
class LookupDesk {
 public:
  LookupDesk(BenchRegister& reg, AppState& state) : m_reg(reg), m_state(state), m_thread([this] { Run(); }) {}
  // The flag is set under the lock so the waiting thread cannot miss it. Run tests it before the
  // queue, so messages still queued are dropped.
  ~LookupDesk() {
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
  // False means the limit passed first. Failed terminals count as done too, so a true result still
  // needs a look at Failed().
  bool WaitDone(int count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_done >= count; });
  }
  int Failed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
  }
  // Run stamps this time as it handles a finished terminal, so the waiter's own wake-up delay
  // stays out of the measurement.
  Clock::time_point LastDone() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastDone;
  }

 private:
  // A message is taken out under the lock but handled without it, so a slow register lookup does
  // not hold up Add.
  void Run() {
    TerminalDatabase& db = m_reg.Db();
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
      if (block->kind == RequestKind::kRemoteLookup) {
        auto* record = dynamic_cast<TerminalRequestRecord*>(block->remoteRequest.get());
        TermInfoRecord found;
        record->registered = db.FindTerminalByMac(record->macAddress, found) == 0 ? 1 : 0;
        if (record->registered == 1 && record->verdict > 2)
          db.UpdateResultByMac(record->macAddress, ResultKind::kRemoteWrite, SessionError::kSuccess);
        // The request's own block travels back as the answer. Its kind and record must be complete
        // before the move, and neither pointer may be used afterwards.
        block->kind = RequestKind::kRemoteLookupAnswer;
        m_state.router.PostThreadMessage(m_state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(msg.block)});
      } else if (block->kind == RequestKind::kRemoteDone) {
        // Count, failure and time change under one lock, so whoever WaitDone wakes sees all three
        // for the same terminal.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done;
        m_failed += block->targets->targets[0]->status != 0;
        m_lastDone = Clock::now();
        m_cv.notify_all();
      }
    }
  }

  BenchRegister& m_reg;
  AppState& m_state;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Message> m_inbox;
  bool m_stop = false;
  int m_done = 0;
  int m_failed = 0;
  Clock::time_point m_lastDone;
  // Declared last: members are built in this order, and the thread uses the others as soon as it
  // starts.
  std::thread m_thread;
};

struct Fleet {
  Fleet() : reg(kRegisterRows), port(FreeToolPort()) {
    const std::string& folder = reg.Folder();
    for (const char* sub : {"Config", "Data/Sys"}) std::filesystem::create_directories(folder + sub);
    std::ofstream(folder + "Config/FTPauth.ini", std::ios::binary)
        << "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";
    std::ofstream(folder + "Config/FirmFilePath.ini", std::ios::binary) << "";
    std::ostringstream config;
    config << "{\"tool_address\":\"" << kToolIp << "\",\"tool_port\":" << port << ",\"udp_port\":" << port
           << ",\"terminals\":[";
    for (int i = 0; i < kMaxTerminals; ++i) {
      config << (i ? "," : "") << "{\"ip\":\"" << TerminalIp(i) << "\",\"id\":\"" << FleetId(i) << "\",\"mac\":\""
             << FleetMac(i) << "\",\"model\":\"VX-100\"}";
      // The ID inside makes each terminal's file differ from the others.
      std::ofstream(folder + "Data/Sys/vex_sys" + FleetId(i) + ".ini", std::ios::binary)
          << "Version=1\r\n\r\n[SIP]\r\nSipAddress=" << FleetId(i) << "\r\n";
    }
    config << "]}";
    simulator = std::make_unique<Simulator>(folder, config.str(), 3600, true);
  }
  // The simulator works in the register's folder, so it comes after reg and is destroyed before
  // it.
  BenchRegister reg;
  std::uint16_t port;
  std::unique_ptr<Simulator> simulator;
};

// Built at the first call and kept until exit, so all runs share one register, port and simulator.
Fleet& TheFleet() {
  static Fleet fleet;
  return fleet;
}

void BM_RemoteUpdates(benchmark::State& st) {
  Fleet& fleet = TheFleet();
  if (!fleet.simulator->Ready()) {
    st.SkipWithError("the simulator did not start");
    return;
  }
  const int terminals = static_cast<int>(st.range(0));
  const int wait = static_cast<int>(st.range(1));
  for (auto _ : st) {
    AppState& state = fleet.reg.State();
    state.waitValue = wait;
    state.engineBusy = 0;
    state.menuBusy = 0;
    state.ftpAccounts.Load(state.programFolder);
    const ThreadId ui = state.router.NewThreadId();
    state.router.SetUiThreadId(ui);
    state.uiThreadId = ui;
    auto desk = std::make_unique<LookupDesk>(fleet.reg, state);
    state.router.SetUiSink([&desk](Message&& msg) { desk->Add(std::move(msg)); });
    auto engine = std::make_unique<EngineThreads>(state, ui, kToolIp, fleet.port);

    const std::size_t firstLine = fleet.simulator->Lines().size();
    const auto start = Clock::now();
    for (int i = 0; i < terminals; ++i)
      fleet.simulator->Command("{\"cmd\":\"update_request\",\"ip\":\"" + TerminalIp(i) +
                               "\",\"number\":1,\"kind\":1,\"stamps\":[\"" + kOldStamp + "\",\"\",\"\"]}");
    const bool all = desk->WaitDone(terminals, 30min);
    const double seconds = std::chrono::duration<double>(desk->LastDone() - start).count();
    const int failed = desk->Failed();
    engine->Stop();
    engine.reset();
    state.router.SetUiSink(nullptr);
    desk.reset();
    if (!all || failed != 0) {
      st.SkipWithError(all ? "terminals failed" : "not every terminal finished");
      return;
    }
    std::this_thread::sleep_for(500ms);  // the last records reach the log
    const Tally tally = CountOnce(fleet.simulator->Lines(firstLine), terminals, TerminalIp);
    st.SetIterationTime(seconds);
    const double floor = RemoteFloorSeconds(terminals, wait);
    st.counters["wall_s"] = seconds;
    st.counters["floor_s"] = floor;
    st.counters["ratio"] = seconds / floor;
    st.counters["one_answer"] = tally.answers;
    st.counters["one_file"] = tally.files;
    st.counters["one_restart"] = tally.restarts;
  }
}
BENCHMARK(BM_RemoteUpdates)
    ->Args({500, 1})
    ->Args({100, 100})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

BENCHMARK_MAIN();
