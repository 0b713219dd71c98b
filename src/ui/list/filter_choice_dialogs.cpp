#include "ui/list/filter_choice_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vx {

FilterSingleDialog::FilterSingleDialog(MessageService& messages, int columnNumber, const std::string& value, int code,
                                       QWidget* parent)
    : FilterDialogBase(messages, columnNumber == 6 ? QString("機器名称フィルタ設定") : QString("ベンダ情報フィルタ設定"),
                       true, parent),
      m_value(value),
      m_code(code) {
  m_edit = new QLineEdit(this);
  m_edit->setMaxLength(20);
  m_list = MakeList(TwoEntryComparisons(), this);
  auto* row = new QHBoxLayout;
  row->addWidget(m_edit);
  row->addWidget(m_list);
  auto* body = new QVBoxLayout;
  body->addLayout(row);
  FinishLayout(body);
  if (m_code != 0) {
    m_edit->setText(QString::fromStdString(m_value));
    m_list->setCurrentIndex(m_code - 1);
  }
}

void FilterSingleDialog::OnOk() {
  // Without a comparison the previous filter stays.
  if (m_list->currentIndex() >= 0) {
    m_code = m_list->currentIndex() + 1;
    m_value = m_edit->text().toStdString();
  }
  accept();
}

void FilterSingleDialog::OnClear() {
  m_value.clear();
  m_code = 0;
}

FilterListsDialog::FilterListsDialog(MessageService& messages, int columnNumber, int code1, int code2,
                                     QWidget* parent)
    : FilterDialogBase(messages, columnNumber == 3 ? QString("処理結果フィルタ設定") : QString("アラート情報フィルタ設定"),
                       true, parent),
      m_code1(code1),
      m_code2(code2) {
  const bool result = columnNumber == 3;
  m_list1 = MakeList(result ? ResultFilterKinds() : AlertFilterKinds(), this);
  m_list2 = MakeList(result ? ResultFilterErrors() : TwoEntryComparisons(), this);
  auto* row = new QHBoxLayout;
  row->addWidget(m_list1);
  row->addWidget(m_list2);
  auto* body = new QVBoxLayout;
  body->addLayout(row);
  FinishLayout(body);
  if (m_code1 != 0 && m_code2 != 0) {
    m_list1->setCurrentIndex(m_code1 - 1);
    m_list2->setCurrentIndex(m_code2 - 1);
  }
}

void FilterListsDialog::OnOk() {
  if (m_list1->currentIndex() >= 0 && m_list2->currentIndex() >= 0) {
    m_code1 = m_list1->currentIndex() + 1;
    m_code2 = m_list2->currentIndex() + 1;
  }
  accept();
}

FilterRadioDialog::FilterRadioDialog(MessageService& messages, int columnNumber, int code, QWidget* parent)
    : FilterDialogBase(messages,
                       columnNumber == 12 ? QString("ＳＩＰサーバ登録状態フィルタ設定") : QString("端末登録種別フィルタ設定"),
                       false, parent),
      m_code(code) {
  std::vector<const char*> texts;
  if (columnNumber == 12) {
    texts = {"登録済(プライマリ)だけ表示", "登録済(セカンダリ)だけ表示", "未登録だけ表示", "登録済だけ表示",
             "すべて表示"};
    m_codes = {2, 3, 1, 4, 0};
  } else {
    texts = {"仮登録だけ表示", "運用中だけ表示", "両方表示"};
    m_codes = {1, 2, 0};
  }
  auto* group = new QButtonGroup(this);
  auto* body = new QVBoxLayout;
  for (const char* t : texts) {
    auto* radio = new QRadioButton(QString::fromUtf8(t), this);
    group->addButton(radio);
    body->addWidget(radio);
    m_radios.push_back(radio);
  }
  FinishLayout(body);
  std::size_t checked = m_radios.size() - 1;  // a code without its own radio shows "all"
  for (std::size_t i = 0; i + 1 < m_codes.size(); ++i) {
    if (m_codes[i] == code) checked = i;
  }
  m_radios[checked]->setChecked(true);
}

void FilterRadioDialog::OnOk() {
  m_code = 0;
  for (std::size_t i = 0; i < m_radios.size(); ++i) {
    if (m_radios[i]->isChecked()) m_code = m_codes[i];
  }
  accept();
}

}  // namespace vx
