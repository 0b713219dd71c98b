// The audit trail beside the real engine: a scripted session of maintenance
// commands (information query, setting reads, an application write with
// restart, a restart, a setting edit written back to its terminal) against
// simulated terminals through the list view, the register and the engine,
// with the hub as the observer as the program sets it. The audit rows of the
// daily log's codes must be the log's operation lines one to one, terminal
// by terminal and in order; each batch adds its end with the outcome counts,
// the edit its hashes and changed keys. A batch cancelled by the user has its
// cancel line's row naming the batch, and its end counts the cancelled.
// Loopback blocks 127.0.64.* and 127.0.65.*.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "../editor/editor_test_support.h"
#include "app/codes.h"
#include "engine_fixture.h"
#include "extras/audit_trail.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "port_edit_script.h"
#include "support/log_files.h"
#include "support/program_file.h"
#include "support/termsim_process.h"
#include "ui/common/command_ids.h"
#include "ui/common/progress_dialog.h"
#include "ui/editor/setting_file_commands.h"
#include "ui_test_util.h"
#include "view_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace vx {
namespace {

using test::WaitFor;


// One operation line of the daily log: its code and terminal ID.
struct Line {
  int code;
  std::string termId;
  bool operator==(const Line& o) const { return code == o.code && termId == o.termId; }
};

class AuditEngineTest : public test::ViewFixture {
 protected:
  ~AuditEngineTest() override {
    tester.reset();
    frame.reset();
    state->observer = nullptr;
    hub.reset();
    simulator.reset();
  }

  void Start(int block, std::vector<test::SimTerminal> fleet, int tickMs) {
    std::string report;
    ASSERT_EQ(SetExtrasSwitch(folder.Path(), "on", report), 0) << report;
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error);
    ASSERT_NE(hub, nullptr) << error;
    state->observer = hub.get();
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
    state->waitValue = 1;
    state->tickMs = tickMs;
    toolIp = "127.0." + std::to_string(block) + ".1";
    const std::uint16_t port = test::FreeUdpPort(toolIp);
    ASSERT_NE(port, 0);
    Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port) + ", FTPMode=1");
    ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, toolIp, port, std::move(fleet)));
    CCommMgrThread* live = nullptr;
    ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, toolIp, port, live));
    maintenance = new MaintenanceCommands(*view, &files);  // owned by the view
    edits = new SettingFileCommands(*view, *maintenance, &files);
    edits->Install();
    edits->SetWindowFactory([] { return std::make_unique<test::PortEditScript>(true); });
    view->OnInitialUpdate();
  }

  bool RunToEnd(int id) {
    view->OnCommand(id);
    return WaitFor([&] { return frame->IsFrameEnabled() && !view->Progress().IsOpen(); }, 60000);
  }

  std::vector<Line> LogOperationLines() const {
    std::vector<Line> lines;
    const std::string text = Cp932ToUtf8(test::ReadLogs(folder.Path()));
    static const std::regex kOpe("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d  Ope(\\d\\d):.*  端末ID:(\\S*) ");
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 2;
      std::smatch m;
      if (std::regex_search(line, m, kOpe)) lines.push_back({std::stoi(m[1].str()), m[2].str()});
    }
    return lines;
  }

  std::map<std::string, std::vector<int>> ByTerminal(const std::vector<Line>& lines) const {
    std::map<std::string, std::vector<int>> by;
    for (const Line& l : lines) by[l.termId].push_back(l.code);
    return by;
  }

  std::string toolIp;
  std::unique_ptr<ExtrasHub> hub;
  std::unique_ptr<test::TermsimProcess> simulator;
  test::ScriptedFileDialogs files;
  MaintenanceCommands* maintenance = nullptr;
  SettingFileCommands* edits = nullptr;
};

const std::string kDefinition = test::DispXml(test::VersionSection() +
                                              test::SectionXml("SIP", test::DataXml("Port", 2, "", 0, "ポート番号")));

TEST_F(AuditEngineTest, EveryOperationLineOfASessionHasExactlyOneAuditRowWithItsCodeAndTarget) {
  const char* const ids[] = {"A1", "A2", "A3", "A4"};
  std::vector<test::SimTerminal> fleet;
  for (int i = 0; i < 4; ++i) {
    test::SimTerminal t;
    t.ip = "127.0.64." + std::to_string(11 + i);
    t.id = ids[i];
    t.mac = "00:64:00:00:00:1" + std::to_string(i);
    t.firmware = "fw_ok:1";
    t.files = {{"vex_sys.ini", "Version=1.00\r\n\r\n[SIP]\r\nPort=5060\r\n"}};
    fleet.push_back(t);
  }
  folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", kDefinition);
  folder.WriteFile("Apli/app_v2.s", test::ProgramFile("A2.01"));
  ASSERT_NO_FATAL_FAILURE(Start(64, fleet, 5));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(simulator->SendReport(fleet[i].ip, 1));
    ASSERT_TRUE(WaitFor([&] { return view->Model().rowCount() == i + 1; }, 20000)) << ids[i];
  }

  view->selectAll();
  ASSERT_TRUE(RunToEnd(ID_GET_TERMINAL_INFO));
  view->selectAll();
  ASSERT_TRUE(RunToEnd(ID_READ_SYS));
  test::SelectTerminals(*view, {"A1", "A2"});
  files.Answer(folder / "Apli/app_v2.s");
  ASSERT_TRUE(RunToEnd(ID_WRITE_APP));
  test::SelectTerminals(*view, {"A3"});
  ASSERT_TRUE(RunToEnd(ID_RESTART));
  // The edit: no read first, the port changed, written back to A4.
  test::SelectTerminals(*view, {"A4"});
  messages.Answer(IDNO);   // "選択した端末からファイルを読み込みますか。"
  messages.Answer(IDYES);  // the write question
  const std::string before = folder.ReadFile("Data/Sys/vex_sysA4.ini");
  ASSERT_TRUE(RunToEnd(ID_EDIT_TERMINAL_SYS));
  ASSERT_TRUE(WaitFor([&] { return test::StoredResult(*view, "A4").first == ResultKind::kWriteSystem; }, 20000));
  hub->Flush();

  const std::vector<Line> lines = LogOperationLines();
  EXPECT_EQ(lines.size(), 4u + 8u + 4u + 2u + 1u + 2u) << "the session did what it names";
  std::vector<Line> audited;
  std::vector<AuditEntry> ends;
  const AuditEntry* change = nullptr;
  const std::vector<AuditEntry> rows = hub->Audit().Read({});
  for (const AuditEntry& row : rows) {
    if (row.opCode == AuditOperation::kBatchEnd) {
      ends.push_back(row);
    } else if (row.opCode == AuditOperation::kSettingChange) {
      change = &row;
    } else if (row.opCode == AuditOperation::kExtrasOn) {
      EXPECT_EQ(row.seq, 1) << "the start with the switch on comes first";
    } else {
      ASSERT_LE(row.targets.size(), 1u);
      audited.push_back({row.opCode, row.targets.empty() ? std::string() : row.targets[0].termId});
    }
  }
  // One to one: the same codes and targets, in each terminal's order.
  EXPECT_EQ(audited.size(), lines.size());
  EXPECT_EQ(ByTerminal(audited), ByTerminal(lines));

  // Each batch's end, with the outcome counts the register stored.
  ASSERT_EQ(ends.size(), 4u);  // read, application write, restart, setting write
  EXPECT_EQ(ends[0].requestKind, RequestKind::kReadSystem);
  EXPECT_EQ(ends[0].targets.size(), 4u);
  EXPECT_EQ(ends[0].outcomes, (std::map<std::int32_t, std::int32_t>{{0, 4}}));
  EXPECT_EQ(ends[1].targets.size(), 2u);
  EXPECT_EQ(ends[1].targets[0].mac.substr(0, 6), "00:64:");
  EXPECT_EQ(ends[3].outcomes, (std::map<std::int32_t, std::int32_t>{{0, 1}}));

  // The edit: the file's hashes and the changed key by its label.
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->shaBefore, Sha256Hex(before));
  EXPECT_EQ(change->shaAfter, Sha256Hex(folder.ReadFile("Data/Sys/vex_sysA4.ini")));
  ASSERT_EQ(change->changes.size(), 1u);
  EXPECT_EQ(change->changes[0].label, "ポート番号");
  EXPECT_EQ(change->changes[0].before, "5060");
  EXPECT_EQ(change->changes[0].after, "5070");
  ASSERT_EQ(change->targets.size(), 1u);
  EXPECT_EQ(change->targets[0].termId, "A4");

  // The batch lines, and the terminal's own setting edit, carry its MAC address.
  for (const AuditEntry& row : rows)
    if (row.opCode == LogOperation::kWriteApp || row.opCode == LogOperation::kSettingsEdit) {
      ASSERT_EQ(row.targets.size(), 1u);
      EXPECT_EQ(row.targets[0].mac.substr(0, 6), "00:64:");
    }
  EXPECT_EQ(hub->Audit().Check().Message(), "検査OK: " + std::to_string(rows.size()) + " 件");
}

TEST_F(AuditEngineTest, ABatchCancelledByTheUserHasItsCancelRowAndItsEndCountsTheCancelled) {
  std::vector<test::SimTerminal> fleet;
  std::vector<test::RegisterRow> rows;
  for (int i = 0; i < 12; ++i) {
    test::SimTerminal t;
    t.ip = "127.0.65." + std::to_string(11 + i);
    t.id = "Q" + std::to_string(11 + i);
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:65:00:00:00:%02X", i);
    t.mac = mac;
    t.ftp = "off";
    t.open = "none";  // every dispatched restart waits for its answer
    fleet.push_back(t);
    char stored[20];
    std::snprintf(stored, sizeof stored, "127.000.065.%03d", 11 + i);
    rows.push_back({t.id, stored, test::Ole(2024, 6, 1, 0, i), mac});
  }
  Insert(rows);
  ASSERT_NO_FATAL_FAILURE(Start(65, fleet, 3));
  view->selectAll();
  ProgressDialog& progress = view->Progress();
  view->OnCommand(ID_RESTART);
  ASSERT_TRUE(progress.IsOpen());
  ASSERT_TRUE(WaitFor([&] { return progress.counterLabel()->text().startsWith(QStringLiteral("0 / 12")); }));
  progress.cancelButton()->click();
  ASSERT_TRUE(WaitFor([&] { return frame->IsFrameEnabled() && !progress.IsOpen(); }, 40000));
  hub->Flush();

  const std::vector<AuditEntry> audit = hub->Audit().Read({});
  const AuditEntry* cancel = nullptr;
  const AuditEntry* end = nullptr;
  for (const AuditEntry& row : audit) {
    if (row.opCode == LogOperation::kCancel) cancel = &row;
    if (row.opCode == AuditOperation::kBatchEnd) end = &row;
  }
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->opName, "処理キャンセル");
  EXPECT_EQ(cancel->requestKind, RequestKind::kRestart);
  EXPECT_EQ(cancel->targets.size(), 12u);  // the batch it stopped
  ASSERT_NE(end, nullptr);
  EXPECT_GT(end->seq, cancel->seq);
  int total = 0;
  for (const auto& [outcome, count] : end->outcomes) total += count;
  EXPECT_EQ(total, 12);
  EXPECT_EQ(end->outcomes.count(SessionError::kCancelled) ? end->outcomes.at(SessionError::kCancelled) : 0, 2)
      << "ten were handed out before the cancel";
  // The log's cancel line is the row's line.
  int cancelLines = 0;
  for (const Line& l : LogOperationLines()) cancelLines += l.code == LogOperation::kCancel;
  EXPECT_EQ(cancelLines, 1);
}

}  // namespace
}  // namespace vx
