// The audit trail's chain on a real extras.sqlite: rows go in through the
// store's writer in order, the program cannot change or remove them, a change
// of one byte of any column or a deleted row made with sqlite3 directly is
// found at that row, the chain goes on across a restart, and a secret key of
// a setting edit is named but never valued.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/codes.h"
#include "app/messages.h"
#include "extras/audit_setting_diff.h"
#include "extras/audit_trail.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "platform/profile_file.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

// The tests start an ExtrasHub on a temporary folder, push operations, batches and setting edits
// through it, and read the resulting audit rows back. Rows are queued, so Flush has to come before
// a read that expects them. Exec and FileBytes go round the hub to the SQLite file itself, either
// to try forbidden statements, to damage a row, or to search the raw bytes. A restart is a Stop
// followed by a Start on the same folder, and Check then walks the chain again. The constant clock
// makes the stored times predictable.
std::int64_t FixedClock() { return 1'780'000'000'000; }

// Opens a connection of its own for each call, so the statements bypass the hub's code and meet
// only what the database itself enforces. `sql` may hold several statements; sqlite3_exec stops at
// the first that fails and returns its code. The message is copied into `error` before it is
// freed, and `error` becomes empty on success.
int Exec(const std::string& path, const std::string& sql, std::string* error = nullptr) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (error) *error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  return rc;
}

// Binary mode keeps the bytes exact for restoring and searching. A file that cannot be opened
// gives an empty string, so a -wal file that is gone after closing needs no special case.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A hub on a fresh folder with five rows of different kinds.
class AuditChain : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  // Also used for restarts within a test, after Stop has released the previous hub.
  void Start() {
    std::string error;
    hub = ExtrasHub::Start(home.Path(), error, FixedClock);
    ASSERT_NE(hub, nullptr) << error;
  }
  void Stop() { hub.reset(); }
  std::string Db() const { return ExtrasStorePath(home.Path()); }
  // Gives rows 1 to 5 in a fixed order that kTampers relies on: a write with detail -1 and a text,
  // the same write with detail 0, a batch end, a rollout start, and a setup run without a
  // terminal. Adding or reordering rows here means adapting the row numbers there.
  void FiveRows() {
    OperationLineContext ctx;
    ctx.requestKind = RequestKind::kWriteApp;
    ctx.macAddress = "00:11:22:33:44:55";
    // The address has its first octet in the low byte: 0x0100007f is 7f, 00, 00, 01, stored as
    // 127.000.000.001. The padded terminal ID is expected back as "P1".
    hub->OnOperationLine(OperationLogRecord("  P1", LogOperation::kWriteApp, -1, 0x0100007f, "Apli/a.s"), ctx);
    hub->OnOperationLine(OperationLogRecord("  P1", LogOperation::kWriteApp, 0, 0x0100007f), ctx);
    TargetList batch;
    TargetRecord t;
    t.termId = "P1";
    t.macAddress = "00:11:22:33:44:55";
    t.status = 0;
    batch.Add(t);
    t.termId = "P2";
    // Status 3 beside the 0 of P1 makes the batch row's outcomes {0: 1, 3: 1}, one terminal for
    // each status.
    t.status = 3;
    batch.Add(t);
    hub->OnBatchEnd(RequestKind::kWriteApp, batch);
    hub->Audit().Record(AuditOperation::kRolloutStart, "ロールアウト 1 開始", {{"P1", "00:11:22:33:44:55", ""}});
    hub->OnOperationLine(OperationLogRecord("", LogOperation::kInitialSetupRun), {});
    hub->Flush();
  }
  TempProgramFolder home;
  std::unique_ptr<ExtrasHub> hub;
};

TEST_F(AuditChain, RowsKeepWhoWhatAndTargetsAndTheChainChecksOk) {
  FiveRows();
  const std::vector<AuditEntry> rows = hub->Audit().Read({});
  ASSERT_EQ(rows.size(), 5u);
  // Sequence numbers start at 1 and have no gaps, so index i holds row i + 1.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].seq, static_cast<std::int64_t>(i + 1));
  EXPECT_EQ(rows[0].opCode, LogOperation::kWriteApp);
  EXPECT_EQ(rows[0].opName, "アプリケーション書き込み");
  EXPECT_EQ(rows[0].text, "Apli/a.s");
  ASSERT_EQ(rows[0].targets.size(), 1u);
  EXPECT_EQ(rows[0].targets[0].termId, "P1");
  EXPECT_EQ(rows[0].targets[0].mac, "00:11:22:33:44:55");
  EXPECT_EQ(rows[0].targets[0].ip, "127.000.000.001");
  EXPECT_EQ(rows[0].osUser, hub->Audit().OsUser());
  EXPECT_FALSE(rows[0].osUser.empty());
  EXPECT_EQ(rows[0].pid, static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(rows[0].utcMs, FixedClock());
  EXPECT_EQ(rows[0].localTime, AuditLocalTime(FixedClock()));
  EXPECT_EQ(rows[1].detail, 0);
  EXPECT_EQ(rows[2].opCode, AuditOperation::kBatchEnd);
  EXPECT_EQ(rows[2].outcomes, (std::map<std::int32_t, std::int32_t>{{0, 1}, {3, 1}}));
  EXPECT_EQ(rows[2].targets.size(), 2u);
  EXPECT_EQ(rows[3].opName, "ロールアウト開始");
  EXPECT_TRUE(rows[4].targets.empty());

  // Each row holds the hash of the one before, the first the anchor's.
  EXPECT_EQ(rows[0].prevHash, AuditAnchorHash(hub->Audit().InstallationId()));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].prevHash, rows[i - 1].rowHash);
    // The hash is recomputed from the entry as read back, so a field that changed on its way
    // through the store would show here too.
    EXPECT_EQ(rows[i - 1].rowHash, Sha256Hex(AuditCanonicalBytes(rows[i - 1])));
  }
  const AuditCheckResult check = hub->Audit().Check();
  EXPECT_TRUE(check.ok) << check.Message();
  EXPECT_EQ(check.Message(), "検査OK: 5 件");
  const AuditAnchor anchor = hub->Audit().LatestAnchor();
  EXPECT_EQ(anchor.seq, 5);
  // No later row holds the hash of row 5, so the anchor is what vouches for the end of the chain.
  EXPECT_EQ(anchor.rowHash, rows[4].rowHash);
  EXPECT_NE(anchor.Text().find("sha256=" + rows[4].rowHash), std::string::npos);

  // The search: operation, user, terminal ID (not a MAC), period.
  AuditFilter byOp;
  byOp.opCode = LogOperation::kWriteApp;
  // Rows 1 and 2. The batch end of the same request has its own operation code and is not counted.
  EXPECT_EQ(hub->Audit().Read(byOp).size(), 2u);
  AuditFilter byId;
  byId.termId = "P2";
  EXPECT_EQ(hub->Audit().Read(byId).size(), 1u);
  // This is the tail of the MAC address in the rows' targets, so a search that looked at MACs
  // would find some.
  byId.termId = "44:55";
  EXPECT_TRUE(hub->Audit().Read(byId).empty());
  AuditFilter byUser;
  byUser.user = "nobody-such-user";
  EXPECT_TRUE(hub->Audit().Read(byUser).empty());
  AuditFilter period;
  // The rows all carry the fixed time, so a period that begins one millisecond later holds none.
  period.fromUtcMs = FixedClock() + 1;
  EXPECT_TRUE(hub->Audit().Read(period).empty());
}

TEST_F(AuditChain, TheProgramCannotChangeOrRemoveARow) {
  FiveRows();
  std::string error;
  EXPECT_NE(Exec(Db(), "UPDATE audit_log SET text='x' WHERE seq=2", &error), SQLITE_OK);
  EXPECT_NE(error.find("append-only"), std::string::npos);
  // Row 5 is the last one, whose removal would leave no broken link between the remaining rows.
  EXPECT_NE(Exec(Db(), "DELETE FROM audit_log WHERE seq=5"), SQLITE_OK);
  EXPECT_NE(Exec(Db(), "UPDATE audit_anchor SET installation_id='0'"), SQLITE_OK);
  EXPECT_NE(Exec(Db(), "DELETE FROM audit_anchor"), SQLITE_OK);
  // The refused statements must also have left the rows and the anchor as they were.
  EXPECT_TRUE(hub->Audit().Check().ok);
}

// One way to damage the five rows, with the row Check has to report. For an edited column that is
// the edited row. Moving seq 2 to 7 is reported at 2, where the number is missing, and a deleted
// row at its former number, even the last. A changed installation ID is reported at row 1, because
// the first row's prevHash derives from it. The hash cases put an 'x' in the last place, which
// keeps the length and cannot equal a hex digit.
struct Tamper {
  const char* name;
  std::int64_t row;  // the row the check must name
  const char* sql;   // run with the triggers dropped
};

// The text with its first character replaced by another, whatever it was.
#define FIRST_CHANGED(c) "(CASE WHEN substr(" c ",1,1)='0' THEN '1' ELSE '0' END||substr(" c ",2))"

// Each changes one byte of one column of a row (or removes a row).
const Tamper kTampers[] = {
    {"text", 1, "UPDATE audit_log SET text='Bpli/a.s' WHERE seq=1"},
    {"op_code", 2, "UPDATE audit_log SET op_code=9 WHERE seq=2"},
    {"detail", 2, "UPDATE audit_log SET detail=1 WHERE seq=2"},
    {"utc_ms", 3, "UPDATE audit_log SET utc_ms=utc_ms+1 WHERE seq=3"},
    {"local_time", 3, "UPDATE audit_log SET local_time='X'||substr(local_time,2) WHERE seq=3"},
    {"os_user", 4, "UPDATE audit_log SET os_user=os_user||'x' WHERE seq=4"},
    {"host", 4, "UPDATE audit_log SET host=" FIRST_CHANGED("host") " WHERE seq=4"},
    {"pid", 5, "UPDATE audit_log SET pid=pid+1 WHERE seq=5"},
    {"targets", 3, "UPDATE audit_log SET targets=replace(targets,'P2','P3') WHERE seq=3"},
    {"outcomes", 3, "UPDATE audit_log SET outcomes=replace(outcomes,'\"3\":1','\"3\":2') WHERE seq=3"},
    {"target_count", 3, "UPDATE audit_log SET target_count=1 WHERE seq=3"},
    {"op_name", 4, "UPDATE audit_log SET op_name='x'||substr(op_name,2) WHERE seq=4"},
    {"prev_hash", 2, "UPDATE audit_log SET prev_hash=substr(prev_hash,1,63)||'x' WHERE seq=2"},
    {"row_hash", 5, "UPDATE audit_log SET row_hash=substr(row_hash,1,63)||'x' WHERE seq=5"},
    {"integer stored as text", 2, "UPDATE audit_log SET op_code='8x' WHERE seq=2"},
    {"seq", 2, "UPDATE audit_log SET seq=7 WHERE seq=2"},
    {"delete first", 1, "DELETE FROM audit_log WHERE seq=1"},
    {"delete middle", 3, "DELETE FROM audit_log WHERE seq=3"},
    {"delete last", 5, "DELETE FROM audit_log WHERE seq=5"},
    {"anchor", 1, "UPDATE audit_anchor SET installation_id=" FIRST_CHANGED("installation_id")},
};

TEST_F(AuditChain, AOneByteChangeOrADeletedRowIsFoundAtThatRow) {
  FiveRows();
  // The hub must be closed before the copy is taken: only the main file is saved, and rows still
  // in the write-ahead log would be missing from it.
  Stop();
  const std::string pristine = FileBytes(Db());
  for (const Tamper& t : kTampers) {
    SCOPED_TRACE(t.name);
    {
      // Each case starts again from the undamaged file, so damage does not add up. The inner block
      // closes the stream before SQLite opens the file.
      std::ofstream out(Db(), std::ios::binary | std::ios::trunc);
      out << pristine;
    }
    // A log left from the previous case could be replayed over the restored file. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(Db() + "-wal");
    std::filesystem::remove(Db() + "-shm");
    std::string error;
    // The triggers would refuse the change, so they are dropped in the same call, ahead of it.
    ASSERT_EQ(Exec(Db(),
                   std::string("DROP TRIGGER audit_log_no_update; DROP TRIGGER audit_log_no_delete;"
                               "DROP TRIGGER audit_anchor_no_update; DROP TRIGGER audit_anchor_no_delete;") +
                       t.sql,
                   &error),
              SQLITE_OK)
        << error;
    Start();
    const AuditCheckResult check = hub->Audit().Check();
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.brokenSeq, t.row) << check.Message();
    // Expected in each case, since the triggers were dropped; the missing guards are told apart
    // from the broken row.
    EXPECT_TRUE(check.guardsMissing);
    EXPECT_NE(check.Message().find(std::to_string(t.row) + " 行目"), std::string::npos) << check.Message();
    // Releases the database before the next case overwrites its file.
    Stop();
  }
}

TEST_F(AuditChain, TheChainGoesOnAcrossARestartFromTheSameAnchor) {
  FiveRows();
  const std::string id = hub->Audit().InstallationId();
  EXPECT_EQ(id.size(), 32u);
  // The id is kept twice: in the store and in the folder's Extras.ini.
  EXPECT_EQ(profile::ReadValue(ExtrasIniPath(home.Path()), "Audit", "InstallationId").value_or(""), id);
  // Kept in a local because the hub that knows it is about to be destroyed.
  const std::string lastHash = hub->Audit().LatestAnchor().rowHash;
  Stop();
  Start();
  EXPECT_EQ(hub->Audit().InstallationId(), id);
  hub->Audit().Record(AuditOperation::kDriftImport, "after the restart");
  hub->Flush();
  const std::vector<AuditEntry> rows = hub->Audit().Read({});
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[5].seq, 6);
  // The sixth row links to the fifth although another hub wrote that one, so the chain's end is
  // taken up from the store.
  EXPECT_EQ(rows[5].prevHash, lastHash);
  EXPECT_EQ(hub->Audit().Check().Message(), "検査OK: 6 件");

  // Another installation's id in the folder's copy is told.
  Stop();
  // Written while no hub runs. The value has the usual 32 characters, so it differs from the
  // store's ID in content, not in length, and the mismatch is reported at row 1.
  ASSERT_TRUE(profile::WriteValue(ExtrasIniPath(home.Path()), "Audit", "InstallationId",
                                  std::string(32, 'a')));
  Start();
  const AuditCheckResult check = hub->Audit().Check();
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.brokenSeq, 1);
}

TEST_F(AuditChain, ASettingEditKeepsBothHashesAndTheChangedKeysButNeverASecretsValue) {
  // The definition supplies the labels: Port is recorded as ポート番号 and Password as 認証パスワード. It has
  // no entry for Keep or Added.
  home.WriteFile("Config/Sys/sysconfig_M_1.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DISP>"
                 "<section key=\"Version\" name=\"版数\"><data><key>Version</key><name>版数</name>"
                 "<inputtype>7</inputtype><inputrule>0</inputrule></data></section>"
                 "<section key=\"SIP\" name=\"SIP設定\">"
                 "<data><key>Port</key><name>ポート番号</name><inputtype>2</inputtype><inputrule>0</inputrule></data>"
                 "<data><key>Password</key><name>認証パスワード</name><inputtype>3</inputtype><inputrule>0</inputrule>"
                 "</data></section></DISP>\n");
  SettingFileEditRecord edit;
  edit.termId = "P1";
  edit.operationCode = LogOperation::kSettingsEdit;
  edit.definitionPath = home / "Config/Sys/sysconfig_M_1.xml";
  edit.pathBefore = edit.pathAfter = home / "Data/Sys/vex_sysP1.ini";
  // Between the two texts Port and Password change, Added is new, and Version and Keep stay the
  // same. That makes three changes, expected in the order of the file.
  edit.bytesBefore = "Version=1\r\n\r\n[SIP]\r\nPort=5060\r\nPassword=OldSecret77\r\nKeep=1\r\n";
  edit.bytesAfter = "Version=1\r\n\r\n[SIP]\r\nPort=5070\r\nPassword=NewSecret88\r\nKeep=1\r\nAdded=2\r\n";
  edit.existedBefore = edit.existsAfter = true;
  hub->OnSettingFileEdited(edit);
  hub->Flush();
  const std::vector<AuditEntry> rows = hub->Audit().Read({});
  ASSERT_EQ(rows.size(), 1u);
  const AuditEntry& row = rows[0];
  EXPECT_EQ(row.opCode, AuditOperation::kSettingChange);
  // The hashes cover the whole file content, password line included, so the row still pins down
  // both versions without showing the secret.
  EXPECT_EQ(row.shaBefore, Sha256Hex(edit.bytesBefore));
  EXPECT_EQ(row.shaAfter, Sha256Hex(edit.bytesAfter));
  ASSERT_EQ(row.changes.size(), 3u);
  EXPECT_EQ(row.changes[0].key, "Port");
  EXPECT_EQ(row.changes[0].label, "ポート番号");
  EXPECT_EQ(row.changes[0].before, "5060");
  EXPECT_EQ(row.changes[0].after, "5070");
  EXPECT_EQ(row.changes[1].key, "Password");
  EXPECT_EQ(row.changes[1].label, "認証パスワード");
  EXPECT_TRUE(row.changes[1].secret);
  // The change of a secret is told by its key, label and flag alone; both values stay empty.
  EXPECT_TRUE(row.changes[1].before.empty() && row.changes[1].after.empty());
  EXPECT_EQ(row.changes[2].key, "Added");
  EXPECT_TRUE(row.changes[2].added);
  // Closing the hub first lets its writes reach the files that are searched next.
  Stop();
  // Neither secret is anywhere in the store's files.
  for (const std::string& file : {Db(), Db() + "-wal"}) {
    const std::string bytes = FileBytes(file);
    EXPECT_EQ(bytes.find("OldSecret77"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("NewSecret88"), std::string::npos) << file;
  }
}

TEST(AuditSwitch, TheSwitchIsRecordedInAnExistingStoreOnlyAndAStartWithItOnOnce) {
  TempProgramFolder home;
  std::string report, error;
  ASSERT_EQ(SetExtrasSwitch(home.Path(), "on", report), 0);
  // There is no store yet, so this leaves nothing behind; the row for switching on is written by
  // the first start instead.
  RecordExtrasSwitch(home.Path(), true);
  EXPECT_FALSE(std::filesystem::exists(ExtrasStorePath(home.Path()))) << "the switch alone creates no store";
  // Each call is a complete start and stop: the hub is local and ends with the lambda, so the next
  // call sees only what the store kept.
  const auto codes = [&] {
    std::vector<std::int32_t> out;
    auto hub = ExtrasHub::Start(home.Path(), error, FixedClock);
    EXPECT_NE(hub, nullptr) << error;
    hub->Flush();  // the start's own row is queued like every other
    for (const AuditEntry& e : hub->Audit().Read({})) out.push_back(e.opCode);
    return out;
  };
  using V = std::vector<std::int32_t>;
  EXPECT_EQ(codes(), V{AuditOperation::kExtrasOn});  // the first start with the switch on
  EXPECT_EQ(codes(), V{AuditOperation::kExtrasOn});  // not again at the next
  ASSERT_EQ(SetExtrasSwitch(home.Path(), "off", report), 0);
  // No hub is running here, so the row goes straight into the store that the earlier starts
  // created.
  RecordExtrasSwitch(home.Path(), false);
  ASSERT_EQ(SetExtrasSwitch(home.Path(), "on", report), 0);
  RecordExtrasSwitch(home.Path(), true);
  const V expected{AuditOperation::kExtrasOn, AuditOperation::kExtrasOff, AuditOperation::kExtrasOn};
  // The last row is already an "on", so this start adds none: on, off, on and not a fourth.
  EXPECT_EQ(codes(), expected);
  auto hub = ExtrasHub::Start(home.Path(), error, FixedClock);
  ASSERT_NE(hub, nullptr);
  hub->Flush();
  // Index 1 is the "off" row. This further start added nothing either, which the count of 3 below
  // confirms.
  EXPECT_EQ(hub->Audit().Read({})[1].text, "Vextor --extras off");
  EXPECT_EQ(hub->Audit().Check().Message(), "検査OK: 3 件");
}

TEST(AuditJson, TextsWithQuotesAndControlCharactersComeBackAsTheyWere) {
  // The quote, the backslash, the 0x01 and the newline all need escaping in JSON. The second
  // target is empty in each field and must still come back as an entry, hence the size of 2.
  const std::vector<AuditTarget> targets = {{"a\"b\\c\x01\n", "m", "i"}, {"", "", ""}};
  const std::vector<AuditTarget> back = ParseAuditTargets(AuditTargetsJson(targets));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].termId, targets[0].termId);
  // Broken input gives an empty result, not an exception or half an entry: an array that is never
  // closed, text that is no JSON, and a key whose value is cut off.
  EXPECT_TRUE(ParseAuditTargets("[").empty());
  EXPECT_TRUE(ParseAuditTargets("garbage").empty());
  EXPECT_TRUE(ParseAuditOutcomes("{\"1\":").empty());
}

}  // namespace
}  // namespace vx::test
