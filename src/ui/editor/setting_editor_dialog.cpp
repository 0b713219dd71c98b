/*
 * Builds the editor window for a settings model and serves as that model's view. Build creates a
 * page for each section with rows and a widget row for each such item, then registers the dialog
 * through SetView. Edits travel from the widgets to the model, whose EditOutcome decides whether
 * to go on or close; the SetItem methods and FocusItem carry changes the other way. m_handling
 * keeps one edit from being handled inside another. accept first reports edits still waiting, then
 * checks required items and writes the file.
 */
#include "ui/editor/setting_editor_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QValidator>

#include <functional>

#include "app/message_service.h"
#include "platform/cp932.h"
#include "ui/common/file_dialog_service.h"
#include "ui/editor/ip_address_edit.h"
#include "ui/editor/setting_page_dialog.h"

namespace vx {
namespace {

constexpr int kMargin = 5;
constexpr int kRowHeight = 20;
// The columns stand 3 pixels apart: the label ends at 205 and the check box starts at 208, that
// ends at 228 with the input at 231, and the input ends at 541 with the button at 544.
constexpr int kLabelX = 5, kLabelWidth = 200;
constexpr int kCheckX = 208, kCheckWidth = 20;
constexpr int kInputX = 231, kInputWidth = 310;
constexpr int kBrowseX = 544, kBrowseWidth = 20;
// One row height of 20 and a gap of 3, measured from the top of the input.
constexpr int kExplainOffset = 23;
constexpr int kDropDownHeight = 300;
// A page covers the tab control's client area less 5 px at the sides and 20 px
// above (the tab strip) and below.
constexpr int kPageInsetX = 5, kPageInsetY = 20;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
QString Id(int id) { return QString::number(id); }

// Limits an edit to a number of CP932 bytes, as the terminal counts them.
class Cp932LengthValidator : public QValidator {
 public:
  Cp932LengthValidator(int limit, QObject* parent) : QValidator(parent), m_limit(limit) {}
  void SetLimit(int limit) { m_limit = limit; }
  // A limit of 10 admits ten ASCII characters or five full-width ones of two bytes each. Shorter
  // text is Acceptable and not Intermediate, because QLineEdit holds back editingFinished for
  // input that is not acceptable.
  State validate(QString& input, int&) const override {
    return Cp932Length(input.toStdString()) > static_cast<std::size_t>(m_limit) ? Invalid : Acceptable;
  }

 private:
  int m_limit;
};

// A list that tells when it opens.
class SettingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> onPopup;
  // The callback runs before the list opens, so it can still change state that the opening depends
  // on.
  void showPopup() override {
    if (onPopup) onPopup();
    QComboBox::showPopup();
  }
};

}  // namespace

SettingEditorDialog::SettingEditorDialog(QWidget* parent, MessageService& messages, FileDialogService& files)
    : QDialog(parent), m_messages(messages), m_files(files) {
  setObjectName(QStringLiteral("186"));
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  // A pixel size, because the controls are laid out in fixed pixels.
  font.setPixelSize(12);
  setFont(font);
  m_tabBody = new QWidget(this);
  m_tabBody->setObjectName(QStringLiteral("1306"));
  m_tabs = new QTabBar(m_tabBody);
  m_tabs->setObjectName(QStringLiteral("tabs"));
  m_tabs->setExpanding(false);
  m_terminalCheck = new QCheckBox(QStringLiteral("端末書込み"), this);
  m_terminalCheck->setObjectName(QStringLiteral("1308"));
  m_messageLabel = new QLabel(QStringLiteral("メッセージ"), this);
  m_messageLabel->setObjectName(QStringLiteral("1317"));
  m_message = new QPlainTextEdit(this);
  m_message->setObjectName(QStringLiteral("1115"));
  m_message->setReadOnly(true);
  m_ok = new QPushButton(this);
  m_ok->setObjectName(QStringLiteral("1"));
  // Enter in a field triggers this button, possibly before the field's edit has been reported;
  // accept deals with that.
  m_ok->setDefault(true);
  m_cancel = new QPushButton(this);
  m_cancel->setObjectName(QStringLiteral("2"));
  connect(m_ok, &QPushButton::clicked, this, &SettingEditorDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &SettingEditorDialog::reject);
  connect(m_tabs, &QTabBar::currentChanged, this, &SettingEditorDialog::ShowPage);
}

SettingEditorDialog::~SettingEditorDialog() {
  // The model keeps a pointer to this view, so it is detached here. The model must therefore
  // outlive the dialog.
  if (m_model) m_model->SetView(nullptr);
}

bool SettingEditorDialog::Exec(SettingEditorModel& model) {
  // The first call builds the window and a later one with the same model reuses it; a different
  // model is refused by Build.
  if (m_model != &model && !Build(model)) return false;
  return exec() == QDialog::Accepted;
}

// Places everything by hand from the model's width and height. It runs once in Build and again
// from accept when the message area has to open, so it must also resize pages that already exist.
void SettingEditorDialog::LayOutFixedControls(bool messageArea) {
  const auto& p = m_model->Params();
  const int w = p.width, h = p.height;
  setFixedSize(w, h);
  // With the message area the tab takes two thirds of the height, rounded
  // down to an even number; without it all but the bottom 81 pixels.
  const int tabHeight = messageArea ? (h * 2 / 3) / 2 * 2 : h - 81;
  m_tabBody->setGeometry(kMargin, kMargin, w - 2 * kMargin, tabHeight);
  m_tabs->setGeometry(0, 0, w - 2 * kMargin, kRowHeight);
  const int buttonsY = h - kMargin - 24;
  // The buttons are placed from the right edge inwards, 5 pixels apart: cancel, OK, then the check
  // box.
  m_cancel->setGeometry(w - kMargin - 90, buttonsY, 90, 24);
  m_ok->setGeometry(w - 2 * kMargin - 180, buttonsY, 90, 24);
  m_terminalCheck->setGeometry(w - 3 * kMargin - 180 - 110, buttonsY, 110, 24);
  const int messageTop = kMargin + tabHeight + 4;
  m_messageLabel->setGeometry(kMargin, messageTop, 200, 16);
  // Fills what is left above the buttons: at height 500 it starts at 359 and is 471 - 6 - 359 =
  // 106 high.
  m_message->setGeometry(kMargin, messageTop + 18, w - 2 * kMargin, buttonsY - 6 - (messageTop + 18));
  m_messageLabel->setVisible(messageArea);
  m_message->setVisible(messageArea);
  const QRect body = m_tabBody->rect().adjusted(kPageInsetX, kPageInsetY, -kPageInsetX, -kPageInsetY);
  // Sections without rows have a null entry.
  for (SettingPageDialog* page : m_pages)
    if (page) page->setGeometry(body);
}

bool SettingEditorDialog::Build(SettingEditorModel& model) {
  if (m_model) return m_model == &model;  // one window, one model
  m_model = &model;
  m_saved = m_writeToTerminal = false;
  const auto& p = model.Params();
  setWindowTitle(Q(p.title));
  m_ok->setText(Q(p.okText));
  m_cancel->setText(Q(p.cancelText));
  m_terminalCheck->setVisible(p.terminalFile);
  if (!model.Build(nullptr)) return false;
  const auto& def = model.Definition();
  // Indexed by section number, not by tab, so that an item's section leads straight to its page.
  m_pages.assign(def.sections.size(), nullptr);
  for (int s = 0; s < static_cast<int>(def.sections.size()); ++s) {
    if (!model.SectionHasRows(s)) continue;
    auto* page = new SettingPageDialog(m_tabBody);
    page->hide();
    // The page is stored before its tab is added: the first addTab already emits currentChanged,
    // and ShowPage dereferences the page of each section listed in m_tabSections.
    m_pages[s] = page;
    m_tabSections.push_back(s);
    m_tabs->addTab(Q(TruncateCp932(def.sections[s].name, 50)));
    if (model.Params().systemFile) {
      auto* machine = new QLabel(QStringLiteral("機種名 : ") + Q(model.Params().machineName), page->Content());
      machine->setGeometry(kLabelX, 10, kInputX + kInputWidth - kLabelX, kRowHeight);
    }
  }
  // Comes after the loop, since the pages get their geometry here.
  LayOutFixedControls(p.settingFile);
  for (int i = 0; i < model.ItemCount(); ++i)
    if (model.HasRow(i)) BuildRow(i, m_pages[model.Item(i).section]);
  // Registered after the rows exist, because the setters silently ignore an item without a row and
  // an earlier update would be lost.
  model.SetView(this);
  if (m_tabs->count() > 0) {
    m_tabs->setCurrentIndex(0);
    // Called directly because tab 0 is normally current already, and setCurrentIndex then emits
    // nothing.
    ShowPage(0);
  }
  return true;
}

// Creates the widgets of one item at fixed positions on its page. Exactly one of combo, ip,
// readOnly and edit is set, and `input` points to the same widget for work that does not depend on
// the kind. The other methods use these null pointers to tell the kinds apart.
void SettingEditorDialog::BuildRow(int item, SettingPageDialog* page) {
  const DefinitionItem& it = m_model->Item(item);
  QWidget* parent = page->Content();
  const int y = page->NextRowY();
  Row row;
  row.label = new QLabel(Q(m_model->LabelText(item)), parent);
  row.label->setObjectName(Id(it.labelId));
  row.label->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
  if (m_model->HasWriteCheckBox(item)) {
    row.check = new QCheckBox(parent);
    row.check->setObjectName(QStringLiteral("check%1").arg(it.inputId));
    row.check->setGeometry(kCheckX, y, kCheckWidth, kRowHeight);
    row.check->setChecked(m_model->IsWriteChecked(item));
  }
  const QString shown = Q(m_model->ShownText(item));
  switch (it.inputType) {
    case InputKind::kCombo: {
      auto* combo = new SettingComboBox(parent);
      for (const auto& text : m_model->OptionTexts(item)) combo->addItem(Q(text));
      combo->setCurrentIndex(m_model->SelectedOption(item));
      // With a font height of 12 an entry counts as 16 pixels, which gives 300 / 16 = 18 visible
      // entries. The inner qMax prevents a division by zero.
      combo->setMaxVisibleItems(qMax(1, kDropDownHeight / qMax(1, combo->fontMetrics().height() + 4)));
      combo->onPopup = [this] {
        if (m_model && m_model->Refocused()) m_model->ClearRefocused();
      };
      // `activated` reports choices made by the user only, so selections set by the model do not
      // come back as edits.
      connect(combo, qOverload<int>(&QComboBox::activated), this, [this, item](int index) { OnChosen(item, index); });
      row.combo = combo;
      row.input = combo;
      break;
    }
    case InputKind::kIp: {
      row.ip = new IpAddressEdit(parent);
      row.ip->setText(shown);
      // Deferred by a zero timer like the line edits below. The dialog is the timer's context, so
      // a waiting call is dropped when the dialog is destroyed.
      connect(row.ip, &IpAddressEdit::editingFinished, this,
              [this, item] { QTimer::singleShot(0, this, [this, item] { OnEdited(item); }); });
      row.input = row.ip;
      break;
    }
    case InputKind::kReadOnly: {
      row.readOnly = new QLabel(shown, parent);
      row.readOnly->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      row.readOnly->setTextInteractionFlags(Qt::TextSelectableByMouse);
      row.readOnly->setObjectName(Id(it.extraId));
      row.input = row.readOnly;
      break;
    }
    default: {
      row.edit = new QLineEdit(parent);
      row.edit->setValidator(new Cp932LengthValidator(m_model->LengthLimit(item), row.edit));
      row.edit->setText(shown);
      // Shows the beginning of a text too long for the field, not its end.
      row.edit->setCursorPosition(0);
      if (it.inputType == InputKind::kMasked) row.edit->setEchoMode(QLineEdit::Password);
      // The change is handled after the focus has moved, as a posted message is.
      connect(row.edit, &QLineEdit::editingFinished, this,
              [this, item] { QTimer::singleShot(0, this, [this, item] { OnEdited(item); }); });
      row.input = row.edit;
      if (it.inputType == InputKind::kPath) {
        row.browse = new QPushButton(QStringLiteral("..."), parent);
        row.browse->setObjectName(Id(it.extraId));
        row.browse->setGeometry(kBrowseX, y, kBrowseWidth, kRowHeight);
        connect(row.browse, &QPushButton::clicked, this, [this, item] { OnBrowse(item); });
      }
      break;
    }
  }
  // A read-only label already carries extraId as its name, which must not be overwritten.
  if (!row.readOnly) row.input->setObjectName(Id(it.inputId));
  row.input->setGeometry(kInputX, y, kInputWidth, kRowHeight);
  row.input->setToolTip(Q(m_model->ToolTipText(item)));
  if (!it.explain.empty()) {
    row.explain = new QLabel(Q(m_model->ExplainText(item)), parent);
    row.explain->setObjectName(Id(it.explainId));
    row.explain->setGeometry(kInputX, y + kExplainOffset, kInputWidth, 16);
  }
  m_rows[item] = row;
  // Looks the row up in m_rows, so it has to follow the line that stores it.
  SetItemEnabled(item, m_model->IsEnabled(item));
}

SettingPageDialog* SettingEditorDialog::Page(int section) const {
  // Null both for a number out of range and for a section without rows.
  return section >= 0 && section < static_cast<int>(m_pages.size()) ? m_pages[section] : nullptr;
}

void SettingEditorDialog::ShowPage(int tab) {
  // Tab and section numbers can differ: when section 1 of 0 to 2 has no rows, tab 1 shows section
  // 2. A tab of -1 hides every page.
  for (std::size_t t = 0; t < m_tabSections.size(); ++t) m_pages[m_tabSections[t]]->setVisible(static_cast<int>(t) == tab);
}

// Gives the typed text of line edits and address fields; a combo or read-only row yields an empty
// string.
std::string SettingEditorDialog::TextOf(int item) const {
  const auto found = m_rows.find(item);
  if (found == m_rows.end()) return {};
  if (found->second.edit) return found->second.edit->text().toStdString();
  if (found->second.ip) return found->second.ip->text().toStdString();
  return {};
}

// Tells the caller whether it may go on: false after a refused edit, and after a fatal one, which
// also closes the dialog.
bool SettingEditorDialog::Handle(EditOutcome outcome) {
  if (outcome == EditOutcome::kFatal) {
    // Closed after the current handler returns; Run shows the stop box.
    QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
    return false;
  }
  return outcome != EditOutcome::kRefused;
}

void SettingEditorDialog::OnEdited(int item) {
  // This arrives by timer, so the state may have changed since the edit. A report is dropped while
  // another is being handled, after the dialog has closed, or once the model has failed. An edit
  // dropped in an open dialog still differs from the model's shown text, so ApplyPendingChange
  // finds it later.
  if (m_handling || !m_model || !isVisible() || m_model->Failed()) return;
  m_handling = true;
  const auto& it = m_model->Item(item);
  const EditOutcome outcome =
      it.inputType == InputKind::kIp ? m_model->OnIpEdited(item, TextOf(item)) : m_model->OnTextEdited(item, TextOf(item));
  m_handling = false;
  Handle(outcome);
}

void SettingEditorDialog::OnChosen(int item, int index) {
  // Needs no visibility test, because `activated` calls it directly and not through a timer.
  if (m_handling || !m_model || m_model->Failed()) return;
  m_handling = true;
  const EditOutcome outcome = m_model->OnOptionChosen(item, index);
  m_handling = false;
  Handle(outcome);
}

void SettingEditorDialog::OnBrowse(int item) {
  const std::string value = m_model->Item(item).value;
  const QFileInfo current(Q(value));
  std::string folder = m_model->Params().programFolder;
  if (!value.empty() && current.isFile()) folder = current.absolutePath().toStdString() + "/";
  OpenFileRequest request;
  request.initialName = folder + "*.s";
  request.filter = "プログラムファイル (*.s)|*.s|設定ファイル (*.ini)|*.ini|CSVファイル (*.csv)|*.csv||";
  const auto chosen = m_files.OpenFile(request);
  if (!chosen) return;
  m_rows[item].edit->setText(Q(*chosen));
  // setText does not emit editingFinished, so the chosen path has to be reported by hand.
  OnEdited(item);
}

bool SettingEditorDialog::ApplyPendingChange() {
  // A control whose text differs from what the model last showed holds an
  // edit it has not reported yet (normally the focused one, before its loss
  // of focus is handled).
  for (const auto& [item, row] : m_rows) {
    if (!row.edit && !row.ip) continue;
    if (TextOf(item) == m_model->ShownText(item)) continue;
    // With an edit still being handled, or a failed model, the pending text cannot be delivered,
    // so accept is stopped.
    if (m_handling || m_model->Failed()) return false;
    m_handling = true;
    const EditOutcome outcome = row.ip ? m_model->OnIpEdited(item, TextOf(item)) : m_model->OnTextEdited(item, TextOf(item));
    m_handling = false;
    if (!Handle(outcome)) return false;
  }
  return true;
}

// Returns early, leaving the dialog open, when a pending edit is refused, a required item is
// missing or the file choice is cancelled. The order matters: the model must hold the final values
// before it checks and writes them.
void SettingEditorDialog::accept() {
  if (!m_model) return;
  // Enter right after typing: the last edit counts.
  if (!ApplyPendingChange()) return;
  const auto& p = m_model->Params();
  // The marks in the check boxes are not reported when clicked; they are collected here, before
  // the model is asked for missing items or writes.
  if (p.commonFile) {
    for (const auto& [item, row] : m_rows)
      if (row.check) m_model->SetWriteChecked(item, row.check->isChecked());
  }
  const std::string required = m_model->RequiredMessage();
  if (!required.empty()) {
    QString text = Q(required);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The firmware registration has no message area until there is something to say.
    if (m_message->isHidden()) LayOutFixedControls(true);
    m_message->setPlainText(text);
    return;
  }
  std::string path = p.iniPath;
  if (p.commonFile) {
    // Asks until the model accepts the file name or the user cancels. The model's complaint is
    // shown before each new try.
    for (;;) {
      SaveFileRequest request;
      request.initialName = m_model->CommonSaveFolder();
      request.defaultExtension = "ini";
      request.filter = m_model->CommonSaveFilter();
      const auto chosen = m_files.SaveFile(request);
      if (!chosen) return;  // the editor stays open, nothing written
      const std::string error = m_model->CommonFileNameError(*chosen);
      if (error.empty()) {
        path = *chosen;
        break;
      }
      m_messages.SystemMessageBox(error, "ファイル選択エラー", MB_OK | MB_ICONSTOP);
    }
  } else {
    // Set only for files saved to their own path; a common file leaves it false from Build.
    m_writeToTerminal = p.terminalFile && m_terminalCheck->isChecked();
  }
  // Accepted means the user confirmed, not that the file was written: after a failed write the
  // dialog closes as well, and m_saved stays false.
  m_saved = m_model->WriteFile(path);
  if (!m_saved)
    m_messages.SystemMessageBox("設定ファイルの保存に失敗しました。", "設定ファイルエラー", MB_OK | MB_ICONSTOP);
  QDialog::accept();
}

void SettingEditorDialog::SetItemEnabled(int item, bool enabled) {
  auto found = m_rows.find(item);
  if (found == m_rows.end()) return;
  Row& row = found->second;
  // Parts the row does not have are null and skipped.
  for (QWidget* w : {static_cast<QWidget*>(row.label), static_cast<QWidget*>(row.check), row.input,
                     static_cast<QWidget*>(row.browse), static_cast<QWidget*>(row.explain)})
    if (w) w->setEnabled(enabled);
}

// Leaves combo rows alone; these change through SetItemOptions and SetItemSelection. Setting text
// from code does not emit editingFinished, so the update is not reported back as an edit.
void SettingEditorDialog::SetItemText(int item, const std::string& text) {
  auto found = m_rows.find(item);
  if (found == m_rows.end()) return;
  Row& row = found->second;
  if (row.edit) {
    row.edit->setText(Q(text));
    row.edit->setCursorPosition(0);
  }
  if (row.ip) row.ip->setText(Q(text));
  if (row.readOnly) row.readOnly->setText(Q(text));
}

void SettingEditorDialog::SetItemOptions(int item, const std::vector<std::string>& texts, int selected) {
  auto found = m_rows.find(item);
  if (found == m_rows.end() || !found->second.combo) return;
  QComboBox* combo = found->second.combo;
  // Clearing and refilling moves the current index several times; the blocker keeps the combo's
  // signals for these intermediate states from going out.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const auto& t : texts) combo->addItem(Q(t));
  combo->setCurrentIndex(selected);
}

void SettingEditorDialog::SetItemSelection(int item, int selected) {
  auto found = m_rows.find(item);
  if (found == m_rows.end() || !found->second.combo) return;
  const QSignalBlocker block(found->second.combo);
  found->second.combo->setCurrentIndex(selected);
}

void SettingEditorDialog::SetItemLabel(int item, const std::string& text) {
  auto found = m_rows.find(item);
  if (found != m_rows.end()) found->second.label->setText(Q(text));
}

void SettingEditorDialog::SetItemToolTip(int item, const std::string& text) {
  auto found = m_rows.find(item);
  if (found != m_rows.end()) found->second.input->setToolTip(Q(text));
}

// Changes the validator in place, so later typing is measured against the new limit. Text already
// in the field is not cut.
void SettingEditorDialog::SetItemLengthLimit(int item, int bytes) {
  auto found = m_rows.find(item);
  if (found == m_rows.end() || !found->second.edit) return;
  // QLineEdit hands out its validator as const, hence the cast; the object itself was created
  // non-const in BuildRow.
  if (auto* v = dynamic_cast<Cp932LengthValidator*>(const_cast<QValidator*>(found->second.edit->validator())))
    v->SetLimit(bytes);
}

void SettingEditorDialog::FocusItem(int item) {
  auto found = m_rows.find(item);
  // While an earlier request is settling, a further one is ignored, so that two fields with
  // refused edits cannot keep pulling the focus from each other.
  if (found == m_rows.end() || m_refocusing) return;
  const int section = m_model->Item(item).section;
  for (std::size_t t = 0; t < m_tabSections.size(); ++t) {
    // The tab is switched before setFocus, since a widget on a hidden page cannot take the focus.
    if (m_tabSections[t] == section) m_tabs->setCurrentIndex(static_cast<int>(t));
  }
  // The control that loses the focus now reports its edit in a later turn of
  // the event loop; the flag outlives that report.
  m_refocusing = true;
  found->second.input->setFocus();
  if (m_pages[section]) m_pages[section]->ensureWidgetVisible(found->second.input, 0, 0);
  // Moving the focus queues the old control's report in a zero timer. The inner timer starts only
  // when the outer one fires, so the flag is cleared after that report has run.
  QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { m_refocusing = false; }); });
}

}  // namespace vx
