// The staged rollout against simulated phones: real UDP on loopback, the real
// FTP servers of the simulator, the communication manager, the hub as the
// engine's observer (its verdicts go to the controller) and a batch port that
// posts each wave's firmware batch to the manager as the window does. The
// simulator's event log shows which phones received a STOR and when they
// restarted. Loopback blocks 127.0.125-130 (one a test, as tests run in parallel).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../engine/test_comm_mgr_harness.h"
#include "extras/extras_hub.h"
#include "extras/rollout.h"
#include "platform/profile_file.h"
#include "support/program_file.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// The window's part, without a window: each batch goes to the manager; its
// answer (or its refusal as busy) goes back to the controller from a thread
// of the port's own, as the window's queued call would.
class EnginePort : public RolloutBatchPort {
 public:
  explicit EnginePort(EngineHarness& h) : m_h(h) {
    m_thread = std::thread([this] { Relay(); });
  }
  ~EnginePort() override {
    m_stop = true;
    m_thread.join();
  }
  void Attach(RolloutController* controller) { m_controller = controller; }
  bool StartBatch(std::int32_t kind, const std::string& path, const std::vector<RolloutTarget>& phones) override {
    std::vector<TargetRecord> records;
    for (const RolloutTarget& p : phones) {
      TargetRecord r;
      r.termId = p.termId;
      r.machineName = p.model;
      r.macAddress = p.mac;
      r.ipAddress = p.ipAddress;
      r.udpPort = p.udpPort;
      r.localPath = path;
      records.push_back(std::move(r));
    }
    m_answerKind = kind + 1;
    m_out = true;
    m_h.Request(kind, std::move(records));
    ++batches;
    return true;
  }
  void CancelBatch() override {
    ++cancels;
    m_h.Post(UM_REQUEST, std::make_unique<RequestBlock>(m_h.state.uiThreadId.load(), RequestKind::kCancel));
  }
  std::atomic<int> batches{0};
  std::atomic<int> cancels{0};

 private:
  void Relay() {
    while (!m_stop) {
      if (!m_out) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (auto answer = m_h.Ui().Take(m_answerKind, 20ms)) {
        std::vector<RolloutOutcome> outcomes;
        for (const auto& t : answer->targets->targets) outcomes.push_back({t->termId, t->ipAddress, t->status});
        m_out = false;
        m_controller.load()->BatchEnded(std::move(outcomes));
      } else if (auto refused = m_h.Ui().Take(RequestKind::kQueryEnd, 0ms)) {
        m_out = false;
        m_controller.load()->BatchRefused();
      }
    }
  }
  EngineHarness& m_h;
  std::atomic<RolloutController*> m_controller{nullptr};
  std::atomic<std::int32_t> m_answerKind{0};
  std::atomic<bool> m_out{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

struct Fleet {
  std::vector<SimTerminal> phones;
  std::vector<RolloutTarget> rows;
};

Fleet MakeFleet(const std::string& block, int count, const std::map<int, std::function<void(SimTerminal&)>>& tweaks) {
  Fleet f;
  for (int i = 0; i < count; ++i) {
    SimTerminal t = Terminal(block + std::to_string(i + 1), std::to_string(7000 + i));
    t.mac = "00:7E:00:00:" + std::to_string(10 + i / 100) + ":" + std::to_string(10 + i % 100);
    t.firmware = "fw_ok:0.05";
    t.reportOnQuery = true;
    if (const auto it = tweaks.find(i); it != tweaks.end()) it->second(t);
    f.phones.push_back(t);
    RolloutTarget r;
    r.termId = t.id;
    r.model = t.model;
    r.mac = t.mac;
    r.ip = t.ip;
    r.ipAddress = Ipv4FromText(t.ip);
    r.udpPort = 4000;
    r.verBoot = t.verBoot;
    r.verApli = t.verApli;
    f.rows.push_back(r);
  }
  return f;
}

class RolloutSim {
 public:
  RolloutSim(const Fleet& fleet, int capWindowMs = 60000) {
    TermsimConfig sim;
    sim.terminals = fleet.phones;
    sim.maxSeconds = 300;
    HarnessOptions options;
    options.beforeStart = [&](AppState& state) {
      const std::string ini = state.programFolder + "Config/Extras.ini";
      profile::WriteValue(ini, "Verify", "ReportWaitSec", "1");
      profile::WriteValue(ini, "Verify", "QueryRounds", "0");
      profile::WriteValue(ini, "Verify", "QueryIntervalSec", "1");
      std::string error;
      hub = ExtrasHub::Start(state.programFolder, error);
      ASSERT_NE(hub, nullptr) << error;
      state.observer = hub.get();
    };
    h = std::make_unique<EngineHarness>(sim, options);
    h->folder.WriteFile("Apli/app.s", ProgramFile("A2.01"));
    port = std::make_unique<EnginePort>(*h);
    RolloutOptions o;
    o.tickMs = 20;
    o.capWindowMs = capWindowMs;
    o.retryMs = 100;
    std::string error;
    controller = RolloutController::Open(hub->Store(), *port, o, error);
    EXPECT_NE(controller, nullptr) << error;
    port->Attach(controller.get());
    hub->SetVerdictSink([this](const VerificationEntry& e) { controller->OnVerdict(e); });
  }
  ~RolloutSim() {
    port.reset();
    if (hub) hub->SetVerdictSink(nullptr);
    controller.reset();
    h->state.observer = nullptr;  // the manager ends before the hub
    h->manager.reset();
    h.reset();
  }
  bool Ready() const { return h->simulatorReady && controller != nullptr; }
  void Start(const std::vector<RolloutTarget>& rows, const RolloutParams& p) {
    std::string error;
    const RolloutPlan plan = PlanRollout(rows, FirmwareTarget::kApplication, h->folder.Path() + "Apli/app.s", p);
    ASSERT_TRUE(controller->Start(plan, p, error)) << error;
  }
  // Waits (bounded) until the rollout is no longer active.
  RolloutSnapshot WaitEnd() {
    RolloutSnapshot s;
    for (int i = 0; i < 12000; ++i) {
      s = controller->Snapshot();
      if (!RolloutActive(s.state)) break;
      std::this_thread::sleep_for(10ms);
    }
    return s;
  }
  // The phones that received a STOR, once the simulator has handled everything sent so far.
  std::vector<SimRecord> Stors() {
    const std::string token = "b" + std::to_string(++m_barrier);
    h->simulator->Command("{\"cmd\":\"ping\",\"token\":\"" + token + "\"}");
    h->simulator->WaitForRecords({{"event", "pong"}, {"token", token}}, 1);
    return h->simulator->RecordsWhere({{"event", "ftp_command"}, {"command", "STOR"}});
  }
  // Nothing more is written: the controller steps on, the simulator has handled everything.
  void ExpectNoFurtherStor(std::size_t stors) {
    for (int i = 0; i < 20; ++i) controller->TickNow();
    h->simulator->Command("{\"cmd\":\"report\",\"ip\":\"*\"}");  // give the rollout every reason to move
    for (int i = 0; i < 20; ++i) controller->TickNow();
    EXPECT_EQ(Stors().size(), stors) << "a STOR after the stop";
    EXPECT_EQ(port->batches.load(), batchesAtStop);
  }

  std::unique_ptr<ExtrasHub> hub;
  std::unique_ptr<EngineHarness> h;
  std::unique_ptr<EnginePort> port;
  std::unique_ptr<RolloutController> controller;
  int batchesAtStop = 0;

 private:
  int m_barrier = 0;
};

RolloutParams Goal() {
  RolloutParams p;  // canary 5, x4, 2 %, minimum 5
  p.restartsPerMinute = 10000;
  return p;
}

TEST(RolloutE2e, OneBrickInTheCanaryOfTwoHundredStopsAfterExactlyFiveStors) {
  const Fleet fleet = MakeFleet("127.0.125.", 200, {{3, [](SimTerminal& t) { t.firmware = "fw_brick"; }}});
  RolloutSim sim(fleet);
  ASSERT_TRUE(sim.Ready());
  sim.Start(fleet.rows, Goal());
  const RolloutSnapshot s = sim.WaitEnd();
  EXPECT_EQ(s.state, RolloutState::kThreshold) << s.stateText;
  EXPECT_EQ(s.stateText, "閾値超過により停止");
  ASSERT_EQ(s.failingPhones.size(), 1u);
  EXPECT_NE(s.failingPhones[0].find("7003"), std::string::npos);
  EXPECT_NE(s.failingPhones[0].find("応答なし"), std::string::npos);
  sim.batchesAtStop = sim.port->batches.load();
  const auto stors = sim.Stors();
  std::set<std::string> phones;
  for (const SimRecord& r : stors) phones.insert(r.at("terminal"));
  EXPECT_EQ(stors.size(), 5u);
  EXPECT_EQ(phones, (std::set<std::string>{"127.0.125.1", "127.0.125.2", "127.0.125.3", "127.0.125.4",
                                            "127.0.125.5"}));
  sim.ExpectNoFurtherStor(stors.size());
}

TEST(RolloutE2e, FirstFailureInWaveTwoStopsWithAtMostTwentyFiveWritten) {
  const Fleet fleet = MakeFleet("127.0.127.", 200, {{12, [](SimTerminal& t) { t.firmware = "fw_keep_old"; }}});
  RolloutSim sim(fleet);
  ASSERT_TRUE(sim.Ready());
  sim.Start(fleet.rows, Goal());
  const RolloutSnapshot s = sim.WaitEnd();
  EXPECT_EQ(s.state, RolloutState::kThreshold) << s.stateText;
  EXPECT_EQ(s.failures, 1);
  ASSERT_GE(s.waves.size(), 2u);
  EXPECT_EQ(s.waves[1].failed, 1);
  EXPECT_EQ(s.waves[1].written, 20);
  EXPECT_EQ(s.waves[2].state, RolloutWaveState::kStopped);
  sim.batchesAtStop = sim.port->batches.load();
  const auto stors = sim.Stors();
  EXPECT_LE(stors.size(), 25u);
  EXPECT_EQ(stors.size(), 25u);
  sim.ExpectNoFurtherStor(stors.size());
}

TEST(RolloutE2e, InUsePhonesEndMatchedAfterTheirRetriesOrHeldAndNeverFail) {
  // Waves 5 and 20, then the retry wave. Busy once: matched in the next wave;
  // busy twice in the last planned wave: retried once, then 「保留」; busy for ever: 「保留」.
  const Fleet fleet = MakeFleet("127.0.128.", 25, {{1, [](SimTerminal& t) { t.inUse = 1; }},
                                                    {3, [](SimTerminal& t) { t.inUse = 2; }},
                                                    {4, [](SimTerminal& t) { t.inUse = 100; }},
                                                    {10, [](SimTerminal& t) { t.inUse = 1; }},
                                                    {20, [](SimTerminal& t) { t.inUse = 2; }}});
  RolloutSim sim(fleet);
  ASSERT_TRUE(sim.Ready());
  sim.Start(fleet.rows, Goal());
  const RolloutSnapshot s = sim.WaitEnd();
  EXPECT_EQ(s.state, RolloutState::kDone) << s.stateText;
  EXPECT_EQ(s.failures, 0);
  ASSERT_EQ(s.waves.size(), 3u);
  EXPECT_TRUE(s.waves[2].retryWave);
  const std::map<int, RolloutPhoneState> expected = {{1, RolloutPhoneState::kMatch},
                                                     {3, RolloutPhoneState::kMatch},
                                                     {4, RolloutPhoneState::kHeld},
                                                     {10, RolloutPhoneState::kMatch},
                                                     {20, RolloutPhoneState::kHeld},
                                                     {0, RolloutPhoneState::kMatch}};
  for (const auto& [seq, state] : expected)
    EXPECT_EQ(s.phones[static_cast<std::size_t>(seq)].state, state)
        << seq << ": " << RolloutPhoneStateText(s.phones[static_cast<std::size_t>(seq)].state);
  EXPECT_EQ(s.phones[3].attempts, 3);
  EXPECT_EQ(sim.h->simulator->RecordsWhere({{"event", "in_use"}, {"terminal", "127.0.128.5"}}).size(), 3u);
  EXPECT_EQ(s.verified, 23);
}

TEST(RolloutE2e, RestartCapHoldsInEveryWindowAtThePhones) {
  // The cap's window shortened to 3 s so that the test runs in seconds: at most
  // 4 restarts in any 3 s, measured by the simulator's arrival times.
  const Fleet fleet = MakeFleet("127.0.129.", 14, {});
  RolloutSim sim(fleet, 3000);
  ASSERT_TRUE(sim.Ready());
  RolloutParams p = Goal();
  p.canarySize = 2;
  p.restartsPerMinute = 4;
  sim.Start(fleet.rows, p);
  const RolloutSnapshot s = sim.WaitEnd();
  EXPECT_EQ(s.state, RolloutState::kDone) << s.stateText;
  EXPECT_EQ(s.verified, 14);
  std::vector<double> times;
  for (const SimRecord& r : sim.h->simulator->RecordsWhere({{"event", "restart"}})) times.push_back(std::stod(r.at("t")));
  ASSERT_EQ(times.size(), 14u);
  std::sort(times.begin(), times.end());
  for (std::size_t i = 0; i < times.size(); ++i) {
    const auto inWindow =
        std::count_if(times.begin(), times.end(), [&](double t) { return t >= times[i] && t < times[i] + 3.0; });
    EXPECT_LE(inWindow, 4) << "window from " << times[i];
  }
}

TEST(RolloutE2e, AbortCancelsTheRunningBatchThroughTheCancelRequest) {
  // Slow logins keep wave 2's batch running long enough to cancel it.
  std::map<int, std::function<void(SimTerminal&)>> tweaks;
  const Fleet fleet = MakeFleet("127.0.130.", 30, tweaks);
  RolloutSim sim(fleet);
  ASSERT_TRUE(sim.Ready());
  for (int i = 5; i < 30; ++i)
    sim.h->simulator->Command("{\"cmd\":\"set\",\"ip\":\"127.0.130." + std::to_string(i + 1) +
                              "\",\"login_delay\":0.5}");
  sim.Start(fleet.rows, Goal());
  for (int i = 0; i < 3000 && sim.port->batches.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(sim.port->batches.load(), 2);
  sim.controller->Abort();
  const RolloutSnapshot s = sim.WaitEnd();
  EXPECT_EQ(s.state, RolloutState::kAborted) << s.stateText;
  EXPECT_EQ(sim.port->cancels.load(), 1);
  sim.batchesAtStop = sim.port->batches.load();
  const auto stors = sim.Stors();
  EXPECT_LT(stors.size(), 25u) << "the cancel stopped wave 2 before its end";
  int notRun = 0;
  for (const RolloutPhoneRow& p : s.phones) notRun += p.state == RolloutPhoneState::kNotRun;
  EXPECT_GE(notRun, 5);
  sim.ExpectNoFurtherStor(stors.size());
}

}  // namespace
}  // namespace vx::test
