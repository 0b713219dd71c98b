// The staged rollout through the real communication manager and simulated
// phones (one mode per run, figures printed as text):
// - overhead N: a rollout without faults to N phones (127.0.74.1-N, canary 5,
//   x4, no soak, no binding cap) with the hub as the observer; the rollout's
//   wall time from 開始 to 「完了」 against the sum over its waves of the batch's
//   wall time (posted until answered) and of its verification (answered until
//   the wave's last verdict). The goal: at most 5 % over.
// - cap N C: the same rollout with a restart cap of C a minute over the real
//   60 s window; the most restarts the simulator saw in any 60 s window.
// Usage: bench_extras_rollout overhead <phones> | cap <phones> <per minute>
#include <atomic>
#include <map>
#include <sstream>

#include "bench_engine_common.h"
#include "extras/extras_hub.h"
#include "extras/rollout.h"

namespace vx::bench {
namespace {

// Puts the version into the file's first line as hexadecimal digits after 38 characters: "A2.01"
// becomes 41322E3031, filled with zeros to 20 digits. The resize also cuts a version of more than
// ten characters.
std::string ProgramFile(const std::string& version) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : version) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  hex.resize(20, '0');
  return "S0" + std::string(36, 'F') + hex + "FFFF\r\n" + FirmwareImage();
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The window's part: posts each batch to the manager, hands its answer back.
class BenchPort : public RolloutBatchPort {
 public:
  // The relay thread starts at once but only idles until `StartBatch` sets `m_out`, so the
  // controller can be attached afterwards.
  explicit BenchPort(BenchEngine& engine) : m_engine(engine) {
    m_thread = std::thread([this] { Relay(); });
  }
  ~BenchPort() override {
    // The thread uses the other members, so it is joined before they go; it may first finish a
    // wait of up to 20 ms.
    m_stop = true;
    m_thread.join();
  }
  // Has to be called before the rollout starts, because `Relay` calls the controller without a
  // check for null.
  void Attach(RolloutController* c) { m_controller = c; }
  // Turns the wave into the request block that the manager takes, notes when it was posted and to
  // whom, and returns without waiting. The result reaches the controller later, from the relay
  // thread.
  bool StartBatch(std::int32_t kind, const std::string& path, const std::vector<RolloutTarget>& phones) override {
    auto block = std::make_unique<RequestBlock>(m_engine.state.uiThreadId.load(), kind);
    block->targets = std::make_unique<TargetList>();
    for (const RolloutTarget& p : phones) {
      TargetRecord t;
      t.termId = p.termId;
      t.machineName = p.model;
      t.macAddress = p.mac;
      t.ipAddress = p.ipAddress;
      t.udpPort = p.udpPort;
      t.localPath = path;
      block->targets->Add(std::move(t));
    }
    {
      // `posted` and `members` grow together, so one index names the same wave in both.
      std::lock_guard lock(mutex);
      posted.push_back(Clock::now());
      members.emplace_back();
      for (const RolloutTarget& p : phones) members.back().push_back(p.termId);
    }
    // The answer to a request has the request's kind plus one. It is stored before `m_out`, since
    // `Relay` reads the kind as soon as it sees the flag.
    m_kind = kind + 1;
    m_out = true;
    m_engine.Post(UM_REQUEST, std::move(block));
    return true;
  }
  // `m_out` stays set: `Relay` goes on waiting for the answer that ends the batch.
  void CancelBatch() override {
    m_engine.Post(UM_REQUEST, std::make_unique<RequestBlock>(m_engine.state.uiThreadId.load(), RequestKind::kCancel));
  }
  // Guards the three lists below, which are filled from different threads and read by `Run`.
  std::mutex mutex;
  std::vector<Clock::time_point> posted, answered;
  std::vector<std::vector<std::string>> members;

 private:
  // Waits for one outstanding batch at a time. Its answer goes to the controller as outcomes per
  // phone; a `kQueryEnd` is taken to mean that the manager refused the batch.
  void Relay() {
    while (!m_stop) {
      if (!m_out) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if (auto answer = m_engine.Ui().TakeAnswer(m_kind, 20ms)) {
        {
          std::lock_guard lock(mutex);
          // Stamped before the outcomes are built, so that this work and the controller's reaction
          // count as overhead and not as batch time.
          answered.push_back(Clock::now());
        }
        std::vector<RolloutOutcome> outcomes;
        for (const auto& t : answer->targets->targets) outcomes.push_back({t->termId, t->ipAddress, t->status});
        // Cleared before the controller is told. It may start the next batch as soon as it knows,
        // and clearing the flag later would wipe out that batch's mark.
        m_out = false;
        m_controller.load()->BatchEnded(std::move(outcomes));
      } else if (m_engine.Ui().TakeAnswer(RequestKind::kQueryEnd, 0ms)) {
        m_out = false;
        m_controller.load()->BatchRefused();
      }
    }
  }
  BenchEngine& m_engine;
  // These are atomic because the relay thread shares them with the threads that attach the
  // controller and start batches.
  std::atomic<RolloutController*> m_controller{nullptr};
  std::atomic<std::int32_t> m_kind{0};
  std::atomic<bool> m_out{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Runs one rollout to `count` phones. A `cap` of 0 measures the overhead, a positive one checks
// the restart limit. Returns 0 only when the rollout finished and the goal was held.
int Run(int count, int cap) {
  TempFolder folder;
  // No query rounds: verdicts come from the phones' own reports, and `Relay` would mistake the end
  // of an information query for a refused batch.
  folder.Write("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Verify]\r\nReportWaitSec=30\r\nQueryRounds=0\r\n");
  folder.Write("Apli/app.s", ProgramFile("A2.01"));
  const std::uint16_t port = FreePort();
  std::ostringstream c;
  c << "{\"tool_address\":\"127.0.0.1\",\"tool_port\":" << port << ",\"udp_port\":" << port << ",\"terminals\":[";
  std::vector<RolloutTarget> rows;
  for (int i = 0; i < count; ++i) {
    RolloutTarget r;
    r.ip = "127.0." + std::to_string(74 + i / 250) + "." + std::to_string(i % 250 + 1);
    r.termId = "R" + std::to_string(1000 + i);
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:74:00:00:%02X:%02X", i / 256, i % 256);
    r.mac = mac;
    r.model = "VX-100";
    r.ipAddress = Ipv4FromText(r.ip);
    r.udpPort = port;
    // The old version differs from the A2.01 in the file, so a phone that was not updated can be
    // told apart.
    r.verApli = "A1.00";
    rows.push_back(r);
    c << (i ? "," : "") << "{\"ip\":\"" << r.ip << "\",\"id\":\"" << r.termId << "\",\"mac\":\"" << r.mac
      << "\",\"model\":\"VX-100\",\"firmware\":\"fw_ok:0.2\"}";
  }
  c << "]}";
  Simulator sim(folder, c.str(), 1800);
  if (!sim.Ready()) return std::puts("the simulator did not start"), 1;
  std::string error;
  auto hub = ExtrasHub::Start(folder.Path(), error);
  if (!hub) return std::printf("no hub: %s\n", error.c_str()), 1;
  BenchEngine engine(folder, port, 1);
  engine.state.observer = hub.get();
  BenchPort batchPort(engine);
  RolloutOptions options;
  options.tickMs = 50;
  auto controller = RolloutController::Open(hub->Store(), batchPort, options, error);
  if (!controller) return std::printf("no controller: %s\n", error.c_str()), 1;
  batchPort.Attach(controller.get());
  std::mutex verdictMutex;
  std::map<std::string, Clock::time_point> verdictAt;
  // Notes each phone's first final verdict; `emplace` leaves an earlier time alone. The controller
  // is told after the lock is released and the time taken, so its reaction falls into the
  // overhead.
  hub->SetVerdictSink([&](const VerificationEntry& e) {
    if (e.verdict != Verdict::kPending) {
      std::lock_guard lock(verdictMutex);
      verdictAt.emplace(e.termId, Clock::now());
    }
    controller->OnVerdict(e);
  });

  RolloutParams params;
  // Without a cap the limit is set far above what the run can reach.
  params.restartsPerMinute = cap > 0 ? cap : 100000;
  const RolloutPlan plan = PlanRollout(rows, FirmwareTarget::kApplication, folder.Path() + "Apli/app.s", params);
  const auto start = Clock::now();
  if (!controller->Start(plan, params, error)) return std::printf("not started: %s\n", error.c_str()), 1;
  RolloutSnapshot s;
  // Polls every 10 ms for at most about 30 minutes; the measured total can therefore be some 10 ms
  // too long.
  for (int i = 0; i < 180000; ++i) {
    s = controller->Snapshot();
    if (!RolloutActive(s.state)) break;
    std::this_thread::sleep_for(10ms);
  }
  const double total = Seconds(start, Clock::now());
  // The sink refers to local variables that are destroyed before the hub, so it is taken out
  // first.
  hub->SetVerdictSink(nullptr);
  engine.state.observer = nullptr;
  // Figures from an incomplete rollout would say nothing, so one phone not verified ends the run
  // with an error.
  if (s.state != RolloutState::kDone || s.verified != count || s.failures != 0) {
    std::printf("rollout %d: ended %s with %d verified, %d failures\n", count, s.stateText.c_str(), s.verified,
                s.failures);
    return 1;
  }

  std::lock_guard lock(batchPort.mutex);
  if (cap > 0) {
    std::vector<double> restarts;
    for (const std::string& line : sim.Lines())
      if (line.find("\"event\": \"restart\"") != std::string::npos || line.find("\"event\":\"restart\"") != std::string::npos) {
        const std::size_t t = line.find("\"t\":");
        // Skips the four characters of the key; `atof` passes over blanks that follow.
        if (t != std::string::npos) restarts.push_back(std::atof(line.c_str() + t + 4));
      }
    std::sort(restarts.begin(), restarts.end());
    std::size_t most = 0;
    // It is enough to try windows that begin at a restart, since the fullest window can be moved
    // until it does. The end is open: with restarts at 0, 10 and 60 s the most is 2, because 60
    // lies outside the window from 0.
    for (std::size_t i = 0; i < restarts.size(); ++i)
      most = std::max<std::size_t>(
          most, static_cast<std::size_t>(std::count_if(restarts.begin(), restarts.end(), [&](double t) {
            return t >= restarts[i] && t < restarts[i] + 60.0;
          })));
    std::printf("cap %d phones at %d a minute: most restarts in any 60 s window %zu (%s), %zu restarts, %zu batches, "
                "rollout %.1f s\n",
                count, cap, most, most <= static_cast<std::size_t>(cap) ? "held" : "EXCEEDED", restarts.size(),
                batchPort.posted.size(), total);
    return most <= static_cast<std::size_t>(cap) ? 0 : 1;
  }
  // One batch per wave here: the wave's batch time, then its verification.
  double batches = 0, verification = 0;
  for (std::size_t w = 0; w < batchPort.posted.size() && w < batchPort.answered.size(); ++w) {
    batches += Seconds(batchPort.posted[w], batchPort.answered[w]);
    // Starting from the answer makes a wave whose verdicts all came earlier add zero and not a
    // negative time.
    Clock::time_point last = batchPort.answered[w];
    std::lock_guard vlock(verdictMutex);
    for (const std::string& id : batchPort.members[w])
      if (const auto it = verdictAt.find(id); it != verdictAt.end()) last = std::max(last, it->second);
    verification += Seconds(batchPort.answered[w], last);
  }
  const double sum = batches + verification;
  // A rollout of 10.5 s over waves that sum to 10.0 s is 5 % over, which still meets the goal.
  const double over = (total / sum - 1.0) * 100.0;
  std::printf("overhead %d phones: rollout %.3f s, %zu waves, batches %.3f s + verification %.3f s + soak 0 = %.3f s, "
              "over by %.2f %% (goal <= 5 %%: %s)\n",
              count, total, batchPort.posted.size(), batches, verification, sum, over, over <= 5.0 ? "met" : "MISSED");
  return over <= 5.0 ? 0 : 1;
}

}  // namespace
}  // namespace vx::bench

// The exit code is 0 for a goal met, 1 for a failed run or a missed goal and 2 for wrong usage.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "overhead" && argc > 2) return vx::bench::Run(std::atoi(argv[2]), 0);
  if (mode == "cap" && argc > 3) return vx::bench::Run(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: %s overhead <phones> | cap <phones> <per minute>\n", argv[0]);
  return 2;
}
