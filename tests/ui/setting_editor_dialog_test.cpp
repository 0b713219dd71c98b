/*
 * Drives the setting editor window with real controls and a real model, and checks what it shows,
 * stores and writes to disk. Each test calls Open, which loads a definition, fills a model from
 * setting file text and builds the window on it; controls are then found by object name and
 * operated through Qt. Scripted message and save dialogs answer in place of the user. Tests that
 * need the modal loop register a hook before Exec, because Exec blocks until the window closes.
 * Results are read from the controls, the model and the files in a temporary folder.
 */
#include "ui/editor/setting_editor_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

#include "../editor/editor_test_support.h"
#include "scripted_message_service.h"
#include "support/temp_folder.h"
#include "ui/common/file_dialog_service.h"
#include "ui/editor/ip_address_edit.h"
#include "ui/editor/setting_page_dialog.h"
#include "ui_test_util.h"

namespace vx {
namespace {

using test::DataXml;
using test::DispXml;
using test::SectionXml;
using test::VersionSection;

// Open and save requests draw on one shared queue, so answers must be queued in the order the
// dialogs will appear. Only save requests are recorded.
class ScriptedSaveDialogs : public FileDialogService {
 public:
  std::deque<std::optional<std::string>> answers;
  std::vector<SaveFileRequest> saves;
  std::optional<std::string> OpenFile(const OpenFileRequest&) override { return Next(); }
  std::optional<std::string> SaveFile(const SaveFileRequest& request) override {
    saves.push_back(request);
    return Next();
  }

 private:
  // An empty queue answers nullopt, which the editor takes as a cancelled dialog. The front is
  // copied before pop_front, which destroys the element.
  std::optional<std::string> Next() {
    if (answers.empty()) return std::nullopt;
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
};

// One list option: `no` is the value kept in the setting file, `text` what the list shows. Neither
// is escaped, so markup characters would break the XML.
std::string Opt(const std::string& no, const std::string& text) { return "<o no=\"" + no + "\">" + text + "</o>"; }

// The second argument of DataXml picks the control: 1 a list, 2 an edit, 3 a password edit, 4 an
// IP address. Groups pair with Mode's options by position, so option 1 switches on GA (Port) and
// option 2 GB (Pass). Item order matters too: the layout test expects one 40 px row per item, in
// this order.
const std::string kDefinition = DispXml(
    VersionSection() +
    SectionXml("SIP",
               DataXml("Mode", 1, "<combooption>" + Opt("1", "A") + Opt("2", "B") + "</combooption><groupparent>GA|GB</groupparent>") +
                   DataXml("Port", 2, "<inputmin>1</inputmin><inputmax>65535</inputmax><groupchild>GA</groupchild><explain>番号</explain>") +
                   DataXml("Pass", 3, "<texttype>1</texttype><inputmax>8</inputmax><groupchild>GB</groupchild>") +
                   DataXml("Image", 5) + DataXml("Gw", 4, "<inputmin>10.0.0.0</inputmin><inputmax>10.255.255.255</inputmax>") +
                   DataXml("Name", 2, "<texttype>1</texttype><inputneed>1</inputneed>") +
                   DataXml("Count", 2, "<inputmin>1</inputmin><inputmax>99</inputmax>")) +
    SectionXml("Net", DataXml("Dns", 4)));
// Save tests compare the written file with this text byte by byte, so its CRLF ends, blank lines
// and key order must be just what the editor writes. Mode=1 leaves Port enabled and Pass disabled
// at the start.
const std::string kFile =
    "Version=1.00\r\n\r\n\r\n[SIP]\r\nMode=1\r\nPort=5060\r\nPass=x\r\nImage=a.s\r\nGw=10.0.0.1\r\nName=n\r\nCount=3\r\n"
    "\r\n[Net]\r\nDns=\r\n";

// Members are destroyed in reverse order, so the dialog goes before the model it was built on and
// before the two services it was given. Keep dialog declared after them.
struct DialogFixture : ::testing::Test {
  test::TempProgramFolder folder;
  test::ScriptedMessageService messages;
  ScriptedSaveDialogs files;
  std::unique_ptr<SettingEditorModel> model;
  std::unique_ptr<SettingEditorDialog> dialog;
  std::vector<std::string> log;

  // May be called again within a test for another kind of file. The old dialog is dropped first,
  // because assigning the new model destroys the one it was built on. A failed ASSERT here leaves
  // only Open, not the calling test.
  void Open(SettingFileUse use, const std::string& file = kFile, const std::string& xml = kDefinition) {
    dialog.reset();
    SettingDefinition def;
    ASSERT_TRUE(test::LoadDefinition(def, xml, use != SettingFileUse::FirmwareRegistration).ok);
    auto params = ParamsForUse(use);
    params.programFolder = folder.Path();
    params.iniPath = folder / "Data/Sys/vex_sysT1.ini";
    params.machineName = "VX-100";
    params.title = "システム設定";
    folder.WriteFile("Data/Sys/vex_sysT1.ini", file);
    model = std::make_unique<SettingEditorModel>(params, std::move(def),
                                                 [this](const std::string& line) { log.push_back(line); });
    // The model is filled from the text in memory; the copy on disk lets a test show whether a
    // save or a cancel changed it.
    model->Merge(ParseSettingFile(file));
    dialog = std::make_unique<SettingEditorDialog>(nullptr, messages, files);
    ASSERT_TRUE(dialog->Build(*model));
  }
  // Gives the first item with this key in any section, or -1. Input passes the result straight to
  // Item, so it may be used only with keys the definition has.
  int Find(const std::string& key) const {
    for (int i = 0; i < model->ItemCount(); ++i)
      if (model->Item(i).key == key) return i;
    return -1;
  }
  // Item controls carry their numeric identifier in decimal as object name. The result is null
  // when no child has that name or when it is not a T.
  template <typename T>
  T* Control(int id) const {
    return dialog->findChild<T*>(QString::number(id));
  }
  template <typename T>
  T* Input(const std::string& key) const {
    return Control<T>(model->Item(Find(key)).inputId);
  }
  // For the controls that belong to the window and not to an item, such as "1" for save and "1306"
  // for the tabs. Callers cast the result without a check, so the identifier must name a control
  // of that class.
  QWidget* Fixed(const char* id) const { return dialog->findChild<QWidget*>(QString::fromLatin1(id)); }
  // Focus moves between controls take effect only in the active window, so a test about focus has
  // to wait for activation first.
  void ShowActive() {
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(test::WaitFor([&] { return dialog->isActiveWindow(); }));
  }
  // The end of an edit as the control reports it when it loses the focus.
  void Finish(QLineEdit* edit, const QString& text) {
    // setText neither emits editingFinished nor consults a validator, so any text can be put in
    // and the signal must be sent by hand, after the text. The pump then lets queued handling run
    // before the caller checks.
    edit->setText(text);
    emit edit->editingFinished();
    test::Pump(20);
  }
  void Finish(IpAddressEdit* ip, const QString& text) {
    ip->setText(text);
    emit ip->editingFinished();
    test::Pump(20);
  }
};

TEST_F(DialogFixture, WindowIsLaidOutByTheBuildingSteps) {
  Open(SettingFileUse::CommonSystem);
  EXPECT_EQ(dialog->size(), QSize(800, 600));
  EXPECT_EQ(dialog->objectName(), "186");
  EXPECT_EQ(dialog->windowTitle(), "システム設定");
  EXPECT_EQ(Fixed("1306")->geometry(), QRect(5, 5, 790, 400));  // two thirds, even
  EXPECT_TRUE(Fixed("1115")->isVisibleTo(dialog.get()));
  EXPECT_TRUE(Fixed("1317")->isVisibleTo(dialog.get()));
  EXPECT_FALSE(Fixed("1308")->isVisibleTo(dialog.get()));
  EXPECT_EQ(static_cast<QPushButton*>(Fixed("1"))->text(), "保存");
  EXPECT_EQ(static_cast<QPushButton*>(Fixed("2"))->text(), "キャンセル");
  // The version section, SIP and Net give one tab each, which makes SIP page 1 below.
  ASSERT_EQ(dialog->Tabs()->count(), 3);
  EXPECT_EQ(dialog->Tabs()->tabText(1), "SIP設定");
  // Pages: the tab's client area less 5 px at the sides and 20 px above and below.
  EXPECT_EQ(dialog->Page(1)->geometry(), QRect(5, 20, 780, 360));
  EXPECT_EQ(dialog->Page(1)->objectName(), "187");

  const auto& mode = model->Item(Find("Mode"));
  const auto& port = model->Item(Find("Port"));
  const auto& version = model->Item(0);
  // Rows start at y = 40 and step by 40 on each page, so Version and Mode, both first on their
  // pages, share y = 40. Image is the fourth item of SIP: 40 + 3 * 40 = 160. An explanation sits 3
  // px under its input, 80 + 20 + 3 = 103, and the extra button 3 px to its right, 231 + 310 + 3 =
  // 544.
  struct Geometry {
    int id;
    QRect rect;
  };
  const Geometry rows[] = {
      {version.labelId, QRect(5, 40, 200, 20)},  // kind 7: its static text takes the extra identifier
      {version.extraId, QRect(231, 40, 310, 20)},
      {mode.labelId, QRect(5, 40, 200, 20)},
      {mode.inputId, QRect(231, 40, 310, 20)},
      {port.labelId, QRect(5, 80, 200, 20)},
      {port.inputId, QRect(231, 80, 310, 20)},
      {port.explainId, QRect(231, 103, 310, 16)},
      {model->Item(Find("Image")).inputId, QRect(231, 160, 310, 20)},
      {model->Item(Find("Image")).extraId, QRect(544, 160, 20, 20)},
      {model->Item(Find("Gw")).inputId, QRect(231, 200, 310, 20)},
  };
  for (const auto& g : rows) {
    QWidget* w = Control<QWidget>(g.id);
    ASSERT_NE(w, nullptr) << g.id;
    EXPECT_EQ(w->geometry(), g.rect) << g.id;
  }
  EXPECT_EQ(Control<QLabel>(version.extraId)->text(), "1.00");
  // Write check boxes in a common file, none for the Version item.
  auto* check = dialog->findChild<QCheckBox*>(QStringLiteral("check%1").arg(mode.inputId));
  ASSERT_NE(check, nullptr);
  // The box fills the gap between label and input with 3 px on either side: the label ends at 205,
  // and 208 + 20 + 3 = 231.
  EXPECT_EQ(check->geometry(), QRect(208, 40, 20, 20));
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("check%1").arg(version.inputId)), nullptr);
  EXPECT_EQ(Control<QLabel>(model->Item(Find("Name")).labelId)->text(), "* Name");
  EXPECT_EQ(Control<QLabel>(mode.labelId)->text(), "  Mode");
  EXPECT_EQ(Input<QLineEdit>("Pass")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Input<QComboBox>("Mode")->itemText(1), "B");
  EXPECT_EQ(Input<IpAddressEdit>("Gw")->text(), "10.0.0.1");
  EXPECT_EQ(Input<IpAddressEdit>("Dns")->text(), "");  // an empty value is a blank control
  // An empty QString matches any object name, so this is the first label placed directly on the
  // page. In a common file that is the machine name; the firmware window below has Mode's label
  // first instead.
  auto* machine = dialog->Page(1)->Content()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(machine->text(), "機種名 : VX-100");

  // Firmware registration: no message area, the tab takes the height less 81.
  Open(SettingFileUse::FirmwareRegistration);
  // 600 - 81 = 519, and the page inside loses 20 px at top and bottom: 519 - 40 = 479.
  EXPECT_EQ(Fixed("1306")->geometry(), QRect(5, 5, 790, 519));
  EXPECT_EQ(dialog->Page(1)->geometry(), QRect(5, 20, 780, 479));
  EXPECT_FALSE(Fixed("1115")->isVisibleTo(dialog.get()));
  EXPECT_FALSE(Fixed("1308")->isVisibleTo(dialog.get()));
  EXPECT_EQ(static_cast<QPushButton*>(Fixed("1"))->text(), "OK");
  EXPECT_EQ(dialog->Page(1)->Content()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text(), "  Mode");
  // A terminal file: "端末書込み", no write check boxes.
  Open(SettingFileUse::TerminalSystem);
  EXPECT_TRUE(Fixed("1308")->isVisibleTo(dialog.get()));
  EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("check%1").arg(mode.inputId)), nullptr);
}

TEST_F(DialogFixture, LongPageGrowsAndScrollsByWholeRows) {
  std::string items;
  // Seventeen rows run from y = 40 to 40 + 16 * 40 = 680. The row at 600 still has 60 px below it
  // in 660; the one at 640 has 20, so the page grows to 700, and the one at 680 makes it 740.
  for (int i = 0; i < 17; ++i) items += DataXml("K" + std::to_string(i), 2);
  Open(SettingFileUse::FirmwareRegistration, "", DispXml(SectionXml("S", items)));
  SettingPageDialog* page = dialog->Page(0);
  // 660 px at first; the rows at y = 640 and 680 come within 40 px of the bottom.
  EXPECT_EQ(page->ContentHeight(), 740);
  EXPECT_EQ(Control<QWidget>(model->Item(16).inputId)->geometry().y(), 680);
  dialog->show();
  QScrollBar* bar = page->verticalScrollBar();
  ASSERT_TRUE(test::WaitFor([&] { return bar->isVisible(); }));
  // The range is the content height less the visible page height of the firmware window, 261 px.
  EXPECT_EQ(bar->maximum(), 740 - 479);
  EXPECT_EQ(bar->singleStep(), 40);
  EXPECT_EQ(bar->pageStep(), 320);
  // 95 is not a whole number of 40 px rows, so the bar settles on 80, two rows down.
  bar->setValue(95);
  EXPECT_EQ(bar->value(), 80);
  dialog->hide();
}

// The window mirrors every switch of the dependency engine: list, edit and IP
// parents, textaction, child details and an option without a group.
TEST_F(DialogFixture, DependentsSwitchWithTheirParents) {
  // Mode has three options but only two groups, so its third option selects none. The blocks
  // inside childdetail are named after the group that brings them into force. With textaction 1
  // dependents are enabled while the parent is filled, with 0 while it is blank. The doubled
  // backslashes put a literal \r\n into the XML, which the tooltip must show as a line break.
  const std::string xml = DispXml(
      VersionSection() +
      SectionXml(
          "S",
          DataXml("Mode", 1,
                  "<combooption>" + Opt("1", "A") + Opt("2", "B") + Opt("3", "none") +
                      "</combooption><groupparent>GA|GB</groupparent>") +
              DataXml("OnlyA", 2, "<groupchild>GA</groupchild><explain>A only</explain>") +
              DataXml("Rule", 2,
                      "<tooltip>own</tooltip><childdetail><GA><childinputmax>100</childinputmax></GA>"
                      "<GB><childtexttype>1</childtexttype><childinputmax>5</childinputmax>"
                      "<childregexpression>^[a-z]*$</childregexpression><childinputneed>1</childinputneed>"
                      "<childtooltip>letters\\r\\nonly</childtooltip></GB></childdetail>",
                      1) +
              DataXml("Sub", 1,
                      "<childdetail><GA><childcombooption>" + Opt("x", "X") + "</childcombooption></GA><GB><childcombooption>" +
                          Opt("y", "Y") + Opt("z", "Z") + "</childcombooption></GB></childdetail>",
                      1) +
              DataXml("Server", 2, "<texttype>1</texttype><groupparent>GE</groupparent><textaction>1</textaction>") +
              DataXml("WhenServer", 2, "<groupchild>GE</groupchild>") +
              DataXml("Proxy", 2, "<texttype>1</texttype><groupparent>GP</groupparent><textaction>0</textaction>") +
              DataXml("WhenNoProxy", 2, "<groupchild>GP</groupchild>") +
              DataXml("Gateway", 4, "<groupparent>GI</groupparent><textaction>1</textaction>") +
              DataXml("WhenGateway", 2, "<groupchild>GI</groupchild>")));
  const std::string file =
      "Version=1\r\n[S]\r\nMode=1\r\nOnlyA=\r\nRule=50\r\nSub=x\r\nServer=\r\nWhenServer=\r\nProxy=\r\n"
      "WhenNoProxy=\r\nGateway=\r\nWhenGateway=\r\n";
  Open(SettingFileUse::TerminalSystem, file, xml);
  dialog->show();
  auto* mode = Input<QComboBox>("Mode");
  auto* rule = Input<QLineEdit>("Rule");
  auto* sub = Input<QComboBox>("Sub");
  // activated is emitted by Qt only for a user's choice, not by setCurrentIndex, so it is sent
  // here as well.
  auto choose = [&](int index) {
    mode->setCurrentIndex(index);
    emit mode->activated(index);
  };
  // Also checks that the label, and the explanation where the item has one (identifier not 0), are
  // switched together with the input.
  auto enabled = [&](const std::string& key) {
    const auto& it = model->Item(Find(key));
    const bool input = Control<QWidget>(it.inputId)->isEnabled();
    EXPECT_EQ(Control<QWidget>(it.labelId)->isEnabled(), input) << key;
    if (it.explainId) {
      EXPECT_EQ(Control<QWidget>(it.explainId)->isEnabled(), input) << key;
    }
    return input;
  };
  auto options = [&] {
    QStringList texts;
    for (int i = 0; i < sub->count(); ++i) texts << sub->itemText(i);
    return texts.join(QLatin1Char(','));
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool onlyA, whenServer, whenNoProxy, whenGateway;
    const char* subOptions;
    const char* ruleLabel;
    const char* ruleText;
  };
  // Steps build on each other, so their order matters: Server stays filled from the fourth step
  // on, which keeps WhenServer enabled to the end. The 50 in Rule does not fit the letters-only
  // rule of GB; it is cleared there and does not come back when Mode returns to A.
  const Step steps[] = {
      {"as built", [] {}, true, false, true, false, "X", "  Rule", "50"},
      {"list parent to B", [&] { choose(1); }, false, false, true, false, "Y,Z", "* Rule", ""},
      // Without a group the rule dependents take their own rules: Sub has no
      // options of its own, Rule is not required.
      {"option without a group", [&] { choose(2); }, false, false, true, false, "", "  Rule", ""},
      {"edit parent filled, textaction 1", [&] { Finish(Input<QLineEdit>("Server"), "sip"); }, false, true, true, false,
       "", "  Rule", ""},
      {"edit parent filled, textaction 0", [&] { Finish(Input<QLineEdit>("Proxy"), "p"); }, false, true, false, false,
       "", "  Rule", ""},
      {"IP parent filled", [&] { Finish(Input<IpAddressEdit>("Gateway"), "10.1.2.3"); }, false, true, false, true, "",
       "  Rule", ""},
      {"IP parent blank", [&] { Finish(Input<IpAddressEdit>("Gateway"), ""); }, false, true, false, false, "",
       "  Rule", ""},
      {"list parent back to A", [&] { choose(0); }, true, true, false, false, "X", "  Rule", ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(enabled("OnlyA"), step.onlyA);
    EXPECT_EQ(enabled("WhenServer"), step.whenServer);
    EXPECT_EQ(enabled("WhenNoProxy"), step.whenNoProxy);
    EXPECT_EQ(enabled("WhenGateway"), step.whenGateway);
    EXPECT_EQ(options(), step.subOptions);
    EXPECT_EQ(Control<QLabel>(model->Item(Find("Rule")).labelId)->text(), step.ruleLabel);
    EXPECT_EQ(rule->text(), step.ruleText);
    EXPECT_FALSE(model->Failed());
  }
  // The rules of detail GB reach the control: letters only, five bytes, its tooltip.
  choose(1);
  EXPECT_EQ(rule->toolTip(), "letters\nonly");
  // insert is subject to the control's own checks, as typing is, while setText would bypass them.
  // Seven letters exceed the five bytes allowed.
  rule->clear();
  rule->insert("abcdefg");
  EXPECT_EQ(rule->text(), "");  // longer than the limit: refused as a whole
  rule->insert("abcde");
  EXPECT_EQ(rule->text(), "abcde");
  EXPECT_TRUE(dialog->isVisible());
  dialog->hide();
}

TEST_F(DialogFixture, InvalidInputIsPutBack) {
  Open(SettingFileUse::TerminalSystem, "Version=1\r\n[SIP]\r\nMode=1\r\nPort=5060\r\nGw=10.0.0.1\r\nCount=x\r\n");
  dialog->show();
  auto* port = Input<QLineEdit>("Port");
  auto* count = Input<QLineEdit>("Count");
  auto* gw = Input<IpAddressEdit>("Gw");
  EXPECT_EQ(count->text(), "x");  // shown as read, even when it does not pass
  struct Case {
    const char* what;
    std::function<void()> act;
    QString shown;
    std::string value;
  };
  // Cases run in order on the same field. "+5" would be in range as a number but is refused for
  // its sign; "0070" is stored and shown without its zeros; an empty text passes because Port is
  // not a required item.
  const Case cases[] = {
      {"zero below the minimum", [&] { Finish(port, "0"); }, "5060", "5060"},
      {"a sign", [&] { Finish(port, "+5"); }, "5060", "5060"},
      {"leading zeros", [&] { Finish(port, "0070"); }, "70", "70"},
      {"empty number", [&] { Finish(port, ""); }, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(port->text(), c.shown);
    EXPECT_EQ(model->Item(Find("Port")).value, c.value);
  }
  // The previous value fails as well: the field is cleared.
  Finish(count, "100");
  // 100 is over the maximum of 99 and the earlier "x" is no number, so neither can stay.
  EXPECT_EQ(count->text(), "");
  EXPECT_EQ(model->Item(Find("Count")).value, "");
  // IP: outside the limits is put back, blank is valid, a partial address reads empty fields as 0.
  Finish(gw, "11.0.0.1");
  // The upper limit is 10.255.255.255.
  EXPECT_EQ(gw->text(), "10.0.0.1");
  gw->field(0)->setText("10");
  gw->field(1)->clear();
  gw->field(2)->setText("5");
  gw->field(3)->setText("7");
  // Sent once, after all four fields are set, so the address is judged as a whole.
  emit gw->editingFinished();
  test::Pump(20);
  EXPECT_EQ(model->Item(Find("Gw")).value, "10.0.5.7");
  Finish(gw, "");
  EXPECT_EQ(model->Item(Find("Gw")).value, "");
  EXPECT_EQ(gw->text(), "");
  dialog->hide();
}

TEST_F(DialogFixture, CharactersOutsideCp932AndByteLimits) {
  Open(SettingFileUse::TerminalSystem);
  dialog->show();
  auto* pass = Input<QLineEdit>("Pass");
  // Pass belongs to GB, so Mode must stand on its second option before the field can be edited.
  Input<QComboBox>("Mode")->setCurrentIndex(1);
  emit Input<QComboBox>("Mode")->activated(1);
  // Eight CP932 bytes: a two-byte character counts twice.
  pass->clear();
  // Six letters plus one two-byte character make exactly eight, so the final "g" is refused.
  // Counted in UTF-8 the character would take three bytes and not fit.
  pass->insert("abcdef");
  pass->insert(QStringLiteral("あ"));
  pass->insert("g");
  EXPECT_EQ(pass->text(), QStringLiteral("abcdefあ"));
  Finish(pass, QStringLiteral("a\u00e9"));  // é has no CP932 form
  // The inserted text was never finished as an edit, so the last accepted value is still the "x"
  // from the file.
  EXPECT_EQ(model->Item(Find("Pass")).value, "x");
  EXPECT_EQ(pass->text(), "x");
  dialog->hide();
}

TEST_F(DialogFixture, EnterSavesTheLastEditAndAsksForTheTerminalWrite) {
  Open(SettingFileUse::TerminalSystem);
  auto* name = Input<QLineEdit>("Name");
  bool closed = false;
  // Runs inside Exec's modal loop, so it must be set up before Exec is called. The edit is ended
  // by Enter alone, without losing the focus first. Should the window stay open, reject ends the
  // loop so that the test fails and does not hang.
  test::WhenModalOpens([&](QWidget*) {
    static_cast<QCheckBox*>(Fixed("1308"))->setChecked(true);
    name->setFocus();
    name->setText("new");
    QTest::keyClick(name, Qt::Key_Return);
    closed = !dialog->isVisible();
    if (!closed) dialog->reject();
  });
  EXPECT_TRUE(dialog->Exec(*model));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(dialog->Saved());
  EXPECT_TRUE(dialog->WriteToTerminalChecked());
  std::string expected = kFile;
  // Eight is the length of the replaced line with its CRLF. Everything else in the file must come
  // back unchanged.
  expected.replace(expected.find("Name=n\r\n"), 8, "Name=new\r\n");
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), expected);
}

TEST_F(DialogFixture, EnterOnARefusedEditKeepsTheWindowOpen) {
  Open(SettingFileUse::TerminalSystem);
  auto* port = Input<QLineEdit>("Port");
  bool open = false;
  test::WhenModalOpens([&](QWidget*) {
    port->setFocus();
    // Above the maximum of 65535, so Enter must put 5060 back and not go on to save.
    port->setText("70000");
    QTest::keyClick(port, Qt::Key_Enter);
    // Read before Escape, since the window is closed by the time Exec returns.
    open = dialog->isVisible();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog->Exec(*model));
  EXPECT_TRUE(open);
  EXPECT_EQ(port->text(), "5060");
  EXPECT_FALSE(dialog->Saved());
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), kFile);
}

TEST_F(DialogFixture, RequiredItemKeepsTheWindowOpenAndEscapeCancels) {
  Open(SettingFileUse::TerminalSystem);
  auto* name = Input<QLineEdit>("Name");
  std::string message;
  bool open = false;
  test::WhenModalOpens([&](QWidget*) {
    name->setFocus();
    // Leaving a required field empty is reported on saving, in the message area, which has to be
    // read while the window is still open. The message joins the tab's title, the item's name and
    // the complaint.
    name->setText("");
    QTest::keyClick(name, Qt::Key_Return);
    open = dialog->isVisible();
    message = static_cast<QPlainTextEdit*>(Fixed("1115"))->toPlainText().toStdString();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog->Exec(*model));
  EXPECT_TRUE(open);
  EXPECT_EQ(message, "SIP設定 Nameが入力されていません。\n");
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), kFile);

  // The firmware registration shows its message area only when there is a message.
  Open(SettingFileUse::FirmwareRegistration, "");
  test::WhenModalOpens([&](QWidget*) {
    // The setting text is empty, so the required Name has no value and saving is refused.
    static_cast<QPushButton*>(Fixed("1"))->click();
    open = dialog->isVisible();
    dialog->reject();
  });
  EXPECT_FALSE(dialog->Exec(*model));
  EXPECT_TRUE(open);
  EXPECT_TRUE(Fixed("1115")->isVisibleTo(dialog.get()));
  // The tabs shrink from 519 to 400 px to make room for the message area.
  EXPECT_EQ(Fixed("1306")->height(), 400);
  EXPECT_EQ(static_cast<QPlainTextEdit*>(Fixed("1115"))->toPlainText(), "SIP設定 Nameが入力されていません。\n");
}

TEST_F(DialogFixture, TwoInvalidFieldsDoNotBounceTheFocus) {
  Open(SettingFileUse::TerminalSystem);
  ShowActive();
  auto* port = Input<QLineEdit>("Port");
  auto* count = Input<QLineEdit>("Count");
  int focusMoves = 0;
  // Counts focus changes across the whole application, to tell a settled focus from one thrown
  // back and forth.
  QObject::connect(qApp, &QApplication::focusChanged, dialog.get(), [&] { ++focusMoves; });
  port->setFocus();
  port->setText("0");
  count->setFocus();
  // Below Count's minimum of 1. When the focus returns to Port, Count loses it with a bad value of
  // its own, and refusing that must not pull the focus back again.
  count->setText("0");  // typed into the second field before the first was refused
  ASSERT_TRUE(test::WaitFor([&] { return port->text() == "5060"; }));
  // Gives a possible bounce time to show before the focus is counted.
  test::Pump(200);
  EXPECT_EQ(port->text(), "5060");
  EXPECT_EQ(count->text(), "3");
  EXPECT_EQ(QApplication::focusWidget(), port);
  // Allows for the moves to Port, to Count and back to Port, with one to spare.
  EXPECT_LE(focusMoves, 4);
  EXPECT_FALSE(model->Failed());
  dialog->hide();
}

TEST_F(DialogFixture, CommonFileAsksForANameUntilItFits) {
  Open(SettingFileUse::CommonSystem);
  // The first name lacks the vex_sys prefix, so it must bring one error box and a second save
  // dialog; the second name is accepted.
  files.answers = {folder / "Data/Sys/office.ini", folder / "Data/Sys/vex_sys_office.ini"};
  test::WhenModalOpens([&](QWidget*) { static_cast<QPushButton*>(Fixed("1"))->click(); });
  EXPECT_TRUE(dialog->Exec(*model));
  ASSERT_EQ(files.saves.size(), 2u);
  EXPECT_EQ(files.saves[0].initialName, folder / "Data/Sys/");
  EXPECT_EQ(files.saves[0].defaultExtension, "ini");
  EXPECT_EQ(files.saves[0].filter, "システム設定ファイル (*.ini)|*.ini||");
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "ファイル選択エラー");
  EXPECT_EQ(messages.Calls()[0].text, "ファイル名はvex_sys～という形式で保存してください。");
  // The save goes to the chosen path, with the content unchanged because nothing was edited.
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sys_office.ini"), kFile);
  EXPECT_FALSE(dialog->WriteToTerminalChecked());

  // Cancelling the save dialog keeps the editor open and writes nothing.
  Open(SettingFileUse::CommonUser);
  // Both scripted answers were used up above, so the save dialog now returns nullopt, and the test
  // has to close the window itself.
  bool open = false;
  test::WhenModalOpens([&](QWidget*) {
    static_cast<QPushButton*>(Fixed("1"))->click();
    open = dialog->isVisible();
    dialog->reject();
  });
  EXPECT_FALSE(dialog->Exec(*model));
  EXPECT_TRUE(open);
  EXPECT_EQ(files.saves.back().initialName, folder / "Data/User/");
}

}  // namespace
}  // namespace vx
