#include "ui/list/filter_date_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vx {

FilterDateDialog::FilterDateDialog(MessageService& messages, int columnNumber, const DateFilterValues& values,
                                   QWidget* parent)
    : FilterDialogBase(messages, columnNumber == 16 ? QString("処理結果日付フィルタ設定") : QString("管理ＰＣ登録日付フィルタ設定"),
                       true, parent),
      m_values(values) {
  static constexpr int kLengths[3] = {4, 2, 2};
  static const char* const kUnits[3] = {"年", "月", "日"};
  m_list1 = MakeList(SixEntryComparisons(), this);
  m_list2 = MakeList(SixEntryComparisons(), this);
  m_or = new QRadioButton("または", this);
  m_and = new QRadioButton("かつ", this);
  auto* group = new QButtonGroup(this);
  group->addButton(m_or);
  group->addButton(m_and);

  auto* grid = new QGridLayout;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 3; ++i) {
      auto* e = new QLineEdit(this);
      e->setMaxLength(kLengths[i]);
      m_edits[row * 3 + i] = e;
      grid->addWidget(e, row * 2, i * 2);
      grid->addWidget(new QLabel(kUnits[i], this), row * 2, i * 2 + 1);
    }
    grid->addWidget(row == 0 ? m_list1 : m_list2, row * 2, 6);
  }
  auto* radios = new QHBoxLayout;
  radios->addWidget(m_or);
  radios->addWidget(m_and);
  grid->addLayout(radios, 1, 0, 1, 7);
  auto* body = new QVBoxLayout;
  body->addLayout(grid);
  FinishLayout(body);

  auto show = [this](int row, double date) {
    const DateTexts t = DateTextsOf(date);
    m_edits[row * 3]->setText(QString::fromStdString(t.year));
    m_edits[row * 3 + 1]->setText(QString::fromStdString(t.month));
    m_edits[row * 3 + 2]->setText(QString::fromStdString(t.day));
  };
  if (m_values.code1 != 0) {
    show(0, m_values.date1);
    m_list1->setCurrentIndex(m_values.code1 - 1);
    if (m_values.join != 0 && m_values.code2 != 0) {
      (m_values.join == 1 ? m_or : m_and)->setChecked(true);
      show(1, m_values.date2);
      m_list2->setCurrentIndex(m_values.code2 - 1);
    }
  }
}

void FilterDateDialog::OnOk() {
  DateFilterInput in;
  in.year1 = m_edits[0]->text().toStdString();
  in.month1 = m_edits[1]->text().toStdString();
  in.day1 = m_edits[2]->text().toStdString();
  in.year2 = m_edits[3]->text().toStdString();
  in.month2 = m_edits[4]->text().toStdString();
  in.day2 = m_edits[5]->text().toStdString();
  in.selection1 = m_list1->currentIndex();
  in.selection2 = m_list2->currentIndex();
  in.radio = m_or->isChecked() ? kJoinOr : m_and->isChecked() ? kJoinAnd : kJoinNone;
  if (const std::optional<FilterInputError> error = ApplyDateFilter(in, m_values)) {
    ShowInputError(*error, edit(static_cast<DateField>(error->field)));
    return;
  }
  accept();
}

}  // namespace vx
