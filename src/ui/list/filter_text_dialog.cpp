/*
 * Builds the two-condition text filter dialog and turns its widgets into TextFilterValues. The
 * constructor takes caption, length limit and layout from LookOf and the input rules from
 * TextRulesFor, then shows the stored conditions. OnOk gathers the widgets into a TextFilterInput
 * and lets ApplyTextFilter decide: an error keeps the dialog open, a success closes it with the
 * result ready in Values().
 */
#include "ui/list/filter_text_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vx {

namespace {

struct TextDialogLook {
  const char* caption;
  int maxLength;
  bool versionPrefix;
};

// Column 1 has no case of its own and takes the default, so an unknown number would also get the
// terminal ID look.
TextDialogLook LookOf(int columnNumber) {
  switch (columnNumber) {
    case 2: return {"ＩＰアドレスフィルタ設定", 15, false};
    case 8: return {"ブートプログラムバージョンフィルタ設定", 10, true};
    case 9: return {"ｱﾌﾟﾘｹｰｼｮﾝﾌﾟﾛｸﾞﾗﾑﾊﾞｰｼﾞｮﾝﾌｨﾙﾀ設定", 10, true};
    case 10: return {"MACアドレスフィルタ設定", 17, false};
    default: return {"端末ＩＤフィルタ設定", 64, false};
  }
}

}  // namespace

FilterTextDialog::FilterTextDialog(MessageService& messages, int columnNumber, const TextFilterValues& values,
                                   QWidget* parent)
    : FilterDialogBase(messages, QString::fromUtf8(LookOf(columnNumber).caption), true, parent),
      m_rules(TextRulesFor(columnNumber)),
      m_values(values) {
  const TextDialogLook look = LookOf(columnNumber);
  m_edit1 = new QLineEdit(this);
  m_edit2 = new QLineEdit(this);
  m_edit1->setMaxLength(look.maxLength);
  m_edit2->setMaxLength(look.maxLength);
  m_list1 = MakeList(SixEntryComparisons(), this);
  m_list2 = MakeList(SixEntryComparisons(), this);
  m_or = new QRadioButton("または", this);
  m_and = new QRadioButton("かつ", this);
  // Neither radio is checked until the user or the stored join picks one.
  auto* group = new QButtonGroup(this);
  // In an exclusive group a click can move the choice but not remove it, so a user who picked a
  // join can change it only to the other one.
  group->setExclusive(true);
  group->addButton(m_or);
  group->addButton(m_and);

  auto* grid = new QGridLayout;
  int col = 0;
  // The prefix labels take grid column 0 and push edits, lists and radios one column to the right.
  if (look.versionPrefix) {
    grid->addWidget(new QLabel("Ｖｅｒ．", this), 0, 0);
    grid->addWidget(new QLabel("Ｖｅｒ．", this), 2, 0);
    col = 1;
  }
  grid->addWidget(m_edit1, 0, col);
  grid->addWidget(m_list1, 0, col + 1);
  auto* radios = new QHBoxLayout;
  radios->addWidget(m_or);
  radios->addWidget(m_and);
  grid->addLayout(radios, 1, col, 1, 2);
  grid->addWidget(m_edit2, 2, col);
  grid->addWidget(m_list2, 2, col + 1);
  auto* body = new QVBoxLayout;
  body->addLayout(grid);
  FinishLayout(body);

  // Codes are list rows + 1, so code 3 selects row 2. With code 0 there is no first condition, and
  // nothing stored is shown, not even a second one.
  if (m_values.code1 != 0) {
    m_edit1->setText(QString::fromStdString(m_values.value1));
    m_list1->setCurrentIndex(m_values.code1 - 1);
    // The second condition needs both a join and a code: code1 = 2, code2 = 3, join = 0 shows only
    // the first.
    if (m_values.join != 0 && m_values.code2 != 0) {
      (m_values.join == 1 ? m_or : m_and)->setChecked(true);
      m_edit2->setText(QString::fromStdString(m_values.value2));
      m_list2->setCurrentIndex(m_values.code2 - 1);
    }
  }
}

void FilterTextDialog::OnOk() {
  TextFilterInput in;
  in.edit1 = m_edit1->text().toStdString();
  in.edit2 = m_edit2->text().toStdString();
  in.selection1 = m_list1->currentIndex();
  in.selection2 = m_list2->currentIndex();
  in.radio = m_or->isChecked() ? kJoinOr : m_and->isChecked() ? kJoinAnd : kJoinNone;
  // On an error m_values is already the reset copy, no longer the values the dialog was opened
  // with. The next OK reads the widgets afresh, so nothing depends on the old copy.
  if (const std::optional<FilterInputError> error = ApplyTextFilter(m_rules, in, m_values)) {
    ShowInputError(*error, error->field == 1 ? m_edit1 : m_edit2);
    return;
  }
  accept();
}

}  // namespace vx
