// The maintenance commands end to end: the list view with the real timer
// thread and communication manager, and simulated terminals with their FTP
// servers. Each command runs on a selection and must leave the stored result
// per terminal, the list texts after the reload, the log lines and the files
// on both sides; "中止" during a batch; terminal reports gathered into one reload.
// Loopback blocks 127.0.0.120-124, 125-126, 127-128, 130-155 and 160-165, and
// 127.0.26.10-13 (one per test).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "../editor/editor_test_support.h"
#include "app/codes.h"
#include "db/db_connection.h"
#include "db/register_schema.h"
#include "engine/comm_mgr_thread.h"
#include "engine/timer_thread.h"
#include "engine_fixture.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "platform/local_time.h"
#include "platform/udp_socket.h"
#include "support/log_files.h"
#include "support/termsim_process.h"
#include "ui/app/main_menu.h"
#include "ui/common/progress_dialog.h"
#include "ui/editor/setting_editor_dialog.h"
#include "ui/editor/setting_file_commands.h"
#include "ui/app/vextor_app.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::Ole;
using test::WaitFor;

// The three contents differ, so comparing a file with one of them tells whose bytes it holds: the
// local side's, the simulated terminal's, or what was there before a read.
const std::string kLocalBytes = "Version=1\r\n\r\n[SIP]\r\nSipAddress=1001\r\n";
const std::string kServerBytes = "[SIP]\r\nSipAddress=2002\r\n";
const std::string kOldBytes = "OLD\r\n";

// Adds the engine threads, the simulator process and the maintenance commands to the view fixture.
// The destructor body runs before the members are destroyed, so files, which commands points to,
// is still alive while frame is torn down.
class MaintenanceEngineTest : public test::ViewFixture {
 protected:
  ~MaintenanceEngineTest() override {
    // The list and its engine threads go first, the simulator after them.
    tester.reset();
    frame.reset();
    simulator.reset();
  }

  // Starts the engine threads bound to `toolIp` and the simulated terminals.
  void StartEngine(const std::string& toolIp, std::vector<test::SimTerminal> terminals, int tickMs) {
    // The account file must exist before Load reads it. The model set here matches the MODEL name
    // that the tests' terminals use.
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void.
    ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
    state->waitValue = 1;
    state->tickMs = tickMs;
    // One free port is picked and then given to the register, the simulator and the engine alike.
    // If one of them used another port, the tool and the terminals would not hear each other.
    port = test::FreeUdpPort(toolIp);
    ASSERT_NE(port, 0);
    Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port) + ", FTPMode=1");

    // The simulator is started before the engine, so the terminals are there when the threads
    // begin to talk.
    ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, toolIp, port, std::move(terminals)));
    // An output argument that StartViewEngine asks for; nothing here uses it afterwards.
    CCommMgrThread* live = nullptr;
    ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, toolIp, port, live));
    commands = new MaintenanceCommands(*view, &files);
  }

  static test::SimTerminal Terminal(const std::string& ip, const std::string& id, const std::string& mac) {
    // FTP is off unless a test changes the field afterwards to "ok" or "refuse_login", so tests
    // about restarts or reports need not mention it.
    test::SimTerminal t;
    t.ip = ip;
    t.id = id;
    t.mac = mac;
    t.ftp = "off";
    return t;
  }

  // Runs a command and waits for its operation to end.
  bool RunToEnd(int id, int ms = 40000) {
    view->OnCommand(id);
    // Both conditions are needed: the frame enabled again and the progress dialog closed. This
    // relies on the command having disabled the frame or opened the dialog before OnCommand
    // returns; otherwise the wait would be over at once.
    return WaitFor([&] { return frame->IsFrameEnabled() && !view->Progress().IsOpen(); }, ms);
  }

  // The log as UTF-8 lines (every day's, oldest first).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    // The log is stored as CP932 and converted here in one go, so the Japanese literals in the
    // tests can be compared directly.
    const std::string text = Cp932ToUtf8(test::ReadLogs(state->programFolder));
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      // A last line without a line end is still taken. With "a\r\nb" the first pass pushes "a" and
      // moves start to 3; the second finds no line end, sets end to 4, pushes "b" and leaves the
      // loop with start at 6. A text ending in "\r\n" gives no empty line at the end.
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  // The parts must all be found in one and the same line, in whatever order. Callers pass as from
  // the line count taken before a command, so older lines are skipped; this works because LogLines
  // puts the oldest first and new lines come at the end.
  static bool AnyLineHas(const std::vector<std::string>& lines, std::size_t from,
                         const std::vector<std::string>& parts) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      bool all = true;
      for (const std::string& p : parts) all = all && lines[i].find(p) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  // Answers the file dialogs in place of a user. A test queues the path before it runs a command
  // that asks for a file.
  test::ScriptedFileDialogs files;
  // Created by StartEngine, so it is null until then.
  MaintenanceCommands* commands = nullptr;
  std::unique_ptr<test::TermsimProcess> simulator;
  std::uint16_t port = 0;
};

// Builds the operation mark as it stands in a log line, with two leading spaces and at least two
// digits: 9 gives "  Ope09:" and 12 gives "  Ope12:".
std::string OpeField(int code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "  Ope%02d:", code);
  return buf;
}

// Runs the batch commands one after another on the same three terminals, then the information
// query. Simulator records and log lines pile up over the cases, so each case compares with counts
// taken just before it.
TEST_F(MaintenanceEngineTest, EveryCommandRunsOnSimulatedTerminals) {
  // E121 serves everything; E122 refuses FTP logins and does not answer
  // queries; E123 has no address in the register and is never asked.
  test::SimTerminal ok = Terminal("127.0.0.121", "E121", "00:12:00:00:01:21");
  ok.ftp = "ok";
  ok.files = {{"vex_sys.ini", kServerBytes}, {"vex_user.ini", kServerBytes}, {"vex_dial.csv", kServerBytes}};
  test::SimTerminal refusing = Terminal("127.0.0.122", "E122", "00:12:00:00:01:22");
  refusing.ftp = "refuse_login";
  refusing.reportOnQuery = false;
  StartEngine("127.0.0.120", {ok, refusing}, 5);
  Insert({{"E121", "127.000.000.121", Ole(2024, 5, 3), "00:12:00:00:01:21"},
          {"E122", "127.000.000.122", Ole(2024, 5, 2), ""},
          {"E123", "", Ole(2024, 5, 1), "00:12:00:00:01:23"}});
  view->OnInitialUpdate();
  // Called again before each case, because a successful read replaces E121's local file and the
  // next write case expects kLocalBytes in it.
  const auto writeLocalFiles = [&] {
    for (const char* id : {"E121", "E122"}) {
      folder.WriteFile(std::string("Data/Sys/vex_sys") + id + ".ini", kLocalBytes);
      folder.WriteFile(std::string("Data/User/vex_user") + id + ".ini", kLocalBytes);
      folder.WriteFile(std::string("Data/Dial/vex_dial") + id + ".csv", kLocalBytes);
    }
  };
  // Writing these once is enough, since no case reads into them.
  folder.WriteFile("Data/Sys/vex_sys_common.ini", kLocalBytes);
  folder.WriteFile("Data/User/vex_user_common.ini", kLocalBytes);
  folder.WriteFile("Boot/boot_v2.s", kLocalBytes);
  folder.WriteFile("Apli/app_v3.s", kLocalBytes);

  // One row per command. The first two succeed on E122 as well, because they need no FTP login;
  // the transfers end there with code 5. Names sent from per-terminal or common files get 14
  // digits before the extension, while the boot and application files keep their own names. Both
  // common writes share request kind 22, so the trace shows 22 for either.
  const struct {
    int id;
    int requestKind;
    std::string chosen;     // file given to the file dialog
    std::string readInto;   // reads: E121's local file, replaced on success
    std::string sentName;   // writes: E121's file name on the terminal (regular expression)
    int codeOk;             // ResultCode of E121 and E122
    int codeRefusing;
  } cases[] = {
      {ID_RESTART, 6, "", "", "", 0, 0},
      {ID_FORCE_CLOSE, 8, "", "", "", 0, 0},
      {ID_READ_SYS, 10, "", "Data/Sys/vex_sysE121.ini", "", 0, 5},
      {ID_READ_USER, 12, "", "Data/User/vex_userE121.ini", "", 0, 5},
      {ID_READ_DIAL, 18, "", "Data/Dial/vex_dialE121.csv", "", 0, 5},
      {ID_WRITE_SYS, 14, "", "", "vex_sys\\d{14}\\.ini", 0, 5},
      {ID_WRITE_USER, 16, "", "", "vex_user\\d{14}\\.ini", 0, 5},
      {ID_WRITE_DIAL, 20, "", "", "vex_dial\\d{14}\\.csv", 0, 5},
      {ID_WRITE_COMMON_SYS, 22, "Data/Sys/vex_sys_common.ini", "", "vex_sys\\d{14}\\.ini", 0, 5},
      {ID_WRITE_COMMON_USER, 22, "Data/User/vex_user_common.ini", "", "vex_user\\d{14}\\.ini", 0, 5},
      {ID_WRITE_BOOT, 24, "Boot/boot_v2.s", "", "boot_v2\\.s", 0, 5},
      {ID_WRITE_APP, 26, "Apli/app_v3.s", "", "app_v3\\.s", 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestKind);
    // The expected result kind and log operation come from the job table of the program itself.
    // The test thus checks that the stored result, the list and the log agree with that table.
    const BatchJob* job = FindBatchJob(c.requestKind);
    ASSERT_NE(job, nullptr);
    writeLocalFiles();
    // Must come after writeLocalFiles, which would overwrite the old bytes. E122's file is
    // prepared too: Data/Sys/vex_sysE121.ini becomes Data/Sys/vex_sysE122.ini, and a refused read
    // must leave it as it was.
    if (!c.readInto.empty()) {
      folder.WriteFile(c.readInto, kOldBytes);
      folder.WriteFile(std::regex_replace(c.readInto, std::regex("E121"), "E122"), kOldBytes);
    }
    // Queued just for the commands that ask for a file, so no answer is left over for a later
    // case.
    if (!c.chosen.empty()) files.Answer(folder / c.chosen);
    const std::size_t logBefore = LogLines().size();
    const std::size_t filesBefore =
        simulator->RecordsWhere({{"event", "file_received"}, {"terminal", "127.0.0.121"}}).size();
    // E123 is selected each time to show that a terminal without an address is passed over and
    // does not hold up the batch.
    test::SelectTerminals(*view, {"E121", "E122", "E123"});
    ASSERT_TRUE(RunToEnd(c.id));

    EXPECT_EQ(test::StoredResult(*view, "E121"), std::make_pair(job->resultKind, c.codeOk));
    EXPECT_EQ(test::StoredResult(*view, "E122"), std::make_pair(job->resultKind, c.codeRefusing));
    // Still the pair from the inserted row: nothing was stored for this terminal in this case or
    // an earlier one.
    EXPECT_EQ(test::StoredResult(*view, "E123"), std::make_pair(0, 0));
    EXPECT_EQ(test::ShownResult(*view, "E121"), ResultText(job->resultKind, c.codeOk));
    EXPECT_EQ(test::ShownResult(*view, "E122"), ResultText(job->resultKind, c.codeRefusing));

    const std::vector<std::string> log = LogLines();
    // The space after the ID ends it, so a longer ID that begins with E121 would not match.
    EXPECT_TRUE(AnyLineHas(log, logBefore, {OpeField(job->logOperation), "端末ID:E121 "}));
    EXPECT_FALSE(AnyLineHas(log, logBefore, {"端末ID:E123"}));
    if (c.codeRefusing == 5) {
      EXPECT_TRUE(AnyLineHas(log, logBefore, {"  Err04:", "端末ID:E122 FTP接続エラー"}));
    }

    if (!c.readInto.empty()) {
      EXPECT_EQ(folder.ReadFile(c.readInto), kServerBytes);
      EXPECT_EQ(folder.ReadFile(std::regex_replace(c.readInto, std::regex("E121"), "E122")), kOldBytes);
    }
    if (!c.sentName.empty()) {
      const auto received = simulator->RecordsWhere({{"event", "file_received"}, {"terminal", "127.0.0.121"}});
      // Exactly one more file than before the command. This is an ASSERT because back() on an
      // empty list is undefined.
      ASSERT_EQ(received.size(), filesBefore + 1);
      const std::string name = received.back().at("name");
      EXPECT_TRUE(std::regex_match(name, std::regex(c.sentName))) << name;
      // A file the simulator does not have counts as empty, so it shows up as a plain mismatch
      // with kLocalBytes.
      EXPECT_EQ(simulator->TerminalFile("127.0.0.121", name).value_or(""), kLocalBytes);
    }
  }

  // The information query: E121 reports and shows its information; E122
  // stays "being fetched".
  const std::size_t logBefore = LogLines().size();
  test::SelectTerminals(*view, {"E121", "E122", "E123"});
  ASSERT_TRUE(RunToEnd(ID_GET_TERMINAL_INFO));
  // The end of the operation does not mean that the report has arrived, so the stored result is
  // awaited separately. The list text is awaited after it, because it changes with a later reload.
  ASSERT_TRUE(WaitFor([&] { return test::StoredResult(*view, "E121") == std::make_pair(1, 0); }));
  // E122 was set up with reportOnQuery off, so nothing replaces the pair stored when the query was
  // sent.
  EXPECT_EQ(test::StoredResult(*view, "E122"), std::make_pair(13, 0));
  ASSERT_TRUE(WaitFor([&] { return test::ShownResult(*view, "E121") == ResultText(1, 0); }));
  EXPECT_EQ(test::ShownResult(*view, "E122"), ResultText(13, 0));
  EXPECT_TRUE(AnyLineHas(LogLines(), logBefore, {OpeField(9), "端末ID:E121 "}));
  EXPECT_TRUE(AnyLineHas(LogLines(), logBefore, {OpeField(9), "端末ID:E122 "}));
}

// Cancels a batch larger than the number of jobs handed out at once. Of the 25 terminals, 10 are
// already being worked on and run into their timeout, and the other 15 must be marked as
// cancelled.
TEST_F(MaintenanceEngineTest, CancelLeavesTheUntouchedTerminalsCancelled) {
  // Silent terminals: every dispatched restart waits for its answer.
  std::vector<test::SimTerminal> fleet;
  std::vector<test::RegisterRow> rows;
  for (int i = 0; i < 25; ++i) {
    const std::string ip = "127.0.0." + std::to_string(131 + i);
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:13:00:00:00:%02X", i);
    test::SimTerminal t = Terminal(ip, "C" + std::to_string(131 + i), mac);
    // Without an answer the running jobs stay open until their timeout, which leaves time to press
    // the button while they are under way.
    t.open = "none";
    fleet.push_back(t);
    char stored[20];
    std::snprintf(stored, sizeof stored, "127.000.000.%03d", 131 + i);
    rows.push_back({t.id, stored, Ole(2024, 6, 1, 0, i), mac});
  }
  StartEngine("127.0.0.130", fleet, 3);
  Insert(rows);
  view->OnInitialUpdate();
  view->selectAll();
  ProgressDialog& progress = view->Progress();
  view->OnCommand(ID_RESTART);
  ASSERT_TRUE(progress.IsOpen());
  EXPECT_EQ(progress.windowTitle(), QStringLiteral("端末再起動"));
  // "中止" once the manager has taken the batch (its first progress).
  ASSERT_TRUE(WaitFor([&] { return progress.counterLabel()->text().startsWith(QStringLiteral("0 / 25")); }));
  // Taken after the batch has started, so the cancel line looked for at the end must have been
  // written after this point.
  const std::size_t logBefore = LogLines().size();
  progress.cancelButton()->click();
  EXPECT_FALSE(progress.cancelButton()->isEnabled());
  EXPECT_EQ(progress.statusLabel()->text(),
            QStringLiteral("実行中の処理の完了を待っています｡\nこの処理は数分から数十分かかる場合があります｡"));
  // Gives a dialog that closed too early the time to do so; checking right after the click would
  // miss it.
  test::Pump(300);
  EXPECT_TRUE(progress.IsOpen());  // stays until the running jobs end
  EXPECT_FALSE(frame->IsFrameEnabled());
  ASSERT_TRUE(WaitFor([&] { return frame->IsFrameEnabled() && !progress.IsOpen(); }, 40000));

  int timedOut = 0;
  int cancelled = 0;
  for (const TerminalEntry& e : view->Model().Entries()) {
    const std::string shown = test::ShownResult(*view, e.TermID);
    // The two texts exclude each other, so a terminal is counted once at most, and 10 + 15
    // accounts for the whole fleet.
    if (shown == ResultText(ResultKind::kRestart, SessionError::kNoAnswer)) ++timedOut;
    if (shown == "端末再起動　 (ｴﾗｰ：キャンセル)") ++cancelled;
  }
  EXPECT_EQ(timedOut, 10);  // the jobs already handed out ran to their end
  EXPECT_EQ(cancelled, 15);
  EXPECT_TRUE(AnyLineHas(LogLines(), logBefore, {OpeField(12), "処理キャンセル"}));
}

// Checks that a command is turned away while the communication manager is busy with another batch,
// that nothing is stored or sent for it, and that the running batch is not disturbed.
TEST_F(MaintenanceEngineTest, ARequestWhileABatchRunsIsRefused) {
  test::SimTerminal silent = Terminal("127.0.0.126", "S126", "00:15:00:00:01:26");
  silent.open = "none";
  StartEngine("127.0.0.125", {silent}, 5);
  // The row starts with the result 5, 0, so a result wrongly stored by the refused command would
  // show as a change.
  Insert({{"S126", "127.000.000.126", Ole(2024, 7, 1), "00:15:00:00:01:26", 5, 0}});
  view->OnInitialUpdate();
  folder.WriteFile("Data/User/vex_userS126.ini", kLocalBytes);

  // A batch of someone else's is running on the terminal.
  auto batch = MakeRequest(state->uiThreadId.load(), RequestKind::kRestart, true);
  TargetRecord target;
  target.termId = "S126";
  target.macAddress = "00:15:00:00:01:26";
  target.ipAddress = IpValueFromText("127.0.0.126");
  batch->targets->Add(std::move(target));
  // Posted straight to the manager, past the view. The view knows nothing of this batch, so its
  // frame stays enabled and its own command gets as far as the manager, where it is refused.
  state->router.PostThreadMessage(state->commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(batch)});
  // The packet at the terminal proves that the batch is under way before the second request is
  // made.
  ASSERT_FALSE(simulator->WaitForRecords({{"event", "udp_in"}, {"name", "RemoteOpen"}}, 1).empty());

  const std::size_t filesBefore = simulator->RecordsWhere({{"event", "file_received"}}).size();
  // Created after the first list load, so it counts just the reloads caused from here on.
  QSignalSpy fills(view, &CTerminalView::listFilled);
  test::SelectTerminals(*view, {"S126"});
  // The shorter limit is part of the check: the refusal has to come back promptly.
  ASSERT_TRUE(RunToEnd(ID_WRITE_USER, 10000));
  view->WaitForLoad();
  EXPECT_EQ(fills.count(), 1);  // the refusal reloads the list
  EXPECT_EQ(test::StoredResult(*view, "S126"), std::make_pair(5, 0));  // and stores nothing
  EXPECT_EQ(test::ShownResult(*view, "S126"), ResultText(5, 0));

  // The running batch ends on its own and stores its result.
  ASSERT_TRUE(WaitFor([&] { return test::StoredResult(*view, "S126") == std::make_pair(10, 3); }, 20000));
  EXPECT_EQ(simulator->RecordsWhere({{"event", "file_received"}}).size(), filesBefore);
}

// No rows are inserted: the register starts empty and the five rows come from the terminals' own
// reports.
TEST_F(MaintenanceEngineTest, ReportsWithinTheWindowGiveOneReload) {
  std::vector<test::SimTerminal> fleet;
  for (int i = 0; i < 5; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:16:00:00:00:%02X", i);
    fleet.push_back(Terminal("127.0.0." + std::to_string(161 + i), "R" + std::to_string(161 + i), mac));
  }
  // At 10 ms a tick, one second is 100 ticks. The pause of 200 ms between the two rounds of
  // reports below is therefore well inside the window.
  StartEngine("127.0.0.160", fleet, 10);  // the ten-second window lasts one second
  view->OnInitialUpdate();
  QSignalSpy fills(view, &CTerminalView::listFilled);
  ASSERT_TRUE(simulator->SendReport("*", 1));
  test::Pump(200);
  ASSERT_TRUE(simulator->SendReport("*", 2));
  ASSERT_TRUE(WaitFor([&] { return view->Model().rowCount() == 5; }, 10000));
  EXPECT_EQ(fills.count(), 1);
  // Later reports open a new window: again exactly one reload.
  ASSERT_TRUE(simulator->SendReport("127.0.0.161", 3));
  ASSERT_TRUE(WaitFor([&] { return fills.count() == 2; }, 10000));
  // Longer than the one-second window, so a surplus reload would have happened by the time the
  // count is checked again.
  test::Pump(1500);
  EXPECT_EQ(fills.count(), 2);
  EXPECT_EQ(test::ShownResult(*view, "R161"), ResultText(0, 0));
}

// Uses the real application object instead of the view fixture, so it covers the start-up wiring:
// register file, account file, command line, threads and list. The folder and the register must be
// complete before Start.
TEST(MaintenanceInTheProgram, TheStartedProgramRunsAMaintenanceCommand) {
  test::TempProgramFolder home;
  std::string error;
  ASSERT_TRUE(CreateRegisterFile(home / kDatabaseFileName, error)) << error;
  home.WriteFile("Config/FTPauth.ini", "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
  const std::uint16_t port = test::FreeUdpPort("127.0.0.127");
  ASSERT_NE(port, 0);
  {
    // The block closes the connection before the program opens the same file.
    DbConnection db;
    ASSERT_TRUE(db.OpenExisting(home / kDatabaseFileName, error)) << error;
    db.Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port));
    char padded[80];
    // Terminal IDs are stored right-aligned in 64 characters: "P128" gets 60 spaces in front. The
    // rest of the program uses the ID without them, as the selection below shows.
    std::snprintf(padded, sizeof padded, "%64s", "P128");
    db.Exec(std::string("INSERT INTO TermInfo (TermID, IPAddr, MachineName, UserInfo1, TermEntryType) VALUES ('") +
            padded + "', '127.000.000.128', 'VX-100', '00:17:00:00:01:28', 1)");
    db.Close();
  }
  test::TermsimConfig sim;
  sim.toolAddress = "127.0.0.127";
  sim.toolPort = port;
  sim.udpPort = port;
  sim.maxSeconds = 60;
  test::SimTerminal t;
  t.ip = "127.0.0.128";
  t.id = "P128";
  t.mac = "00:17:00:00:01:28";
  t.ftp = "off";
  sim.terminals.push_back(t);
  // Declared before the application, so it is destroyed after it and the terminal outlives the
  // engine threads.
  test::TermsimProcess simulator(sim);
  ASSERT_TRUE(simulator.Start(&error)) << error;

  // Must outlive the application, which is given a pointer to it.
  test::ScriptedMessageService messages;
  VextorApp app(&messages);
  StartupOptions o;
  o.programFolder = home.Path();
  o.lockFolder = home.Path();
  o.closeGraceMs = 10;
  o.tickMs = 5;
  o.showWindow = false;
  o.watchSignals = false;
  o.commandLine = "/wait=1";
  // The same address that the simulator was given as the tool's, so its packets reach this
  // program.
  o.commOptions.bindAddress = Ipv4FromText("127.0.0.127");
  ASSERT_TRUE(app.Start(o));
  CTerminalView& view = *app.View();
  // Checked without waiting: the list has to be filled by the time Start returns.
  ASSERT_EQ(view.Model().rowCount(), 1);
  test::SelectTerminals(view, {"P128"});
  view.OnCommand(ID_RESTART);
  // Proves that the command has started. Without it, the wait on the next line could succeed on a
  // frame that was never disabled.
  ASSERT_FALSE(app.Frame()->IsFrameEnabled());
  ASSERT_TRUE(WaitFor([&] { return app.Frame()->IsFrameEnabled(); }, 20000));
  // Guards the access to the first call. No answer was queued for the confirmation, so the restart
  // goes ahead on the service's default reply.
  ASSERT_FALSE(messages.Calls().empty());
  EXPECT_EQ(messages.Calls()[0].caption, "端末再起動開始確認");
  EXPECT_EQ(test::StoredResult(view, "P128"), std::make_pair(10, 0));
  EXPECT_EQ(test::ShownResult(view, "P128"), "端末再起動　 (正常終了)");
  EXPECT_EQ(simulator.RecordsWhere({{"event", "restart"}}).size(), 1u);
  app.Shutdown();
}

// A terminal's system file edited from the phone's own copy: "はい" reads it
// from every selected terminal, the editor opens after the read with the
// phone's values, and "端末書込み" sends exactly the saved bytes to the edited
// terminal alone, though the list was reloaded and only the other terminal
// selected meanwhile. A read that fails everywhere opens nothing and gives the
// frame back.
TEST_F(MaintenanceEngineTest, EditedSettingFileGoesBackToTheEditedTerminal) {
  // The blank lines matter: the saved file is compared byte for byte, so the editor must keep them
  // and change nothing but the Server value.
  const std::string phone1 = "Version=1.00\r\n\r\n\r\n[SIP]\r\nServer=phone1\r\nPort=5060\r\n";
  test::SimTerminal first = Terminal("127.0.26.11", "S1", "00:26:00:00:00:11");
  first.ftp = "ok";
  first.files = {{"vex_sys.ini", phone1}};
  test::SimTerminal second = Terminal("127.0.26.12", "S2", "00:26:00:00:00:12");
  second.ftp = "ok";
  second.files = {{"vex_sys.ini", "Version=1.00\r\n[SIP]\r\nServer=phone2\r\n"}};
  test::SimTerminal refusing = Terminal("127.0.26.13", "S3", "00:26:00:00:00:13");
  refusing.ftp = "refuse_login";
  StartEngine("127.0.26.10", {first, second, refusing}, 5);
  Insert({{"S1", "127.000.026.011", Ole(2024, 5, 3), "00:26:00:00:00:11"},
          {"S2", "127.000.026.012", Ole(2024, 5, 2), "00:26:00:00:00:12"},
          {"S3", "127.000.026.013", Ole(2024, 5, 1), "00:26:00:00:00:13"}});
  view->OnInitialUpdate();
  // The definition file tells the editor which sections and items to show, so it has to exist
  // before the command opens the dialog.
  folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml",
                   test::DispXml(test::VersionSection() +
                                 test::SectionXml("SIP", test::DataXml("Server", 2, "<texttype>1</texttype>") +
                                                             test::DataXml("Port", 2))));
  auto* edits = new SettingFileCommands(*view, *commands, &files);
  edits->Install();

  std::string shown, firstShown;
  // Registered before the command runs, since the modal dialog holds up its caller; this function
  // does the user's part from inside it.
  test::WhenModalOpens(
      [&](QWidget* modal) {
        auto* dialog = static_cast<SettingEditorDialog*>(modal);
        QLineEdit* server = nullptr;
        // The field is found by its value. If no field shows "phone1", shown stays empty and the
        // wait after the command fails, instead of a null pointer being used.
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
          if (edit->text() == "phone1") server = edit;
        shown = server ? server->text().toStdString() : std::string();
        if (server) server->setText("edited");
        dialog->findChild<QCheckBox*>("1308")->setChecked(true);
        // The list changes under the editor: reloaded, and S2 is the selected row.
        const std::string later = std::to_string(Ole(2030, 1, 1));
        // The LIKE pattern is needed because the stored ID has spaces in front. The 2030 date
        // makes S2 newer than S1 and S3, which have dates in 2024.
        Exec("UPDATE TermInfo SET EntryDate=" + later + ", ResultDate=" + later + " WHERE TermID LIKE '%S2'");
        view->Reload(false);
        // The reload must be finished before S2 is selected, so that the selection is made on the
        // new rows.
        view->WaitForLoad();
        test::SelectTerminals(*view, {"S2"});
        // Recorded before the dialog is closed, to prove that S2 really was the selected terminal
        // at the moment of saving.
        firstShown = view->SelectedEntries().front().TermID;
        dialog->findChild<QPushButton*>("1")->click();
      },
      60000);
  test::SelectTerminals(*view, {"S1", "S2"});
  messages.Answer(IDYES);  // read from the terminals first
  view->OnCommand(ID_EDIT_TERMINAL_SYS);
  // An enabled frame alone would not be enough: shown is set inside the editor, so the wait cannot
  // end before the dialog has been reached.
  ASSERT_TRUE(WaitFor([&] { return !shown.empty() && frame->IsFrameEnabled() && !view->Progress().IsOpen(); }, 60000));
  EXPECT_EQ(shown, "phone1");
  EXPECT_EQ(firstShown, "S2");
  EXPECT_TRUE(AnyLineHas(LogLines(), 0, {OpeField(19), "端末ID:S1 ", "vex_sysS1.ini"}));
  const std::string saved = folder.ReadFile("Data/Sys/vex_sysS1.ini");
  EXPECT_EQ(saved, "Version=1.00\r\n\r\n\r\n[SIP]\r\nServer=edited\r\nPort=5060\r\n");
  const auto received = simulator->RecordsWhere({{"event", "file_received"}, {"terminal", "127.0.26.11"}});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(std::regex_match(received[0].at("name"), std::regex("vex_sys\\d{14}\\.ini"))) << received[0].at("name");
  EXPECT_EQ(simulator->TerminalFile("127.0.26.11", received[0].at("name")).value_or(""), saved);
  // S2 was read from and was the selected row on saving, yet no file may have been sent to it.
  EXPECT_TRUE(simulator->RecordsWhere({{"event", "file_received"}, {"terminal", "127.0.26.12"}}).empty());

  // A read that fails for every target: no editor, the frame is given back.
  bool editorOpened = false;
  // Should an editor open after all, it is closed at once, so the test fails on the flag and does
  // not hang in the dialog.
  test::WhenModalOpens([&](QWidget* modal) {
    editorOpened = true;
    static_cast<QDialog*>(modal)->reject();
  }, 60000);
  test::SelectTerminals(*view, {"S3"});
  messages.Answer(IDYES);
  view->OnCommand(ID_EDIT_TERMINAL_SYS);
  // EditWaiting is part of the condition because the command must also have dropped its plan to
  // open the editor after the read.
  ASSERT_TRUE(WaitFor([&] { return frame->IsFrameEnabled() && !view->Progress().IsOpen() && !commands->EditWaiting(); },
                      60000));
  // Leaves time for an editor that opens late, so the flag is not checked too early.
  test::Pump(300);
  EXPECT_FALSE(editorOpened);
  EXPECT_FALSE(edits->EditPending());
  // The same code that the refused FTP login gives in the first test.
  EXPECT_EQ(test::StoredResult(*view, "S3").second, 5);
}

}  // namespace
}  // namespace vx
