// Terminal reports that wait for the UI thread: a phone's newer report takes
// the place of its waiting one when the older merge is wholly superseded,
// every other message and the other phones keep their order, and a storm
// against the real register ends with every phone's latest report stored.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/codes.h"
#include "app/terminal_report.h"
#include "platform/file_util.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

constexpr std::uint32_t kIp1 = 0x0101000Au;  // 10.0.1.1
constexpr std::uint32_t kIp2 = 0x0201000Au;  // 10.0.1.2

// One posted message: a report (kind 40) or another request kind.
struct Post {
  std::string id;
  std::string mac;
  std::uint32_t ip = kIp1;
  std::string version;
  std::int32_t kind = RequestKind::kTerminalReport;
};

std::unique_ptr<RequestBlock> BlockOf(const Post& p) {
  auto block = std::make_unique<RequestBlock>(kNoThread, p.kind);
  if (p.kind == RequestKind::kTerminalReport) {
    auto report = std::make_unique<TerminalReport>();
    report->TermID = p.id;
    report->UserInfo1 = p.mac;
    report->IPAddr = p.ip;
    report->VerApli = p.version;
    block->extra = std::move(report);
  }
  return block;
}

// "id/version" of a report, the kind number of anything else.
std::string Seen(const MessageBlock* block) {
  const auto* request = dynamic_cast<const RequestBlock*>(block);
  if (request == nullptr) return "?";
  if (const auto* report = dynamic_cast<const TerminalReport*>(request->extra.get()))
    return report->TermID + "/" + report->VerApli;
  return std::to_string(request->kind);
}

struct Case {
  const char* name;
  std::vector<Post> posts;
  std::vector<std::string> handed;
};

const std::string kMacA = "00:22:00:00:00:0A";
const std::string kMacB = "00:22:00:00:00:0B";

std::vector<Case> ReportCases() {
  return {
      {"newer reports of a waiting phone take its place; other phones keep theirs",
       {{"A", kMacA, kIp1, "1"}, {"B", kMacB, kIp1, "1"}, {"A", kMacA, kIp1, "2"}, {"A", kMacA, kIp1, "3"},
        {"B", kMacB, kIp1, "2"}},
       {"A/3", "B/2"}},
      {"the MAC address is compared as the register compares it",
       {{"A", "aa:bb:cc:dd:ee:ff", kIp1, "1"}, {"A", "AA:BB:CC:DD:EE:FF", kIp1, "2"}},
       {"A/2"}},
      {"a new address is not superseded, and starts a new place",
       {{"A", kMacA, kIp1, "1"}, {"A", kMacA, kIp2, "2"}, {"A", kMacA, kIp2, "3"}},
       {"A/1", "A/3"}},
      {"a new terminal ID is not superseded",
       {{"A", kMacA, kIp1, "1"}, {"A2", kMacA, kIp1, "2"}},
       {"A/1", "A2/2"}},
      {"a phone without a MAC address is known by its terminal ID",
       {{"N", "", kIp1, "1"}, {"B", kMacB, kIp1, "1"}, {"N", "", kIp1, "2"}},
       {"N/2", "B/1"}},
      {"a report with a MAC address and the same terminal ID could take that row over",
       {{"N", "", kIp1, "1"}, {"N", kMacB, kIp2, "1"}, {"N", "", kIp1, "2"}},
       {"N/1", "N/1", "N/2"}},
  };
}

class ReportCoalescingTest : public test::ViewFixture {
 protected:
  // A bridge of its own whose UI handler records what it is handed.
  struct Recorder {
    explicit Recorder(MessageRouter& router) : bridge(router) {
      uiId = router.NewThreadId();
      bridge.InstallUiHandler(uiId, [this](Message& msg) {
        seen.push_back(Seen(msg.block.get()));
        if (onMessage) onMessage();
      });
    }
    MessageBridge bridge;
    ThreadId uiId = kNoThread;
    std::vector<std::string> seen;
    std::function<void()> onMessage;
  };
};

// Everything is posted before the UI thread looks, as when merges fall behind.
TEST_F(ReportCoalescingTest, WaitingReportsAreReplacedOnlyWhenSuperseded) {
  std::vector<Case> cases = ReportCases();
  cases.push_back({"a message between two reports keeps both",
                   {{"A", kMacA, kIp1, "1"}, {"", "", 0, "", RequestKind::kQueryOne}, {"A", kMacA, kIp1, "2"}},
                   {"A/1", "5", "A/2"}});
  cases.push_back({"a timer expiry between them touches no row",
                   {{"A", kMacA, kIp1, "1"}, {"", "", 0, "", RequestKind::kTimerExpired}, {"A", kMacA, kIp1, "2"}},
                   {"A/2", "39"}});
  for (const Case& c : cases) {
    MessageRouter router;
    Recorder r(router);
    for (const Post& p : c.posts) router.PostToThread(r.uiId, UM_REQUEST, 0, BlockOf(p));
    EXPECT_TRUE(test::WaitFor([&] { return r.seen.size() >= c.handed.size(); })) << c.name;
    test::Pump(20);
    EXPECT_EQ(r.seen, c.handed) << c.name;
  }
}

// The reports kept during a list load follow the same rules.
TEST_F(ReportCoalescingTest, TheBacklogOfALoadKeepsOneReportPerPhone) {
  for (const Case& c : ReportCases()) {
    ReportBacklog backlog;
    for (const Post& p : c.posts) backlog.Add(BlockOf(p));
    std::vector<std::string> seen;
    for (auto& block : backlog.Take()) seen.push_back(Seen(block.get()));
    EXPECT_EQ(seen, c.handed) << c.name;
    EXPECT_EQ(backlog.Size(), 0u);
  }
}

// Behind a handler that holds the engine's messages (an error box), a phone's
// reports wait as one.
TEST_F(ReportCoalescingTest, ReportsWaitingBehindABoxStayOnePerPhone) {
  MessageRouter router;
  Recorder r(router);
  std::size_t waitingInside = 0;
  bool opened = false;
  r.onMessage = [&] {
    if (opened) return;
    opened = true;
    std::thread([&] {
      for (int v = 1; v <= 200; ++v)
        router.PostToThread(r.uiId, UM_REQUEST, 0, BlockOf({"A", kMacA, kIp1, std::to_string(v)}));
      router.PostToThread(r.uiId, UM_REQUEST, 0, BlockOf({"B", kMacB, kIp1, "1"}));
    }).join();
    // The box's own event loop.
    test::WaitFor([&] { return r.bridge.WaitingCount() >= 2; });
    // One more after the phone's report already waits behind the box.
    router.PostToThread(r.uiId, UM_REQUEST, 0, BlockOf({"A", kMacA, kIp1, "201"}));
    test::Pump(20);
    waitingInside = r.bridge.WaitingCount();
  };
  router.PostToThread(r.uiId, UM_REQUEST, 0, BlockOf({"first", "", kIp2, "1"}));
  ASSERT_TRUE(test::WaitFor([&] { return r.seen.size() >= 3; }));
  test::Pump(20);
  EXPECT_EQ(waitingInside, 2u);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"first/1", "A/201", "B/1"}));
  EXPECT_EQ(r.bridge.ReplacedReports(), 200u);
}

// A storm against the real register while the list reloads: phones with and
// without MAC addresses, several on one address, report round after round.
// The register ends with each phone's latest report, no row added, and
// alerts as the rows are.
TEST_F(ReportCoalescingTest, AStormEndsWithEveryPhonesLatestReport) {
  constexpr int kPhones = 30;
  constexpr int kRounds = 40;
  std::vector<test::RegisterRow> rows;
  auto macOf = [](int i) { return i % 6 == 5 ? std::string() : "00:33:00:00:00:" + std::to_string(10 + i); };
  auto ipOf = [](int i) { return 0x0001000Au | static_cast<std::uint32_t>(i % 4) << 24; };  // four addresses
  for (int i = 0; i < kPhones; ++i)
    rows.push_back({"S" + std::to_string(i), IpText(ipOf(i)), test::Ole(2024, 1, 1), macOf(i)});
  Insert(rows);
  Exec("UPDATE TermInfo SET UserInfo1=NULL WHERE UserInfo1=''");
  Exec("UPDATE TermInfo SET IPAddrAlert=1");
  view->OnInitialUpdate();
  auto post = [&](int round) {
    for (int i = 0; i < kPhones; ++i)
      state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0,
                                 BlockOf({"S" + std::to_string(i), macOf(i), ipOf(i), std::to_string(round)}));
  };
  // The first half waits for the UI thread as a whole.
  for (int round = 1; round <= kRounds / 2; ++round) post(round);
  EXPECT_EQ(bridge->ReplacedReports(), static_cast<std::uint64_t>(kPhones * (kRounds / 2 - 1)));
  // The second half arrives while the UI thread merges and reloads.
  std::atomic<bool> sent{false};
  std::thread engine([&] {
    for (int round = kRounds / 2 + 1; round <= kRounds; ++round) post(round);
    sent = true;
  });
  for (int i = 0; i < 20 && !sent; ++i) {
    view->Reload(false);
    test::WaitFor([&] { return !view->Loading(); });
  }
  engine.join();
  auto latest = [&] {
    Statement st = view->Database().Connection().Prepare(
        "SELECT count(*) FROM TermInfo WHERE VerApli='" + std::to_string(kRounds) + "'");
    return st.Step() ? st.Int(0) : -1;
  };
  ASSERT_TRUE(test::WaitFor([&] { return latest() == kPhones && !view->Loading(); }, 30000));
  Statement count = view->Database().Connection().Prepare("SELECT count(*) FROM TermInfo");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), kPhones);
  Statement alerts = view->Database().Connection().Prepare(
      "SELECT count(*) FROM TermInfo WHERE IPAddrAlert<>1 OR TermIDAlert<>0 OR TermEntryType<>1");
  ASSERT_TRUE(alerts.Step());
  EXPECT_EQ(alerts.Int(0), 0);
}

}  // namespace
}  // namespace vx
