// 「段階ロールアウト」 against simulated terminals through the real list view,
// register, engine and verification: 一時停止 lets the running wave finish and
// starts no other until 再開, 中止 cancels the running batch and nothing more
// is written, and a bricked canary stops the rollout with 「閾値超過により停止」
// and the failing phone. The frame is disabled while the rollout runs and
// free after; the verification's queries of silent phones go out meanwhile.
// The last test runs a whole rollout with a planted failure and a busy phone;
// with VEXTOR_PICTURES set to a folder it saves the window there as
// rollout.png (the README's picture).
// Loopback 127.0.76.* to 127.0.79.*, one block per test.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "app/codes.h"
#include "engine_fixture.h"
#include "extras/extras_hub.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "support/log_files.h"
#include "support/program_file.h"
#include "ui/common/progress_dialog.h"
#include "ui/extras/extras_ui.h"
#include "ui/extras/rollout_command.h"
#include "ui/extras/rollout_window.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::WaitFor;

constexpr int kLongMs = 90000;

class RolloutEngineTest : public test::ViewFixture {
 protected:
  ~RolloutEngineTest() override {
    tester.reset();
    frame.reset();  // the list, its engine threads and the extras' windows
    state->observer = nullptr;
    hub.reset();
    simulator.reset();
  }

  // Phones 127.0.<block>.1 … n, IDs 5701 …, listed in that order; `shape` changes one.
  void StartAll(int block, int count, const std::function<void(int, test::SimTerminal&)>& shape = nullptr) {
    net = "127.0." + std::to_string(block) + ".";
    const std::string toolIp = net + "100";
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    folder.WriteFile("Config/Extras.ini",
                     "[Extras]\r\nEnabled=1\r\n[Verify]\r\nReportWaitSec=1\r\nQueryRounds=1\r\nQueryIntervalSec=1\r\n");
    folder.WriteFile("Apli/app_v2.s", test::ProgramFile("A2.01"));
    ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
    state->waitValue = 1;
    state->tickMs = 20;
    const std::uint16_t port = test::FreeUdpPort(toolIp);
    ASSERT_NE(port, 0);
    Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port) + ", FTPMode=1");
    std::vector<test::SimTerminal> phones;
    for (int i = 1; i <= count; ++i) {
      char listed[32], mac[32];
      const std::string ip = net + std::to_string(i);
      std::snprintf(listed, sizeof listed, "127.000.%03d.%03d", block, i);
      std::snprintf(mac, sizeof mac, "00:76:00:00:00:%02d", i);
      // Older registration dates further down: the list shows them in this order.
      Insert({{std::to_string(5700 + i), listed, test::Ole(2024, 3, 28 - i), mac}});
      test::SimTerminal t;
      t.ip = ip;
      t.id = std::to_string(5700 + i);
      t.mac = mac;
      t.firmware = "fw_ok:0";
      t.fwDelaySeconds = 0.2;
      if (shape) shape(i, t);
      phones.push_back(t);
    }
    ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, toolIp, port, phones));
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error);
    ASSERT_NE(hub, nullptr) << error;
    state->observer = hub.get();
    CCommMgrThread* live = nullptr;
    ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, toolIp, port, live));
    commands = new MaintenanceCommands(*view, &files);
    extras = new ExtrasUi(*hub, *view, *commands, &files);
    view->OnInitialUpdate();
    view->selectionModel()->clearSelection();
  }

  RolloutWindow* OpenWith(int canary, int growth, int maxWave, int minSample) {
    state->menuBusy.store(1);  // the menu was open; the command's end lets the flag fall
    view->OnCommand(ID_EXTRAS_ROLLOUT);
    RolloutWindow* window = extras->Rollout().Window();
    files.Answer(folder / "Apli/app_v2.s");
    window->ChooseFile();
    Child<QSpinBox>("canarySize")->setValue(canary);
    Child<QSpinBox>("growthFactor")->setValue(growth);
    Child<QSpinBox>("maxWave")->setValue(maxWave);
    Child<QSpinBox>("minSample")->setValue(minSample);
    return window;
  }
  template <typename T>
  T* Child(const char* name) {
    return extras->Rollout().Window()->findChild<T*>(QString::fromUtf8(name));
  }
  RolloutState Shown() { return extras->Rollout().Window()->Shown().state; }
  // The rollout as shown, for a failed wait's message.
  std::string Describe() {
    const RolloutSnapshot& s = extras->Rollout().Window()->Shown();
    std::string text = s.stateText + " / " + s.note + "\n";
    for (const RolloutWaveRow& w : s.waves)
      text += "wave " + std::to_string(w.wave) + " phones " + std::to_string(w.phones) + " state " +
              RolloutWaveStateText(w.state) + "\n";
    for (const RolloutPhoneRow& p : s.phones)
      text += p.target.termId + " " + RolloutPhoneStateText(p.state) + " outcome " + std::to_string(p.outcome) + "\n";
    return text;
  }
  // STOR commands each phone received.
  std::map<std::string, int> Stores() const {
    std::map<std::string, int> count;
    for (const test::SimRecord& r : simulator->RecordsWhere({{"event", "ftp_command"}, {"command", "STOR"}}))
      ++count[r.at("terminal")];
    return count;
  }
  int Logins(const std::string& ip) const {
    return static_cast<int>(simulator->RecordsWhere({{"event", "ftp_login"}, {"terminal", ip}}).size());
  }

  std::string Ip(int i) const { return net + std::to_string(i); }

  std::string net;
  std::unique_ptr<test::TermsimProcess> simulator;
  std::unique_ptr<ExtrasHub> hub;
  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  ExtrasUi* extras = nullptr;
};

TEST_F(RolloutEngineTest, PauseFinishesTheWaveAndStartsNoOtherUntilResume) {
  ASSERT_NO_FATAL_FAILURE(StartAll(76, 4));
  OpenWith(2, 1, 2, 1);
  Child<QPushButton>("start")->click();
  ASSERT_EQ(Shown(), RolloutState::kRunning);
  EXPECT_FALSE(frame->IsFrameEnabled());
  EXPECT_TRUE(Child<QLabel>("frameNote")->isVisible());
  Child<QPushButton>("pause")->click();

  ASSERT_TRUE(WaitFor([&] { return Shown() == RolloutState::kPaused; }, kLongMs)) << Describe();
  // The canary was written and judged whole; the frame is free while paused.
  EXPECT_EQ(Stores(), (std::map<std::string, int>{{Ip(1), 1}, {Ip(2), 1}}));
  EXPECT_TRUE(frame->IsFrameEnabled());
  const RolloutSnapshot paused = extras->Rollout().Window()->Shown();
  ASSERT_GE(paused.waves.size(), 1u);
  EXPECT_EQ(paused.waves[0].match, 2);
  EXPECT_TRUE(Child<QPushButton>("resume")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("pause")->isEnabled());
  EXPECT_EQ(test::StoredResult(*view, "5701"), std::make_pair(ResultKind::kWriteApp, 0));

  Child<QPushButton>("resume")->click();
  EXPECT_FALSE(frame->IsFrameEnabled());
  ASSERT_TRUE(WaitFor([&] { return Shown() == RolloutState::kDone; }, kLongMs));
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_EQ(Stores(), (std::map<std::string, int>{
                          {Ip(1), 1}, {Ip(2), 1}, {Ip(3), 1}, {Ip(4), 1}}));
  const RolloutSnapshot done = extras->Rollout().Window()->Shown();
  ASSERT_EQ(done.waves.size(), 2u);
  EXPECT_EQ(done.waves[1].match, 2);
  EXPECT_EQ(done.verified, 4);
  EXPECT_EQ(done.failures, 0);
  EXPECT_EQ(extras->Rollout().Window()->Waves()->rowCount(), 2);
  EXPECT_FALSE(view->Progress().IsOpen());
}

TEST_F(RolloutEngineTest, AbortCancelsTheRunningBatchAndNothingMoreIsWritten) {
  // Every phone's FTP moves no byte: the canary's write hangs until its time-out.
  ASSERT_NO_FATAL_FAILURE(StartAll(77, 3, [](int, test::SimTerminal& t) { t.ftp = "stall"; }));
  OpenWith(1, 1, 1, 1);
  Child<QPushButton>("start")->click();
  ASSERT_EQ(Shown(), RolloutState::kRunning);
  ASSERT_TRUE(WaitFor([&] { return Logins(Ip(1)) > 0; }, kLongMs));
  Child<QPushButton>("abort")->click();
  ASSERT_TRUE(WaitFor([&] { return Shown() == RolloutState::kAborted; }, kLongMs)) << Describe();
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_FALSE(Child<QLabel>("frameNote")->isVisible());
  EXPECT_TRUE(Child<QPushButton>("start")->isEnabled());
  // The cancel went through the manager's cancel request (its log line); no other phone was touched.
  EXPECT_NE(Cp932ToUtf8(test::ReadLogs(folder.Path())).find("処理キャンセル"), std::string::npos);
  simulator->Command(R"({"cmd":"ping","token":"end"})");
  ASSERT_EQ(simulator->WaitForRecords({{"event", "pong"}, {"token", "end"}}, 1).size(), 1u);
  EXPECT_EQ(Logins(Ip(2)), 0);
  EXPECT_EQ(Logins(Ip(3)), 0);
  EXPECT_LE(Stores()[Ip(1)], 1);
  EXPECT_EQ(Stores().count(Ip(2)) + Stores().count(Ip(3)), 0u);
}

TEST_F(RolloutEngineTest, ABrickedCanaryStopsTheRolloutAndTheWindowNamesIt) {
  ASSERT_NO_FATAL_FAILURE(StartAll(78, 3, [](int i, test::SimTerminal& t) {
    if (i == 1) t.firmware = "fw_brick";
  }));
  // A canary of 1 is smaller than the minimum sample of 5: its one failure stops.
  OpenWith(1, 2, 10, 5);
  Child<QPushButton>("start")->click();
  ASSERT_TRUE(WaitFor([&] { return Shown() == RolloutState::kThreshold; }, kLongMs)) << Describe();
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_TRUE(Child<QLabel>("stopText")->isVisible());
  EXPECT_EQ(Child<QLabel>("stopText")->text(), QStringLiteral("閾値超過により停止"));
  QListWidget* failing = Child<QListWidget>("failingPhones");
  ASSERT_EQ(failing->count(), 1);
  EXPECT_TRUE(failing->item(0)->text().startsWith(QStringLiteral("5701 127.000.078.001"))) << failing->item(0)->text().toStdString();
  EXPECT_TRUE(failing->item(0)->text().contains(QStringLiteral("応答なし")));
  EXPECT_EQ(Stores(), (std::map<std::string, int>{{Ip(1), 1}}));
  // The silent phone was asked while the rollout held the frame (a bricked phone ignores what it gets).
  EXPECT_FALSE(simulator->RecordsWhere({{"event", "udp_ignored"}, {"terminal", Ip(1)}}).empty());
  EXPECT_EQ(hub->Store().ReadVerifications(false).at(0).roundsSent, 1);
}

TEST_F(RolloutEngineTest, AFleetWithAMismatchAndABusyPhoneRunsEveryWaveAndRetriesTheBusyOne) {
  ASSERT_NO_FATAL_FAILURE(StartAll(79, 14, [](int i, test::SimTerminal& t) {
    if (i == 5) t.firmware = "fw_other:A7.77";  // comes back with another version
    if (i == 9) t.inUse = 1;                     // in use at its first write
  }));
  OpenWith(2, 2, 8, 5);
  Child<QSpinBox>("failPercent")->setValue(20);
  Child<QPushButton>("start")->click();
  ASSERT_TRUE(WaitFor([&] { return !RolloutActive(Shown()); }, kLongMs)) << Describe();
  ASSERT_EQ(Shown(), RolloutState::kDone) << Describe();
  const RolloutSnapshot done = extras->Rollout().Window()->Shown();
  // 2, 4, 8 and one retry wave for the busy phone; 1 failure in 6 judged is the highest rate (17 % <= 20 %).
  ASSERT_EQ(done.waves.size(), 4u);
  EXPECT_EQ(done.waves[0].phones, 2);
  EXPECT_EQ(done.waves[1].phones, 4);
  EXPECT_EQ(done.waves[1].failed, 1);
  EXPECT_EQ(done.waves[2].phones, 8);
  EXPECT_TRUE(done.waves[3].retryWave);
  EXPECT_EQ(done.waves[3].match, 1);
  EXPECT_EQ(done.verified, 14);
  EXPECT_EQ(done.failures, 1);
  EXPECT_FALSE(Child<QLabel>("stopText")->isVisible());
  EXPECT_EQ(Stores()[Ip(9)], 1);  // its busy attempt never reached FTP
  EXPECT_EQ(extras->Rollout().Window()->Waves()->item(3, 0)->text(), QStringLiteral("4 (再試行)"));
  EXPECT_EQ(extras->Rollout().Window()->Chart()->Bars().size(), 4u);
  EXPECT_TRUE(frame->IsFrameEnabled());

  if (const char* pictures = std::getenv("VEXTOR_PICTURES")) {
    RolloutWindow* window = extras->Rollout().Window();
    window->resize(1040, 700);
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QString::fromUtf8(pictures) + QStringLiteral("/rollout.png")));
  }
}

}  // namespace
}  // namespace vx
