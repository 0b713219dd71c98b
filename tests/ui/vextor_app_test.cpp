// Start-up and shutdown of the program: the "/wait=" option, every failure
// with its message, a full start with the engine threads and reporting
// terminals, and a second instance refused while the first runs.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "db/db_connection.h"
#include "db/register_schema.h"
#include "platform/instance_lock.h"
#include "scripted_message_service.h"
#include "support/temp_folder.h"
#include "support/termsim_process.h"
#include "ui/app/main_frame.h"
#include "ui/app/vextor_app.h"
#include "ui/list/empty_list_hint.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"
#include "ui_test_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

TEST(WaitValue, OptionParsing) {
  const struct {
    const char* commandLine;
    int wait;
  } cases[] = {
      {"", 100},
      {"/wait=250", 250},
      {"/WAIT=250", 250},
      {"   /Wait=250", 250},
      {"report.txt /wait=75", 75},       // anywhere in the line
      {"/wait=50 /other", 50},           // cut at the first blank
      {"/wait=12abc", 12},               // decimal digits up to the first other character
      {"/wait=30/wait=40", 30},          // the first occurrence counts
      {"/wait=abc", 100},
      {"/wait=0", 100},
      {"/wait=", 100},
      {"/wait= 50", 100},
      {"/waiting=50", 100},
      {"/wait=-20", -20},                // stored as given; the manager never waits on it
      {"/wait=99999999999", INT_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VextorApp::ParseWaitValue(c.commandLine), c.wait) << "\"" << c.commandLine << "\"";
  }
}

const char kAccounts[] = "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";

// A program folder with its register and FTP accounts.
struct ProgramFixture : testing::Test {
  ProgramFixture() {
    std::string error;
    EXPECT_TRUE(CreateRegisterFile(folder / kDatabaseFileName, error)) << error;
    folder.WriteFile("Config/FTPauth.ini", kAccounts);
  }
  // Changes the register before the program opens it.
  void Register(const std::string& sql) {
    DbConnection db;
    std::string error;
    ASSERT_TRUE(db.OpenExisting(folder / kDatabaseFileName, error)) << error;
    db.Exec(sql);
    db.Close();
  }
  StartupOptions Options() const {
    StartupOptions o;
    o.programFolder = folder.Path();
    o.lockFolder = folder.Path();
    o.closeGraceMs = 50;
    o.tickMs = 10;
    o.showWindow = false;
    o.watchSignals = false;
    o.commOptions.bindAddress = inet_addr("127.0.6.1");
    return o;
  }
  test::TempProgramFolder folder;
  test::ScriptedMessageService messages;
};

TEST_F(ProgramFixture, EveryStartFailureShowsItsMessageAndEndsWithoutAWindow) {
  enum Setup { kLockHeld, kNoAccount, kSupervisorWithModels, kBrokenRegister, kNoRegister };
  const struct {
    Setup setup;
    const char* caption;
    const char* text;
    unsigned icon;
  } cases[] = {
      {kLockHeld, "重複起動エラー",
       "ロメリア管理用ツールは既に起動しているか､現在使用不能な状態にあります｡\n前回､異常終了した場合は､Windowsを再起動してください｡",
       MB_ICONSTOP},
      {kNoAccount, "起動エラー", "FTPアカウントが設定されていません。\nプログラムを終了します。", MB_ICONEXCLAMATION},
      {kSupervisorWithModels, "起動エラー",
       "複数機種のFTPアカウントを設定している場合、スーパーバイザ設定はできません。\nプログラムを終了します。",
       MB_ICONEXCLAMATION},
      {kBrokenRegister, "DB Error",
       "データベースを最適化できませんでした。データベースファイルを確認してください。\nプログラムを終了します。",
       MB_ICONEXCLAMATION},
      {kNoRegister, "DB Error",
       "データベースを最適化できませんでした。データベースファイルを確認してください。\nプログラムを終了します。",
       MB_ICONEXCLAMATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    test::TempProgramFolder home;
    std::string error;
    ASSERT_TRUE(CreateRegisterFile(home / kDatabaseFileName, error));
    home.WriteFile("Config/FTPauth.ini", kAccounts);
    InstanceLock other(home.Path());
    switch (c.setup) {
      case kLockHeld: ASSERT_TRUE(other.Acquire()); break;
      case kNoAccount: fs::remove(home / "Config/FTPauth.ini"); break;
      case kSupervisorWithModels:
        home.WriteFile("Config/FTPauth.ini",
                       "[System]\r\nCount=2\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=a\r\nPW=b\r\n"
                       "[ModelSet2]\r\nMODEL=Supervisor\r\nID=c\r\nPW=d\r\n");
        break;
      case kBrokenRegister: home.WriteFile(kDatabaseFileName, "this is not a register"); break;
      case kNoRegister: fs::remove(home / kDatabaseFileName); break;
    }
    const std::string registerBefore = fs::exists(home / kDatabaseFileName) ? home.ReadFile(kDatabaseFileName) : "";

    test::ScriptedMessageService answers;
    VextorApp app(&answers);
    StartupOptions o = Options();
    o.programFolder = home.Path();
    o.lockFolder = home.Path();
    EXPECT_FALSE(app.Start(o));
    ASSERT_EQ(answers.Calls().size(), 1u);
    const auto& call = answers.Calls()[0];
    EXPECT_TRUE(call.system);
    EXPECT_EQ(call.caption, c.caption);
    EXPECT_EQ(call.text, c.text);
    EXPECT_EQ(call.type & MB_ICONMASK, c.icon);
    EXPECT_EQ(app.Frame(), nullptr);
    EXPECT_FALSE(app.HoldsInstanceLock());

    // Nothing stored is lost; a refused second start touches nothing at all.
    if (c.setup != kNoRegister) {
      EXPECT_EQ(home.ReadFile(kDatabaseFileName), registerBefore);
    } else {
      EXPECT_FALSE(fs::exists(home / kDatabaseFileName));
    }
    if (c.setup == kLockHeld) {
      EXPECT_FALSE(fs::exists(home / "FTPTimer.ini"));
      EXPECT_TRUE(fs::is_empty(home / "Log"));
    } else {
      EXPECT_TRUE(other.Acquire());  // the failed start gave the lock back
    }
  }
}

TEST_F(ProgramFixture, FullStartRunsTheEngineAndShowsReportingTerminals) {
  const std::uint16_t port = test::FreeUdpPort("127.0.6.1");
  ASSERT_NE(port, 0);
  Register("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port) + ", EditerPath=''");
  StartupOptions o = Options();
  o.commandLine = "/WAIT=20";
  o.showWindow = true;
  VextorApp app(&messages);
  ASSERT_TRUE(app.Start(o));
  EXPECT_TRUE(messages.Calls().empty());
  EXPECT_TRUE(app.HoldsInstanceLock());
  AppState& state = *app.State();
  EXPECT_EQ(state.waitValue.load(), 20);
  EXPECT_NE(state.uiThreadId.load(), kNoThread);
  EXPECT_NE(state.commMgrThreadId.load(), kNoThread);
  EXPECT_NE(state.timerThreadId.load(), kNoThread);
  EXPECT_TRUE(fs::exists(folder / "FTPTimer.ini"));
  ASSERT_NE(app.Frame(), nullptr);
  EXPECT_TRUE(app.Frame()->isVisible());
  EXPECT_EQ(app.Frame()->windowTitle(), QStringLiteral("ロメリア 管理用ツール"));
  // The first rows are read beside the engine's start; the rows wait for it.
  EXPECT_EQ(app.View()->Model().rowCount(), 0);
  EXPECT_EQ(app.Frame()->StatusText(), QStringLiteral(" 全部で 0 件の端末情報を表示しています。"));
  SystemSettings settings;
  ASSERT_EQ(app.View()->Database().ReadSystemSettings(settings), 0);
  EXPECT_EQ(settings.EditerPath, "/usr/bin/xdg-open");
  EXPECT_EQ(settings.UDPPort, port);
  // The empty list says where terminals come from, with the port listened on.
  QLabel* hint = app.View()->findChild<EmptyListHint*>()->label();
  ASSERT_TRUE(WaitFor([&] { return hint->isVisible(); }));
  EXPECT_EQ(hint->text(), QString::fromUtf8("端末が報告すると一覧に表示されます（UDP %1）").arg(port));

  // A second instance is refused while this one runs.
  test::ScriptedMessageService second;
  VextorApp other(&second);
  StartupOptions o2 = o;
  EXPECT_FALSE(other.Start(o2));
  ASSERT_EQ(second.Calls().size(), 1u);
  EXPECT_EQ(second.Calls()[0].caption, "重複起動エラー");

  // Terminals that report themselves reach the list: the manager listens on
  // the configured port, and the timer thread brings the one reload.
  test::TermsimConfig sim;
  sim.toolAddress = "127.0.6.1";
  sim.toolPort = port;
  sim.udpPort = port;
  sim.maxSeconds = 60;
  for (int i = 0; i < 3; ++i) {
    test::SimTerminal t;
    t.ip = "127.0.6." + std::to_string(10 + i);
    t.id = "70" + std::to_string(i);
    t.mac = "00:66:00:00:00:0" + std::to_string(i);
    t.ftp = "off";
    t.reportOnStart = true;
    sim.terminals.push_back(t);
  }
  test::TermsimProcess simulator(sim);
  std::string error;
  ASSERT_TRUE(simulator.Start(&error)) << error;
  ASSERT_TRUE(WaitFor([&] { return app.View()->Model().rowCount() == 3; }, 15000));
  EXPECT_EQ(app.Frame()->StatusText(), QStringLiteral(" 全部で 3 件の端末情報を表示しています。"));
  EXPECT_FALSE(hint->isVisible());  // gone with the first rows
  std::vector<std::string> ids;
  for (const TerminalEntry& e : app.View()->Model().Entries()) ids.push_back(e.TermID + " " + e.IPAddr);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"700 127.000.006.010", "701 127.000.006.011", "702 127.000.006.012"}));
  // Every report was acknowledged by the manager.
  EXPECT_EQ(simulator.WaitForRecords({{"event", "udp_in"}, {"name", "ReportAck"}}, 3).size(), 3u);

  // Closing: stop messages, the grace, the window gone; the end gives the lock back.
  bool closed = false;
  QObject::connect(&app, &VextorApp::frameClosed, [&] { closed = true; });
  app.Frame()->RequestClose();
  EXPECT_TRUE(closed);
  app.Shutdown();
  InstanceLock again(folder.Path());
  EXPECT_TRUE(again.Acquire());
}

TEST_F(ProgramFixture, ASigtermWhileTerminalsAreServedClosesOnceTheyEnd) {
  // Closing is refused while remote slots are in use; the signal is kept, and
  // the program closes when they are free, without a second signal.
  const std::uint16_t port = test::FreeUdpPort("127.0.6.1");
  ASSERT_NE(port, 0);
  Register("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port));
  StartupOptions o = Options();
  o.watchSignals = true;
  VextorApp app(&messages);
  ASSERT_TRUE(app.Start(o));
  bool closed = false;
  QObject::connect(&app, &VextorApp::frameClosed, [&] { closed = true; });
  app.State()->engineBusy = 2;  // as the manager keeps it while two slots serve terminals
  ::raise(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return app.Frame()->CloseWaitsForEngine(); }));
  EXPECT_FALSE(closed);
  app.State()->engineBusy = 0;
  EXPECT_TRUE(WaitFor([&] { return closed; }));
  EXPECT_FALSE(app.Frame()->CloseWaitsForEngine());
  app.Shutdown();
}

// Whether the process has its own SIGTERM handler (the caught-signal mask of
// /proc/<pid>/status).
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1u;
  }
  return false;
}

// The soft and hard "Max core file size" of /proc/<pid>/limits.
std::string CoreLimitOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream fields(line.substr(18));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return std::string();
}

TEST_F(ProgramFixture, TheProgramRefusesASecondInstanceAndClosesOnSigterm) {
  const std::uint16_t port = test::FreeUdpPort("127.0.6.1");
  Register("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Started as from a shell that allows cores.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = core.rlim_max;
    setrlimit(RLIMIT_CORE, &core);
    unsetenv("VEXTOR_ALLOW_CORE");
    setenv("VEXTOR_HOME", folder.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(VEXTOR_BINARY, VEXTOR_BINARY, "/wait=10", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The first instance is up once it catches SIGTERM, the last step of its
  // start; a signal before that would end it the default way.
  const bool up = WaitFor([&] { return CatchesSigterm(child); }, 20000);
  // It wrote its core-file limit before anything else: a crash dumps no password.
  EXPECT_EQ(CoreLimitOf(child), "0 0");
  VextorApp second(&messages);
  const bool started = up && second.Start(Options());
  int status = 0;
  kill(child, SIGTERM);
  bool ended = false;
  WaitFor([&] { return ended = ended || waitpid(child, &status, WNOHANG) == child; }, 20000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(up);
  EXPECT_FALSE(started);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "重複起動エラー");
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The first instance is gone and so is its lock.
  InstanceLock again(folder.Path());
  EXPECT_TRUE(again.Acquire());
}

}  // namespace
}  // namespace vx
