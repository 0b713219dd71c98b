// 「運用レポート」 on a real register and a real extras store under a fake
// clock: the window, its four tabs and right-aligned counts; a click on a bar
// selects those phones in the list; the report follows a reload of the list
// and 「更新」, showing the previous one until the new one is ready; the limit
// presets; CSV in the encoding chosen in the save dialog; a PDF of one page per
// tab with their texts.
#include <QLabel>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QFileDialog>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <fstream>
#include <sstream>

#include "extras/extras_hub.h"
#include "ui/common/file_dialog_service.h"
#include "ui/extras/fleet_report_window.h"
#include "ui/extras/report_chart.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx::test {
namespace {

// Runs the report window against a register of four phones whose last-report ages are fixed
// offsets from a frozen clock, so the expected rows and bars can be worked out by hand. The
// fixture fills the register and the hub's store first, and each test then opens the window over
// both. A report is built in the background, so tests wait for it and pass the previous one back
// to recognise its successor. Saving goes through a scripted dialog, and the files it names are
// read back as bytes or through the PDF tools. The window must be destroyed before the hub.
constexpr std::int64_t kMinute = 60'000, kHour = 60 * kMinute, kDay = 24 * kHour;

// Answers the save dialog at once and records each request. While `path` is unset, SaveFile
// returns nullopt, so a test must set it before clicking an export button.
class ScriptedSaves : public FileDialogService {
 public:
  std::optional<std::string> OpenFile(const OpenFileRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveFile(const SaveFileRequest& request) override {
    requests.push_back(request);
    // The out parameter is optional, hence the null check. It is a zero-based index: in the CSV
    // filter 0 is UTF-8 and 1 is CP932.
    if (request.chosenFilter) *request.chosenFilter = filter;
    return path;
  }
  std::vector<SaveFileRequest> requests;
  std::optional<std::string> path;
  int filter = 0;
};

// Binary mode keeps CRLF and the byte order mark as they are on disk. A file that cannot be opened
// gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FleetReportWindowTest : public ViewFixture {
 protected:
  // The register and the last reports are in place before the view's initial update, and well
  // before a test opens the window, so the first build already sees all four phones. Checks are
  // EXPECT because gtest's ASSERT cannot be used in a constructor.
  FleetReportWindowTest() {
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error, [this] { return now.load(); });
    EXPECT_TRUE(hub) << error;
    // The rows get IDs 1 to 4, which the selection checks rely on. The third has no MAC and
    // another model; the fourth has a comma and quotes in its name to exercise CSV quoting.
    Insert({{"A-1", "192.168.001.001", 0.0, "00:11:22:33:44:01"},
            {"A-2", "192.168.001.002", 0.0, "00:11:22:33:44:02"},
            {"A-3", "192.168.001.003", 0.0, "", 0, 0, "VX-200"},
            {"B,\"1\"", "192.168.001.004", 0.0, "00:11:22:33:44:04"}});
    // Boot version 0001 is shared by IDs 1, 2 and 4, and Regist 0 by IDs 2 and 4, so the two bars
    // select different sets. The blank VerBoot of ID 3 produces the （空） row.
    Exec("UPDATE TermInfo SET VerApli='0102', VerBoot='0001', Regist=1 WHERE ID=1");
    Exec("UPDATE TermInfo SET VerApli='0102', VerBoot='0001', Regist=0 WHERE ID=2");
    Exec("UPDATE TermInfo SET VerApli='0300', VerBoot='', Regist=2 WHERE ID=3");
    Exec("UPDATE TermInfo SET VerApli='0103', VerBoot='0001', Regist=0 WHERE ID=4");
    // The ages straddle the limits under test: 61 minutes is over one hour but under two, and 8
    // days is over the default 7. A-3 gets no entry and so counts as never heard.
    Heard("00:11:22:33:44:01", "A-1", "192.168.001.001", now - 61 * kMinute);
    Heard("00:11:22:33:44:02", "A-2", "192.168.001.002", now - 8 * kDay);
    Heard("00:11:22:33:44:04", "B,\"1\"", "192.168.001.004", now - kMinute);
    hub->Flush();
    view->OnInitialUpdate();
  }
  ~FleetReportWindowTest() override {
    // The QPointer does not own the window, so it is deleted by hand. If none was opened the
    // pointer is null and the delete does nothing.
    delete window.data();  // its build thread reads the hub's store
    hub.reset();
  }

  // Stores a last report under the key made from all three identities. A phone without a MAC is
  // passed with an empty one, matching its register row, as for A-3.
  void Heard(const std::string& mac, const std::string& termId, const std::string& ip, std::int64_t at) {
    LastReportRow r;
    r.key = LastReportKey(mac, termId, ip);
    r.mac = mac;
    r.termId = termId;
    r.ip = ip;
    r.reportedUtcMs = at;
    hub->Store().PutLastReport(r);
  }

  // Waits until a report other than `previous` is on screen.
  std::shared_ptr<const FleetReportWindow::Built> WaitForReport(
      std::shared_ptr<const FleetReportWindow::Built> previous = nullptr) {
    // Reports are told apart by pointer. Since the caller still holds `previous`, its address
    // cannot be reused for the new one. On a timeout the failure is recorded and whatever is
    // shown, possibly null, is returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Shown() && window->Shown() != previous && !window->Building(); },
                                60000));
    return window->Shown();
  }

  // Keeps the order of the view's selection, and the tests compare whole vectors, so a change of
  // that order fails them too.
  std::vector<std::int32_t> SelectedIds() const {
    std::vector<std::int32_t> ids;
    for (const TerminalEntry& e : view->SelectedEntries()) ids.push_back(e.ID);
    return ids;
  }

  // Needs the exact label, model included. A missing label records a failure and returns 0, so the
  // test carries on with the first bar.
  int BarOf(ReportTab tab, const std::string& label) const {
    const auto& bars = window->Chart(tab)->Bars();
    for (std::size_t i = 0; i < bars.size(); ++i)
      if (bars[i].label == label) return static_cast<int>(i);
    ADD_FAILURE() << "no bar " << label;
    return 0;
  }

  // The page is brought to the front first, so the chart is visible and laid out when its bar's
  // rectangle is taken. The cast requires the ReportTab values to follow the order of the tabs.
  void ClickBar(ReportTab tab, int index) {
    window->Tabs()->setCurrentIndex(static_cast<int>(tab));
    ReportChart* chart = window->Chart(tab);
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->BarRect(index).center());
  }

  // Milliseconds. No test moves it, so A-1 stays exactly 61 minutes old however long a build
  // takes.
  std::atomic<std::int64_t> now{1'798'000'000'000};
  std::unique_ptr<ExtrasHub> hub;
  ScriptedSaves saves;
  QPointer<FleetReportWindow> window;
};

TEST_F(FleetReportWindowTest, OpensOnceAsANonModalWindowWithFourTabsRightAlignedCountsAndWholeLabels) {
  window = OpenFleetReportWindow(*view, *hub, &saves);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("運用レポート"));
  EXPECT_FALSE(window->isModal());
  EXPECT_TRUE(window->isWindow());
  ASSERT_EQ(window->Tabs()->count(), 4);
  const QStringList titles = {"版数分布", "未報告端末", "SIP登録状態", "検証・ロールアウト"};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(window->Tabs()->tabText(t), titles[t]);
  EXPECT_TRUE(window->findChild<QPushButton*>("refresh"));
  EXPECT_EQ(window->findChild<QPushButton*>("csv")->text(), QStringLiteral("CSV出力..."));
  EXPECT_EQ(window->findChild<QPushButton*>("pdf")->text(), QStringLiteral("印刷/PDF出力..."));
  WaitForReport();
  // A second open while the window exists returns the same window instead of making another.
  EXPECT_EQ(OpenFleetReportWindow(*view, *hub, &saves), window.data());

  QAbstractItemModel* versions = window->Table(ReportTab::kVersions)->model();
  ASSERT_EQ(versions->rowCount(), 5);  // VX-100 ｱﾌﾟﾘ 0102 2, 0103 1, ﾌﾞｰﾄ 0001 3; VX-200 ｱﾌﾟﾘ 0300, ﾌﾞｰﾄ （空）
  EXPECT_EQ(versions->headerData(3, Qt::Horizontal).toString(), QStringLiteral("台数"));
  EXPECT_EQ(versions->index(0, 3).data().toString(), QStringLiteral("2"));
  EXPECT_EQ(versions->index(4, 2).data().toString(), QStringLiteral("（空）"));
  // Tested with a bit mask because the value may also carry a vertical alignment flag.
  EXPECT_TRUE(versions->index(0, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
  EXPECT_TRUE(versions->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);

  // The chart is as wide as its longest label needs, and scrolls rather than cut it.
  window->Tabs()->setCurrentIndex(0);
  // Made narrow on purpose: the chart must keep the width its labels need even when the window
  // offers less.
  window->resize(300, 300);
  ReportChart* chart = window->Chart(ReportTab::kVersions);
  ASSERT_EQ(chart->Bars().size(), 5u);
  EXPECT_GE(chart->width(), ReportBarLabelWidth(chart->fontMetrics(), chart->Bars()) + 160);
  // With the 7-day default the silent phones are A-2 (VX-100) and A-3 (VX-200), one bar each.
  EXPECT_EQ(window->Chart(ReportTab::kSilent)->Bars().size(), 2u);  // per model
}

TEST_F(FleetReportWindowTest, AClickOnABarSelectsThosePhonesInTheList) {
  window = OpenFleetReportWindow(*view, *hub, &saves);
  WaitForReport();
  ClickBar(ReportTab::kVersions, BarOf(ReportTab::kVersions, "VX-100 ﾌﾞｰﾄ 0001"));
  EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{1, 2, 4}));
  // The new click replaces the selection: ID 1, selected by the boot version bar, must be gone.
  ClickBar(ReportTab::kSip, BarOf(ReportTab::kSip, "VX-100 未登録"));
  EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(window->Status()->text(), QStringLiteral("一覧で 2 台を選択しました"));
  ClickBar(ReportTab::kSilent, BarOf(ReportTab::kSilent, "VX-200"));
  EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{3}));

  // A verdict's bar selects the phones verified with it, ready for another query.
  VerificationEntry silent;
  silent.id = 1;
  silent.termId = "A-2";
  silent.mac = "00:11:22:33:44:02";
  silent.ip = "192.168.001.002";
  silent.model = "VX-100";
  silent.expected = "0103";
  silent.verdict = Verdict::kNoAnswer;
  // Stored and flushed before Refresh, so the build that Refresh starts can find the verdict.
  hub->Store().PutVerification(silent);
  hub->Flush();
  // Taken before Refresh. Without it the wait could return at once with the report that lacks the
  // verification.
  auto shown = window->Shown();
  window->Refresh();
  WaitForReport(shown);
  ClickBar(ReportTab::kVerification, BarOf(ReportTab::kVerification, "応答なし"));
  EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{2}));
}

TEST_F(FleetReportWindowTest, FollowsAReloadAndRefreshShowingThePreviousReportUntilTheNewOneIsReady) {
  window = OpenFleetReportWindow(*view, *hub, &saves);
  auto first = WaitForReport();
  EXPECT_EQ(first->report.phoneCount, 4u);
  // Never heard first, then A-2 eight days ago.
  EXPECT_EQ(window->Table(ReportTab::kSilent)->model()->rowCount(), 2);
  EXPECT_EQ(window->Table(ReportTab::kSilent)->model()->index(0, 4).data().toString(), QStringLiteral("未受信"));

  Insert({{"A-5", "192.168.001.005", 0.0, "00:11:22:33:44:05"}});
  // No refresh is asked of the window here; reloading the list alone must start a new build. A-5
  // has never been heard, so the silent rows go from 2 to 3.
  view->Reload(false);
  auto second = WaitForReport(first);
  EXPECT_EQ(second->report.phoneCount, 5u);
  EXPECT_EQ(window->Table(ReportTab::kSilent)->model()->rowCount(), 3);

  Heard("", "A-3", "192.168.001.003", now - kMinute);
  Heard("00:11:22:33:44:05", "A-5", "192.168.001.005", now - kMinute);
  hub->Flush();
  window->findChild<QPushButton*>("refresh")->click();
  // No events are processed between the click and these checks, so they see the state in which the
  // build is running and the old table is still up.
  EXPECT_TRUE(window->Building());
  EXPECT_EQ(window->Shown(), second);  // nothing new is shown before it is built
  EXPECT_EQ(window->Table(ReportTab::kSilent)->model()->rowCount(), 3);
  WaitForReport(second);
  EXPECT_EQ(window->Table(ReportTab::kSilent)->model()->rowCount(), 1);  // A-2 alone
}

TEST_F(FleetReportWindowTest, TheLimitOfPhonesNotSeenTakesDaysHoursAndThePresets) {
  window = OpenFleetReportWindow(*view, *hub, &saves);
  auto shown = WaitForReport();
  auto* spin = window->findChild<QSpinBox*>();
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->value(), 7);
  EXPECT_EQ(shown->report.silent.size(), 2u);  // A-3 never, A-2 8 days

  // The preset is found by its text. It must switch the unit box to hours as well as set the
  // limit.
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("1時間")) b->click();
  shown = WaitForReport(shown);
  EXPECT_EQ(shown->report.silentAfterMs, kHour);
  EXPECT_EQ(shown->report.silent.size(), 3u);  // and A-1, 61 minutes ago
  EXPECT_EQ(window->findChild<QComboBox*>()->currentText(), QStringLiteral("時間"));

  // Changing the number is enough to start a build. 2 hours is 120 minutes, more than A-1's 61, so
  // only A-2 and A-3 remain.
  spin->setValue(2);  // 2 hours: A-1 is seen again
  shown = WaitForReport(shown);
  EXPECT_EQ(shown->report.silentAfterMs, 2 * kHour);
  EXPECT_EQ(shown->report.silent.size(), 2u);
}

TEST_F(FleetReportWindowTest, CsvIsWrittenInTheEncodingChosenInTheSaveDialog) {
  window = OpenFleetReportWindow(*view, *hub, &saves);
  WaitForReport();
  window->Tabs()->setCurrentIndex(static_cast<int>(ReportTab::kSip));
  saves.path = folder.Path() + "sip.csv";
  saves.filter = 1;
  window->findChild<QPushButton*>("csv")->click();
  ASSERT_EQ(saves.requests.size(), 1u);
  EXPECT_EQ(saves.requests[0].filter, "CSV UTF-8 BOM付き (*.csv)|*.csv|CSV CP932 (*.csv)|*.csv||");
  const std::string cp932 = ReadBytes(*saves.path);
  // Nine bytes: four two-byte characters and the comma. There is no byte order mark in front of
  // them.
  EXPECT_EQ(cp932.substr(0, 9), "\x8B@\x8A\xED\x96\xBC\x8F\xCC,");  // 機器名称, in CP932
  // The name B,"1" is put in quotes with its inner quotes doubled, and the record ends in CRLF.
  EXPECT_NE(cp932.find("\"B,\"\"1\"\"\",192.168.001.004,VX-100,00:11:22:33:44:04\r\n"), std::string::npos);

  saves.path = folder.Path() + "sip-utf8.csv";
  saves.filter = 0;
  window->findChild<QPushButton*>("csv")->click();
  const std::string utf8 = ReadBytes(*saves.path);
  EXPECT_EQ(utf8.substr(0, 3), "\xEF\xBB\xBF");
  // Takes the header line alone, from behind the three-byte mark up to the first CRLF.
  EXPECT_EQ(utf8.substr(3, utf8.find("\r\n") - 3), "機器名称,未登録,登録済(プライマリ),登録済(セカンダリ),合計");
  EXPECT_EQ(window->Status()->text(), QStringLiteral("保存しました: ") + QString::fromStdString(*saves.path));

  // A folder that does not exist: the message, and no claim of success.
  saves.path = folder.Path() + "missing/x.csv";
  window->findChild<QPushButton*>("csv")->click();
  ASSERT_FALSE(messages.Calls().empty());
  EXPECT_EQ(messages.Calls().back().caption, "運用レポート");
  EXPECT_NE(window->Status()->text(), QStringLiteral("保存しました: ") + QString::fromStdString(*saves.path));
}

// The desktop's save dialog tells which of the two encodings was left chosen
// (the second, CP932: not the default).
TEST(FleetReportSaveDialog, TellsTheChosenFilter) {
  TempProgramFolder home;
  const std::string path = home.Path() + "x.csv";
  // Must be set up before SaveFile, which does not return until the modal dialog is closed.
  WhenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->nameFilters().size(), 2);
    // Both filters have the pattern *.csv, so the file name cannot reveal the encoding; only the
    // selected filter can.
    dialog->selectNameFilter(dialog->nameFilters()[1]);
    dialog->selectFile(QString::fromStdString(path));
    // QFileDialog declares accept() protected, so it is called through QDialog, where it is
    // public. The call is virtual and still reaches the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  });
  SaveFileRequest request;
  request.initialName = home.Path();
  request.defaultExtension = "csv";
  request.filter = "CSV UTF-8 BOM付き (*.csv)|*.csv|CSV CP932 (*.csv)|*.csv||";
  // Starts at -1, so an index that is never written cannot pass for a choice.
  int chosen = -1;
  request.chosenFilter = &chosen;
  EXPECT_EQ(QtFileDialogService().SaveFile(request), path);
  EXPECT_EQ(chosen, 1);
}

// Returns standard output only and does not look at the exit code. The wait also fails when the
// program cannot be started, so pdfinfo and pdftotext must be installed where the test runs.
std::string RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  return process.readAllStandardOutput().toStdString();
}

TEST_F(FleetReportWindowTest, ThePdfHasOneA4PagePerTabWithItsTitleTableAndChart) {
  window = OpenFleetReportWindow(*view, *hub, &saves);
  WaitForReport();
  saves.path = folder.Path() + "report.pdf";
  window->findChild<QPushButton*>("pdf")->click();
  ASSERT_EQ(saves.requests.size(), 1u);
  EXPECT_EQ(saves.requests[0].filter, "PDF (*.pdf)|*.pdf||");
  const QString pdf = QString::fromStdString(*saves.path);
  const std::string info = RunTool("pdfinfo", {pdf});
  // The spaces are pdfinfo's own column padding and belong to the match.
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const QStringList titles = {"版数分布", "未報告端末", "SIP登録状態", "検証・ロールアウト"};
  for (int page = 1; page <= 4; ++page) {
    // Giving the same number to -f and -l extracts one page, and the final "-" sends the text to
    // standard output. A title on the wrong page therefore fails.
    const std::string text =
        RunTool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"});
    EXPECT_NE(text.find("運用レポート"), std::string::npos) << page;
    EXPECT_NE(text.find(titles[page - 1].toStdString()), std::string::npos) << page << text;
    // Finding a bar's label shows that the chart's text is in the PDF as text, not as a picture.
    if (page == 1) {
      EXPECT_NE(text.find("機器名称"), std::string::npos) << text;
      EXPECT_NE(text.find("VX-100 ﾌﾞｰﾄ 0001"), std::string::npos) << text;  // a bar's label
    }
    if (page == 2) {
      EXPECT_NE(text.find("未受信"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace vx::test
