// The extras under load, through the real communication manager and the
// simulated terminals (one mode per run, figures printed as text):
// - verify: an application write (with restart) to 100 terminals on
//   127.0.70.1-100, five of them faulty (two keep the old version, two never
//   come back, one comes back with another version), the hub with short
//   deadlines and a query port that posts the information query to the
//   manager as the menu does; every verdict must be exact, and the last one
//   within restart delay + T1 + Q x R of its write's end;
// - cost N [wait]: the same write to 100 healthy terminals (127.0.72.1-100),
//   N pairs of runs without and with the extras, alternated; the batch's wall time
//   (request posted until its answer, kind 27) of both and their ratio;
// - storm S: 50,000 reports a second for S seconds from 50 terminals on
//   127.0.71.1-50 with the hub as the observer; every report acknowledged and
//   merged on the UI side, every terminal's latest report in last_report
//   once the store is flushed; the store's lag and the peak RSS over idle.
// Usage: bench_extras_verification verify | cost <pairs> [wait ms, default 1] | storm <seconds> [off]
// ("off": the same storm without the extras, for comparison)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "bench_engine_common.h"
#include "extras/extras_hub.h"

namespace vx::bench {
namespace {

// Returns the number behind `key`, which includes the colon, in KiB. `atol` skips the blanks
// before it and stops at the unit; a key that isn't found gives 0.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// The first line carries the version as the terminals' rule reads it
// (skip 38 characters, then 20 hexadecimal digits), the rest is a 1 MiB image.
std::string ProgramFile(const std::string& version) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : version) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  // "A2.01" gives 41322E3031 and ten zeros. A version longer than ten characters would be cut
  // here.
  hex.resize(20, '0');
  return "S0" + std::string(36, 'F') + hex + "FFFF\r\n" + FirmwareImage();
}

// Formats minimum, median and maximum. The values are taken as a copy, so sorting leaves the
// caller's order alone. With an even number of values the median is the upper of the middle two:
// the third of four.
std::string Mmm(std::vector<double> v, const char* format = "%.3f") {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char buf[160];
  // `format` is used three times and must take exactly one double.
  const std::string f = std::string(format) + " / " + format + " / " + format;
  std::snprintf(buf, sizeof buf, f.c_str(), v.front(), v[v.size() / 2], v.back());
  return buf;
}

// `firmware` is the behaviour the simulator is told to show, `expected` the verdict the hub must
// reach from it. The default fits a healthy phone, so only planted faults set it.
struct Phone {
  std::string ip, id, mac, firmware;
  Verdict expected = Verdict::kMatch;
};

// The tool and the terminals share one port number and differ in their addresses. The texts go in
// unescaped, so they must not contain quotes or backslashes.
std::string FleetJson(std::uint16_t port, const std::vector<Phone>& phones) {
  std::ostringstream c;
  c << "{\"tool_address\":\"127.0.0.1\",\"tool_port\":" << port << ",\"udp_port\":" << port << ",\"terminals\":[";
  for (std::size_t i = 0; i < phones.size(); ++i)
    c << (i ? "," : "") << "{\"ip\":\"" << phones[i].ip << "\",\"id\":\"" << phones[i].id << "\",\"mac\":\""
      << phones[i].mac << "\",\"model\":\"VX-100\",\"firmware\":\"" << phones[i].firmware
      << "\",\"fw_delay\":2.0}";
  c << "]}";
  return c.str();
}

// Addresses the whole fleet with one application file; the callback ignores the index and gives
// the same path for each phone.
std::unique_ptr<RequestBlock> WriteRequest(BenchEngine& engine, const std::vector<Phone>& phones, std::uint16_t port,
                                           const std::string& file) {
  std::vector<FleetPhone> fleet;
  for (const Phone& p : phones) fleet.push_back({p.id, p.mac, p.ip});
  return FleetBatch(engine, RequestKind::kWriteApp, fleet, port, [&](std::size_t) { return file; });
}

std::vector<Phone> Fleet(int block, const std::map<int, std::pair<std::string, Verdict>>& faults) {
  std::vector<Phone> phones;
  for (int i = 0; i < 100; ++i) {
    Phone p;
    p.ip = "127.0." + std::to_string(block) + "." + std::to_string(i + 1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "V%d%03d", block, i);
    p.id = buf;
    std::snprintf(buf, sizeof buf, "00:%02X:00:00:00:%02X", block, i);
    p.mac = buf;
    p.firmware = "fw_ok:" + std::to_string(1 + i % 3);  // back after 1 to 3 s
    // A planted fault replaces both the behaviour and the verdict expected for it.
    if (const auto f = faults.find(i); f != faults.end()) {
      p.firmware = f->second.first;
      p.expected = f->second.second;
    }
    phones.push_back(p);
  }
  return phones;
}

constexpr double kRestartDelayS = 3.0;  // the longest silence of a terminal after its restart (fw_ok:3, fw_delay 2)

// Writes to the faulty fleet, waits until each phone is judged and compares the verdicts with the
// expected ones. Returns 0 only if none is wrong and the slowest came within the bound.
int Verify() {
  constexpr int kT1 = 5, kQ = 2, kR = 2;
  const std::vector<Phone> phones = Fleet(70, {{7, {"fw_keep_old", Verdict::kMismatch}},
                                               {33, {"fw_keep_old", Verdict::kMismatch}},
                                               {51, {"fw_brick", Verdict::kNoAnswer}},
                                               {88, {"fw_brick", Verdict::kNoAnswer}},
                                               {64, {"fw_other:A9.99", Verdict::kMismatch}}});
  TempFolder folder;
  // The deadlines have to be in the folder before the hub is started on it.
  folder.Write("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Verify]\r\nReportWaitSec=" + std::to_string(kT1) +
                                        "\r\nQueryRounds=" + std::to_string(kQ) +
                                        "\r\nQueryIntervalSec=" + std::to_string(kR) + "\r\n");
  folder.Write("Apli/app.s", ProgramFile("A2.01"));
  const std::uint16_t port = FreePort();
  Simulator sim(folder, FleetJson(port, phones), 600);
  if (!sim.Ready()) return std::puts("the simulator did not start"), 1;
  std::string error;
  auto hub = ExtrasHub::Start(folder.Path(), error);
  if (!hub) return std::printf("no hub: %s\n", error.c_str()), 1;
  BenchEngine engine(folder, port, 1);
  // Atomic, so that the query port can count on whatever thread the hub calls it from while this
  // function reads the figures.
  std::atomic<int> rounds{0}, asked{0};
  // As the menu's 端末情報取得: a request block of kind 3 with the targets.
  hub->SetQueryPort([&](std::vector<QueryTarget> targets) {
    auto block = std::make_unique<RequestBlock>(engine.state.uiThreadId.load(), RequestKind::kQueryInfo);
    block->targets = std::make_unique<TargetList>();
    for (const QueryTarget& q : targets) block->targets->Add(QueryTargetRecord(q));
    ++rounds;
    asked += static_cast<int>(targets.size());
    engine.Post(UM_REQUEST, std::move(block));
    hub->QueriesSent(targets);  // nothing holds it back here: it went out at once
  });
  // The observer is set before the write is posted, so the hub sees the batch from its beginning.
  engine.state.observer = hub.get();

  const auto start = Clock::now();
  engine.Post(UM_REQUEST, WriteRequest(engine, phones, port, folder.Path() + "Apli/app.s"));
  auto answer = engine.Ui().TakeAnswer(RequestKind::kWriteAppDone, 10min);
  const double batchS = std::chrono::duration<double>(Clock::now() - start).count();
  // Taken in UTC milliseconds because the verdict times in the store are UTC too and are compared
  // with it below.
  const std::int64_t answeredMs = UtcNowMs();
  if (!answer) return std::puts("no answer to the write"), 1;
  int failed = 0;
  for (const auto& t : answer->targets->targets) failed += t->status != 0;

  std::vector<VerificationEntry> rows;
  // With the values above this is 3 + 5 + 2 x 2 = 12 s.
  const double boundS = kRestartDelayS + kT1 + kQ * kR;
  // Looks about ten times a second, for roughly a minute at least before giving up. The flush
  // comes first so that verdicts still waiting are in the store when it is read.
  for (int i = 0; i < 600; ++i) {
    hub->Flush();
    rows = hub->Store().ReadVerifications(false);
    const auto judged = std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.verdict != Verdict::kPending; });
    // Both counts are needed: while rows are still missing, all those present could already be
    // judged.
    if (rows.size() == phones.size() && judged == static_cast<long>(phones.size())) break;
    std::this_thread::sleep_for(100ms);
  }
  // Refused or answered information queries (kind 4, done 0 = refused while a batch ran).
  int queryEnds = 0, refused = 0;
  // A wait of 0 ms takes only the ends that have already arrived.
  while (auto end = engine.Ui().TakeAnswer(RequestKind::kQueryEnd, 0ms)) {
    ++queryEnds;
    refused += end->targets && end->targets->done == 0;
  }
  engine.state.observer = nullptr;

  std::map<std::string, VerificationEntry> byId;
  // Should a phone have several rows, the last one read is kept.
  for (const auto& r : rows) byId[r.termId] = r;
  int wrong = 0, faultMatched = 0;
  double lastFromEnd = 0, lastFromAnswer = 0;
  std::map<std::string, int> counts;
  for (const Phone& p : phones) {
    const auto e = byId.find(p.id);
    // A phone without a row counts as pending. No phone expects that, so it is reported as wrong.
    const Verdict v = e == byId.end() ? Verdict::kPending : e->second.verdict;
    counts[VerdictText(v)]++;
    if (v != p.expected) {
      ++wrong;
      std::printf("WRONG %s (%s): %s, expected %s\n", p.id.c_str(), p.firmware.c_str(), VerdictText(v),
                  VerdictText(p.expected));
    }
    // A fault taken for a success is counted apart, although it is also among the wrong verdicts:
    // it is the error that verification exists to prevent.
    if (p.firmware.rfind("fw_ok", 0) != 0 && v == Verdict::kMatch) ++faultMatched;
    if (p.firmware.rfind("fw_ok", 0) != 0 && e != byId.end())
      std::printf("planted %-14s %s: %s (expected %s, reported \"%s\") after %.2f s\n", p.firmware.c_str(),
                  p.id.c_str(), VerdictText(v), e->second.expected.c_str(), e->second.reported.c_str(),
                  (e->second.verdictUtcMs - e->second.writtenUtcMs) / 1000.0);
    if (e != byId.end()) {
      // Measured from each phone's own write, so the bound doesn't depend on how long the whole
      // batch takes.
      lastFromEnd = std::max(lastFromEnd, (e->second.verdictUtcMs - e->second.writtenUtcMs) / 1000.0);
      // Stays 0 when the last verdict came before the batch's answer.
      lastFromAnswer = std::max(lastFromAnswer, (e->second.verdictUtcMs - answeredMs) / 1000.0);
    }
  }
  std::printf("verify: batch %.2f s, %d targets failed; verdicts:", batchS, failed);
  for (const auto& [text, n] : counts) std::printf(" %s %d", text.c_str(), n);
  std::printf("\nverify: wrong verdicts %d, planted faults judged 一致 %d; query rounds %d (%d targets), "
              "query answers %d of which refused %d\n",
              wrong, faultMatched, rounds.load(), asked.load(), queryEnds, refused);
  std::printf("verify: last verdict %.2f s after its write's end (bound restart delay %.0f + T1 %d + Q %d x R %d = "
              "%.0f s: %s), %.2f s after the batch's answer\n",
              lastFromEnd, kRestartDelayS, kT1, kQ, kR, boundS, lastFromEnd <= boundS ? "met" : "MISSED",
              lastFromAnswer);
  return wrong == 0 && faultMatched == 0 && lastFromEnd <= boundS ? 0 : 1;
}

// Compares batch times with and without the extras in pairs. `pairs` must be at least 1, because
// the worst and the median ratio are taken from the list; `main` sees to that.
int Cost(int pairs, int wait) {
  const std::vector<Phone> phones = Fleet(72, {});
  // Two folders: only `on` has the settings file, so the runs without extras never meet it.
  TempFolder off, on;
  on.Write("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
  for (TempFolder* f : {&off, &on}) f->Write("Apli/app.s", ProgramFile("A2.01"));
  const std::uint16_t port = FreePort();
  // One simulator serves all runs, so both sides of a pair write to the same terminals.
  Simulator sim(off, FleetJson(port, phones), 3600);
  if (!sim.Ready()) return std::puts("the simulator did not start"), 1;
  std::vector<double> offMs, onMs, ratio, diff;
  for (int pair = 0; pair < pairs; ++pair) {
    double ms[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      // Changing the order evens out whatever the first run of a pair leaves behind for the
      // second, such as warm caches.
      const bool extras = (k == 0) == (pair % 2 == 1);  // off first in even pairs, on first in odd ones
      TempFolder& folder = extras ? on : off;
      // Stays null for a run without extras, which then also has no observer.
      std::unique_ptr<ExtrasHub> hub;
      if (extras) {
        std::string error;
        hub = ExtrasHub::Start(folder.Path(), error);
        if (!hub) return std::printf("no hub: %s\n", error.c_str()), 1;
      }
      auto engine = std::make_unique<BenchEngine>(folder, port, wait);
      engine->state.observer = hub.get();
      // The time includes building the request block, the same work in both kinds of run. Starting
      // the hub and the engine lies before it.
      const auto start = Clock::now();
      engine->Post(UM_REQUEST, WriteRequest(*engine, phones, port, folder.Path() + "Apli/app.s"));
      auto answer = engine->Ui().TakeAnswer(RequestKind::kWriteAppDone, 10min);
      const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!answer) return std::puts("no answer to the write"), 1;
      // A batch with a failed phone did different work, and its time could not be compared, so the
      // whole run ends.
      for (const auto& t : answer->targets->targets)
        if (t->status != 0) return std::printf("%s failed: %d\n", t->termId.c_str(), t->status), 1;
      // The terminals come back and report (1 to 3 s) before the next run;
      // with the extras on, the hub judges them meanwhile.
      std::this_thread::sleep_for(4s);
      if (hub) hub->Flush();
      // The engine goes before the hub, because its observer points to the hub.
      engine.reset();
      hub.reset();
      // Index 0 is always the run without extras, whichever came first.
      ms[extras ? 1 : 0] = wall;
      std::printf("cost: pair %d, extras %-3s %.1f ms\n", pair + 1, extras ? "on" : "off", wall);
      // Shows progress at once even when the output goes to a file; a pair takes more than 8 s in
      // pauses alone.
      std::fflush(stdout);
    }
    offMs.push_back(ms[0]);
    onMs.push_back(ms[1]);
    // The ratio is formed within a pair, so a slow drift of the machine over the run hardly enters
    // it.
    ratio.push_back(ms[1] / ms[0]);
    diff.push_back(ms[1] - ms[0]);
  }
  // The worst pair is only printed. The exit code depends on the median, which one disturbed pair
  // doesn't upset.
  const double worst = *std::max_element(ratio.begin(), ratio.end());
  std::vector<double> sortedRatio = ratio;
  std::sort(sortedRatio.begin(), sortedRatio.end());
  const double median = sortedRatio[sortedRatio.size() / 2];
  std::printf("cost: /wait=%d, %d pairs, batch wall time min/median/max: off %s ms, on %s ms; ratio on/off %s "
              "(goal <= 1.01: median %s, every pair %s); on - off %s ms\n",
              wait, pairs, Mmm(offMs, "%.1f").c_str(), Mmm(onMs, "%.1f").c_str(), Mmm(ratio, "%.4f").c_str(),
              median <= 1.01 ? "met" : "MISSED", worst <= 1.01 ? "met" : "missed", Mmm(diff, "%.1f").c_str());
  return median <= 1.01 ? 0 : 1;
}

constexpr int kStormTerminals = 50;

// Addresses count from 1: terminal 0 is 127.0.71.1.
std::string StormIp(int i) { return "127.0.71." + std::to_string(i + 1); }

// A report whose application version carries its sequence number, so that
// the store can be checked for each terminal's latest.
void FillReport(std::vector<std::uint8_t>& d, int terminal, long seq) {
  // Zeroing all 326 bytes ends each shorter text with a zero and clears what the last report left
  // in the reused buffer.
  d.assign(326, 0);
  d[0] = 0x80;
  d[1] = 0x10;
  const std::string id = "S" + std::to_string(1000 + terminal);
  std::memcpy(&d[4], id.data(), id.size());
  in_addr a{};
  ::inet_pton(AF_INET, StormIp(terminal).c_str(), &a);
  // `inet_pton` gives the address in network byte order, and its four bytes are copied as they
  // are.
  std::memcpy(&d[68], &a, 4);
  d[73] = 1;
  const std::string model = "VX-100";
  std::memcpy(&d[94], model.data(), model.size());
  char ver[16];
  // Nine digits hold sequence numbers up to 999,999,999, over five hours at 50,000 a second. The
  // fixed width lets the check compare plain text.
  std::snprintf(ver, sizeof ver, "%09ld", seq);
  std::memcpy(&d[184], ver, 9);
  char mac[24];
  std::snprintf(mac, sizeof mac, "00:71:00:00:00:%02X", terminal & 0xff);
  std::memcpy(&d[224], mac, std::strlen(mac));
}

// Sends reports at a fixed rate and follows them to the acknowledgement, the UI, the merge and the
// store. Returns 0 only if the counts all equal the planned total and, with the extras on, the
// store holds the latest report of each terminal.
int Storm(int seconds, bool extras) {
  constexpr long kRate = 50000;
  const long total = kRate * seconds;
  TempFolder folder;
  folder.Write("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
  ReportMerger merger(10000);
  std::string error;
  std::unique_ptr<ExtrasHub> hub;
  if (extras) {
    hub = ExtrasHub::Start(folder.Path(), error);
    if (!hub) return std::printf("no hub: %s\n", error.c_str()), 1;
  }
  const std::uint16_t port = FreePort();
  BenchEngine engine(folder, port, 0);
  engine.state.observer = hub.get();
  engine.Ui().SetMerger(&merger);
  std::array<int, kStormTerminals> sockets{};
  for (int i = 0; i < kStormTerminals; ++i) {
    // Non-blocking, so that the receiver can empty a socket until nothing is left and a full send
    // buffer returns at once.
    sockets[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int yes = 1;
    ::setsockopt(sockets[i], SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Room for acknowledgements that arrive faster than they are read. The forced size needs a
    // privilege; without it the system's default stays.
    const int buffer = 8 * 1024 * 1024;
    ::setsockopt(sockets[i], SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    // Each socket is bound to its terminal's own address on the common port, so its reports leave
    // from there and the acknowledgements come back to it.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, StormIp(i).c_str(), &local.sin_addr);
    if (::bind(sockets[i], reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      return std::puts("cannot bind a terminal socket"), 1;
  }
  sockaddr_in tool{};
  tool.sin_family = AF_INET;
  tool.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &tool.sin_addr);
  std::vector<std::uint8_t> report;
  // Lets the threads started above settle, so the memory figure is that of the idle program.
  std::this_thread::sleep_for(500ms);
  const long idleKiB = StatusKiB("VmRSS:");

  std::atomic<long> acks{0};
  std::atomic<bool> stop{false};
  // Counts acknowledgements beside the sender, so they don't pile up in the sockets. The poll
  // wakes at least every 100 ms to look at the end conditions.
  std::thread receiver([&] {
    std::array<pollfd, kStormTerminals> fds{};
    for (int i = 0; i < kStormTerminals; ++i) fds[i] = {sockets[i], POLLIN, 0};
    const auto end = Clock::now() + 600s;
    while (!stop && acks < total && Clock::now() < end) {
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (auto& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        std::uint8_t buf[64];
        // Reads until the socket is empty, where `recv` returns -1. Only datagrams that begin with
        // 0x00 0x10 are counted.
        while (::recv(p.fd, buf, sizeof buf, 0) >= 2)
          if (buf[0] == 0x00 && buf[1] == 0x10) ++acks;
      }
    }
  });
  // The number of the last report that was really sent for each terminal, which is what the store
  // must show in the end.
  std::array<long, kStormTerminals> lastSeq{};
  long sent = 0;
  const auto start = Clock::now();
  for (long k = 0; k < total; ++k) {
    // Each due time is reckoned from the start and not from the previous send, so a delay is
    // caught up and the average rate holds. Reports are 20 µs apart; number 50,000 is due after
    // one second.
    const auto due = start + std::chrono::nanoseconds(k * 1000000000LL / kRate);
    if (Clock::now() < due) std::this_thread::sleep_until(due);
    // The terminals take turns, which gives each of them 1,000 reports a second.
    const int i = static_cast<int>(k % kStormTerminals);
    FillReport(report, i, k);
    // A send that fails is tried again after 100 µs, up to 1,000 times. A report given up after
    // that is missing from `sent`, and the run fails.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (::sendto(sockets[i], report.data(), report.size(), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool) ==
          static_cast<ssize_t>(report.size())) {
        ++sent;
        lastSeq[i] = k;
        break;
      }
      std::this_thread::sleep_for(100us);
    }
  }
  const double sendS = std::chrono::duration<double>(Clock::now() - start).count();
  // Waits up to ten minutes for the UI side to have all reports; a lower count is carried into the
  // result.
  const long toUi = engine.Ui().WaitReports(total, 600s);
  const auto atUi = Clock::now();
  // The flush returns when the store has caught up, so its duration is the lag behind the UI.
  if (hub) hub->Flush();
  const double lagMs = std::chrono::duration<double, std::milli>(Clock::now() - atUi).count();
  const long merged = merger.WaitMerged(total, 600s);
  // Joined before `stop` is set, so acknowledgements still on their way are counted; the loop ends
  // by itself at the last one or at its 600 s limit.
  receiver.join();
  stop = true;
  // The receiver polls these sockets, so they are closed only after it has ended.
  for (int fd : sockets) ::close(fd);
  engine.Ui().SetMerger(nullptr);
  engine.state.observer = nullptr;

  const double toMergeS = std::chrono::duration<double>(Clock::now() - start).count();
  // VmHWM is the highest resident size of the process so far, which catches a peak that has
  // already passed.
  const long peakKiB = StatusKiB("VmHWM:");
  // Without the hub there is no store to compare, so only the four counts decide.
  if (!hub) {
    std::printf("storm %d s, extras off: sent %ld, acknowledged %ld, to the UI %ld, merged %ld; to the last merge "
                "%.2f s, peak merge queue %zu; RSS idle %.1f MiB, peak %.1f MiB, peak over idle %.1f MiB\n",
                seconds, sent, acks.load(), toUi, merged, toMergeS, merger.PeakQueue(), idleKiB / 1024.0,
                peakKiB / 1024.0, (peakKiB - idleKiB) / 1024.0);
    return sent == total && acks == total && toUi == total && merged == total ? 0 : 1;
  }
  const std::vector<LastReportRow> rows = hub->Store().ReadLastReports();
  int latest = 0;
  for (const LastReportRow& r : rows) {
    // Turns the id back into the index: "S1007" gives 7. An id outside the fleet is skipped, but
    // its row still counts in the number of rows checked below.
    const int i = std::atoi(r.termId.c_str() + 1) - 1000;
    char ver[16];
    if (i >= 0 && i < kStormTerminals) {
      // After 5 s, 250,000 reports were due and terminal 0 sent number 249,950 last, so its row
      // must show "000249950".
      std::snprintf(ver, sizeof ver, "%09ld", lastSeq[i]);
      latest += r.verApli == ver;
    }
  }
  // The number of rows must match as well, so a terminal stored twice under different keys fails
  // the run.
  const bool ok = sent == total && acks == total && toUi == total && merged == total &&
                  rows.size() == kStormTerminals && latest == kStormTerminals;
  std::printf("storm %d s: sent %ld (%.0f /s), acknowledged %ld, to the UI %ld, merged %ld (%s); last_report rows %zu, "
              "with the latest report %d of %d; store lag after the last report reached the UI %.1f ms; peak "
              "waiting rows %zu; to the last merge %.2f s, peak merge queue %zu; RSS idle %.1f MiB, peak %.1f MiB, peak over idle %.1f MiB\n",
              seconds, sent, sent / sendS, acks.load(), toUi, merged, ok ? "none lost" : "LOST", rows.size(), latest,
              kStormTerminals, lagMs, hub->Store().PeakWaitingReports(), toMergeS, merger.PeakQueue(), idleKiB / 1024.0, peakKiB / 1024.0,
              (peakKiB - idleKiB) / 1024.0);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace vx::bench

// A count that is missing, zero or not a number becomes 5, which also keeps `Cost` from running
// without a pair. The wait defaults to 1 ms, and a storm runs with the extras unless "off" is
// given.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "verify") return vx::bench::Verify();
  if (mode == "cost") return vx::bench::Cost(n > 0 ? n : 5, argc > 3 ? std::atoi(argv[3]) : 1);
  if (mode == "storm") return vx::bench::Storm(n > 0 ? n : 5, !(argc > 3 && std::string(argv[3]) == "off"));
  std::fprintf(stderr, "usage: %s verify | cost <pairs> | storm <seconds>\n", argv[0]);
  return 2;
}
