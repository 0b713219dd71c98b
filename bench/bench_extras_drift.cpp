// Settings drift over a simulated fleet: N phones x 3 files (system, user,
// phone book) read back with the real engine (kinds 10, 12, 18, ten workers,
// /wait=1) into the shadow folder and compared with the PC copies, with edits
// planted on 12 % of the phones (60 of 500): a changed value, an added key, a
// removed key, a changed secret, a phone-book row added, a row changed.
// Prints what was found against what was planted, false positives, PC copies
// changed, planted secrets found in the extras' files or the log, and the run
// time against the engine's pacing floor for the 3 x N reads.
//   usage: bench_extras_drift run <phones> [wait value, default 1]
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <set>
#include <sstream>

#include "bench_engine_common.h"
#include "extras/drift.h"
#include "extras/extras_hub.h"
#include "extras/file_digest.h"
#include "platform/cp932.h"

namespace vx::bench {
namespace {

int g_wait = 1;  // the wait value before each control datagram (/wait=)
// The order is shared with the switch in MakePhone and the split in EditedKind: an edit's index
// here is what Phone::edit holds, so an added or moved entry has to change in all three places.
const char* const kEdits[] = {"changed value", "added key", "removed key", "changed secret", "row added",
                              "row changed"};

// The unsigned char matters: a CP932 byte above 0x7F taken as a signed char would give a negative
// index. The byte 0x8E becomes "8e".
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Looking at single bytes is sound because a newline byte never occurs inside a multi-byte UTF-8
// character. The line ends are widened first, then the whole text is converted.
std::string Crlf(const std::string& utf8) {
  std::string out;
  for (char c : utf8) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return Utf8ToCp932(out);
}

struct Phone {
  std::string id, ip;
  int edit = -1;  // index into kEdits, -1: untouched
  // Index 0 is the system file, 1 the user file, 2 the phone book. Run casts the same index to
  // DriftFileKind, and FleetJson uses it to pick the file name. The first array is what lies on
  // the PC, the second what the simulated terminal serves.
  std::string pc[3], phone[3];
  std::string secret;
};

// Edits 0, 2 and 3 touch the system file, 1 the user file, 4 and 5 the phone book. An untouched
// phone's -1 would also come out as the system file, so callers check edit >= 0 first.
DriftFileKind EditedKind(int edit) {
  return edit <= 1 ? (edit == 1 ? DriftFileKind::kUser : DriftFileKind::kSystem)
         : edit <= 3 ? DriftFileKind::kSystem
                     : DriftFileKind::kPhoneBook;
}

// Requires planted >= 1, since n is divided by it. The result depends only on the arguments, so a
// run can be repeated exactly.
Phone MakePhone(int i, int planted, int n) {
  Phone p;
  char id[32];
  std::snprintf(id, sizeof id, "D%05d", i);
  p.id = id;
  p.ip = "127.58." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
  // The fixed tail after the number keeps one phone's secret from being part of another's:
  // "Sec1-q7Zx" does not occur in "Sec11-q7Zx". The search for leaked secrets in Run relies on
  // this.
  p.secret = "Sec" + std::to_string(i) + "-q7Zx";
  const std::string sys = "[SIP]\nServer=10.1." + std::to_string(i % 200) + ".1\nPassword=" + p.secret +
                          "\nPort=5060\nExpires=3600\n[Line]\nName=受付" + std::to_string(i) + "\n";
  const std::string user = "[Key]\nF1=内線" + std::to_string(100 + i) + "\nF2=表示\nF3=ソフト\n";
  const std::string dial = "1,\"山田, 太郎\",0312345678\n2,\"鈴木\",0399" + std::to_string(i) + "\n3,構内,100\n";
  p.pc[0] = Crlf(sys);
  p.pc[1] = Crlf(user);
  p.pc[2] = Crlf(dial);
  // The phones write LF line ends: no difference by itself.
  p.phone[0] = Utf8ToCp932(sys);
  p.phone[1] = Utf8ToCp932(user);
  p.phone[2] = Utf8ToCp932(dial);
  // Planted phones spread over the fleet.
  const int step = n / planted;
  // Takes the middle phone of each block of step phones. With n = 500 and planted = 60 the step is
  // 8, so phones 4, 12, 20 up to 476 are edited. The second condition stops the leftover phones
  // after the last block from adding a 61st.
  if (i % step == step / 2 && i / step < planted) {
    p.edit = (i / step) % 6;
    std::string s = sys, u = user, d = dial;
    switch (p.edit) {
      case 0: s.replace(s.find("Port=5060"), 9, "Port=5070"); break;
      case 1: u += "F4=追加\n"; break;
      case 2: s.erase(s.find("Expires=3600\n"), 13); break;
      // The new value still contains the old secret, so one search for p.secret finds either copy,
      // the PC's or the phone's.
      case 3: s.replace(s.find(p.secret), p.secret.size(), "Keypad" + p.secret); break;
      case 4: d += "4,\"新規\",0311112222\n"; break;
      // The lengths in these replacements are UTF-8 bytes, not characters: the two kanji take 3
      // bytes each, which makes 12 for this row.
      case 5: d.replace(d.find("3,構内,100"), 12, "3,構内,101"); break;
    }
    p.phone[0] = Utf8ToCp932(s);
    p.phone[1] = Utf8ToCp932(u);
    p.phone[2] = Utf8ToCp932(d);
  }
  return p;
}

std::string FleetJson(std::uint16_t port, const std::vector<Phone>& phones) {
  std::ostringstream c;
  c << "{\"tool_address\":\"127.0.0.1\",\"tool_port\":" << port << ",\"udp_port\":" << port << ",\"terminals\":[";
  const char* names[] = {"vex_sys.ini", "vex_user.ini", "vex_dial.csv"};
  for (std::size_t i = 0; i < phones.size(); ++i) {
    c << (i ? "," : "") << "{\"ip\":\"" << phones[i].ip << "\",\"id\":\"" << phones[i].id
      << "\",\"model\":\"VX-100\",\"files\":{";
    // The contents go as hex because CP932 bytes are not valid UTF-8 and could not stand in a JSON
    // string as they are.
    for (int k = 0; k < 3; ++k) c << (k ? "," : "") << "\"" << names[k] << "\":{\"hex\":\"" << Hex(phones[i].phone[k]) << "\"}";
    c << "}}";
  }
  c << "]}";
  return c.str();
}

std::string AllBytes(const std::string& folder) {
  std::string all;
  std::error_code ec;
  // The error code keeps a missing folder from throwing: the iterator is then already at its end
  // and the result is an empty string.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

// Collects the results for Run, which waits on cv until ended is set. The mutex guards both, as
// the callbacks may arrive on another thread than the waiting one.
class Sink : public DriftSink {
 public:
  void OnDriftResult(const DriftResult& r) override {
    std::lock_guard lock(mutex);
    results.push_back(r);
  }
  void OnDriftEnd(bool) override {
    std::lock_guard lock(mutex);
    ended = true;
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<DriftResult> results;
  bool ended = false;
};

const char kDefinition[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DISP><section key=\"Version\" name=\"版数\"><data><key>Version</key>"
    "<name>版数</name><inputtype>7</inputtype><inputrule>0</inputrule><default>1.00</default></data></section>"
    "<section key=\"SIP\" name=\"SIP\"><data><key>Server</key><name>SIPサーバ</name><inputtype>2</inputtype>"
    "<inputrule>0</inputrule></data><data><key>Password</key><name>認証パスワード</name><inputtype>3</inputtype>"
    "<inputrule>0</inputrule></data></section></DISP>\n";

int Run(int n) {
  const int planted = n * 12 / 100;
  std::vector<Phone> phones;
  for (int i = 0; i < n; ++i) phones.push_back(MakePhone(i, planted, n));
  TempFolder folder;
  for (const char* sub : {"Data/Sys", "Data/User", "Data/Dial", "Config/Sys"})
    std::filesystem::create_directories(folder.Path() + sub);
  folder.Write("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
  folder.Write("Config/Sys/sysconfig_VX-100_1.xml", kDefinition);
  std::map<std::string, std::string> before;
  for (const Phone& p : phones)
    for (int k = 0; k < 3; ++k) {
      const std::string path = DriftPcCopyPath(folder.Path(), static_cast<DriftFileKind>(k), p.id);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << p.pc[k];
      // The digest is taken before the hub and the engine start, so a later difference means the
      // run itself changed the PC copy.
      before[path] = FileSha256(path);
    }
  const std::uint16_t port = FreePort();
  Simulator sim(folder, FleetJson(port, phones), 3600);
  if (!sim.Ready()) return std::puts("the simulator did not start"), 1;
  std::string error;
  auto hub = ExtrasHub::Start(folder.Path(), error);
  if (!hub || !hub->Drift()) return std::printf("no hub: %s\n", error.c_str()), 1;
  BenchEngine engine(folder, port, g_wait);
  engine.state.observer = hub.get();
  DriftCheck& check = *hub->Drift();

  // The window's batch path: the request goes out at once, a thread waits for its answer.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::int32_t, DriftBatchEnded>> waiting;
  bool stop = false;
  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || !waiting.empty(); });
      // Stop alone does not end the thread: batches still queued are answered first.
      if (waiting.empty()) return;
      auto [kind, ended] = std::move(waiting.front());
      waiting.pop_front();
      // The lock is released for the long wait and for the callback. The read port takes the same
      // mutex, so a new batch requested from inside ended would otherwise block for good.
      lock.unlock();
      std::vector<TargetRecord> done;
      // The answer's kind is the request's plus one. If none comes within 30 minutes, done stays
      // empty and ended is still called, so the check is not left waiting for this batch.
      if (auto answer = engine.Ui().TakeAnswer(kind + 1, 30min); answer && answer->targets)
        for (const auto& t : answer->targets->targets) done.push_back(*t);
      ended(std::move(done), true);
      lock.lock();
    }
  });
  check.SetReadPort([&](std::int32_t kind, std::vector<TargetRecord> targets, DriftBatchEnded ended) {
    auto block = std::make_unique<RequestBlock>(engine.state.uiThreadId.load(), kind);
    block->targets = std::make_unique<TargetList>();
    for (TargetRecord& t : targets) block->targets->Add(std::move(t));
    {
      std::lock_guard lock(mutex);
      // Queued before the request is posted, so the waiter knows the kind to look for by the time
      // an answer can come.
      waiting.emplace_back(kind, std::move(ended));
    }
    wake.notify_all();
    engine.Post(UM_REQUEST, std::move(block));
  });
  Sink sink;
  check.SetSink(&sink);
  DriftRequest request;
  for (const Phone& p : phones) {
    DriftTarget t;
    t.termId = p.id;
    t.machineName = "VX-100";
    t.ipAddress = Ipv4FromText(p.ip);
    t.udpPort = port;
    request.targets.push_back(t);
  }
  const auto start = Clock::now();
  if (!check.Start(request)) return std::puts("the check did not start"), 1;
  {
    std::unique_lock lock(sink.mutex);
    sink.cv.wait_for(lock, 60min, [&] { return sink.ended; });
  }
  const double runS = std::chrono::duration<double>(Clock::now() - start).count();
  check.Flush();
  check.SetSink(nullptr);
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_all();
  waiter.join();
  // The engine outlives the hub, which is reset further down, so its pointer to the hub has to go
  // first.
  engine.state.observer = nullptr;

  std::map<std::string, const Phone*> byId;
  for (const Phone& p : phones) byId[p.id] = &p;
  int found = 0, falsePositives = 0, failed = 0, missed = 0;
  for (const DriftResult& r : sink.results) {
    const Phone& p = *byId.at(r.target.termId);
    // Only the one file that was edited counts as planted; a difference in the phone's other two
    // files is a false positive.
    const bool edited = p.edit >= 0 && EditedKind(p.edit) == r.kind;
    if (r.state == DriftState::kReadFailed) {
      ++failed;
      std::printf("read failed %s %s: %s\n", p.id.c_str(), DriftFileKindText(r.kind), r.outcomeText.c_str());
    } else if (edited && r.state != DriftState::kMatch && !r.rows.empty()) {
      ++found;
    } else if (edited) {
      ++missed;
      std::printf("MISSED %s %s (%s)\n", p.id.c_str(), DriftFileKindText(r.kind), kEdits[p.edit]);
    } else if (r.state != DriftState::kMatch) {
      ++falsePositives;
      std::printf("FALSE POSITIVE %s %s: %s\n", p.id.c_str(), DriftFileKindText(r.kind), DriftStateText(r.state));
    }
  }
  int changedCopies = 0;
  for (const auto& [path, sha] : before) changedCopies += FileSha256(path) != sha;
  hub.reset();  // the store closed: everything on disk
  const std::string kept = AllBytes(folder.Path() + "Data/Extras") + AllBytes(folder.Path() + "Log");
  int secrets = 0;
  // Counts phones, not occurrences: a secret kept in several places adds one.
  for (const Phone& p : phones) secrets += kept.find(p.secret) != std::string::npos;
  const double floorS = 3 * PacingBoundMs(n, g_wait) / 1000.0;
  std::printf("drift %d phones, /wait=%d: reads %zu of %d, planted %d found %d missed %d, false positives %d, read failures %d, "
              "PC copies changed %d, planted secrets found %d; run %.2f s, floor %.2f s, ratio %.4f (goal <= 1.05)\n",
              n, g_wait, sink.results.size(), 3 * n, planted, found, missed, falsePositives, failed, changedCopies, secrets,
              runS, floorS, runS / floorS);
  // The pacing ratio is printed but does not decide the exit code. The count of 3 x n results
  // catches a run that ended early or timed out.
  const bool ok = found == planted && missed == 0 && falsePositives == 0 && failed == 0 && changedCopies == 0 &&
                  secrets == 0 && static_cast<int>(sink.results.size()) == 3 * n;
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 500;
  if (argc > 3) vx::bench::g_wait = std::atoi(argv[3]);
  // At least 10 phones, because 12 % of 8 rounds down to 0 planted and MakePhone would divide by
  // zero; 10 phones give 1. Text that is not a number reads as 0, so it ends in the usage message
  // for the phones but passes as wait value 0.
  if (mode == "run" && n >= 10 && vx::bench::g_wait >= 0) return vx::bench::Run(n);
  std::fprintf(stderr, "usage: %s run <phones, at least 10> [wait value]\n", argv[0]);
  return 2;
}
