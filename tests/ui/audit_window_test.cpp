// 「監査ログ」 on the offscreen platform over a real extras store: the search
// by period, user, operation and terminal ID; the detail of a setting edit
// (labels, values, a secret named only); the CSV and JSONL exports and the
// anchor through the save dialog; the tamper check's words when the chain is
// whole and after a row was changed with sqlite3 directly.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>

#include "app/codes.h"
#include "extras/audit_trail.h"
#include "extras/extras_hub.h"
#include "scripted_message_service.h"
#include "support/temp_folder.h"
#include "ui/common/file_dialog_service.h"
#include "ui/extras/audit_window.h"

namespace vx {
namespace {

// These tests drive the audit window as a user would and read back its table, detail pane, labels
// and exported files. The fixture starts a hub on a temporary folder, reports two operations and
// one file edit to it, and only then builds the window on the hub's audit trail. Those three rows,
// seq 1 to 3, are the base of every expectation below. This fixed clock stamps them all with the
// same millisecond, so period limits and exported times can be compared exactly. File dialogs and
// messages are scripted, so no test waits for a person.
std::int64_t Clock() { return 1'780'000'000'000; }

// Stands in for the save dialog: paths queued in answers are handed out first in, first out, and
// an empty queue acts as a cancel.
class SaveAnswers : public FileDialogService {
 public:
  std::optional<std::string> OpenFile(const OpenFileRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveFile(const SaveFileRequest& request) override {
    // Recorded before the queue is looked at, so a cancelled dialog is counted too.
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::string next = answers.front();
    answers.pop_front();
    return next;
  }
  std::deque<std::string> answers;
  std::vector<SaveFileRequest> requests;
};

class AuditWindowTest : public ::testing::Test {
 protected:
  AuditWindowTest() {
    std::string error;
    hub = ExtrasHub::Start(home.Path(), error, Clock);
    EXPECT_NE(hub, nullptr) << error;
    OperationLineContext ctx;
    ctx.macAddress = "00:AA:00:00:00:01";
    // The address holds its first octet in the lowest byte: 0x0b01a8c0 gives c0, a8, 01, 0b, which
    // the exports write as 192.168.001.011.
    hub->OnOperationLine(OperationLogRecord("P1", LogOperation::kRestart, -1, 0x0b01a8c0), ctx);
    ctx.macAddress = "00:AA:00:00:00:02";
    hub->OnOperationLine(OperationLogRecord("P2", LogOperation::kWriteSystem, -1, 0x0c01a8c0, "Data/Sys/x.ini"), ctx);
    // The definition has to be on disk before the edit is reported, because the detail takes the
    // labels ポート番号 and 認証パスワード from it.
    home.WriteFile("Config/Sys/sysconfig_M_1.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DISP>"
                   "<section key=\"SIP\" name=\"SIP設定\">"
                   "<data><key>Port</key><name>ポート番号</name><inputtype>2</inputtype><inputrule>0</inputrule></data>"
                   "<data><key>Pass</key><name>認証パスワード</name><inputtype>3</inputtype><inputrule>0</inputrule>"
                   "</data></section></DISP>\n");
    SettingFileEditRecord edit;
    edit.termId = "P2";
    edit.operationCode = LogOperation::kSettingsEdit;
    edit.definitionPath = home / "Config/Sys/sysconfig_M_1.xml";
    edit.pathBefore = edit.pathAfter = home / "Data/Sys/vex_sysP2.ini";
    // Both keys change, and both Pass values start with "Hidden", so one search for that word
    // catches a leak of either the old or the new value.
    edit.bytesBefore = "[SIP]\r\nPort=5060\r\nPass=Hidden1\r\n";
    edit.bytesAfter = "[SIP]\r\nPort=5070\r\nPass=Hidden2\r\n";
    edit.existedBefore = edit.existsAfter = true;
    hub->OnSettingFileEdited(edit);
    // The rows must be stored before the window is built: the tests expect all three in the table
    // without calling Search() first.
    hub->Flush();
    window = std::make_unique<AuditWindow>(hub->Audit(), messages, files, home.Path());
    window->show();
  }
  ~AuditWindowTest() override {
    // The window goes before the hub whose audit trail it was given, and both go before the
    // temporary folder that holds the store.
    window.reset();
    hub.reset();
  }
  int Rows() const { return window->Table()->rowCount(); }
  // The row must exist, since the item is dereferenced unchecked; tests assert the row count
  // before they rely on it.
  std::string Cell(int row, int column) const {
    return window->Table()->item(row, column)->text().toStdString();
  }

  test::TempProgramFolder home;
  std::unique_ptr<ExtrasHub> hub;
  test::ScriptedMessageService messages;
  SaveAnswers files;
  std::unique_ptr<AuditWindow> window;
};

TEST_F(AuditWindowTest, TheSearchNarrowsByPeriodUserOperationAndTerminalId) {
  // Rows stand oldest first, so table row 0 is seq 1 and row 2 is the setting edit.
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(Cell(0, 4), "端末再起動要求");
  EXPECT_EQ(Cell(1, 6), "P2");
  EXPECT_EQ(Cell(2, 4), "設定ファイル変更");
  EXPECT_EQ(Cell(0, 2), hub->Audit().OsUser());

  window->TermIdEdit()->setText("P2");
  window->Search();
  EXPECT_EQ(Rows(), 2);
  // findData gives -1 for an operation the box does not offer, hence the assertion before the
  // index is used.
  const int op = window->OperationBox()->findData(LogOperation::kWriteSystem);
  ASSERT_GE(op, 0);
  window->OperationBox()->setCurrentIndex(op);
  window->Search();
  // The conditions add up: P2 alone matches seq 2 and 3, and the operation then leaves only seq 2.
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), "2");
  window->UserEdit()->setText("no-such-user");
  window->Search();
  EXPECT_EQ(Rows(), 0);

  // The other conditions are taken off so that the period alone decides the next two results.
  window->UserEdit()->clear();
  window->TermIdEdit()->clear();
  window->OperationBox()->setCurrentIndex(0);
  window->PeriodBox()->setChecked(true);
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(Clock());
  // All rows carry the clock's one instant: a window of 60 seconds either side holds all three,
  // while one from +60 to +120 seconds holds none.
  window->FromEdit()->setDateTime(at.addSecs(-60));
  window->ToEdit()->setDateTime(at.addSecs(60));
  window->Search();
  EXPECT_EQ(Rows(), 3);
  window->FromEdit()->setDateTime(at.addSecs(60));
  window->ToEdit()->setDateTime(at.addSecs(120));
  window->Search();
  EXPECT_EQ(Rows(), 0);
}

TEST_F(AuditWindowTest, TheDetailShowsTheChangedKeysByLabelAndNamesASecretWithoutItsValue) {
  window->Table()->selectRow(2);
  const std::string detail = window->Detail()->toPlainText().toStdString();
  EXPECT_NE(detail.find("[SIP] Port (ポート番号): 5060 → 5070"), std::string::npos) << detail;
  EXPECT_NE(detail.find("[SIP] Pass (認証パスワード) 変更 （秘密の値は記録しません）"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("Hidden"), std::string::npos);
  // The hash covers the whole old file, the Pass line included, although its value is not shown.
  EXPECT_NE(detail.find("SHA-256 変更前: " + Sha256Hex("[SIP]\r\nPort=5060\r\nPass=Hidden1\r\n")), std::string::npos);
  window->Table()->selectRow(1);
  const std::string second = window->Detail()->toPlainText().toStdString();
  EXPECT_NE(second.find("P2  00:AA:00:00:00:02  192.168.001.012"), std::string::npos) << second;
}

TEST_F(AuditWindowTest, ExportsWriteTheRowsShownWithTheirHashesAndTheAnchorTheNewestHash) {
  const std::vector<AuditEntry>& rows = window->Shown();
  ASSERT_EQ(rows.size(), 3u);
  // Answers are used in call order, so the three exports below must keep this order.
  files.answers = {home / "a.csv", home / "a.jsonl", home / "anchor.txt"};
  window->ExportCsv();
  window->ExportJsonl();
  window->ExportAnchor();
  ASSERT_EQ(files.requests.size(), 3u);
  EXPECT_EQ(files.requests[0].defaultExtension, "csv");
  EXPECT_EQ(files.requests[1].defaultExtension, "jsonl");

  const std::string csv = home.ReadFile("a.csv");
  // rfind with position 0 tests for a prefix: the UTF-8 byte order mark, then the header line.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFseq,utc_ms,local_time,os_user", 0), 0u);
  // One header line and three rows; the JSONL file has no header and so ends up with three.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  EXPECT_NE(csv.find(rows[2].rowHash), std::string::npos);
  EXPECT_EQ(csv.find("Hidden"), std::string::npos);

  const std::string jsonl = home.ReadFile("a.jsonl");
  EXPECT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), 3);
  EXPECT_EQ(jsonl.rfind("{\"seq\":1,\"utc_ms\":1780000000000,", 0), 0u) << jsonl;
  // The closing brace in the pattern also pins row_hash as the last field of its object.
  for (const AuditEntry& e : rows) EXPECT_NE(jsonl.find("\"row_hash\":\"" + e.rowHash + "\"}"), std::string::npos);
  EXPECT_NE(jsonl.find("\"targets\":[{\"id\":\"P1\",\"mac\":\"00:AA:00:00:00:01\",\"ip\":\"192.168.001.011\"}]"),
            std::string::npos);

  const std::string anchor = home.ReadFile("anchor.txt");
  EXPECT_NE(anchor.find("sha256=" + rows[2].rowHash), std::string::npos) << anchor;
  EXPECT_NE(anchor.find("seq=3"), std::string::npos);
  EXPECT_NE(anchor.find("local_time=" + rows[2].localTime), std::string::npos);

  // A cancelled save dialog writes nothing.
  window->ExportCsv();
  // The three answers are used up, so this fourth request was answered with a cancel.
  EXPECT_EQ(files.requests.size(), 4u);
}

TEST_F(AuditWindowTest, AtMostTheNewestRowsAreShownButTheExportsTakeEveryRowOfTheSearchAsItWas) {
  const std::int64_t total = AuditWindow::kShownRows + 7;
  // Three rows exist already, so counting from 3 brings the store to exactly total rows. The table
  // then starts at seq 8, as total - kShownRows + 1 is 8.
  for (std::int64_t i = 3; i < total; ++i) hub->Audit().Record(AuditOperation::kDriftImport, std::to_string(i));
  hub->Flush();
  window->Search();
  ASSERT_EQ(Rows(), AuditWindow::kShownRows);
  EXPECT_EQ(Cell(0, 0), std::to_string(total - AuditWindow::kShownRows + 1));
  EXPECT_EQ(Cell(Rows() - 1, 0), std::to_string(total));
  // A row written after the search is not in its export.
  hub->Audit().Record(AuditOperation::kDriftImport, "later");
  // Without this the late row might not be stored yet, and its absence from the export would prove
  // nothing.
  hub->Flush();
  files.answers = {home / "all.jsonl"};
  window->ExportJsonl();
  const std::string jsonl = home.ReadFile("all.jsonl");
  EXPECT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), total);
  EXPECT_EQ(jsonl.find("\"later\""), std::string::npos);
}

TEST_F(AuditWindowTest, TheTamperCheckSaysOkWithTheCountOrTheFirstBrokenRow) {
  window->CheckChain();
  EXPECT_EQ(window->CheckLabel()->text(), QStringLiteral("検査OK: 3 件"));
  ASSERT_FALSE(messages.Calls().empty());
  EXPECT_EQ(messages.Calls().back().caption, "改ざん検査");
  EXPECT_EQ(messages.Calls().back().text, "検査OK: 3 件");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(ExtrasStorePath(home.Path()).c_str(), &db), SQLITE_OK);
  // The trigger is dropped first so that the update can go through; it alters the text of seq 2,
  // stored as Data/Sys/x.ini, without touching its hash.
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP TRIGGER audit_log_no_update;"
                         "UPDATE audit_log SET text='Data/Sys/y.ini' WHERE seq=2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  window->CheckChain();
  const std::string said = window->CheckLabel()->text().toStdString();
  // The check has to name the altered row itself, not merely report that the chain is broken.
  EXPECT_NE(said.find("2 行目"), std::string::npos) << said;
  EXPECT_NE(said.find("改ざんを検出しました"), std::string::npos) << said;
  EXPECT_EQ(messages.Calls().back().text, said);
}

// With VEXTOR_AUDIT_PICTURE set, the window as the README shows it is saved there.
TEST_F(AuditWindowTest, RendersTheReadmePictureWhenAsked) {
  const char* path = std::getenv("VEXTOR_AUDIT_PICTURE");
  if (path == nullptr) GTEST_SKIP() << "VEXTOR_AUDIT_PICTURE not set";
  window->resize(1100, 640);
  window->Table()->selectRow(2);
  window->CheckChain();
  // Lets the resize and the new selection take effect before the window is grabbed.
  QApplication::processEvents();
  ASSERT_TRUE(window->grab().save(QString::fromLocal8Bit(path)));
}

}  // namespace
}  // namespace vx
