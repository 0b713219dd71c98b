// The audit trail's cost on a batch, through the real communication manager
// and the simulated terminals: a system-setting write to 100 terminals on
// 127.0.73.1-100 (200 operation lines and the batch's end), N pairs of runs
// with the extras on, once with the audit and once without it (the hub's
// other work unchanged), alternated; the batch's wall time (request posted
// until its answer, kind 15) of both, their ratio (goal <= 1.01) and the
// difference. Every audited run must leave exactly 201 rows and a whole chain.
// Usage: bench_extras_audit <pairs> [wait ms, default 1]
#include <sstream>

#include "bench_engine_common.h"
#include "extras/extras_hub.h"

namespace vx::bench {
namespace {

std::string Mmm(std::vector<double> v, const char* format) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char buf[160];
  const std::string f = std::string(format) + " / " + format + " / " + format;
  std::snprintf(buf, sizeof buf, f.c_str(), v.front(), v[v.size() / 2], v.back());
  return buf;
}

// The hub without its audit: every other event goes on to it.
class WithoutAudit final : public OperationObserver {
 public:
  explicit WithoutAudit(ExtrasHub& hub) : m_hub(hub) {}
  void OnTerminalReport(const TerminalReport& report) override { m_hub.OnTerminalReport(report); }
  void OnTargetStart(std::int32_t kind, const TargetRecord& target) override { m_hub.OnTargetStart(kind, target); }
  void OnTargetOutcome(std::int32_t kind, const TargetRecord& target, std::int32_t outcome) override {
    m_hub.OnTargetOutcome(kind, target, outcome);
  }
  void OnBatchEnd(std::int32_t, const TargetList&) override {}  // the hub's only use of it is the audit

 private:
  ExtrasHub& m_hub;
};

struct Phone {
  std::string ip, id, mac;
};

std::vector<Phone> Fleet() {
  std::vector<Phone> phones;
  for (int i = 0; i < 100; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "U73%03d", i);
    Phone p{"127.0.73." + std::to_string(i + 1), buf, {}};
    std::snprintf(buf, sizeof buf, "00:73:00:00:00:%02X", i);
    p.mac = buf;
    phones.push_back(p);
  }
  return phones;
}

std::string FleetJson(std::uint16_t port, const std::vector<Phone>& phones) {
  std::ostringstream c;
  c << "{\"tool_address\":\"127.0.0.1\",\"tool_port\":" << port << ",\"udp_port\":" << port << ",\"terminals\":[";
  for (std::size_t i = 0; i < phones.size(); ++i)
    c << (i ? "," : "") << "{\"ip\":\"" << phones[i].ip << "\",\"id\":\"" << phones[i].id << "\",\"mac\":\""
      << phones[i].mac << "\",\"model\":\"VX-100\"}";
  c << "]}";
  return c.str();
}

std::unique_ptr<RequestBlock> WriteRequest(BenchEngine& engine, const std::vector<Phone>& phones, std::uint16_t port,
                                           const std::string& folder) {
  std::vector<FleetPhone> fleet;
  for (const Phone& p : phones) fleet.push_back({p.id, p.mac, p.ip});
  return FleetBatch(engine, RequestKind::kWriteSystem, fleet, port,
                    [&](std::size_t i) { return folder + "Data/Sys/vex_sys" + phones[i].id + ".ini"; });
}

int Cost(int pairs, int wait) {
  const std::vector<Phone> phones = Fleet();
  TempFolder folder;
  // The hub runs as with the switch on; without the switch's file its start
  // adds no row of its own, so each audited run adds exactly its batch's.
  std::filesystem::create_directories(folder.Path() + "Data/Sys");
  for (const Phone& p : phones)
    folder.Write("Data/Sys/vex_sys" + p.id + ".ini", "Version=1\r\n\r\n[SIP]\r\nSipAddress=" + p.id + "\r\n");
  const std::uint16_t port = FreePort();
  Simulator sim(folder, FleetJson(port, phones), 3600);
  if (!sim.Ready()) return std::puts("the simulator did not start"), 1;
  std::vector<double> offMs, onMs, ratio, diff;
  std::int64_t rowsBefore = 0;
  int faults = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    double ms[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const bool audit = (k == 0) == (pair % 2 == 1);  // without first in even pairs, with first in odd ones
      std::string error;
      std::unique_ptr<ExtrasHub> hub = ExtrasHub::Start(folder.Path(), error);
      if (!hub) return std::printf("no hub: %s\n", error.c_str()), 1;
      WithoutAudit without(*hub);
      auto engine = std::make_unique<BenchEngine>(folder, port, wait);
      engine->state.observer = audit ? static_cast<OperationObserver*>(hub.get()) : &without;
      const auto start = Clock::now();
      engine->Post(UM_REQUEST, WriteRequest(*engine, phones, port, folder.Path()));
      auto answer = engine->Ui().TakeAnswer(RequestKind::kWriteSystemDone, 10min);
      const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!answer) return std::puts("no answer to the write"), 1;
      for (const auto& t : answer->targets->targets)
        if (t->status != 0) return std::printf("%s failed: %d\n", t->termId.c_str(), t->status), 1;
      engine.reset();
      hub->Flush();
      const std::int64_t rows = static_cast<std::int64_t>(hub->Audit().Read({}).size());
      const std::int64_t added = rows - rowsBefore;
      rowsBefore = rows;
      if (added != (audit ? 201 : 0)) {
        ++faults;
        std::printf("audit %s: %lld rows added, expected %d\n", audit ? "on" : "off", static_cast<long long>(added),
                    audit ? 201 : 0);
      }
      hub.reset();
      ms[audit ? 1 : 0] = wall;
      std::printf("audit: pair %d, audit %-3s %.1f ms\n", pair + 1, audit ? "on" : "off", wall);
      std::fflush(stdout);
    }
    offMs.push_back(ms[0]);
    onMs.push_back(ms[1]);
    ratio.push_back(ms[1] / ms[0]);
    diff.push_back(ms[1] - ms[0]);
  }
  {
    std::string error;
    std::unique_ptr<ExtrasHub> hub = ExtrasHub::Start(folder.Path(), error);
    const AuditCheckResult check = hub ? hub->Audit().Check() : AuditCheckResult{};
    std::printf("audit: chain %s\n", check.Message().c_str());
    if (!check.ok) ++faults;
  }
  std::vector<double> sorted = ratio;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::printf("audit: /wait=%d, %d pairs, batch wall time min/median/max: without %s ms, with %s ms; ratio with/without "
              "%s (goal <= 1.01: median %s); with - without %s ms\n",
              wait, pairs, Mmm(offMs, "%.1f").c_str(), Mmm(onMs, "%.1f").c_str(), Mmm(ratio, "%.4f").c_str(),
              median <= 1.01 ? "met" : "MISSED", Mmm(diff, "%.1f").c_str());
  return median <= 1.01 && faults == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
  return vx::bench::Cost(pairs > 0 ? pairs : 5, argc > 2 ? std::atoi(argv[2]) : 1);
}
