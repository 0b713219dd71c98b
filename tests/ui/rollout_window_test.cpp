// 「段階ロールアウト」 over a real register with a stand-in manager that records
// what is posted: the menu opens (and raises) the window, its targets are
// copies of the selected rows or of every row the filter shows, the phones
// already on the file's version are listed apart, the parameters are checked
// and stored, 開始 asks (after the automatic registration's warning when it
// holds the same program), the wave's batch goes out as the menu's write with
// the window's own progress handle, the frame stays disabled until the
// rollout ends, 中止 sends the cancel request, a rollout cut by a restart of
// the program comes back as 「中断」 and 再開 re-runs its cut wave. The chart
// draws a known set of waves.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/codes.h"
#include "extras/extras_hub.h"
#include "extras/extras_store.h"
#include "maintenance_fixture.h"
#include "support/program_file.h"
#include "ui/common/progress_dialog.h"
#include "ui/extras/extras_ui.h"
#include "ui/extras/rollout_batch_link.h"
#include "ui/extras/rollout_chart.h"
#include "ui/extras/rollout_command.h"
#include "ui/extras/rollout_window.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::WaitFor;

class RolloutWindowTest : public test::ViewFixture {
 protected:
  RolloutWindowTest() {
    folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
    folder.WriteFile("Apli/app_v2.s", test::ProgramFile("A2.01"));
    folder.WriteFile("Boot/boot_v3.s", test::ProgramFile("B3.00"));
    Insert({{"5401", "192.168.054.001", test::Ole(2024, 3, 4), "00:54:00:00:00:01"},
            {"5402", "192.168.054.002", test::Ole(2024, 3, 3), "00:54:00:00:00:02"},
            {"5403", "192.168.054.003", test::Ole(2024, 3, 2), "00:54:00:00:00:03"},
            {"5404", "192.168.054.004", test::Ole(2024, 3, 1), "00:54:00:00:00:04"}});
    Exec("UPDATE TermInfo SET VerApli='A2.01' WHERE LTrim(TermID)='5403'");
    Exec("UPDATE ConfigInfo SET UDPPort=4321");
    view->OnInitialUpdate();
    view->selectionModel()->clearSelection();  // the first update selected row 0: every row is the target
    commands = new MaintenanceCommands(*view, &files);
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error);
    EXPECT_NE(hub, nullptr) << error;
    extras = new ExtrasUi(*hub, *view, *commands, &files);
  }
  ~RolloutWindowTest() override {
    delete extras;
    hub.reset();
  }

  RolloutWindow* Open() {
    state->menuBusy.store(1);  // the menu was open; the command's end lets the flag fall
    view->OnCommand(ID_EXTRAS_ROLLOUT);
    return extras->Rollout().Window();
  }
  template <typename T>
  T* Child(const char* name) {
    return extras->Rollout().Window()->findChild<T*>(QString::fromUtf8(name));
  }
  // The firmware requests the stand-in manager got since the last call.
  std::vector<std::unique_ptr<RequestBlock>> Requests() {
    std::vector<std::unique_ptr<RequestBlock>> blocks;
    for (Message& m : manager->Take())
      if (auto block = TakeBlock<RequestBlock>(m)) blocks.push_back(std::move(block));
    return blocks;
  }
  // The manager's answer to a batch: every target with `status`.
  void Answer(const RequestBlock& request, std::uint16_t status) {
    auto block = MakeRequest(manager->Id(), request.kind + 1, true);
    block->targets->progressWindow = request.targets->progressWindow;
    block->targets->done = 1;
    for (const auto& t : request.targets->targets) block->targets->Add(*t).status = status;
    state->router.PostThreadMessage(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }
  RolloutState Shown() { return extras->Rollout().Window()->Shown().state; }
  std::vector<std::string> TargetIds() {
    std::vector<std::string> ids;
    for (const RolloutTarget& t : extras->Rollout().Window()->Plan().targets) ids.push_back(t.termId);
    return ids;
  }
  void ChooseAppFile() {
    files.Answer(folder / "Apli/app_v2.s");
    extras->Rollout().Window()->ChooseFile();
  }
  std::string ExtrasIni() const {
    std::ifstream in(folder / "Config/Extras.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  std::unique_ptr<ExtrasHub> hub;
  ExtrasUi* extras = nullptr;
};

TEST_F(RolloutWindowTest, TheMenuOpensOneWindowAndItsTargetsAreCopiesOfTheSelectionOrOfEveryRowShown) {
  RolloutWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("段階ロールアウト"));
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(Open(), window);  // raised, not a second one

  // No selection: every row the list shows, in row order (newest first here).
  view->selectionModel()->clearSelection();
  window->TakeTargets();
  ChooseAppFile();
  ASSERT_EQ(files.Requests().size(), 1u);
  EXPECT_EQ(files.Requests()[0].initialName, folder / "Apli/*.s");
  EXPECT_EQ(files.Requests()[0].filter, "プログラムファイル (*.s)|*.s||");
  EXPECT_EQ(Child<QLabel>("expected")->text(), QStringLiteral("A2.01"));
  // 5403 already runs A2.01: listed apart, not a target.
  EXPECT_EQ(TargetIds(), (std::vector<std::string>{"5401", "5402", "5404"}));
  EXPECT_EQ(Child<QLabel>("targetCount")->text(), QStringLiteral("表示中の 3 台"));
  ASSERT_EQ(Child<QListWidget>("skipped")->count(), 1);
  EXPECT_TRUE(Child<QListWidget>("skipped")->item(0)->text().startsWith(QStringLiteral("5403")));
  // The boot kind compares the boot version: nobody is set aside.
  window->SetKind(FirmwareTarget::kBoot);
  files.Answer(folder / "Boot/boot_v3.s");
  window->ChooseFile();
  EXPECT_EQ(files.Requests().back().initialName, folder / "Boot/*.s");
  EXPECT_EQ(TargetIds().size(), 4u);
  window->SetKind(FirmwareTarget::kApplication);
  ChooseAppFile();

  // The selection, in ascending row order whatever order it was made in.
  test::SelectTerminals(*view, {"5404", "5402"});
  window->TakeTargets();
  EXPECT_EQ(TargetIds(), (std::vector<std::string>{"5402", "5404"}));
  EXPECT_EQ(Child<QLabel>("targetCount")->text(), QStringLiteral("選択中の 2 台"));

  // A filter: the rows it shows.
  view->selectionModel()->clearSelection();
  view->Condition().FCndTermID1 = 3;
  view->Condition().FInfoTermID1 = "*4";
  view->Reload(false);
  view->WaitForLoad();
  ASSERT_EQ(ShownIds(), (std::vector<std::string>{"5404"}));
  window->TakeTargets();
  EXPECT_EQ(TargetIds(), (std::vector<std::string>{"5404"}));

  // Copies: the list changing under the window changes nothing in it.
  Exec("DELETE FROM TermInfo WHERE LTrim(TermID)='5404'");
  view->Reload(false);
  view->WaitForLoad();
  EXPECT_EQ(TargetIds(), (std::vector<std::string>{"5404"}));
  const RolloutTarget& copy = window->Plan().targets[0];
  EXPECT_EQ(copy.ip, "192.168.054.004");
  EXPECT_EQ(copy.mac, "00:54:00:00:00:04");
  EXPECT_EQ(copy.udpPort, 4321);

  // The help explains the threshold with a worked example.
  const QString help = Child<QTextBrowser>("help")->toPlainText();
  for (const char* part : {"1 ÷ 24", "最小母数", "保留は失敗に数えません", "ちょうど閾値"})
    EXPECT_TRUE(help.contains(QString::fromUtf8(part))) << part;
}

TEST_F(RolloutWindowTest, ParametersAreCheckedAndStoredAndNothingStartsWithoutYes) {
  Open();
  ChooseAppFile();
  const struct {
    const char* hours;
    int canary;
    int maxWave;
    const char* message;  // nullptr: valid
  } cases[] = {
      {"25:00-06:00", 5, 200, "実行可能時間帯は hh:mm-hh:mm の形式で入力してください（例: 22:00-06:00）。"},
      {"22:00", 5, 200, "実行可能時間帯は hh:mm-hh:mm の形式で入力してください（例: 22:00-06:00）。"},
      {"", 5, 200, "実行可能時間帯は hh:mm-hh:mm の形式で入力してください（例: 22:00-06:00）。"},
      {"08:00-18:00", 10, 4, "カナリア台数は最大波サイズ以下にしてください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hours);
    Child<QLineEdit>("hours")->setText(QString::fromUtf8(c.hours));
    Child<QSpinBox>("canarySize")->setValue(c.canary);
    Child<QSpinBox>("maxWave")->setValue(c.maxWave);
    messages.Clear();
    Child<QPushButton>("start")->click();
    ASSERT_EQ(messages.Calls().size(), 1u);
    EXPECT_EQ(messages.Calls()[0].text, c.message);
    EXPECT_EQ(ExtrasIni().find("[Rollout]"), std::string::npos);
    EXPECT_TRUE(Requests().empty());
  }
  // The spin boxes hold their ranges: nothing out of range can be entered.
  Child<QSpinBox>("failPercent")->setValue(150);
  EXPECT_EQ(Child<QSpinBox>("failPercent")->value(), kFailPercentRange.high);

  Child<QLineEdit>("hours")->setText(QStringLiteral("22:00-06:00"));
  Child<QSpinBox>("canarySize")->setValue(1);
  Child<QSpinBox>("growthFactor")->setValue(3);
  Child<QSpinBox>("maxWave")->setValue(150);
  Child<QSpinBox>("failPercent")->setValue(7);
  Child<QSpinBox>("minSample")->setValue(9);
  Child<QSpinBox>("soakMinutes")->setValue(0);
  Child<QSpinBox>("restartsPerMinute")->setValue(12);
  // "いいえ" to the question: nothing stored, nothing posted, the frame free.
  messages.Clear();
  messages.Answer(IDNO);
  Child<QPushButton>("start")->click();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text, "段階ロールアウトを開始します。\nよろしいですか？");
  EXPECT_EQ(messages.Calls()[0].type, static_cast<unsigned>(MB_ICONQUESTION | MB_YESNO));
  EXPECT_EQ(ExtrasIni().find("[Rollout]"), std::string::npos);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(frame->IsFrameEnabled());

  // "はい": stored under [Rollout] and read back as entered.
  messages.Clear();
  Child<QPushButton>("start")->click();
  ASSERT_EQ(messages.Calls().size(), 1u);
  const std::string ini = ExtrasIni();
  for (const char* line : {"CanarySize=1", "GrowthFactor=3", "MaxWave=150", "FailPercent=7", "MinSample=9",
                           "SoakMinutes=0", "Hours=22:00-06:00", "RestartsPerMinute=12"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  EXPECT_NE(ini.find("Enabled=1"), std::string::npos);  // the switch kept
  const RolloutParams back = LoadRolloutParams(folder.Path());
  EXPECT_EQ(back.growthFactor, 3);
  EXPECT_EQ(back.hoursStart, 22 * 60);
  EXPECT_EQ(back.hoursEnd, 6 * 60);
  // A new window shows the stored values.
  extras->Rollout().Window()->ShowParams(RolloutParams{});
  extras->Rollout().Window()->ShowParams(LoadRolloutParams(folder.Path()));
  EXPECT_EQ(Child<QSpinBox>("restartsPerMinute")->value(), 12);
  EXPECT_EQ(Child<QLineEdit>("hours")->text(), QStringLiteral("22:00-06:00"));
}

TEST_F(RolloutWindowTest, TheAutomaticRegistrationOfTheSameProgramIsWarnedOfBeforeTheQuestion) {
  const struct {
    std::string apliPath;  // registered for the model
    bool warned;
  } cases[] = {{folder / "Apli/app_v2.s", true}, {folder / "Apli/other.s", false}, {"", false}};
  folder.WriteFile("Apli/other.s", test::ProgramFile("A1.50"));
  Open();
  ChooseAppFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apliPath);
    folder.WriteFile("Config/FirmFilePath.ini",
                     "[VX-100 A]\r\nModelType=A\r\nApliFilePath=" + c.apliPath + "\r\nBootFilePath=\r\n");
    messages.Clear();
    messages.Answer(IDNO);  // to the first box
    Child<QPushButton>("start")->click();
    ASSERT_EQ(messages.Calls().size(), 1u);
    const std::string& text = messages.Calls()[0].text;
    EXPECT_EQ(text.find("段階ロールアウトを経ずに") != std::string::npos, c.warned) << text;
    EXPECT_EQ(text == "段階ロールアウトを開始します。\nよろしいですか？", !c.warned);
    if (c.warned) {
      EXPECT_EQ(messages.Calls()[0].type, static_cast<unsigned>(MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2));
    }
    EXPECT_TRUE(Requests().empty());
  }
  // Warned and answered "はい": the question follows.
  folder.WriteFile("Config/FirmFilePath.ini",
                   "[VX-100 A]\r\nModelType=A\r\nApliFilePath=" + folder / "Apli/app_v2.s" + "\r\nBootFilePath=\r\n");
  messages.Clear();
  messages.Answer(IDYES);
  messages.Answer(IDNO);
  Child<QPushButton>("start")->click();
  ASSERT_EQ(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls()[1].text, "段階ロールアウトを開始します。\nよろしいですか？");
}

TEST_F(RolloutWindowTest, AWaveIsTheMenusWriteAndTheFrameStaysDisabledUntilTheRolloutEnds) {
  Open();
  ChooseAppFile();
  Child<QSpinBox>("canarySize")->setValue(2);
  Child<QSpinBox>("growthFactor")->setValue(1);
  Child<QSpinBox>("maxWave")->setValue(2);
  Child<QPushButton>("start")->click();
  ASSERT_TRUE(WaitFor([&] { return Shown() == RolloutState::kRunning; }));
  EXPECT_FALSE(frame->IsFrameEnabled());
  EXPECT_TRUE(Child<QLabel>("frameNote")->isVisible());
  EXPECT_EQ(Child<QLabel>("frameNote")->text(), QStringLiteral("段階ロールアウトの実行中は、メイン画面を操作できません。"));
  EXPECT_FALSE(Child<QPushButton>("start")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("abort")->isEnabled());

  // The canary: the first two targets, as the menu's application write builds them.
  std::vector<std::unique_ptr<RequestBlock>> posted;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& b : Requests()) posted.push_back(std::move(b));
    return !posted.empty();
  }));
  ASSERT_EQ(posted.size(), 1u);
  const RequestBlock& canary = *posted[0];
  EXPECT_EQ(canary.kind, RequestKind::kWriteApp);
  EXPECT_EQ(canary.targets->progressWindow, extras->Rollout().Link()->Handle());
  EXPECT_NE(canary.targets->progressWindow, view->Progress().Handle());
  ASSERT_EQ(canary.targets->size(), 2u);
  EXPECT_EQ(canary.targets->targets[0]->termId, "5401");
  EXPECT_EQ(canary.targets->targets[1]->termId, "5402");
  EXPECT_EQ(canary.targets->targets[0]->macAddress, "00:54:00:00:00:01");
  EXPECT_EQ(canary.targets->targets[0]->ipAddress, IpValueFromText("192.168.054.001"));
  EXPECT_EQ(canary.targets->targets[0]->udpPort, 4321);
  EXPECT_EQ(canary.targets->targets[0]->localPath, folder / "Apli/app_v2.s");
  EXPECT_FALSE(view->Progress().IsOpen());

  // 中止 while it runs: the cancel request with the batch's own handle.
  Child<QPushButton>("abort")->click();
  std::vector<std::unique_ptr<RequestBlock>> cancel;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& b : Requests()) cancel.push_back(std::move(b));
    return !cancel.empty();
  }));
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0]->kind, RequestKind::kCancel);
  EXPECT_EQ(cancel[0]->targets->progressWindow, canary.targets->progressWindow);
  EXPECT_FALSE(frame->IsFrameEnabled());  // until the batch has come back
  // The batch comes back cancelled: stored as the menu's answer, the frame free again.
  Answer(canary, SessionError::kCancelled);
  ASSERT_TRUE(WaitFor([&] { return Shown() == RolloutState::kAborted; }));
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_FALSE(Child<QLabel>("frameNote")->isVisible());
  EXPECT_EQ(test::StoredResult(*view, "5401"), std::make_pair(ResultKind::kWriteApp, 7));
  EXPECT_TRUE(Child<QPushButton>("start")->isEnabled());
  ASSERT_GE(extras->Rollout().Window()->Waves()->rowCount(), 1);
  EXPECT_EQ(extras->Rollout().Window()->Waves()->item(0, 0)->text(), QStringLiteral("1 (ｶﾅﾘｱ)"));
  EXPECT_EQ(extras->Rollout().Window()->Waves()->item(0, 1)->text(), QStringLiteral("2"));
  extras->Rollout().Controller()->Flush();
  EXPECT_TRUE(Requests().empty());  // nothing more was started
}

TEST_F(RolloutWindowTest, ARolloutCutByARestartComesBackAsInterruptedAndResumeRerunsItsWave) {
  Open();
  ChooseAppFile();
  Child<QSpinBox>("canarySize")->setValue(2);
  Child<QPushButton>("start")->click();
  std::vector<std::unique_ptr<RequestBlock>> posted;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& b : Requests()) posted.push_back(std::move(b));
    return !posted.empty();
  }));
  // The program goes while the canary's batch runs.
  extras->Rollout().Controller()->Flush();
  delete extras;
  extras = nullptr;
  hub.reset();
  frame->EnableFrame(true);  // a new start of the program

  std::string error;
  hub = ExtrasHub::Start(folder.Path(), error);
  ASSERT_NE(hub, nullptr) << error;
  extras = new ExtrasUi(*hub, *view, *commands, &files);
  RolloutWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Shown(), RolloutState::kInterrupted);
  EXPECT_EQ(Child<QLabel>("state")->text(), QStringLiteral("中断"));
  EXPECT_TRUE(frame->IsFrameEnabled());  // nothing runs until 再開
  EXPECT_TRUE(Child<QPushButton>("resume")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("start")->isEnabled());
  EXPECT_TRUE(Requests().empty());

  Child<QPushButton>("resume")->click();
  ASSERT_TRUE(WaitFor([&] { return Shown() == RolloutState::kRunning; }));
  EXPECT_FALSE(frame->IsFrameEnabled());
  std::vector<std::unique_ptr<RequestBlock>> again;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& b : Requests()) again.push_back(std::move(b));
    return !again.empty();
  }));
  ASSERT_EQ(again[0]->kind, RequestKind::kWriteApp);
  ASSERT_EQ(again[0]->targets->size(), 2u);
  EXPECT_EQ(again[0]->targets->targets[0]->termId, "5401");
}

// Counts the pixels of one colour inside a rectangle of the image.
int Pixels(const QImage& image, const QRect& area, const QColor& colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

TEST(RolloutChart, KnownWavesAreDrawnAsStackedBarsWithTheThresholdAcrossEach) {
  std::vector<RolloutWaveRow> waves(3);
  waves[0] = {1, false, 5, 5, 4, 1, 0, RolloutWaveState::kDone};
  waves[1] = {2, false, 20, 20, 14, 2, 4, RolloutWaveState::kDone};
  waves[2] = {3, false, 40, 10, 10, 0, 0, RolloutWaveState::kVerifying};
  RolloutChart chart;
  chart.resize(600, 360);
  chart.SetBars(RolloutBars(waves), 50.0);
  ASSERT_EQ(chart.Bars().size(), 3u);
  EXPECT_EQ(chart.Bars()[0].label, QStringLiteral("ｶﾅﾘｱ"));
  EXPECT_EQ(chart.Bars()[2].label, QStringLiteral("第3波"));
  const QImage image = chart.grab().toImage();

  const QRect b0 = chart.BarRect(0), b1 = chart.BarRect(1), b2 = chart.BarRect(2);
  // Heights follow the phones: 5, 20, 40 of the tallest's 40.
  EXPECT_NEAR(b2.height(), 8.0 * b0.height(), 8.0);
  EXPECT_NEAR(b2.height(), 2.0 * b1.height(), 2.0);
  EXPECT_EQ(b0.bottom(), b2.bottom());
  auto area = [](const QRect& bar, double from, double to) {  // a band of the bar, 0 = bottom, 1 = top
    return QRect(bar.left() + 3, bar.bottom() - static_cast<int>(bar.height() * to) + 1, bar.width() - 6,
                 std::max(1, static_cast<int>(bar.height() * (to - from)) - 2));
  };
  // Bar 2 of 20: 失敗 2 at the bottom, 保留 4 above it, 一致 14 on top.
  EXPECT_GT(Pixels(image, area(b1, 0.0, 0.08), RolloutFailColour()), 0);
  EXPECT_EQ(Pixels(image, area(b1, 0.0, 0.08), RolloutMatchColour()), 0);
  EXPECT_GT(Pixels(image, area(b1, 0.12, 0.28), RolloutDeferredColour()), 0);
  EXPECT_GT(Pixels(image, area(b1, 0.35, 0.95), RolloutMatchColour()), 0);
  EXPECT_EQ(Pixels(image, area(b1, 0.35, 0.95), RolloutFailColour()), 0);
  // Bar 3: 10 of 40 judged: the upper three quarters stay empty.
  EXPECT_GT(Pixels(image, area(b2, 0.02, 0.22), RolloutMatchColour()), 0);
  EXPECT_EQ(Pixels(image, area(b2, 0.3, 0.95), RolloutMatchColour()), 0);
  // The threshold across bar 1 at half its 5 verdicts (2.5 phones), dashed in its colour.
  const int y = b0.bottom() + 1 - static_cast<int>(b2.height() * 2.5 / 40.0);
  EXPECT_GT(Pixels(image, QRect(b0.left() - 4, y - 1, b0.width() + 8, 3), RolloutThresholdColour()), 3);
  // Nothing drawn in the chart's colours outside the bars (legend row aside).
  const QRect gap(b0.right() + 6, b0.top(), b1.left() - b0.right() - 12, b0.height());
  EXPECT_EQ(Pixels(image, gap, RolloutMatchColour()) + Pixels(image, gap, RolloutFailColour()), 0);
}

}  // namespace
}  // namespace vx
