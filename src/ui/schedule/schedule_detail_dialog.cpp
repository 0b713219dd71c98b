#include "ui/schedule/schedule_detail_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "app/app_state.h"
#include "app/message_service.h"
#include "db/terminal_database.h"
#include "ui/common/screen_fit.h"
#include "ui/list/column_fit.h"
#include "ui/list/terminal_view.h"
#include "ui/schedule/schedule_detail_pages.h"

namespace vx {

namespace {

const char kSaveCaption[] = "スケジュール設定保存";
const char kSaveText[] = "スケジュール設定データを正しく保存できませんでした。";
const char kRemoveCaption[] = "対象端末削除確認";
const char kRemoveText[] = "選択されている対象端末を削除します。\nよろしいですか？";

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// An edit shows a stored number; "none" (-1) and other negative values show empty.
QString NumberText(int value) { return value < 0 ? QString() : QString::number(value); }

QLineEdit* NumberEdit(QWidget* parent, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(maxLength);
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(maxLength + 1, QLatin1Char('8'))) + 12);
  return edit;
}

int Choice(int value, int count) { return value >= 0 && value < count ? value : 0; }

}  // namespace

ScheduleTermIdDialog::ScheduleTermIdDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("端末ID入力"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("対象端末に追加する端末の端末IDを指定してください。"), this));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("端末ID"), this));
  m_edit = new QLineEdit(this);
  row->addWidget(m_edit, 1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
  m_ok->setDefault(true);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string ScheduleTermIdDialog::Text() const { return S(m_edit->text()); }

ScheduleDetailDialog::ScheduleDetailDialog(CTerminalView& view, FileDialogService& files, ScheduleSet& schedules,
                                           int number, QWidget* parent)
    : QDialog(parent), m_view(view), m_files(files), m_schedules(schedules), m_number(number) {
  setWindowTitle(QString::asprintf("スケジュール設定詳細（スケジュール%d）", number));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  // Everything but "設定" and "ｷｬﾝｾﾙ" scrolls on a screen too short for it.
  auto* sheet = new QWidget;
  auto* columns = new QHBoxLayout(sheet);
  columns->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  BuildTargets(sheet, left);
  BuildTiming(sheet, left);
  BuildOperation(sheet, right);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  auto* area = new FittingScrollArea(sheet, this);
  layout->addWidget(area, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_ok = new QPushButton(QStringLiteral("設定"), this);
  m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
  m_ok->setDefault(true);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, &ScheduleDetailDialog::OnOk);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The file is the truth: read it again, whatever the list showed.
  ScheduleEntry& e = Entry();
  e.ReadSettings();
  e.ReadTargets();
  Fill(e.Loaded());
  FitWindowToScreen(*this, *area);
}

void ScheduleDetailDialog::BuildTargets(QWidget* parent, QVBoxLayout* layout) {
  auto* group = new QGroupBox(QStringLiteral("対象端末一覧"), parent);
  auto* box = new QVBoxLayout(group);
  m_table = new QTableWidget(0, 4, group);
  m_table->setHorizontalHeaderLabels(
      {QStringLiteral("端末ID"), QStringLiteral("IPアドレス"), QStringLiteral("MACアドレス"), QStringLiteral("機器名称")});
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setShowGrid(true);
  m_table->verticalHeader()->hide();
  // Addresses are read, never elided: the two address columns are at least
  // as wide as the widest address the tool writes.
  const ColumnMargins margins = MarginsOf(*m_table);
  const QFontMetrics metrics = m_table->fontMetrics();
  const int ipWidth = metrics.horizontalAdvance(QStringLiteral("888.888.888.888")) + margins.cell;
  const int macWidth = metrics.horizontalAdvance(QStringLiteral("WW:WW:WW:WW:WW:WW")) + margins.cell;
  const int widths[4] = {70, std::max(120, ipWidth), std::max(120, macWidth), 210};
  for (int c = 0; c < 4; ++c) m_table->setColumnWidth(c, widths[c]);
  box->addWidget(m_table, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_add = new QPushButton(QStringLiteral("追加"), group);
  m_remove = new QPushButton(QStringLiteral("削除"), group);
  m_add->setAutoDefault(false);
  m_remove->setAutoDefault(false);
  buttons->addWidget(m_add);
  buttons->addWidget(m_remove);
  box->addLayout(buttons);
  layout->addWidget(group, 1);
  connect(m_add, &QPushButton::clicked, this, &ScheduleDetailDialog::OnAddTarget);
  connect(m_remove, &QPushButton::clicked, this, &ScheduleDetailDialog::OnRemoveTargets);
}

void ScheduleDetailDialog::BuildTiming(QWidget* parent, QVBoxLayout* layout) {
  auto* group = new QGroupBox(QStringLiteral("実行日時"), parent);
  auto* grid = new QGridLayout(group);
  m_timingGroup = new QButtonGroup(this);
  static const char* const kRadios[4] = {"指定日時に実行する", "毎週指定曜日に実行する", "毎月指定日に実行する",
                                         "別のスケジュール終了後に実行する"};
  auto label = [group](const char* text) { return new QLabel(QString::fromUtf8(text), group); };
  // A row of edits with their unit labels; every part belongs to `timing`.
  auto editRow = [&](int timing, std::initializer_list<std::pair<QLineEdit*, const char*>> parts) {
    auto* row = new QHBoxLayout;
    for (const auto& [edit, unit] : parts) {
      QLabel* l = label(unit);
      row->addWidget(edit);
      row->addWidget(l);
      m_timingControls[static_cast<std::size_t>(timing)].push_back(edit);
      m_timingControls[static_cast<std::size_t>(timing)].push_back(l);
    }
    row->addStretch(1);
    return row;
  };
  for (int t = 0; t < 4; ++t) {
    auto*& radio = m_timingRadios[static_cast<std::size_t>(t)];
    radio = new QRadioButton(QString::fromUtf8(kRadios[t]), group);
    m_timingGroup->addButton(radio, t);
  }

  m_edits.year = NumberEdit(group, 4);
  m_edits.month = NumberEdit(group, 2);
  m_edits.day = NumberEdit(group, 2);
  m_edits.hour = NumberEdit(group, 2);
  m_edits.minute = NumberEdit(group, 2);
  grid->addWidget(m_timingRadios[0], 0, 0, 1, 2);
  grid->addLayout(editRow(0, {{m_edits.year, "年"}, {m_edits.month, "月"}, {m_edits.day, "日"},
                              {m_edits.hour, "時"}, {m_edits.minute, "分"}}),
                  1, 1);

  grid->addWidget(m_timingRadios[1], 2, 0, 1, 2);
  auto* days = new QHBoxLayout;
  static const char* const kDays[7] = {"日", "月", "火", "水", "木", "金", "土"};
  for (int d = 0; d < 7; ++d) {
    auto*& box = m_weekdays[static_cast<std::size_t>(d)];
    box = new QCheckBox(QString::fromUtf8(kDays[d]), group);
    days->addWidget(box);
    m_timingControls[1].push_back(box);
  }
  days->addStretch(1);
  grid->addLayout(days, 3, 1);
  m_edits.weekHour = NumberEdit(group, 2);
  m_edits.weekMinute = NumberEdit(group, 2);
  auto* weekTime = new QHBoxLayout;
  QLabel* weekCaption = label("実行時間");
  m_timingControls[1].push_back(weekCaption);
  weekTime->addWidget(weekCaption);
  weekTime->addLayout(editRow(1, {{m_edits.weekHour, "時"}, {m_edits.weekMinute, "分"}}), 1);
  grid->addLayout(weekTime, 4, 1);

  grid->addWidget(m_timingRadios[2], 5, 0, 1, 2);
  m_edits.monthDay = NumberEdit(group, 2);
  m_edits.monthHour = NumberEdit(group, 2);
  m_edits.monthMinute = NumberEdit(group, 2);
  grid->addLayout(editRow(2, {{m_edits.monthDay, "日"}, {m_edits.monthHour, "時"}, {m_edits.monthMinute, "分"}}), 6,
                  1);

  grid->addWidget(m_timingRadios[3], 7, 0, 1, 2);
  m_other = new QComboBox(group);
  for (int n = 1; n <= kScheduleCount; ++n)
    if (n != m_number) m_other->addItem(QString::asprintf("スケジュール%2d終了後に実行する", n), n);
  grid->addWidget(m_other, 8, 1);
  QLabel* afterCaption = label("直前のスケジュール実行結果による動作");
  grid->addWidget(afterCaption, 9, 1);
  m_afterOther = new QComboBox(group);
  m_afterOther->addItems({QStringLiteral("処理が成功した端末のみ対象として実行"),
                          QStringLiteral("全ての端末を対象として実行"),
                          QStringLiteral("失敗した端末がある場合は実行しない")});
  grid->addWidget(m_afterOther, 10, 1);
  m_edits.waitTime = NumberEdit(group, 2);
  auto* wait = new QHBoxLayout;
  QLabel* waitCaption = label("スケジュール実行までのウェイト時間（1～10分）");
  wait->addWidget(waitCaption);
  wait->addWidget(m_edits.waitTime);
  wait->addStretch(1);
  grid->addLayout(wait, 11, 1);
  m_timingControls[3] = {m_other, afterCaption, m_afterOther, waitCaption, m_edits.waitTime};
  grid->setColumnMinimumWidth(0, 16);
  layout->addWidget(group);

  auto* late = new QGroupBox(parent);
  auto* lateBox = new QVBoxLayout(late);
  m_beginModeLabel = new QLabel(QStringLiteral("他のスケジュール実行等で指定日時に実行できなかった場合の動作"), late);
  lateBox->addWidget(m_beginModeLabel);
  auto* lateRow = new QHBoxLayout;
  m_beginMode = new QComboBox(late);
  m_beginMode->addItems({QStringLiteral("常に実行する"), QStringLiteral("指定の時間以内であれば実行する"),
                         QStringLiteral("実行しない")});
  m_edits.permTime = NumberEdit(late, 3);
  m_permLabel = new QLabel(QStringLiteral("分以内であれば実行する（1～240分）"), late);
  lateRow->addWidget(m_beginMode);
  lateRow->addWidget(m_edits.permTime);
  lateRow->addWidget(m_permLabel);
  lateRow->addStretch(1);
  lateBox->addLayout(lateRow);
  layout->addWidget(late);

  connect(m_timingGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on && !m_filling) OnTimingChosen(id);
  });
  connect(m_other, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) OnOtherChosen();
  });
  connect(m_beginMode, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) ApplyTimingStates();
  });
}

void ScheduleDetailDialog::BuildOperation(QWidget* parent, QVBoxLayout* layout) {
  auto* group = new QGroupBox(QStringLiteral("実行処理の選択"), parent);
  auto* box = new QVBoxLayout(group);
  m_operationGroup = new QButtonGroup(this);
  static const char* const kRadios[4] = {"ファームウェアの書き込みを行う", "設定ファイルの書き込みを行う",
                                         "設定ファイルの読み込みを行う", "端末を再起動する"};
  for (int op = 0; op < 4; ++op) {
    auto*& radio = m_operationRadios[static_cast<std::size_t>(op)];
    radio = new QRadioButton(QString::fromUtf8(kRadios[op]), group);
    m_operationGroup->addButton(radio, op);
    box->addWidget(radio);
  }
  m_tabs = new QTabWidget(group);
  // Every caption whole: the tab bar is as wide as its captions.
  m_tabs->setElideMode(Qt::ElideNone);
  m_tabs->setUsesScrollButtons(false);
  const std::string& folder = m_view.State().programFolder;
  m_firmware = new ScheduleFirmwarePage(m_files, folder, m_tabs);
  m_write = new ScheduleWritePage(m_files, folder, m_tabs);
  m_read = new ScheduleReadPage(m_tabs);
  m_tabs->addTab(m_firmware, QStringLiteral("ファームウェア書き込み設定"));
  m_tabs->addTab(m_write, QStringLiteral("設定ファイル書き込み設定"));
  m_tabs->addTab(m_read, QStringLiteral("設定ファイル読み込み設定"));
  box->addWidget(m_tabs, 1);
  m_rebootGroup = new QGroupBox(QStringLiteral("再起動設定"), group);
  auto* rebootBox = new QVBoxLayout(m_rebootGroup);
  m_reboot = new QCheckBox(QStringLiteral("スケジュール実行後、端末を再起動する"), m_rebootGroup);
  rebootBox->addWidget(m_reboot);
  box->addWidget(m_rebootGroup);
  layout->addWidget(group, 1);
  connect(m_operationGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on && !m_filling) OnOperationChosen(id);
  });
}

void ScheduleDetailDialog::Fill(bool hadSettings) {
  m_filling = true;
  const ScheduleEntry& e = Entry();
  const ScheduleSettings s = hadSettings ? e.Settings() : ScheduleSettings{};
  m_timingRadios[static_cast<std::size_t>(Choice(s.OperatTiming, 4))]->setChecked(true);
  m_edits.year->setText(NumberText(s.AppointDateYear));
  m_edits.month->setText(NumberText(s.AppointDateMonth));
  m_edits.day->setText(NumberText(s.AppointDateDay));
  m_edits.hour->setText(NumberText(s.AppointDateHour));
  m_edits.minute->setText(NumberText(s.AppointDateSecond));
  for (int d = 0; d < 7; ++d) m_weekdays[static_cast<std::size_t>(d)]->setChecked(s.Weekday(d) != 0);
  m_edits.weekHour->setText(NumberText(s.EveryWeekTimeHour));
  m_edits.weekMinute->setText(NumberText(s.EveryWeekTimeSecond));
  m_edits.monthDay->setText(NumberText(s.EveryMonthDateDay));
  m_edits.monthHour->setText(NumberText(s.EveryMonthDateHour));
  m_edits.monthMinute->setText(NumberText(s.EveryMonthDateSecond));
  m_beginMode->setCurrentIndex(Choice(s.BeginMode, 3));
  m_edits.permTime->setText(NumberText(s.BeginPermTime));
  const int otherIndex = m_other->findData(s.OtherSchedule);
  m_other->setCurrentIndex(otherIndex >= 0 ? otherIndex : 0);
  m_afterOther->setCurrentIndex(Choice(s.AfterOtherMode, 3));
  m_edits.waitTime->setText(NumberText(s.WaitTime));
  m_operationRadios[static_cast<std::size_t>(Choice(s.ProcessKind, 4))]->setChecked(true);
  m_firmware->Fill(s);
  m_write->Fill(s);
  m_read->Fill(s);
  m_reboot->setChecked(s.TermReboot != 0);

  m_rows.clear();
  if (!hadSettings) {
    // A new schedule offers the terminals selected in the list.
    for (const TerminalEntry& t : m_view.SelectedEntries())
      m_rows.push_back(ScheduleTarget{0, t.TermID, t.IPAddr, t.UserInfo1, t.MachineName});
  } else if (Timing() == ScheduleTiming::kAfterOther) {
    LoadPredecessorTargets();
  } else {
    for (const ScheduleTarget& t : e.Targets().Items()) m_rows.push_back(Completed(t));
  }
  ShowRows();
  m_filling = false;
  ApplyTimingStates();
  ApplyOperationStates(true);
}

int ScheduleDetailDialog::Timing() const { return std::max(0, m_timingGroup->checkedId()); }
int ScheduleDetailDialog::Operation() const { return std::max(0, m_operationGroup->checkedId()); }

void ScheduleDetailDialog::OnTimingChosen(int timing) {
  if (timing == ScheduleTiming::kAfterOther) LoadPredecessorTargets();
  ApplyTimingStates();
}

void ScheduleDetailDialog::OnOtherChosen() {
  if (Timing() == ScheduleTiming::kAfterOther) LoadPredecessorTargets();
}

void ScheduleDetailDialog::OnOperationChosen(int) { ApplyOperationStates(true); }

void ScheduleDetailDialog::ApplyTimingStates() {
  const int timing = Timing();
  for (int t = 0; t < 4; ++t)
    for (QWidget* w : m_timingControls[static_cast<std::size_t>(t)]) w->setEnabled(t == timing);
  const bool own = timing != ScheduleTiming::kAfterOther;
  m_beginModeLabel->setEnabled(own);
  m_beginMode->setEnabled(own);
  const bool delay = own && m_beginMode->currentIndex() == 1;
  m_edits.permTime->setEnabled(delay);
  m_permLabel->setEnabled(delay);
  m_add->setEnabled(own);
  m_remove->setEnabled(own);
}

void ScheduleDetailDialog::ApplyOperationStates(bool selectPage) {
  const int op = Operation();
  const bool withFiles = op != ScheduleOperation::kRestart;
  if (withFiles && selectPage) m_tabs->setCurrentIndex(op);
  m_rebootGroup->setEnabled(withFiles);
  m_reboot->setEnabled(withFiles);
}

void ScheduleDetailDialog::LoadPredecessorTargets() {
  const int other = m_other->currentData().toInt();
  m_rows.clear();
  if (other >= 1 && other <= kScheduleCount) {
    ScheduleEntry predecessor;
    predecessor.Init(other, m_view.State().programFolder);
    predecessor.ReadTargets();
    for (const ScheduleTarget& t : predecessor.Targets().Items()) m_rows.push_back(Completed(t));
  }
  ShowRows();
}

ScheduleTarget ScheduleDetailDialog::Completed(const ScheduleTarget& t) const {
  ScheduleTarget shown = t;
  shown.result = 0;
  if (!shown.ipAddr.empty()) return shown;
  TargetTerminalInfo info;
  if (m_view.Database().FindTerminalById(t.termId, info) == 0) {
    shown.ipAddr = info.IPAddr;
    shown.macAddr = info.UserInfo1;
    shown.machineName = info.MachineName;
  }
  return shown;
}

void ScheduleDetailDialog::ShowRows() {
  m_table->clearSelection();
  m_table->setRowCount(static_cast<int>(m_rows.size()));
  for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
    const ScheduleTarget& t = m_rows[static_cast<std::size_t>(r)];
    const std::string cells[4] = {t.termId, t.ipAddr, t.macAddr, t.machineName};
    for (int c = 0; c < 4; ++c) m_table->setItem(r, c, new QTableWidgetItem(Q(cells[c])));
  }
}

void ScheduleDetailDialog::OnAddTarget() {
  ScheduleTermIdDialog dialog(this);
  if (m_runDialog) {
    m_runDialog(dialog);
  } else {
    dialog.exec();
  }
  if (dialog.result() != QDialog::Accepted) return;
  const std::string id = dialog.Text();
  if (id.empty()) return;
  if (!ScheduleTermIdCharsOk(id)) {
    ShowInputError(ScheduleInputCode::kTermIdChars);
    return;
  }
  TargetTerminalInfo info;
  if (m_view.Database().FindTerminalById(id, info) != 0) {
    ShowInputError(ScheduleInputCode::kNotRegistered);
    return;
  }
  // The register's own spelling of the ID (its lookup ignores case).
  ScheduleTarget added{0, info.TermID.empty() ? id : info.TermID, info.IPAddr, info.UserInfo1, info.MachineName};
  auto same = std::find_if(m_rows.begin(), m_rows.end(),
                           [&](const ScheduleTarget& t) { return t.termId == added.termId; });
  if (same != m_rows.end()) {
    *same = added;
  } else {
    m_rows.push_back(added);
  }
  ShowRows();
}

void ScheduleDetailDialog::OnRemoveTargets() {
  // The IDs are taken before the question: the rows are what the user selected.
  std::set<std::string> ids;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
    if (index.row() >= 0 && index.row() < static_cast<int>(m_rows.size()))
      ids.insert(m_rows[static_cast<std::size_t>(index.row())].termId);
  }
  if (ids.empty()) return;
  if (m_view.Messages().AppMessageBox(300, 2, kRemoveText, kRemoveCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
    return;
  std::erase_if(m_rows, [&](const ScheduleTarget& t) { return ids.count(t.termId) != 0; });
  ShowRows();
}

void ScheduleDetailDialog::OnOk() {
  ScheduleSettings record;
  record.OperatTiming = Timing();
  record.ProcessKind = Operation();
  record.BeginMode = m_beginMode->currentIndex();
  for (int d = 0; d < 7; ++d) record.SetWeekday(d, m_weekdays[static_cast<std::size_t>(d)]->isChecked() ? 1 : 0);
  record.OtherSchedule = m_other->currentData().toInt();
  record.AfterOtherMode = m_afterOther->currentIndex();
  m_firmware->Store(record);
  m_write->Store(record);
  m_read->Store(record);
  record.TermReboot = m_reboot->isChecked() ? 1 : 0;

  ScheduleEdits typed;
  typed.year = S(m_edits.year->text());
  typed.month = S(m_edits.month->text());
  typed.day = S(m_edits.day->text());
  typed.hour = S(m_edits.hour->text());
  typed.minute = S(m_edits.minute->text());
  typed.weekHour = S(m_edits.weekHour->text());
  typed.weekMinute = S(m_edits.weekMinute->text());
  typed.monthDay = S(m_edits.monthDay->text());
  typed.monthHour = S(m_edits.monthHour->text());
  typed.monthMinute = S(m_edits.monthMinute->text());
  typed.permTime = S(m_edits.permTime->text());
  typed.waitTime = S(m_edits.waitTime->text());
  int code = ReadScheduleEdits(typed, record);
  if (code == 0 && record.OperatTiming == ScheduleTiming::kAfterOther)
    code = ScheduleChainTaken(m_schedules, m_number, record.OtherSchedule);

  ScheduleEntry& e = Entry();
  const ScheduleSettings oldSettings = e.Settings();
  const bool hadSettings = e.Loaded();
  const ScheduleTargetList oldTargets = e.Targets();
  if (code == 0) code = e.StoreSettings(record);
  if (code != 0) {
    ShowInputError(code);
    return;
  }
  e.Targets().Clear();
  for (const ScheduleTarget& t : m_rows) e.Targets().Add(t);
  // A new schedule starts switched off, whatever a damaged file still says;
  // its file then has the keys in their usual order.
  if (!hadSettings) {
    e.SetEnabled(false);
    e.WriteEnabled();
  }
  if (e.WriteSettingsAndTargets() != 1) {
    // Nothing was stored: the schedule stays as its file has it.
    e.MutableSettings() = oldSettings;
    e.SetLoaded(hadSettings);
    e.Targets() = oldTargets;
    m_view.Messages().AppMessageBox(1, 1, kSaveText, kSaveCaption, MB_ICONSTOP | MB_OK);
    return;
  }
  // A changed schedule shows as not run; the file keeps its counts and lines.
  e.ReadResult();
  e.ReadResultTargets();
  if (e.Result().Status != 0) {
    e.Result().Status = 0;
    if (e.WriteResult() != 1) {
      m_view.Messages().AppMessageBox(1, 1, kSaveText, kSaveCaption, MB_ICONSTOP | MB_OK);
      return;
    }
  }
  accept();
}

void ScheduleDetailDialog::ShowInputError(int code) {
  const ScheduleInputMessage m = ScheduleInputMessageOf(code);
  m_view.Messages().AppMessageBox(m.width, m.lines, m.text, kScheduleInputCaption, MB_ICONEXCLAMATION | MB_OK);
  if (QWidget* control = ControlOfCode(code)) {
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
  }
}

QWidget* ScheduleDetailDialog::ControlOfCode(int code) const {
  switch (code) {
    case 1: return m_edits.year;
    case 2: return m_edits.month;
    case 3: return m_edits.day;
    case 4: return m_edits.hour;
    case 5: return m_edits.minute;
    case 6: return m_weekdays[0];
    case 7: return m_edits.weekHour;
    case 8: return m_edits.weekMinute;
    case 9: return m_edits.monthDay;
    case 10: return m_edits.monthHour;
    case 11: return m_edits.monthMinute;
    case 12: return m_edits.permTime;
    case 13: return m_edits.waitTime;
    case ScheduleInputCode::kChainTaken: return m_other;
    default: return m_add;
  }
}

}  // namespace vx
