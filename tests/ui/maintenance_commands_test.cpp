// The maintenance commands against stand-ins for the engine threads: the
// request each command posts, its questions and file dialogs, the pre-check
// and every way a command ends without posting, and the answers and
// notifications the view stores and shows.
#include <QFileDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/codes.h"
#include "app/terminal_report.h"
#include "engine/terminal_request.h"
#include "maintenance_fixture.h"
#include "ui/app/main_menu.h"
#include "ui/common/progress_dialog.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::Ole;
using test::WaitFor;

constexpr unsigned kQuestion = MB_ICONQUESTION | MB_YESNO;
// The second of the Yes/No buttons is No, so pressing Enter without reading refuses the riskier
// step. kQuestion leaves Yes as the default.
constexpr unsigned kWarning = MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2;

class MaintenanceCommandsTest : public test::ViewFixture {
 protected:
  MaintenanceCommandsTest() { commands = new MaintenanceCommands(*view, &files); }

  // Newest first: A (address and MAC), B (no address), C (address, no MAC).
  void InsertThree() {
    Insert({{"A100", "192.168.001.010", Ole(2024, 3, 3), "00:AA:00:00:00:01", 0, 0, "VX-100"},
            {"B200", "", Ole(2024, 3, 2), "00:AA:00:00:00:02", 0, 0, "VX-100"},
            {"C300", "010.001.002.254", Ole(2024, 3, 1), "", 0, 0, "VX-200"}});
    // The port that the targets of a request have to carry; the test of the posted requests looks
    // for 4321 in the target record.
    Exec("UPDATE ConfigInfo SET UDPPort=4321");
    view->OnInitialUpdate();
  }
  // The one request posted to the manager, or null.
  std::unique_ptr<RequestBlock> TakeRequest() {
    // Takes whatever has arrived in one go. If that is not exactly one UM_REQUEST the result is
    // null and the messages taken are dropped, so a command that posts twice fails just like one
    // that posts nothing.
    auto posted = manager->Take();
    if (posted.size() != 1 || posted[0].number != UM_REQUEST) return nullptr;
    return TakeBlock<RequestBlock>(posted[0]);
  }
  // Hands the block over and returns at once. It is handled when the UI thread's events run, so a
  // WaitFor or Pump has to follow before results are checked.
  void Answer(std::unique_ptr<RequestBlock> block) {
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }
  std::unique_ptr<RequestBlock> Block(std::int32_t kind, std::vector<TargetRecord> targets) {
    auto block = MakeRequest(manager->Id(), kind, true);
    for (TargetRecord& t : targets) block->targets->Add(std::move(t));
    // Marks the list as worked through. A request the manager refused comes back with 0 here
    // instead.
    block->targets->done = 1;
    return block;
  }
  static TargetRecord Target(const std::string& id, const std::string& mac, const std::string& ip, int status) {
    TargetRecord t;
    t.termId = id;
    t.macAddress = mac;
    t.ipAddress = IpValueFromText(ip);
    t.status = static_cast<std::uint16_t>(status);
    return t;
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
};

TEST(MaintenanceCodes, AddressTextsAndAnswerKinds) {
  const struct {
    const char* text;
    std::uint32_t value;
  } addresses[] = {
      {"192.168.001.010", 0x0A01A8C0u},
      {"010.001.002.254", 0xFE02010Au},
      {"127.0.0.1", 0x0100007Fu},
      {"", 0u},
      {"1.2", 0x00000201u},
      {"300.x.-1.7", 0x07FF002Cu},  // each field as a byte; no number is 0
  };
  for (const auto& a : addresses) EXPECT_EQ(IpValueFromText(a.text), a.value) << a.text;

  // Pairs of the kind of an answer and the result kind stored for it. The last three rows give 0:
  // these kinds have no result to store.
  const int kinds[][2] = {{5, 13},  {7, 10},  {9, 11},  {11, 2},  {13, 3},  {15, 5},  {17, 6},
                          {19, 4},  {21, 7},  {23, 12}, {25, 8},  {27, 9},  {30, 18}, {32, 16},
                          {34, 17}, {36, 15}, {43, 14}, {4, 0},   {40, 0},  {99, 0}};
  for (const auto& k : kinds) EXPECT_EQ(ResultKindForAnswer(k[0], false), k[1]) << k[0];
  // The second argument, initial setup, turns 14 into 19 for kind 43. Kind 15 gives 5 either way.
  EXPECT_EQ(ResultKindForAnswer(43, true), 19);
  EXPECT_EQ(ResultKindForAnswer(15, true), 5);

  // The input is pairs of name and pattern split by "|" and closed by "||"; Qt wants one text per
  // filter, joined by ";;", with the pattern in brackets. A name that already shows its pattern is
  // taken as it is, and "Plain" gets " (*.txt)" added.
  EXPECT_EQ(QtFilterText("プログラムファイル (*.s)|*.s||"), "プログラムファイル (*.s)");
  EXPECT_EQ(QtFilterText("設定ファイル (*.ini)|*.ini|CSVファイル (*.csv)|*.csv|全てのファイル (*.*)|*.*||"),
            "設定ファイル (*.ini);;CSVファイル (*.csv);;全てのファイル (*.*)");
  EXPECT_EQ(QtFilterText("Plain|*.txt||"), "Plain (*.txt)");
}

TEST(MaintenanceFileDialog, TheQtDialogStartsInTheFolderWithTheFilters) {
  test::TempProgramFolder home;
  home.WriteFile("Boot/boot_v2.s", "x");
  OpenFileRequest request;
  // The name ends in a pattern, not a file. Its folder part decides where the dialog opens.
  request.initialName = home / "Boot/*.s";
  request.defaultExtension = "s";
  request.filter = "プログラムファイル (*.s)|*.s||";
  QtFileDialogService dialogs;
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    QString folderShown;
    QStringList filtersShown;
    // Set up before OpenFile() is called, because that call does not return until the dialog has
    // closed. The lambda fills locals of this turn by reference, which works as they outlive the
    // call.
    test::WhenModalOpens([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (dialog == nullptr) return;
      folderShown = dialog->directory().absolutePath();
      filtersShown = dialog->nameFilters();
      if (!accept) {
        dialog->reject();
        return;
      }
      dialog->selectFile(QString::fromStdString(home / "Boot/boot_v2.s"));
      // accept() is protected in QFileDialog, so it is called by name through the meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<std::string> chosen = dialogs.OpenFile(request);
    EXPECT_EQ(folderShown.toStdString() + "/", home / "Boot/");
    EXPECT_EQ(filtersShown, QStringList{QStringLiteral("プログラムファイル (*.s)")});
    if (accept) {
      EXPECT_EQ(chosen, std::optional<std::string>(home / "Boot/boot_v2.s"));
    } else {
      EXPECT_EQ(chosen, std::nullopt);
    }
  }
}

TEST_F(MaintenanceCommandsTest, EveryCommandPostsItsRequestAndStoresItsAnswer) {
  InsertThree();
  const std::string home = folder.Path();
  const std::string chosen = home + "Data/Sys/vex_sys_common.ini";
  // Three sorts of command: those without a file, those with a file of their own per terminal,
  // whose name contains the terminal ID, and those that send one chosen file to all. For the last
  // sort fileA and fileC are the same and the dialog columns are filled.
  const struct {
    int id;
    std::string caption;
    std::string text;
    int width;
    int operationKind;
    int requestKind;
    std::string fileA;  // local file of A ("" none); C's is the same with C300 where per terminal
    std::string fileC;
    std::string dialogInitial;  // "" no file dialog
    std::string dialogFilter;
  } cases[] = {
      {ID_GET_TERMINAL_INFO, "端末情報取得開始確認", "現在選択中の端末から端末情報を取得します。\nよろしいですか？", 370,
       0, 3, "", "", "", ""},
      {ID_READ_SYS, "端末システム設定読み込み開始確認",
       "現在選択中の端末からシステム設定を読み込みます。\nよろしいですか？", 410, 3, 10,
       home + "Data/Sys/vex_sysA100.ini", home + "Data/Sys/vex_sysC300.ini", "", ""},
      {ID_READ_USER, "端末ユーザ設定読み込み開始確認", "現在選択中の端末からユーザ設定を読み込みます。\nよろしいですか？",
       410, 5, 12, home + "Data/User/vex_userA100.ini", home + "Data/User/vex_userC300.ini", "", ""},
      {ID_READ_DIAL, "端末電話帳データ読み込み開始確認",
       "現在選択中の端末から電話帳データを読み込みます。\nよろしいですか？", 460, 9, 18,
       home + "Data/Dial/vex_dialA100.csv", home + "Data/Dial/vex_dialC300.csv", "", ""},
      {ID_WRITE_SYS, "端末システム設定書き込み開始確認", "現在選択中の端末にシステム設定を書き込みます。\nよろしいですか？",
       410, 4, 14, home + "Data/Sys/vex_sysA100.ini", home + "Data/Sys/vex_sysC300.ini", "", ""},
      {ID_WRITE_USER, "端末ユーザ設定書き込み開始確認", "現在選択中の端末にユーザ設定を書き込みます。\nよろしいですか？",
       410, 6, 16, home + "Data/User/vex_userA100.ini", home + "Data/User/vex_userC300.ini", "", ""},
      {ID_WRITE_DIAL, "端末電話帳データ書き込み開始確認",
       "現在選択中の端末に電話帳データを書き込みます。\nよろしいですか？", 460, 10, 20,
       home + "Data/Dial/vex_dialA100.csv", home + "Data/Dial/vex_dialC300.csv", "", ""},
      {ID_WRITE_COMMON_SYS, "共通ファイル書き込み開始確認", "現在選択中の端末に共通ファイルを書き込みます。\nよろしいですか？",
       380, 14, 22, chosen, chosen, home + "Data/Sys/*.ini",
       "設定ファイル (*.ini)|*.ini|CSVファイル (*.csv)|*.csv|全てのファイル (*.*)|*.*||"},
      {ID_WRITE_COMMON_USER, "共通ファイル書き込み開始確認",
       "現在選択中の端末に共通ファイルを書き込みます。\nよろしいですか？", 380, 14, 22, chosen, chosen,
       home + "Data/User/*.ini", "設定ファイル (*.ini)|*.ini|CSVファイル (*.csv)|*.csv|全てのファイル (*.*)|*.*||"},
      {ID_WRITE_BOOT, "ブートプログラムバージョンアップ開始確認",
       "現在選択中の端末のブートプログラムバージョンアップを開始します。\nよろしいですか？", 490, 7, 24, chosen, chosen,
       home + "Boot/*.s", "プログラムファイル (*.s)|*.s||"},
      {ID_WRITE_APP, "アプリケーションプログラムバージョンアップ開始確認",
       "現在選択中の端末のアプリケーションプログラムバージョンアップを開始します。\nよろしいですか？", 550, 8, 26, chosen,
       chosen, home + "Apli/*.s", "プログラムファイル (*.s)|*.s||"},
      {ID_RESTART, "端末再起動開始確認", "現在選択中の端末を再起動します。\nよろしいですか？", 330, 1, 6, "", "", "", ""},
      {ID_FORCE_CLOSE, "端末保守強制終了確認", "現在選択中の端末の保守を強制終了します。\nよろしいですか？", 370, 2, 8, "",
       "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption + " " + std::to_string(c.id));
    // B200 is selected in every turn although it has no address. It must be left out of the
    // request without stopping the command for the other two.
    test::SelectTerminals(*view, {"A100", "B200", "C300"});
    messages.Clear();
    const std::size_t dialogsBefore = files.Requests().size();
    // Scripted only for commands that open the dialog, so that no unused answer is left over for a
    // later turn.
    if (!c.dialogInitial.empty()) files.Answer(chosen);
    view->OnCommand(c.id);

    // The questions, in order.
    const bool common = c.requestKind == RequestKind::kWriteCommon;
    ASSERT_EQ(messages.Calls().size(), common ? 2u : 1u);
    const auto& ask = messages.Calls()[0];
    EXPECT_EQ(ask.caption, c.caption);
    EXPECT_EQ(ask.text, c.text);
    EXPECT_EQ(ask.widthSelector, c.width);
    EXPECT_EQ(ask.lineCount, 2);
    EXPECT_EQ(ask.type, kQuestion);
    if (common) {
      const auto& again = messages.Calls()[1];
      EXPECT_EQ(again.caption, c.caption);
      EXPECT_EQ(again.text, "共通ファイルを選択した全端末に書き込みます。\n本当によろしいですか？");
      EXPECT_EQ(again.widthSelector, c.width);
      EXPECT_EQ(again.type, kWarning);
    }
    if (c.dialogInitial.empty()) {
      EXPECT_EQ(files.Requests().size(), dialogsBefore);
    } else {
      ASSERT_EQ(files.Requests().size(), dialogsBefore + 1);
      const OpenFileRequest& r = files.Requests().back();
      EXPECT_EQ(r.initialName, c.dialogInitial);
      EXPECT_EQ(r.filter, c.dialogFilter);
      EXPECT_EQ(r.defaultExtension, "s");
      EXPECT_TRUE(r.hideReadOnly);
    }

    // The operation runs: frame disabled, progress open, menu-busy timer back.
    EXPECT_FALSE(frame->IsFrameEnabled());
    EXPECT_TRUE(view->Progress().IsOpen());
    EXPECT_EQ(view->Progress().OperationKind(), c.operationKind);
    EXPECT_TRUE(frame->MenuBusyTimerActive());

    // The request: two targets (B has no address), in row order, fields as listed.
    std::unique_ptr<RequestBlock> request = TakeRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, c.requestKind);
    // The sender is the thread that the answer has to come back to.
    EXPECT_EQ(request->sender, state->uiThreadId.load());
    ASSERT_NE(request->targets, nullptr);
    EXPECT_EQ(request->targets->progressWindow, view->Progress().Handle());
    ASSERT_EQ(request->targets->size(), 2u);
    // Both refer into the request and are gone once Answer() has moved it away, so everything
    // about them is checked before that.
    const TargetRecord& a = *request->targets->targets[0];
    const TargetRecord& cc = *request->targets->targets[1];
    EXPECT_EQ(a.termId, "A100");
    EXPECT_EQ(a.machineName, "VX-100");
    EXPECT_EQ(a.macAddress, "00:AA:00:00:00:01");
    EXPECT_EQ(a.ipAddress, 0x0A01A8C0u);
    EXPECT_EQ(a.udpPort, 4321);
    EXPECT_EQ(a.localPath, c.fileA);
    // The status a target starts with, different from the 0 and 6 answered below, so a result that
    // was never filled in could not pass for a stored one.
    EXPECT_EQ(a.status, 7);
    EXPECT_EQ(cc.termId, "C300");
    EXPECT_EQ(cc.machineName, "VX-200");
    EXPECT_EQ(cc.macAddress, "");
    EXPECT_EQ(cc.ipAddress, 0xFE02010Au);
    EXPECT_EQ(cc.localPath, c.fileC);

    // The answer: A by its MAC address, C by its address; then one reload.
    QSignalSpy fills(view, &CTerminalView::listFilled);
    // An answer's kind is the request's plus one. Reading the system settings is 10, answered by
    // 11, which is stored as result kind 2. The information query, 3, is ended by kQueryEnd.
    request->kind = c.requestKind == RequestKind::kQueryInfo ? RequestKind::kQueryEnd : c.requestKind + 1;
    request->targets->targets[0]->status = 0;
    // A different status from A's shows that each result goes to its own terminal: for the system
    // read A100 stores (2, 0) and C300 stores (2, 6).
    request->targets->targets[1]->status = 6;
    const auto before = test::StoredResult(*view, "A100");
    Answer(std::move(request));
    ASSERT_TRUE(WaitFor([&] { return fills.count() == 1; }));
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_FALSE(view->Progress().IsOpen());
    if (c.requestKind == RequestKind::kQueryInfo) {
      EXPECT_EQ(test::StoredResult(*view, "A100"), before);  // the query's end stores nothing
      continue;
    }
    const int kind = ResultKindForAnswer(c.requestKind + 1, false);
    EXPECT_EQ(test::StoredResult(*view, "A100"), std::make_pair(kind, 0));
    EXPECT_EQ(test::StoredResult(*view, "C300"), std::make_pair(kind, 6));
    // B200 was in none of the requests, so it still has its first values after all the turns.
    EXPECT_EQ(test::StoredResult(*view, "B200"), std::make_pair(0, 0));
    EXPECT_EQ(test::ShownResult(*view, "A100"), ResultText(kind, 0));
    EXPECT_EQ(test::ShownResult(*view, "C300"), ResultText(kind, 6));
    EXPECT_EQ(test::ShownResult(*view, "B200"), ResultText(0, 0));
  }
}

TEST_F(MaintenanceCommandsTest, CommandsThatEndWithoutPosting) {
  InsertThree();
  // The step at which a command gives up. It selects both the preparation of a case and the extra
  // checks after it.
  enum Step { kNoSelection, kNoAddress, kSaysNo, kTermIdAlertNo, kIpAlertNo, kFileCancelled, kFileEmpty, kCommonNo };
  // The captions also fix the order of the steps. The missing address is reported after the
  // confirmation, while the two cancelled file choices show no message at all, so the dialog comes
  // before the question. IDCANCEL refuses an alert just as IDNO does.
  const struct {
    const char* name;
    Step step;
    int id;
    std::vector<std::string> select;
    std::vector<int> answers;          // scripted answers in order
    std::vector<std::string> captions;  // the questions and messages shown, in order
  } cases[] = {
      {"no selection", kNoSelection, ID_RESTART, {}, {}, {}},
      {"no terminal with an address", kNoAddress, ID_WRITE_SYS, {"B200"}, {IDYES},
       {"端末システム設定書き込み開始確認", "対象端末IPアドレスエラー"}},
      {"confirmation refused", kSaysNo, ID_FORCE_CLOSE, {"A100", "C300"}, {IDNO}, {"端末保守強制終了確認"}},
      {"terminal ID alert refused", kTermIdAlertNo, ID_READ_USER, {"A100", "C300"}, {IDYES, IDNO},
       {"端末ユーザ設定読み込み開始確認", "端末情報取得開始確認"}},
      {"address alert refused", kIpAlertNo, ID_GET_TERMINAL_INFO, {"A100", "C300"}, {IDYES, IDCANCEL},
       {"端末情報取得開始確認", "端末情報取得開始確認"}},
      {"file dialog cancelled", kFileCancelled, ID_WRITE_BOOT, {"A100"}, {}, {}},
      {"empty file name", kFileEmpty, ID_WRITE_APP, {"A100"}, {}, {}},
      {"common file second question refused", kCommonNo, ID_WRITE_COMMON_USER, {"A100"}, {IDYES, IDNO},
       {"共通ファイル書き込み開始確認", "共通ファイル書き込み開始確認"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the alerts left by the case before. The two lines below then mark one terminal each,
    // C300 as the one without a MAC address and A100 by its own; one marked terminal in the
    // selection is enough to bring up the question.
    Exec("UPDATE TermInfo SET TermIDAlert=0, IPAddrAlert=0");
    if (c.step == kTermIdAlertNo) Exec("UPDATE TermInfo SET TermIDAlert=1 WHERE UserInfo1=''");
    if (c.step == kIpAlertNo) Exec("UPDATE TermInfo SET IPAddrAlert=1 WHERE UserInfo1='00:AA:00:00:00:01'");
    view->Reload(false);
    test::SelectTerminals(*view, c.select);
    if (c.step == kFileEmpty) files.Answer(std::string());
    if (c.step == kCommonNo) files.Answer(folder / "Data/User/vex_user_all.ini");
    for (int a : c.answers) messages.Answer(a);
    // Comes after the answers are scripted and must leave them in place: it forgets the calls
    // noted so far. Were the answers lost too, the refusals would turn into Yes and requests would
    // be posted.
    messages.Clear();
    // Makes the cancel path visible. With a refresh pending, a command that gives up after its
    // start reloads the list once, whereas one without a selection returns before that and leaves
    // the count at 0.
    view->SetPendingRefresh(true);
    QSignalSpy fills(view, &CTerminalView::listFilled);
    view->OnCommand(c.id);

    std::vector<std::string> captions;
    for (const auto& call : messages.Calls()) captions.push_back(call.caption);
    EXPECT_EQ(captions, c.captions);
    EXPECT_TRUE(manager->Take().empty());
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_FALSE(view->Progress().IsOpen());
    EXPECT_TRUE(frame->MenuBusyTimerActive());
    // The cancel path reloads a pending list; a command without selection does nothing at all.
    view->WaitForLoad();
    EXPECT_EQ(fills.count(), c.step == kNoSelection ? 0 : 1);
    view->SetPendingRefresh(false);

    if (c.step == kNoAddress) {
      const auto& error = messages.Calls().back();
      EXPECT_EQ(error.text, "IPアドレスが格納されている端末が無いので処理を続けることができません。\n終了します。");
      EXPECT_EQ(error.widthSelector, 1);
      EXPECT_EQ(error.lineCount, 2);
      EXPECT_EQ(error.type, MB_ICONSTOP | MB_OK);
    }
    if (c.step == kTermIdAlertNo || c.step == kIpAlertNo) {
      const auto& alert = messages.Calls().back();
      EXPECT_EQ(alert.text, c.step == kTermIdAlertNo
                                ? "端末IDアラートが発生している端末が含まれています。\nこのまま続けると不正な端末情報に更新してしまう可能性があります。\n処理を続行してもよろしいですか？"
                                : "IPアドレスアラートが発生している端末が含まれています。\nこのまま続けると不正な端末情報に更新してしまう可能性があります。\n処理を続行してもよろしいですか？");
      EXPECT_EQ(alert.widthSelector, 460);
      EXPECT_EQ(alert.lineCount, 3);
      EXPECT_EQ(alert.type, kWarning);  // "いいえ" is the default
    }
  }

  // Both alerts answered "はい": the request goes out.
  Exec("UPDATE TermInfo SET TermIDAlert=1, IPAddrAlert=1");
  view->Reload(false);
  test::SelectTerminals(*view, {"A100"});
  messages.Clear();
  view->OnCommand(ID_RESTART);
  // One question for the command and one for each of the two alerts.
  ASSERT_EQ(messages.Calls().size(), 3u);
  EXPECT_NE(TakeRequest(), nullptr);
}

TEST_F(MaintenanceCommandsTest, ARefusedRequestEndsTheOperationAndStoresNothing) {
  InsertThree();
  // A known earlier result. If the refused block were stored, the kind would no longer be 5 or the
  // code would be the status the targets started with.
  Exec("UPDATE TermInfo SET ResultKind=5, ResultCode=0");
  view->Reload(false);
  test::SelectTerminals(*view, {"A100", "C300"});
  view->OnCommand(ID_WRITE_USER);
  std::unique_ptr<RequestBlock> request = TakeRequest();
  ASSERT_NE(request, nullptr);
  // The manager was busy: the same block comes back as kind 4, done flag 0, untouched.
  request->kind = RequestKind::kQueryEnd;
  request->targets->done = 0;
  QSignalSpy fills(view, &CTerminalView::listFilled);
  Answer(std::move(request));
  ASSERT_TRUE(WaitFor([&] { return fills.count() == 1; }));
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_FALSE(view->Progress().IsOpen());
  EXPECT_EQ(test::StoredResult(*view, "A100"), std::make_pair(5, 0));
  EXPECT_EQ(test::StoredResult(*view, "C300"), std::make_pair(5, 0));
}

TEST_F(MaintenanceCommandsTest, PerTerminalAndScheduleAnswersStoreWithoutReloading) {
  InsertThree();
  WindowHandle scheduleWindow = kNoWindow;
  std::vector<std::pair<std::intptr_t, std::int32_t>> forwarded;
  // Notes what is passed on to the schedule window. The lambda refers to locals of this test,
  // which is why the window is unregistered at the end.
  scheduleWindow = state->router.RegisterWindow([&](Message&& m) {
    auto* b = dynamic_cast<RequestBlock*>(m.block.get());
    forwarded.emplace_back(m.wParam, b != nullptr ? b->kind : -1);
  });
  QSignalSpy fills(view, &CTerminalView::listFilled);

  // Kind 5: one terminal queried.
  Answer(Block(RequestKind::kQueryOne, {Target("A100", "00:AA:00:00:00:01", "192.168.1.10", 0)}));
  // Kind 32 without a schedule window: stored, the block goes.
  Answer(Block(RequestKind::kSchedWriteDone, {Target("C300", "", "10.1.2.254", 3)}));
  // No reload marks the end of these two answers, so there is no signal to wait for and a fixed
  // time is given instead.
  test::Pump(50);
  // Kind 5 is stored as 13 and kind 32 as 16, each with the status of its target.
  EXPECT_EQ(test::StoredResult(*view, "A100"), std::make_pair(13, 0));
  EXPECT_EQ(test::StoredResult(*view, "C300"), std::make_pair(16, 3));
  commands->SetScheduleWindow(scheduleWindow);
  // All three are for C300, so each result replaces the one before. Kind 36 comes last with status
  // 0 and is stored as 15, hence the (15, 0) below; 30 and 34 carry status 5.
  for (std::int32_t kind : {30, 34, 36}) Answer(Block(kind, {Target("C300", "", "10.1.2.254", kind == 36 ? 0 : 5)}));
  ASSERT_TRUE(WaitFor([&] { return forwarded.size() == 3; }));
  EXPECT_EQ(forwarded, (std::vector<std::pair<std::intptr_t, std::int32_t>>{{1, 30}, {1, 34}, {1, 36}}));
  EXPECT_EQ(test::StoredResult(*view, "C300"), std::make_pair(15, 0));
  EXPECT_EQ(fills.count(), 0);
  EXPECT_EQ(test::ShownResult(*view, "A100"), ResultText(0, 0));  // shown at the next reload
  state->router.UnregisterWindow(scheduleWindow);
}

// A write the terminal began itself has no request to go back to, so the terminal is looked up by
// MAC address, then by IP address. One that is found by neither is added to the register first and
// then given its result.
TEST_F(MaintenanceCommandsTest, TerminalInitiatedWritesRegisterUnknownTerminals) {
  InsertThree();
  int setupUpdates = 0;
  commands->SetInitialSetupUpdate([&] { ++setupUpdates; });
  // The result kind is 14, and 19 while initial setup is on. The last two terminals are not among
  // the three inserted, so finding a result under their IDs proves that they were registered.
  const struct {
    const char* name;
    int initialSetup;
    TargetRecord target;
    std::string shownId;
    std::pair<int, int> stored;
  } cases[] = {
      {"known by MAC", 0, Target("A100", "00:AA:00:00:00:01", "192.168.1.10", 6), "A100", {14, 6}},
      {"known by address", 0, Target("C300", "", "10.1.2.254", 0), "C300", {14, 0}},
      {"unknown: registered first", 0, Target("N900", "00:AA:00:00:00:09", "10.9.9.9", 0), "N900", {14, 0}},
      {"unknown in initial setup", 1, Target("N901", "00:AA:00:00:00:0A", "10.9.9.10", 0), "N901", {19, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->initialSetupMode = c.initialSetup;
    QSignalSpy fills(view, &CTerminalView::listFilled);
    const int updatesBefore = setupUpdates;
    Answer(Block(RequestKind::kRemoteDone, {c.target}));
    ASSERT_TRUE(WaitFor([&] { return fills.count() == 1; }));
    EXPECT_EQ(test::StoredResult(*view, c.shownId), c.stored);
    EXPECT_EQ(test::ShownResult(*view, c.shownId), ResultText(c.stored.first, c.stored.second));
    // initialSetup is 0 or 1 and doubles as the number of times the update hook must run for the
    // answer.
    EXPECT_EQ(setupUpdates, updatesBefore + c.initialSetup);
  }
  state->initialSetupMode = 0;
}

TEST_F(MaintenanceCommandsTest, RemoteRequestLookupAnswersTheManager) {
  InsertThree();
  // registeredBefore is 5, neither of the values 0 and 1 that the lookup writes. In the initial
  // setup row it comes back as 5, which shows that the field was left alone there. A registered
  // terminal with verdict 1 is answered with 1 but gets no result stored.
  const struct {
    const char* name;
    int initialSetup;
    std::string mac;
    std::string termId;
    std::uint16_t verdict;
    std::int32_t registeredBefore;
    std::int32_t registered;
    bool stores;  // ResultKind 14 in progress by MAC, and a reload
  } cases[] = {
      {"registered, request accepted", 0, "00:AA:00:00:00:01", "A100", 3, 5, 1, true},
      {"registered, nothing to send", 0, "00:AA:00:00:00:01", "A100", 1, 5, 1, false},
      {"unknown terminal refused", 0, "00:AA:00:00:00:77", "Z1", 3, 5, 0, false},
      {"initial setup of an unset terminal", 1, "00:AA:00:00:00:78", " ERROR", 3, 5, 5, true},
      {"unknown terminal outside initial setup", 0, "00:AA:00:00:00:78", "ERROR", 3, 5, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Code 9 tells a result that was left alone from one that was written: A100 must show (0, 9)
    // when nothing is stored and (14, kRunning) when the request was accepted.
    Exec("UPDATE TermInfo SET ResultKind=0, ResultCode=9");
    view->Reload(false);
    // The load is finished and older posts are thrown away before the lookup, so that the fills
    // counted and the single request expected by TakeRequest() belong to this case.
    view->WaitForLoad();
    manager->Take();
    state->initialSetupMode = c.initialSetup;
    auto block = MakeRequest(manager->Id(), RequestKind::kRemoteLookup);
    auto record = std::make_unique<TerminalRequestRecord>();
    record->macAddress = c.mac;
    record->termId = c.termId;
    record->verdict = c.verdict;
    record->registered = c.registeredBefore;
    block->remoteRequest = std::move(record);
    QSignalSpy fills(view, &CTerminalView::listFilled);
    Answer(std::move(block));
    std::unique_ptr<RequestBlock> back;
    ASSERT_TRUE(WaitFor([&] {
      // The condition may run again after it has succeeded. Without the guard a second
      // TakeRequest() would replace the answer with null.
      if (!back) back = TakeRequest();
      return back != nullptr;
    }));
    EXPECT_EQ(back->kind, RequestKind::kRemoteLookupAnswer);
    EXPECT_EQ(back->sender, state->uiThreadId.load());
    auto* answered = dynamic_cast<TerminalRequestRecord*>(back->remoteRequest.get());
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(answered->registered, c.registered);
    // A stored result asks for a gathered reload; nothing else reloads.
    EXPECT_EQ(view->ReloadDue(), c.stores);
    if (c.stores) {
      EXPECT_TRUE(WaitFor([&] { return fills.count() == 1 && !view->Loading(); }));
    }
    EXPECT_EQ(fills.count(), c.stores ? 1 : 0);
    if (c.mac == "00:AA:00:00:00:01") {
      // The accepted request is stored as still running, before any data has been sent.
      EXPECT_EQ(test::StoredResult(*view, "A100"), c.stores ? std::make_pair(14, SessionError::kRunning) : std::make_pair(0, 9));
    }
  }
  state->initialSetupMode = 0;
}

TEST_F(MaintenanceCommandsTest, RemoteUpdateNotificationsReachTheirHooks) {
  InsertThree();
  std::vector<std::string> seen;
  MaintenanceCommands::RemoteUpdateHooks hooks;
  hooks.begin = [&] { seen.push_back("begin"); };
  hooks.finished = [&] { seen.push_back("finished"); };
  hooks.lines = [&](TextLinesBlock& b) { seen.push_back("lines " + b.lines[0]); };
  hooks.abort = [&] { seen.push_back("abort"); };
  // Without hooks they are accepted and dropped.
  Answer(MakeRequest(manager->Id(), RequestKind::kRemoteBegin));
  // The first begin has to be handled while no hooks are set. If they were set right away it could
  // reach them as well, and "begin" would be seen twice.
  test::Pump(30);
  commands->SetRemoteUpdateHooks(hooks);
  Answer(MakeRequest(manager->Id(), RequestKind::kRemoteBegin));
  auto lines = std::make_unique<TextLinesBlock>();
  lines->kind = RequestKind::kRemoteStatusLines;
  lines->lines[0] = "127.000.000.001";
  // Status lines travel in a block type of their own, which Answer() does not take, but under the
  // same UM_REQUEST number; the abort below is a separate message without a block.
  state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(lines)});
  Answer(MakeRequest(manager->Id(), RequestKind::kRemoteAllDone));
  state->router.PostToThread(state->uiThreadId.load(), Message{UM_REMOTE_UPDATE_ABORT, 0, 0, nullptr});
  Answer(MakeRequest(manager->Id(), 99));  // unknown kinds change nothing
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 4; }));
  // The unknown kind was posted last and may still be waiting when the fourth hook has run. This
  // gives it time to show up as an unwanted extra entry.
  test::Pump(30);
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "lines 127.000.000.001", "finished", "abort"}));
  EXPECT_TRUE(frame->IsFrameEnabled());
}

TEST_F(MaintenanceCommandsTest, AWaitingSettingEditFinishesAtTheOperationEnd) {
  InsertThree();
  // run is what the edit is told: 1 when a terminal came back with status 0, as C300 does in the
  // first case, and 0 when none did, as with 3 and 5.
  const struct {
    int statusA;
    int statusC;
    int run;
  } cases[] = {{6, 0, 1}, {3, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    test::SelectTerminals(*view, {"A100", "C300"});
    view->OnCommand(ID_READ_SYS);
    std::unique_ptr<RequestBlock> request = TakeRequest();
    ASSERT_NE(request, nullptr);
    std::vector<std::pair<int, int>> finished;
    // Registered while the read is under way, so its end goes to the edit. The 3 is handed back
    // unchanged as the second argument.
    commands->SetWaitingEdit(3, [&](int run, int fileKind) { finished.emplace_back(run, fileKind); });
    EXPECT_TRUE(commands->EditWaiting());
    request->kind = RequestKind::kReadSystemDone;
    request->targets->targets[0]->status = static_cast<std::uint16_t>(c.statusA);
    request->targets->targets[1]->status = static_cast<std::uint16_t>(c.statusC);
    Answer(std::move(request));
    ASSERT_TRUE(WaitFor([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, (std::vector<std::pair<int, int>>{{c.run, 3}}));
    // The edit is told once; the wait is over as soon as the operation has ended.
    EXPECT_FALSE(commands->EditWaiting());
    EXPECT_FALSE(view->Progress().IsOpen());
    EXPECT_FALSE(frame->IsFrameEnabled());  // the edit enables it
    EXPECT_EQ(test::StoredResult(*view, "A100"), std::make_pair(2, c.statusA));
    EXPECT_EQ(test::StoredResult(*view, "C300"), std::make_pair(2, c.statusC));
    // Does the edit's part, so that the next turn starts with an enabled frame like the first.
    frame->EnableFrame(true);
  }
}

}  // namespace
}  // namespace vx
