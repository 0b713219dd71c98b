#include "ui/schedule/schedule_list_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/message_service.h"
#include "platform/file_util.h"
#include "ui/common/screen_fit.h"
#include "ui/list/terminal_view.h"
#include "ui/schedule/schedule_detail_dialog.h"
#include "ui/schedule/schedule_panel.h"
#include "ui/schedule/schedule_result_dialog.h"

namespace vx {

namespace {

const char kDeleteCaption[] = "スケジュール削除確認";
const char kClearCaption[] = "実行結果クリア確認";
const char kClearAllText[] = "全てのスケジュールの実行結果をクリアします。\nよろしいですか？";

}  // namespace

ScheduleListDialog::ScheduleListDialog(CTerminalView& view, ScheduleSet& schedules, FileDialogService& files,
                                       QWidget* parent)
    : QDialog(parent), m_view(view), m_schedules(schedules), m_files(files) {
  setWindowTitle(QStringLiteral("スケジュール設定"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  // The ten schedules scroll on a screen too short for them; the buttons below stay.
  auto* sheet = new QWidget;
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int n = 1; n <= kScheduleCount; ++n) {
    Row& r = m_rows[static_cast<std::size_t>(n - 1)];
    auto* cell = new QHBoxLayout;
    r.panel = new SchedulePanel(sheet);
    cell->addWidget(r.panel, 1);
    auto* side = new QVBoxLayout;
    side->setSpacing(2);
    r.enabled = new QCheckBox(QStringLiteral("有効"), sheet);
    r.change = new QPushButton(QStringLiteral("変更"), sheet);
    r.remove = new QPushButton(QStringLiteral("削除"), sheet);
    r.result = new QPushButton(QStringLiteral("結果確認"), sheet);
    r.clear = new QPushButton(QStringLiteral("結果クリア"), sheet);
    for (QWidget* w : {static_cast<QWidget*>(r.enabled), static_cast<QWidget*>(r.change),
                       static_cast<QWidget*>(r.remove), static_cast<QWidget*>(r.result),
                       static_cast<QWidget*>(r.clear)}) {
      side->addWidget(w);
    }
    for (QPushButton* b : {r.change, r.remove, r.result, r.clear}) b->setAutoDefault(false);
    cell->addLayout(side);
    grid->addLayout(cell, (n - 1) % 5, (n - 1) / 5);
    connect(r.enabled, &QCheckBox::clicked, this, [this, n](bool on) { OnEnabled(n, on); });
    connect(r.change, &QPushButton::clicked, this, [this, n] { OnChange(n); });
    connect(r.remove, &QPushButton::clicked, this, [this, n] { OnDelete(n); });
    connect(r.result, &QPushButton::clicked, this, [this, n] { OnResult(n); });
    connect(r.clear, &QPushButton::clicked, this, [this, n] { OnClear(n); });
  }
  auto* area = new FittingScrollArea(sheet, this);
  layout->addWidget(area, 1);
  auto* buttons = new QHBoxLayout;
  m_clearAll = new QPushButton(QStringLiteral("全スケジュールの実行結果クリア"), this);
  m_close = new QPushButton(QStringLiteral("閉じる"), this);
  m_clearAll->setAutoDefault(false);
  buttons->addWidget(m_clearAll);
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  layout->addLayout(buttons);
  connect(m_clearAll, &QPushButton::clicked, this, &ScheduleListDialog::OnClearAll);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  m_resultRunner = [this](int number) {
    ScheduleResultDialog dialog(Entry(number), this);
    if (m_runDialog) {
      m_runDialog(dialog);
    } else {
      dialog.exec();
    }
  };
  m_detailRunner = [this](int number) {
    ScheduleDetailDialog dialog(m_view, m_files, m_schedules, number, this);
    dialog.SetDialogRunner(m_runDialog);
    if (m_runDialog) {
      m_runDialog(dialog);
    } else {
      dialog.exec();
    }
    return dialog.result() == QDialog::Accepted;
  };
  for (ScheduleEntry& e : m_schedules) e.Load();
  RefreshAll();
  FitWindowToScreen(*this, *area);
}

void ScheduleListDialog::Refresh(int number) {
  ScheduleEntry& e = Entry(number);
  const int other = e.Settings().OtherSchedule;
  const ScheduleEntry* o = other >= 1 && other <= kScheduleCount ? &Entry(other) : nullptr;
  const Row& r = row(number);
  r.panel->Fill(e, ScheduleTargetCountShown(e, o));
  const bool loaded = e.Loaded();
  r.change->setText(loaded ? QStringLiteral("変更") : QStringLiteral("追加"));
  r.change->setEnabled(true);
  r.remove->setEnabled(loaded);
  r.enabled->setEnabled(loaded);
  r.enabled->setChecked(loaded && e.Enabled());
  r.result->setEnabled(FileExists(e.ResultPath()) != 0);
  bool anyResult = false;
  for (const ScheduleEntry& s : m_schedules) anyResult = anyResult || FileExists(s.ResultPath()) != 0;
  m_clearAll->setEnabled(anyResult);
}

void ScheduleListDialog::RefreshAll() {
  for (int n = 1; n <= kScheduleCount; ++n) Refresh(n);
}

void ScheduleListDialog::OnEnabled(int number, bool on) {
  ScheduleEntry& e = Entry(number);
  e.SetEnabled(on);
  e.WriteEnabled();
  Refresh(number);
}

void ScheduleListDialog::OnChange(int number) {
  if (!m_detailRunner) return;
  ScheduleEntry& e = Entry(number);
  const bool hadSettings = e.Loaded();
  if (m_detailRunner(number) && !hadSettings) e.SetLoaded(true);
  RefreshAll();  // a chain shows its predecessor's targets
}

void ScheduleListDialog::OnDelete(int number) {
  const std::string text = "スケジュール" + std::to_string(number) +
                           "を削除します。\nスケジュールを削除すると実行結果も削除されます。\nよろしいですか？";
  if (m_view.Messages().AppMessageBox(380, 3, text, kDeleteCaption, MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  Entry(number).DeleteSchedule();
  RefreshAll();
}

void ScheduleListDialog::OnResult(int number) {
  if (m_resultRunner) m_resultRunner(number);
}

void ScheduleListDialog::OnClear(int number) {
  const std::string text = "スケジュール" + std::to_string(number) + "の実行結果をクリアします。\nよろしいですか？";
  if (m_view.Messages().AppMessageBox(320, 2, text, kClearCaption, MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  Entry(number).ClearResult();
  RefreshAll();
}

void ScheduleListDialog::OnClearAll() {
  if (m_view.Messages().AppMessageBox(350, 2, kClearAllText, kClearCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
    return;
  for (ScheduleEntry& e : m_schedules) e.ClearResult();
  RefreshAll();
}

}  // namespace vx
