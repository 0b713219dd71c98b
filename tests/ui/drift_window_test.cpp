// 拡張 › 「設定ドリフト検査...」 through the real engine and the simulated
// phones: opened from the menu, a run over the rows the list shows finds the
// planted edits (a changed value, an added and a removed key, a changed
// secret, a phone-book row changed and one added) and nothing on the untouched
// phone; the per-key difference names the definition's labels and masks the
// secret; the PC copies stay byte for byte; 「端末版を取込...」 asks naming the
// file and keeps the replaced copy in the history; 「PC版を再書込...」 is the
// write command with its confirmation; 「履歴...」 compares two versions.
// Loopback 127.0.57.40-42.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/codes.h"
#include "engine_fixture.h"
#include "extras/extras_hub.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "ui/common/progress_dialog.h"
#include "ui/extras/drift_diff_table.h"
#include "ui/extras/drift_history_dialog.h"
#include "ui/extras/drift_read_queue.h"
#include "ui/extras/drift_window.h"
#include "ui/extras/extras_ui.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

const char kPcSecret[] = "pc-Secret-4711";
const char kPhoneSecret[] = "phone-Secret-0815";

std::string PcSystem() {
  return std::string("[Version]\r\nVersion=1.00\r\n[SIP]\r\nSipServer=192.168.1.10\r\nSipPort=5060\r\n"
                     "SipUser=5741\r\nSipPassword=") +
         kPcSecret + "\r\n";
}
// The phone's: a changed value, a changed secret, an added key, a removed key.
std::string PhoneSystem() {
  return std::string("[Version]\r\nVersion=1.00\r\n[SIP]\r\nSipServer=192.168.1.10\r\nSipPort=5070\r\n"
                     "SipPassword=") +
         kPhoneSecret + "\r\nSipDomain=sip.example\r\n";
}
const std::string kUser = "[Version]\r\nVersion=1.00\r\n[Call]\r\nRingVolume=3\r\n";
std::string PcBook() { return Utf8ToCp932("山田,1001\r\n佐藤,1002\r\n"); }
// The phone's: one row changed, one added; LF line ends count for nothing.
std::string PhoneBook() { return Utf8ToCp932("山田,1001\n佐藤,1003\n鈴木,1004\n"); }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

QStringList RowTexts(QTableWidget* table, int row) {
  QStringList cells;
  for (int c = 0; c < table->columnCount(); ++c) cells << (table->item(row, c) ? table->item(row, c)->text() : "");
  return cells;
}

class DriftWindowTest : public test::ViewFixture {
 protected:
  ~DriftWindowTest() override {
    tester.reset();
    frame.reset();  // the list, its engine threads and the extras' windows
    state->observer = nullptr;
    hub.reset();
    simulator.reset();
  }

  void StartAll() {
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
    std::ifstream def(std::string(VEXTOR_SOURCE_DIR) + "/res/home/Config/Sys/sysconfig_VX-100_1.xml",
                      std::ios::binary);
    folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", std::string(std::istreambuf_iterator<char>(def), {}));
    ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
    state->waitValue = 1;
    state->tickMs = 20;
    port = test::FreeUdpPort(kToolIp);
    ASSERT_NE(port, 0);
    Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port) + ", FTPMode=1");
    Insert({{"5741", "127.000.057.041", test::Ole(2024, 3, 1), "00:53:00:00:57:41"},
            {"5742", "127.000.057.042", test::Ole(2024, 3, 1), "00:53:00:00:57:42"}});
    std::vector<test::SimTerminal> phones;
    for (const char* id : {"5741", "5742"}) {
      const std::string ip = std::string("127.0.57.") + (id + 2);
      const bool edited = std::string(id) == "5741";
      folder.WriteFile(std::string("Data/Sys/vex_sys") + id + ".ini", PcSystem());
      folder.WriteFile(std::string("Data/User/vex_user") + id + ".ini", kUser);
      folder.WriteFile(std::string("Data/Dial/vex_dial") + id + ".csv", PcBook());
      test::SimTerminal phone;
      phone.ip = ip;
      phone.id = id;
      phone.mac = std::string("00:53:00:00:57:") + (id + 2);
      // The phone's own names, as the read asks for them.
      phone.files["vex_sys.ini"] = edited ? PhoneSystem() : PcSystem();
      phone.files["vex_user.ini"] = kUser;
      phone.files["vex_dial.csv"] = edited ? PhoneBook() : PcBook();
      phones.push_back(phone);
    }
    ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, kToolIp, port, phones));
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error);
    ASSERT_NE(hub, nullptr) << error;
    ASSERT_NE(hub->Drift(), nullptr);
    state->observer = hub.get();
    CCommMgrThread* live = nullptr;
    ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, kToolIp, port, live));
    commands = new MaintenanceCommands(*view, &files);
    extras = new ExtrasUi(*hub, *view, *commands, &files);
    view->OnInitialUpdate();
  }

  std::string Pc(DriftFileKind kind, const std::string& id) const {
    return ReadBytes(DriftPcCopyPath(folder.Path(), kind, id));
  }
  int RowOf(DriftWindow* w, const std::string& id, DriftFileKind kind) const {
    for (int r = 0; r < static_cast<int>(w->Rows().size()); ++r)
      if (w->Rows()[r].target.termId == id && w->Rows()[r].kind == kind) return r;
    return -1;
  }
  // 開始 over every row the list shows; waits for the run's end and its last row.
  void RunCheck(DriftWindow* w) {
    w->ShownTargets()->setChecked(true);
    w->findChild<QPushButton*>(QStringLiteral("start"))->click();
    ASSERT_TRUE(WaitFor(
        [&] {
          return !hub->Drift()->Running() && w->Rows().size() == 6u &&
                 w->Status()->text() == QStringLiteral("検査が終了しました。");
        },
        60000));
  }

  static constexpr const char* kToolIp = "127.0.57.40";
  std::unique_ptr<test::TermsimProcess> simulator;
  std::unique_ptr<ExtrasHub> hub;
  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  ExtrasUi* extras = nullptr;
  std::uint16_t port = 0;
};

TEST_F(DriftWindowTest, ARunFindsThePlantedEditsMasksTheSecretAndImportsAndRewritesOnRequest) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string pcSystem = Pc(DriftFileKind::kSystem, "5741");
  // The rollout's window, opened first, puts its answers' hook before the
  // drift reads': each still gets its own answers.
  state->menuBusy.store(1);
  view->OnCommand(ID_EXTRAS_ROLLOUT);
  ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0; }));

  // From the menu: a modeless window beside the list.
  state->menuBusy.store(1);
  view->OnCommand(ID_EXTRAS_DRIFT);
  DriftWindow* w = extras->Drift();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("設定ドリフト検査"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  for (int k = 0; k < kDriftFileKindCount; ++k) EXPECT_TRUE(w->KindBox(static_cast<DriftFileKind>(k))->isChecked());
  EXPECT_EQ(w->Results()->rowCount(), 0);
  ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0; }));

  ASSERT_NO_FATAL_FAILURE(RunCheck(w));
  // Nothing was asked, nothing took the list's window, nothing was stored in the register.
  EXPECT_TRUE(messages.Calls().empty());
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_FALSE(view->Progress().IsOpen());
  EXPECT_EQ(test::StoredResult(*view, "5741"), std::make_pair(0, 0));
  // One row per phone and file; only the planted ones differ (never written: no history).
  const struct {
    const char* id;
    DriftFileKind kind;
    DriftState state;
  } expected[] = {{"5741", DriftFileKind::kSystem, DriftState::kDifferNoHistory},
                  {"5741", DriftFileKind::kUser, DriftState::kMatch},
                  {"5741", DriftFileKind::kPhoneBook, DriftState::kDifferNoHistory},
                  {"5742", DriftFileKind::kSystem, DriftState::kMatch},
                  {"5742", DriftFileKind::kUser, DriftState::kMatch},
                  {"5742", DriftFileKind::kPhoneBook, DriftState::kMatch}};
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(e.id) + " " + DriftFileKindText(e.kind));
    const int row = RowOf(w, e.id, e.kind);
    ASSERT_GE(row, 0);
    SCOPED_TRACE(w->Results()->item(row, static_cast<int>(DriftResultColumn::kDetail))->text().toStdString());
    EXPECT_EQ(w->Results()->item(row, static_cast<int>(DriftResultColumn::kState))->text(),
              QString::fromUtf8(DriftStateText(e.state)));
  }
  // The PC copies are untouched, the shadow copies gone.
  for (const char* id : {"5741", "5742"}) {
    EXPECT_EQ(Pc(DriftFileKind::kSystem, id), PcSystem());
    EXPECT_EQ(Pc(DriftFileKind::kUser, id), kUser);
    EXPECT_EQ(Pc(DriftFileKind::kPhoneBook, id), PcBook());
  }

  // The per-key difference of the system file, side by side, with labels; the
  // secret only as changed.
  const int sys = RowOf(w, "5741", DriftFileKind::kSystem);
  w->SelectRows({sys});
  QTableWidget* diff = w->Difference();
  QStringList lines;
  for (int r = 0; r < diff->rowCount(); ++r) lines << RowTexts(diff, r).join("|");
  lines.sort();
  EXPECT_EQ(lines, QStringList({QStringLiteral("削除|SIP|SipUser|ユーザID|5741|"),
                                QStringLiteral("変更|SIP|SipPassword|パスワード|（変更あり）|（変更あり）"),
                                QStringLiteral("変更|SIP|SipPort|SIPポート番号|5060|5070"),
                                QStringLiteral("追加|SIP|SipDomain|SIPドメイン||sip.example")}));
  // VEXTOR_DRIFT_PICTURE=<png>: the window as it shows this run, for the README.
  if (const char* picture = std::getenv("VEXTOR_DRIFT_PICTURE")) {
    w->resize(1000, 560);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(picture)));
  }
  // The phone book: the changed and the added row.
  w->SelectRows({RowOf(w, "5741", DriftFileKind::kPhoneBook)});
  lines.clear();
  for (int r = 0; r < diff->rowCount(); ++r) lines << RowTexts(diff, r).join("|");
  lines.sort();
  EXPECT_EQ(lines, QStringList({QStringLiteral("変更||佐藤||佐藤,1002|佐藤,1003"),
                                QStringLiteral("追加||鈴木|||鈴木,1004")}));
  // Neither secret anywhere in the window's tables or the extras' files.
  for (QTableWidget* t : w->findChildren<QTableWidget*>())
    for (int r = 0; r < t->rowCount(); ++r)
      for (const QString& cell : RowTexts(t, r))
        EXPECT_TRUE(!cell.contains(kPcSecret) && !cell.contains(kPhoneSecret)) << cell.toStdString();
  hub->Drift()->Flush();
  for (const auto& entry : fs::recursive_directory_iterator(folder / "Data/Extras")) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadBytes(entry.path().string());
    EXPECT_EQ(bytes.find(kPcSecret), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find(kPhoneSecret), std::string::npos) << entry.path();
  }

  // Import: the confirmation names the file; 「いいえ」 changes nothing.
  w->SelectRows({RowOf(w, "5741", DriftFileKind::kPhoneBook)});
  QPushButton* import = w->findChild<QPushButton*>(QStringLiteral("import"));
  ASSERT_TRUE(import->isEnabled());
  const std::string bookPath = DriftPcCopyPath(folder.Path(), DriftFileKind::kPhoneBook, "5741");
  messages.Answer(IDNO);
  import->click();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "端末版を取込");
  EXPECT_NE(messages.Calls()[0].text.find(bookPath), std::string::npos);
  EXPECT_EQ(Pc(DriftFileKind::kPhoneBook, "5741"), PcBook());
  // 「はい」: the PC copy becomes the phone's, and the replaced one stays in the history.
  messages.Answer(IDYES);
  import->click();
  const int book = RowOf(w, "5741", DriftFileKind::kPhoneBook);
  ASSERT_TRUE(WaitFor(
      [&] {
        return w->Results()->item(book, static_cast<int>(DriftResultColumn::kDetail))->text() ==
               QStringLiteral("端末版を取込済み");
      },
      30000));
  EXPECT_EQ(Pc(DriftFileKind::kPhoneBook, "5741"), PhoneBook());
  EXPECT_EQ(w->Results()->item(book, static_cast<int>(DriftResultColumn::kState))->text(), QStringLiteral("一致"));
  EXPECT_EQ(diff->rowCount(), 0);
  const std::vector<DriftVersion> bookHistory = hub->Drift()->History("5741", DriftFileKind::kPhoneBook);
  EXPECT_TRUE(std::any_of(bookHistory.begin(), bookHistory.end(),
                          [](const DriftVersion& v) { return v.source == DriftSource::kImport; }));

  // 「履歴...」: the versions with time and source, and the difference of two.
  w->SelectRows({sys});
  w->findChild<QPushButton*>(QStringLiteral("history"))->click();
  auto* history = w->findChild<DriftHistoryDialog*>();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  EXPECT_FALSE(history->isModal());
  ASSERT_GE(history->History().size(), 2u);
  QStringList sources;
  for (int r = 0; r < history->Versions()->rowCount(); ++r) {
    sources << history->Versions()->item(r, 1)->text();
    EXPECT_FALSE(history->Versions()->item(r, 0)->text().isEmpty());
  }
  EXPECT_TRUE(sources.contains(QStringLiteral("読込"))) << sources.join(",").toStdString();
  EXPECT_TRUE(sources.contains(QStringLiteral("PC版"))) << sources.join(",").toStdString();
  const int read = static_cast<int>(sources.indexOf(QStringLiteral("読込")));
  const int pc = static_cast<int>(sources.indexOf(QStringLiteral("PC版")));
  history->Compare(pc, read);
  bool port5070 = false;
  for (int r = 0; r < history->Difference()->rowCount(); ++r)
    port5070 = port5070 || RowTexts(history->Difference(), r).contains(QStringLiteral("5070"));
  EXPECT_TRUE(port5070);
  history->close();

  // Rewrite: the system write command with its own confirmation, to the phone.
  messages.Clear();
  w->SelectRows({sys});
  w->findChild<QPushButton*>(QStringLiteral("rewrite"))->click();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "端末システム設定書き込み開始確認");
  ASSERT_TRUE(WaitFor([&] { return frame->IsFrameEnabled() && !view->Progress().IsOpen(); }, 60000));
  EXPECT_EQ(test::StoredResult(*view, "5741"), std::make_pair(ResultKind::kWriteSystem, 0));
  EXPECT_EQ(Pc(DriftFileKind::kSystem, "5741"), pcSystem);
  // The phone received the PC copy under the write's stamped name; it takes
  // that file as its own (the simulator keeps files as they came).
  const std::string root = simulator->FtpRoot("127.0.57.41");
  std::string written;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vex_sys", 0) == 0 && name != "vex_sys.ini") written = name;
  }
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(simulator->TerminalFile("127.0.57.41", written), pcSystem);
  fs::copy_file(root + written, root + "vex_sys.ini", fs::copy_options::overwrite_existing);

  // The next run finds the phone as written.
  ASSERT_TRUE(WaitFor([&] { return !view->Loading() && !view->ReloadDue(); }));
  ASSERT_NO_FATAL_FAILURE(RunCheck(w));
  EXPECT_EQ(w->Results()->item(RowOf(w, "5741", DriftFileKind::kSystem), static_cast<int>(DriftResultColumn::kState))
                ->text(),
            QStringLiteral("一致"));
  EXPECT_EQ(w->Results()->item(RowOf(w, "5741", DriftFileKind::kPhoneBook),
                               static_cast<int>(DriftResultColumn::kState))
                ->text(),
            QStringLiteral("一致"));
}

}  // namespace
}  // namespace vx
