// The schedule detail dialog and the terminal-ID dialog on the offscreen
// platform: every input check with its message and focus, the control states,
// the three sources of the target list, the file choosers, the target edits
// that "ｷｬﾝｾﾙ" undoes, a failed save that keeps the dialog open, and a
// schedule made through the dialogs that is stored exactly and then runs.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "app/codes.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "schedule/schedule_time.h"
#include "ui/app/main_menu.h"
#include "ui/schedule/schedule_commands.h"
#include "ui/schedule/schedule_detail_dialog.h"
#include "ui/schedule/schedule_detail_pages.h"
#include "ui/schedule/schedule_execution_window.h"
#include "ui/schedule/schedule_list_dialog.h"
#include "ui/schedule/schedule_panel.h"
#include "view_fixture.h"

namespace vx::test {
namespace {

using Edits = ScheduleDetailDialog::Edits;
using EditField = QLineEdit* Edits::*;

// Expected wording and box size of one input error. ExpectMessage compares these three values with
// the recorded call; caption and icon are the same for these errors, so they are checked there and
// not stored here.
struct InputMessage {
  const char* text;
  int width;
  int lines;
};
const InputMessage kYear{"年は西暦を半角数字４桁で1900～2099の範囲で入力してください。", 450, 1};
// Used for the dated and for the monthly timing alike, so the text alone does not tell which edit
// was refused; the focus check does.
const InputMessage kDate{"日付が不正です。\n正しい日付を入力してください。", 200, 2};
const InputMessage kTime{"時刻が不正です。\n正しい時刻を入力してください。", 200, 2};
// The check loop recognises this message by its address to pick the expected focus, so cases must
// point at this object and not at a copy.
const InputMessage kWeekday{"曜日が指定されていません。\n曜日は1つ以上指定してください。", 200, 2};
// Expected when the begin mode is 1. With mode 2 a bad delay is stored without complaint.
const InputMessage kDelay{"許容時間は半角数字３桁以内で1～240の範囲で入力してください。", 450, 1};
const InputMessage kWait{"ウェイト時間は半角数字2桁以内で1～10の範囲で入力してください。", 450, 1};
const InputMessage kChain{"選択したスケジュールは、他のスケジュール設定にて直前に実行する\nスケジュールとして既に設定されています。\n"
                     "スケジュールの設定内容を確認してください。",
                     480, 3};
const InputMessage kUnregistered{"指定した端末は未登録です。\n登録済みの端末を指定してください。", 200, 2};
const InputMessage kIdChars{"追加する端末IDは半角英数記号のみで入力してください。", 380, 1};

std::string Ip(int i) { return "127.000.027.00" + std::to_string(i); }
std::string Mac(int i) { return "00:11:22:33:27:0" + std::to_string(i); }

// Fixture with four registered terminals, T1 to T4, and ten schedules kept in a temporary folder.
// File choosers, clock, message boxes and nested dialogs are scripted, so a test clicks straight
// through without a modal loop waiting for a user.
class ScheduleDialogs : public ViewFixture {
 protected:
  ScheduleDialogs() {
    // Pins the zone so that local time does not depend on the machine running the test. The 1
    // overwrites a zone already set, and tzset makes the C library take up the new value.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    maintenance = new MaintenanceCommands(*view, &files);
    commands = new ScheduleCommands(*view, maintenance, *bridge);
    // The clock and the chooser are fixture members handed over by address; a test moves the time
    // or queues an answer later through the same objects.
    commands->SetClock(&clock);
    commands->SetFileDialogs(&files);
    commands->Install();
    std::vector<RegisterRow> rows;
    // The model is left at the row's default, which the last test sees again as "VX-100" in the
    // stored target lines.
    for (int i = 1; i <= 4; ++i) {
      RegisterRow r;
      r.termId = "T" + std::to_string(i);
      r.ip = Ip(i);
      r.mac = Mac(i);
      rows.push_back(r);
    }
    Insert(rows);
    // Comes after Insert so that the first load of the list already finds the four rows.
    view->OnInitialUpdate();
  }

  ScheduleSet& Schedules() { return commands->Schedules(); }
  // Schedule numbers start at 1 and the set is indexed from 0, so Entry(5) is element 4. Zero must
  // not be passed: the cast would turn -1 into a huge index.
  ScheduleEntry& Entry(int number) { return Schedules()[static_cast<std::size_t>(number - 1)]; }

  // Stores a schedule in its file and reads every schedule back, as the list does.
  void Store(int number, const ScheduleSettings& s, const std::vector<ScheduleTarget>& targets) {
    // A separate entry writes the file, so the shared set receives the data by reading it, the
    // same way it would after a start of the program.
    ScheduleEntry e;
    e.Init(number, folder.Path());
    // The two calls report success differently: StoreSettings with 0, WriteSettingsAndTargets with
    // 1. A failed ASSERT leaves this helper but not the calling test.
    ASSERT_EQ(e.StoreSettings(s), 0);
    for (const ScheduleTarget& t : targets) e.Targets().Add(t);
    ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
    for (ScheduleEntry& s2 : Schedules()) s2.Load();
  }
  // Settings for a schedule that runs after schedule `other`, with a valid wait time of 2. The
  // other timings' fields stay at their defaults.
  static ScheduleSettings After(int other) {
    ScheduleSettings s;
    s.OperatTiming = ScheduleTiming::kAfterOther;
    s.OtherSchedule = other;
    s.WaitTime = 2;
    s.ProcessKind = ScheduleOperation::kRestart;
    return s;
  }
  // Tuesday at 22:30. The field named Second carries the minutes: its 30 appears in the dialog's
  // weekMinute edit. Begin mode 1 makes the delay of 45 count, and the read operation makes the
  // dialog open on tab 2.
  static ScheduleSettings Weekly() {
    ScheduleSettings s;
    s.OperatTiming = ScheduleTiming::kWeekly;
    s.EveryTuesdayCheck = 1;
    s.EveryWeekTimeHour = 22;
    s.EveryWeekTimeSecond = 30;
    s.BeginMode = 1;
    s.BeginPermTime = 45;
    s.ProcessKind = ScheduleOperation::kSettingsRead;
    s.UserSetupFileRead = 1;
    return s;
  }

  // The dialog works on the shared set, so what it saves is visible through Entry(number) at once.
  // It is not executed modally; tests press its buttons and read result() afterwards.
  std::unique_ptr<ScheduleDetailDialog> Detail(int number) {
    auto d = std::make_unique<ScheduleDetailDialog>(*view, files, Schedules(), number, frame.get());
    d->SetDialogRunner([this](QDialog& inner) { RunInner(inner); });
    return d;
  }

  // The terminal-ID dialog answers with the next scripted text (nothing: ｷｬﾝｾﾙ).
  void RunInner(QDialog& inner) {
    // A dialog of another type fails the test here instead of being answered by mistake.
    auto* ask = qobject_cast<ScheduleTermIdDialog*>(&inner);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), QStringLiteral("端末ID入力"));
    std::optional<std::string> answer;
    // An empty queue and a queued nullopt both end in a cancel, while a queued "" presses OK with
    // an empty edit. The two must stay distinct, because the target test uses both.
    if (!typedIds.empty()) {
      answer = typedIds.front();
      typedIds.pop_front();
    }
    if (!answer) {
      ask->cancelButton()->click();
      return;
    }
    ask->edit()->setText(QString::fromStdString(*answer));
    ask->okButton()->click();
  }

  static std::vector<std::string> RowIds(const ScheduleDetailDialog& d) {
    std::vector<std::string> ids;
    for (int r = 0; r < d.targetTable()->rowCount(); ++r) ids.push_back(d.targetTable()->item(r, 0)->text().toStdString());
    return ids;
  }
  // Clearing first makes the given rows the whole selection. The Select flag then adds row after
  // row, so several can be marked, and Rows extends each index over all its columns.
  static void SelectRows(ScheduleDetailDialog& d, std::initializer_list<int> rows) {
    d.targetTable()->clearSelection();
    for (int r : rows)
      d.targetTable()->selectionModel()->select(d.targetTable()->model()->index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Looks at the latest box alone; a test that needs to rule out earlier ones clears the recorder
  // or checks the count itself. The ASSERT comes first because back() on an empty list is
  // undefined.
  void ExpectMessage(const InputMessage& m) {
    ASSERT_FALSE(messages.Calls().empty());
    const auto& call = messages.Calls().back();
    EXPECT_EQ(call.text, m.text);
    EXPECT_EQ(call.widthSelector, m.width);
    EXPECT_EQ(call.lineCount, m.lines);
    EXPECT_EQ(call.caption, "入力エラー");
    EXPECT_EQ(call.type, MB_ICONEXCLAMATION | MB_OK);
  }

  // The settings and result files are in code page 932, so they are converted before being
  // compared with the UTF-8 literals of the tests.
  std::string Utf8File(const std::string& relative) { return Cp932ToUtf8(folder.ReadFile(relative)); }

  ScriptedFileDialogs files;
  MaintenanceCommands* maintenance = nullptr;
  ScheduleCommands* commands = nullptr;
  ManualScheduleClock clock;
  // Answers for the terminal-ID dialog, used up from the front by RunInner, one per opening.
  std::deque<std::optional<std::string>> typedIds;
};

TEST_F(ScheduleDialogs, EveryInputCheckGivesItsMessageAndFocusAndKeepsTheDialogOpen) {
  Store(7, After(3), {});  // schedule 7 already follows schedule 3
  struct Case {
    const char* name;
    int timing;
    std::vector<std::pair<EditField, const char*>> typed;
    std::vector<int> weekdays;
    // Index in the begin mode list. Mode 1 is the one that brings the delay into the check.
    int beginMode;
    int other;                // predecessor chosen at timing 3
    const InputMessage* message;   // nullptr: stored
    EditField focus;          // nullptr: see below
  };
  // Each row changes a set of valid inputs, so the named fault decides the outcome. A value
  // outside its own range puts the focus on its own edit, as day 32 does on the day; parts that
  // are valid alone but form no date, as 2023-2-29, put it on the month.
  const Case cases[] = {
      {"year before 1900", 0, {{&Edits::year, "1899"}}, {}, 0, 0, &kYear, &Edits::year},
      {"year 2100", 0, {{&Edits::year, "2100"}}, {}, 0, 0, &kYear, &Edits::year},
      {"year with a letter", 0, {{&Edits::year, "20a4"}}, {}, 0, 0, &kYear, &Edits::year},
      {"empty month", 0, {{&Edits::month, ""}}, {}, 0, 0, &kDate, &Edits::month},
      {"month 13", 0, {{&Edits::month, "13"}}, {}, 0, 0, &kDate, &Edits::month},
      {"29 February of a common year", 0, {{&Edits::year, "2023"}, {&Edits::month, "2"}, {&Edits::day, "29"}}, {}, 0,
       0, &kDate, &Edits::month},
      {"day 32", 0, {{&Edits::day, "32"}}, {}, 0, 0, &kDate, &Edits::day},
      {"hour 24", 0, {{&Edits::hour, "24"}}, {}, 0, 0, &kTime, &Edits::hour},
      {"empty minute", 0, {{&Edits::minute, ""}}, {}, 0, 0, &kTime, &Edits::minute},
      {"minute with a sign", 0, {{&Edits::minute, "+5"}}, {}, 0, 0, &kTime, &Edits::minute},
      {"no weekday", 1, {}, {}, 0, 0, &kWeekday, nullptr},
      {"no weekday and no hour: the characters come first", 1, {{&Edits::weekHour, ""}}, {}, 0, 0, &kTime,
       &Edits::weekHour},
      {"weekly minute 60", 1, {{&Edits::weekMinute, "60"}}, {1}, 0, 0, &kTime, &Edits::weekMinute},
      {"monthly day 0", 2, {{&Edits::monthDay, "0"}}, {}, 0, 0, &kDate, &Edits::monthDay},
      {"monthly hour with a blank", 2, {{&Edits::monthHour, " 9"}}, {}, 0, 0, &kTime, &Edits::monthHour},
      {"monthly empty minute", 2, {{&Edits::monthMinute, ""}}, {}, 0, 0, &kTime, &Edits::monthMinute},
      {"delay 0", 0, {{&Edits::permTime, "0"}}, {}, 1, 0, &kDelay, &Edits::permTime},
      {"delay 241", 2, {{&Edits::permTime, "241"}}, {}, 1, 0, &kDelay, &Edits::permTime},
      {"empty delay", 1, {{&Edits::permTime, ""}}, {3}, 1, 0, &kDelay, &Edits::permTime},
      {"wait 0", 3, {{&Edits::waitTime, "0"}}, {}, 0, 1, &kWait, &Edits::waitTime},
      {"wait 11", 3, {{&Edits::waitTime, "11"}}, {}, 0, 1, &kWait, &Edits::waitTime},
      {"empty wait", 3, {{&Edits::waitTime, ""}}, {}, 0, 1, &kWait, &Edits::waitTime},
      {"a predecessor another schedule follows", 3, {}, {}, 0, 3, &kChain, nullptr},
      // Stored:
      {"29 February of a leap year", 0, {{&Edits::year, "2024"}, {&Edits::month, "2"}, {&Edits::day, "29"}}, {}, 0,
       0, nullptr, nullptr},
      {"limits", 0, {{&Edits::year, "2099"}, {&Edits::hour, "23"}, {&Edits::minute, "59"}, {&Edits::permTime, "240"}},
       {}, 1, 0, nullptr, nullptr},
      {"a bad delay that the late rule does not ask for", 1, {{&Edits::permTime, "x"}}, {6}, 2, 0, nullptr, nullptr},
      {"wait 10", 3, {{&Edits::waitTime, "10"}}, {}, 0, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier accepted case stored. Otherwise its settings file would still exist
    // and the checks for a refused save would fail.
    Entry(5).DeleteSchedule();
    messages.Clear();
    auto d = Detail(5);
    // Shown without exec(), so that isVisible() can later tell whether a refused OK left the
    // dialog open.
    d->show();
    const Edits& e = d->edits();
    // Delay and wait time are missing here on purpose of the cases: unless a case types them, they
    // keep the dialog's own 20 and 1, which are valid.
    const std::pair<EditField, const char*> valid[] = {
        {&Edits::year, "2024"},     {&Edits::month, "3"},     {&Edits::day, "4"},       {&Edits::hour, "9"},
        {&Edits::minute, "0"},      {&Edits::weekHour, "9"},  {&Edits::weekMinute, "0"}, {&Edits::monthDay, "31"},
        {&Edits::monthHour, "9"},   {&Edits::monthMinute, "0"}};
    for (const auto& [field, text] : valid) (e.*field)->setText(QString::fromUtf8(text));
    // Has to follow the valid values, since it overwrites the ones the case is about.
    for (const auto& [field, text] : c.typed) (e.*field)->setText(QString::fromUtf8(text));
    // setChecked works on a disabled box too, so the weekdays can be set before the timing is
    // chosen. click() would do nothing on a disabled box.
    for (int day : c.weekdays) d->weekdayBox(day)->setChecked(true);
    d->timingRadio(c.timing)->click();
    d->beginModeList()->setCurrentIndex(c.beginMode);
    // The list leaves out the schedule being edited, so its index is not the number minus one;
    // findData looks the number up. With 0 the list stays as the dialog opened it.
    if (c.other != 0) d->otherList()->setCurrentIndex(d->otherList()->findData(c.other));
    d->okButton()->click();
    if (c.message == nullptr) {
      // The text after << is evaluated only when the expectation fails, that is, when there is at
      // least one call, so back() is not reached on an empty list.
      EXPECT_TRUE(messages.Calls().empty()) << messages.Calls().back().text;
      EXPECT_EQ(d->result(), QDialog::Accepted);
      EXPECT_TRUE(std::filesystem::exists(Entry(5).SettingsPath()));
      continue;
    }
    ExpectMessage(*c.message);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    // A refused input must leave no trace, neither on disk nor in the entry in memory.
    EXPECT_FALSE(std::filesystem::exists(Entry(5).SettingsPath()));
    EXPECT_FALSE(Entry(5).Loaded());
    // A case without a focus edit is either the weekday one, which expects the first weekday box,
    // or the predecessor one, which expects the list of other schedules.
    QWidget* expected = c.focus != nullptr ? static_cast<QWidget*>(e.*c.focus)
                        : c.message == &kWeekday ? static_cast<QWidget*>(d->weekdayBox(0))
                                                 : static_cast<QWidget*>(d->otherList());
    // focusWidget() gives the child that last received setFocus, even when the window is not the
    // active one, so the check does not depend on window activation.
    EXPECT_EQ(d->focusWidget(), expected);
    d->reject();
  }
  // Schedule 7 may keep its own predecessor.
  auto seven = Detail(7);
  EXPECT_TRUE(seven->timingRadio(3)->isChecked());
  EXPECT_EQ(seven->otherList()->currentData().toInt(), 3);
  messages.Clear();
  // Schedule 3 is already followed, but by schedule 7 itself. The check has to leave out the
  // schedule being edited, or an unchanged chained schedule could not be saved again.
  seven->okButton()->click();
  EXPECT_EQ(seven->result(), QDialog::Accepted);
  EXPECT_TRUE(messages.Calls().empty());
}

TEST_F(ScheduleDialogs, ControlStatesFollowTheTimingAndTheOperation) {
  // Three kinds of target: T2 is registered but stored without addresses, GONE is not in the
  // register, and T3 is complete with a model that differs from the registered one.
  Store(1, Weekly(), {{0, "T2", "", "", ""}, {0, "GONE", "", "", ""}, {0, "T3", Ip(3), Mac(3), "VX-9"}});
  auto d = Detail(4);  // no settings yet
  EXPECT_EQ(d->windowTitle(), QStringLiteral("スケジュール設定詳細（スケジュール4）"));
  // Other schedules in number order without this one, each "%2d".
  ASSERT_EQ(d->otherList()->count(), 9);
  EXPECT_EQ(d->otherList()->itemText(0), QStringLiteral("スケジュール 1終了後に実行する"));
  // Schedule 4 itself is left out, so index 3 is already schedule 5 and ten schedules give nine
  // items.
  EXPECT_EQ(d->otherList()->itemText(3), QStringLiteral("スケジュール 5終了後に実行する"));
  EXPECT_EQ(d->otherList()->itemText(8), QStringLiteral("スケジュール10終了後に実行する"));
  // The cleared record: at a date, empty edits, delay 20 (disabled), wait 1.
  EXPECT_TRUE(d->timingRadio(0)->isChecked());
  EXPECT_EQ(d->edits().year->text(), QString());
  EXPECT_EQ(d->edits().year->maxLength(), 4);
  EXPECT_EQ(d->edits().permTime->maxLength(), 3);
  EXPECT_EQ(d->edits().permTime->text(), QStringLiteral("20"));
  EXPECT_FALSE(d->edits().permTime->isEnabled());
  EXPECT_EQ(d->edits().waitTime->text(), QStringLiteral("1"));
  EXPECT_TRUE(d->operationRadio(0)->isChecked());
  EXPECT_EQ(d->tabs()->currentIndex(), 0);

  // For one timing, an input that must become usable, one that must not, and whether the
  // late-start list and the target buttons are open.
  struct TimingCase {
    int timing;
    QWidget* on;
    QWidget* off;
    bool lateAndTargets;
  };
  const Edits& e = d->edits();
  // The dialog starts at timing 0, so beginning with 1 and ending with 0 makes every click a real
  // change and leaves the begin mode list enabled for the steps after the loop.
  const TimingCase timings[] = {
      {1, d->weekdayBox(6), e.year, true},
      {2, e.monthMinute, e.weekHour, true},
      {3, e.waitTime, e.monthDay, false},
      {0, e.minute, d->afterOtherList(), true},
  };
  for (const TimingCase& t : timings) {
    SCOPED_TRACE(t.timing);
    d->timingRadio(t.timing)->click();
    EXPECT_TRUE(t.on->isEnabled());
    EXPECT_FALSE(t.off->isEnabled());
    // At timing 3 the targets are those of the predecessor, so they cannot be edited here.
    EXPECT_EQ(d->beginModeList()->isEnabled(), t.lateAndTargets);
    EXPECT_EQ(d->addTargetButton()->isEnabled(), t.lateAndTargets);
    EXPECT_EQ(d->removeTargetButton()->isEnabled(), t.lateAndTargets);
  }
  d->beginModeList()->setCurrentIndex(1);
  EXPECT_TRUE(d->edits().permTime->isEnabled());
  d->beginModeList()->setCurrentIndex(2);
  EXPECT_FALSE(d->edits().permTime->isEnabled());

  // Timing 3 shows the predecessor's targets, missing addresses from the register.
  d->timingRadio(3)->click();
  EXPECT_EQ(RowIds(*d), (std::vector<std::string>{"T2", "GONE", "T3"}));
  // The empty address of T2 is filled from the register. GONE has no row there and stays blank,
  // and T3 keeps its stored model "VX-9".
  EXPECT_EQ(d->targetTable()->item(0, 1)->text().toStdString(), Ip(2));
  EXPECT_EQ(d->targetTable()->item(0, 2)->text().toStdString(), Mac(2));
  EXPECT_EQ(d->targetTable()->item(1, 1)->text(), QString());
  EXPECT_EQ(d->targetTable()->item(2, 3)->text(), QStringLiteral("VX-9"));
  d->otherList()->setCurrentIndex(1);  // schedule 2: no targets
  EXPECT_EQ(d->targetTable()->rowCount(), 0);

  // Operations: pages and the restart group.
  struct OpCase {
    int op;
    int page;
    bool reboot;
  };
  // Operations 1 and 3 share page 1 but differ in the restart group, so the page alone does not
  // identify the operation. Ending with 0 brings the firmware page to the front for the clicks
  // below.
  for (const OpCase& o : {OpCase{1, 1, true}, OpCase{3, 1, false}, OpCase{2, 2, true}, OpCase{0, 0, true}}) {
    SCOPED_TRACE(o.op);
    d->operationRadio(o.op)->click();
    EXPECT_EQ(d->tabs()->currentIndex(), o.page);
    EXPECT_EQ(d->rebootGroup()->isEnabled(), o.reboot);
    EXPECT_EQ(d->rebootBox()->isEnabled(), o.reboot);
  }
  // Each firmware box enables its own row; "任意のファイルを書き込む" the three rows.
  ScheduleFirmwarePage* fw = d->firmwarePage();
  EXPECT_FALSE(fw->fileRow(0).edit->isEnabled());
  fw->writeBox(1)->click();
  EXPECT_FALSE(fw->fileRow(0).browse->isEnabled());
  EXPECT_TRUE(fw->fileRow(1).edit->isEnabled());
  EXPECT_TRUE(fw->fileRow(1).label->isEnabled());
  EXPECT_TRUE(fw->fileRow(1).browse->isEnabled());
  ScheduleWritePage* wr = d->writePage();
  EXPECT_FALSE(wr->fileRow(2).edit->isEnabled());
  // One box opens three rows here, unlike the firmware page, where a box opens its own row.
  wr->otherBox()->click();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(wr->fileRow(i).browse->isEnabled());

  // The choosers: each its start, filter and extension; a cancel keeps the edit.
  files.Answer("/srv/Apli/app.s");
  fw->fileRow(1).browse->click();
  // The row must be switched on first, because click() on a disabled browse button does nothing
  // and no request would be recorded.
  fw->writeBox(2)->click();
  // A cancelled chooser still counts as a request, hence three requests below although two edits
  // are filled.
  files.Answer(std::nullopt);
  fw->fileRow(2).browse->click();
  files.Answer("/srv/extra.csv");
  wr->fileRow(1).browse->click();
  ASSERT_EQ(files.Requests().size(), 3u);
  EXPECT_EQ(files.Requests()[0].initialName, folder.Path() + "Apli/*.s");
  EXPECT_EQ(files.Requests()[0].defaultExtension, "s");
  EXPECT_EQ(files.Requests()[0].filter, "プログラムファイル (*.s)|*.s||");
  EXPECT_EQ(files.Requests()[1].initialName, folder.Path() + "*.s");
  EXPECT_EQ(files.Requests()[2].initialName, folder.Path() + "*.ini");
  EXPECT_EQ(files.Requests()[2].defaultExtension, "ini");
  EXPECT_EQ(files.Requests()[2].filter,
            "設定ファイル (*.ini)|*.ini|CSVファイル (*.csv)|*.csv|全てのファイル (*.*)|*.*||");
  EXPECT_EQ(fw->fileRow(1).edit->text(), QStringLiteral("/srv/Apli/app.s"));
  EXPECT_EQ(fw->fileRow(2).edit->text(), QString());
  EXPECT_EQ(wr->fileRow(1).edit->text(), QStringLiteral("/srv/extra.csv"));
  d->reject();

  // A stored schedule opens with its values, its page, and its own targets.
  auto stored = Detail(1);
  EXPECT_TRUE(stored->timingRadio(1)->isChecked());
  EXPECT_TRUE(stored->weekdayBox(2)->isChecked());
  EXPECT_FALSE(stored->weekdayBox(1)->isChecked());
  EXPECT_EQ(stored->edits().weekMinute->text(), QStringLiteral("30"));
  // The date of a weekly schedule was never set, so its edits stay empty instead of showing a
  // placeholder number.
  EXPECT_EQ(stored->edits().year->text(), QString());
  EXPECT_FALSE(stored->edits().year->isEnabled());
  EXPECT_EQ(stored->beginModeList()->currentIndex(), 1);
  EXPECT_TRUE(stored->edits().permTime->isEnabled());
  EXPECT_EQ(stored->edits().permTime->text(), QStringLiteral("45"));
  EXPECT_EQ(stored->tabs()->currentIndex(), 2);
  EXPECT_TRUE(stored->readPage()->userBox()->isChecked());
  // Opening the dialog does not drop a target that is missing from the register.
  EXPECT_EQ(RowIds(*stored), (std::vector<std::string>{"T2", "GONE", "T3"}));
}

TEST_F(ScheduleDialogs, TargetEditsCheckTheIdAndTheRegisterAndCancelUndoesThem) {
  Store(3, Weekly(), {{0, "T1", Ip(1), Mac(1), "VX-100"}});
  auto d = Detail(3);
  // "t4" is T4 to the register, whose spelling is kept; T1 again replaces itself.
  typedIds = {"t4", "T 2", "T2,T3", "NOPE", std::nullopt, "", "T1"};
  // The seven answers in turn: T4 is added, two are refused for their characters, NOPE is unknown,
  // the cancel and the empty text do nothing, and T1 replaces its own row. That leaves two rows
  // and three messages.
  for (int i = 0; i < 7; ++i) d->addTargetButton()->click();
  EXPECT_EQ(RowIds(*d), (std::vector<std::string>{"T1", "T4"}));
  EXPECT_EQ(d->targetTable()->item(1, 1)->text().toStdString(), Ip(4));
  ASSERT_EQ(messages.Calls().size(), 3u);
  EXPECT_EQ(messages.Calls()[0].text, kIdChars.text);
  EXPECT_EQ(messages.Calls()[0].widthSelector, kIdChars.width);
  EXPECT_EQ(messages.Calls()[1].text, kIdChars.text);  // "," would split a target line
  ExpectMessage(kUnregistered);

  // "削除" asks first; "いいえ" keeps the rows, and nothing selected asks nothing.
  messages.Clear();
  d->removeTargetButton()->click();
  EXPECT_TRUE(messages.Calls().empty());
  SelectRows(*d, {0});
  messages.Answer(IDNO);
  d->removeTargetButton()->click();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text, "選択されている対象端末を削除します。\nよろしいですか？");
  EXPECT_EQ(messages.Calls()[0].caption, "対象端末削除確認");
  EXPECT_EQ(messages.Calls()[0].widthSelector, 300);
  EXPECT_EQ(messages.Calls()[0].lineCount, 2);
  EXPECT_EQ(d->targetTable()->rowCount(), 2);
  // The selection is made again so that the step does not rely on what the refused deletion left
  // selected. No answer is queued this time, and the recorder's default lets the deletion proceed.
  SelectRows(*d, {0});
  d->removeTargetButton()->click();
  EXPECT_EQ(RowIds(*d), (std::vector<std::string>{"T4"}));

  // "ｷｬﾝｾﾙ" leaves the schedule's targets as its file has them.
  d->cancelButton()->click();
  // Both edits are undone: T1, deleted in the table, is back and the added T4 is gone.
  ASSERT_EQ(Entry(3).Targets().Count(), 1);
  EXPECT_EQ(Entry(3).Targets().At(0)->termId, "T1");
  EXPECT_NE(Utf8File("Schedule/ScheduleSettings03.ini").find("TargetTerm1=\"T1,"), std::string::npos);
}

TEST_F(ScheduleDialogs, AFailedSaveKeepsTheDialogOpenAndASaveResetsTheResultStatusOnly) {
  Store(6, Weekly(), {{0, "T1", Ip(1), Mac(1), "VX-100"}});
  ScheduleEntry& e = Entry(6);
  // Stands for an earlier run with one error. It is written to the result file so that the save
  // below has a status to reset and counts and lines to keep.
  e.Result().Status = 1;
  e.Result().ScheduleDate = "2024/03/05 22:30";
  e.Result().ErrorTermNum = 1;
  e.ResultTargets().Add({1, "T1", Ip(1), Mac(1), "VX-100"});
  ASSERT_EQ(e.WriteResultAll(), 1);
  const std::string before = folder.ReadFile("Schedule/ScheduleSettings06.ini");

  auto d = Detail(6);
  d->edits().weekHour->setText(QStringLiteral("7"));
  // The settings file cannot be written while a plain file stands where its
  // folder should be.
  const std::filesystem::path schedules = std::filesystem::path(folder.Path()) / "Schedule";
  // Moving the folder away keeps its files intact for the second attempt.
  std::filesystem::rename(schedules, schedules.string() + ".away");
  folder.WriteFile("Schedule", "not a folder");
  d->okButton()->click();
  ASSERT_FALSE(messages.Calls().empty());
  EXPECT_EQ(messages.Calls().back().caption, "スケジュール設定保存");
  EXPECT_EQ(messages.Calls().back().text, "スケジュール設定データを正しく保存できませんでした。");
  EXPECT_NE(d->result(), QDialog::Accepted);
  EXPECT_EQ(e.Settings().EveryWeekTimeHour, 22);  // memory stays as the file has it
  EXPECT_TRUE(e.Loaded());

  // The plain file has to go first, since the folder is to get its old name back.
  std::filesystem::remove(schedules);
  std::filesystem::rename(schedules.string() + ".away", schedules);
  // Compares the content byte for byte: the failed save changed nothing in the file that was set
  // aside.
  EXPECT_EQ(folder.ReadFile("Schedule/ScheduleSettings06.ini"), before);
  messages.Clear();
  // The same dialog is used again and still holds the typed 7, so the user would not have to enter
  // anything twice.
  d->okButton()->click();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(messages.Calls().empty());
  EXPECT_NE(Utf8File("Schedule/ScheduleSettings06.ini").find("EveryWeekTimeHour=7\r\n"), std::string::npos);
  // Shown as not run; the result file keeps its counts and lines.
  EXPECT_EQ(e.ResultTexts().first, "未実施");
  const std::string result = Utf8File("Schedule/Result/ScheduleResult06.ini");
  // The run before had status 1, so the 0 comes from the save, while the error count and the
  // target line are still those of that run.
  EXPECT_NE(result.find("Status=0\r\n"), std::string::npos);
  EXPECT_NE(result.find("ErrorTermNum=1\r\n"), std::string::npos);
  EXPECT_NE(result.find("TargetTerm1=\"1,T1,"), std::string::npos);
}

TEST_F(ScheduleDialogs, AScheduleMadeThroughTheDialogsIsStoredExactlyAndRuns) {
  // Selected as T3, T1 on purpose: the dialog must list T1 first, by row and not by order of
  // selection.
  SelectTerminals(*view, {"T3", "T1"});
  files.Answer(folder.Path() + "Boot/vx_boot.s");
  typedIds = {"T4"};
  int details = 0;
  // One runner serves three nested dialogs. The click on "追加" in the list re-enters it with the
  // detail dialog, whose add button re-enters it with the terminal-ID dialog, and each click
  // returns when the inner dialog is finished.
  commands->SetDialogRunner([&](QDialog& shown) {
    if (auto* list = qobject_cast<ScheduleListDialog*>(&shown)) {
      const auto& row = list->row(2);
      EXPECT_EQ(row.change->text(), QStringLiteral("追加"));
      EXPECT_TRUE(row.change->isEnabled());
      row.change->click();
      // The detail dialog has been opened, filled and accepted within the click above, so the row
      // already shows the new schedule.
      EXPECT_EQ(row.change->text(), QStringLiteral("変更"));
      EXPECT_TRUE(row.remove->isEnabled());
      EXPECT_TRUE(row.enabled->isEnabled());
      EXPECT_FALSE(row.enabled->isChecked());  // a new schedule starts switched off
      EXPECT_EQ(row.panel->timingLabel()->text(), QStringLiteral("毎週-月水 09:05"));
      EXPECT_EQ(row.panel->operationLabel()->text(),
                QStringLiteral("ファームウェア書き込み（終了後に端末再起動）"));
      EXPECT_EQ(row.panel->targetsLabel()->text(), QStringLiteral("3台"));
      // Switches the schedule on after the detail dialog has saved it. The SchEnabled=1 expected
      // in the file is therefore written by the list.
      row.enabled->click();
      list->closeButton()->click();
      return;
    }
    if (auto* detail = qobject_cast<ScheduleDetailDialog*>(&shown)) {
      ++details;
      // The selection, in the list's row order.
      EXPECT_EQ(RowIds(*detail), (std::vector<std::string>{"T1", "T3"}));
      detail->addTargetButton()->click();
      detail->timingRadio(1)->click();
      // Box 0 is Sunday, so 1 and 3 are Monday and Wednesday, the "月水" of the panel.
      detail->weekdayBox(1)->click();
      detail->weekdayBox(3)->click();
      detail->edits().weekHour->setText(QStringLiteral("9"));
      detail->edits().weekMinute->setText(QStringLiteral("05"));
      detail->beginModeList()->setCurrentIndex(1);
      detail->edits().permTime->setText(QStringLiteral("30"));
      detail->operationRadio(0)->click();
      detail->firmwarePage()->writeBox(0)->click();
      detail->firmwarePage()->fileRow(0).browse->click();
      detail->rebootBox()->click();
      detail->okButton()->click();
      return;
    }
    // What is neither the list nor the detail dialog must be the terminal-ID dialog; RunInner
    // fails on anything else.
    RunInner(shown);
  });
  view->OnCommand(ID_SCHEDULE_SETTINGS);
  EXPECT_EQ(details, 1);
  EXPECT_TRUE(view->FrameEnabled());

  // The complete file, so key order and line ends count too. Timings that were not used keep -1,
  // the predecessor and wait time keep their default 1, and the typed "05" is stored as 5.
  const std::string expected =
      "[ScheduleSettings]\r\nSchEnabled=1\r\nOperatTiming=1\r\nAppointDateYear=-1\r\nAppointDateMonth=-1\r\n"
      "AppointDateDay=-1\r\nAppointDateHour=-1\r\nAppointDateSecond=-1\r\nEverySundayCheck=0\r\n"
      "EveryMondayCheck=1\r\nEveryTuesdayCheck=0\r\nEveryWednesdayCheck=1\r\nEveryThursdayCheck=0\r\n"
      "EveryFridayCheck=0\r\nEverySaturdayCheck=0\r\nEveryWeekTimeHour=9\r\nEveryWeekTimeSecond=5\r\n"
      "EveryMonthDateDay=-1\r\nEveryMonthDateHour=-1\r\nEveryMonthDateSecond=-1\r\nBeginMode=1\r\n"
      "BeginPermTime=30\r\nOtherSchedule=1\r\nAfterOtherMode=0\r\nWaitTime=1\r\nProcessKind=0\r\n"
      "FirmBootWrite=1\r\nFirmApplWrite=0\r\nFirmOtherWrite=0\r\nFirmBootFileName=\"" +
      folder.Path() +
      "Boot/vx_boot.s\"\r\nFirmApplFileName=\"\"\r\nFirmOtherFileName=\"\"\r\nOtherSetupFileWrite=0\r\n"
      "SysSetupFileWrite=0\r\nUserSetupFileWrite=0\r\nDialSetupFileWrite=0\r\nOtherSetupFile1Name=\"\"\r\n"
      "OtherSetupFile2Name=\"\"\r\nOtherSetupFile3Name=\"\"\r\nSysSetupFileRead=0\r\nUserSetupFileRead=0\r\n"
      "DialSetupFileRead=0\r\nTermReboot=1\r\nTargetTermCount=3\r\n"
      "TargetTerm1=\"T1,127.000.027.001,00:11:22:33:27:01,VX-100\"\r\n"
      "TargetTerm2=\"T3,127.000.027.003,00:11:22:33:27:03,VX-100\"\r\n"
      "TargetTerm3=\"T4,127.000.027.004,00:11:22:33:27:04,VX-100\"\r\n";
  EXPECT_EQ(Utf8File("Schedule/ScheduleSettings02.ini"), expected);

  // Wednesday 6 March 2024, 09:05 after a late tick: the window starts it.
  clock.SetWall(2024, 3, 6, 9, 4, 58);
  view->OnCommand(ID_SCHEDULE_RUN);
  ScheduleExecutionWindow* window = commands->Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->panel(2)->title(), QStringLiteral("スケジュール2(有効)"));
  clock.Advance(3);
  // Called directly, so the test does not wait for a timer.
  window->OnTick();
  std::unique_ptr<RequestBlock> request;
  for (Message& m : manager->Take())
    if (auto* b = BlockAs<RequestBlock>(m); b != nullptr && b->kind == RequestKind::kSchedFirmware)
      request = TakeBlock<RequestBlock>(m);
  ASSERT_TRUE(request);
  ASSERT_EQ(request->targets->size(), 3u);
  const auto& first = *request->targets->targets[0];
  EXPECT_EQ(first.termId, "T1");
  EXPECT_EQ(first.restartAfter, 1);
  ASSERT_EQ(first.fileCount, 1);
  EXPECT_EQ(first.localPaths[0], folder.Path() + "Boot/vx_boot.s");
  EXPECT_EQ(first.terminalNames[0], "vx_boot.s");

  // The request block itself becomes the answer: its kind changes to the finished one and each
  // target gets status 0. After the move below, `first` must not be used any more, because the
  // target it refers to belongs to the block.
  request->kind = RequestKind::kSchedFirmwareDone;
  request->targets->done = 1;
  for (auto& t : request->targets->targets) t->status = 0;
  state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(request)});
  // The answer travels through the UI thread's queue, so the event loop has to run until the panel
  // reaches state 4.
  QTRY_COMPARE(window->panel(2)->State(), 4);
  EXPECT_EQ(window->panel(2)->countsLabel()->text(), QStringLiteral("成功：3台 エラー：0台 キャンセル：0台"));
  EXPECT_EQ(StoredResult(*view, "T4"), (std::pair<int, int>{ResultKind::kSchedFirmware, 0}));
  window->cancelButton()->click();
  // The window goes away some time after the click, so the pointer is polled instead of being
  // checked once.
  QTRY_VERIFY(commands->Window() == nullptr);
}

}  // namespace
}  // namespace vx::test
