#include "editor/setting_editor_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editor_test_support.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::DataXml;
using test::DispXml;
using test::SectionXml;
using test::VersionSection;

// Builds one list entry: no is the value kept in the ini file and text is what the list shows.
// Opt("x", "X") therefore matches the line Sub=x and appears as X.
std::string Opt(const std::string& no, const std::string& text) { return "<o no=\"" + no + "\">" + text + "</o>"; }

// Records what the window would show.
class RecordingView : public SettingEditorView {
 public:
  void SetItemEnabled(int item, bool enabled) override { enabledOf[item] = enabled; }
  void SetItemText(int item, const std::string& text) override { textOf[item] = text; }
  void SetItemOptions(int item, const std::vector<std::string>& texts, int selected) override {
    optionsOf[item] = texts;
    selectionOf[item] = selected;
  }
  void SetItemSelection(int item, int selected) override { selectionOf[item] = selected; }
  void SetItemLabel(int item, const std::string& text) override { labelOf[item] = text; }
  void SetItemToolTip(int item, const std::string& text) override { tipOf[item] = text; }
  void SetItemLengthLimit(int item, int bytes) override { limitOf[item] = bytes; }
  // Focus calls are appended rather than kept by item, so repeated requests for one item can be
  // counted. The maps above hold just the latest call for an item.
  void FocusItem(int item) override { focused.push_back(item); }
  std::map<int, bool> enabledOf;
  std::map<int, std::string> textOf, labelOf, tipOf;
  std::map<int, std::vector<std::string>> optionsOf;
  std::map<int, int> selectionOf, limitOf;
  std::vector<int> focused;
};

struct Editor {
  // The order matters: the definition is loaded before it is moved into the model, and the file is
  // merged before Build so that the first display already reflects its values. The log callback
  // captures this and Build receives the address of view, so an Editor has to stay where it was
  // constructed. The result of Build is kept in built for the test to assert.
  Editor(const std::string& xml, const std::string& file, SettingFileUse use, bool versionRule = true) {
    SettingDefinition def;
    const auto result = test::LoadDefinition(def, xml, versionRule);
    EXPECT_TRUE(result.ok) << (result.lines.empty() ? "" : result.lines[0]);
    model = std::make_unique<SettingEditorModel>(ParamsForUse(use), std::move(def),
                                                 [this](const std::string& l) { log.push_back(l); });
    model->Merge(ParseSettingFile(file));
    built = model->Build(&view);
  }
  // Returns the first item with this key in any section, or -1 if there is none. Where two
  // sections share a key, search by section as well.
  int Find(const std::string& key) const {
    for (int i = 0; i < model->ItemCount(); ++i)
      if (model->Item(i).key == key) return i;
    return -1;
  }
  std::unique_ptr<SettingEditorModel> model;
  RecordingView view;
  std::vector<std::string> log;
  bool built = false;
};

// A terminal file with a value CP932 cannot decode (0x85 0x40 is unassigned)
// and a NEC character: both go back to the terminal byte for byte.
const std::string kTerminalDefinition = DispXml(
    VersionSection("1.00") +
    SectionXml("SIP", DataXml("Server", 2, "<texttype>1</texttype>") + DataXml("Port", 2, "<inputmin>1</inputmin><inputmax>65535</inputmax>") +
                          DataXml("Name", 2, "<texttype>1</texttype>") + DataXml("Gone", 2, "<dispflg>1</dispflg>") +
                          DataXml("Absent", 2) + DataXml("Hidden", 6, "<default>H</default>") +
                          DataXml("Fixed", 7, "<default>F</default>")) +
    SectionXml("Firm", DataXml("VersionUpServer", 2, "<texttype>1</texttype>") + DataXml("Mode", 1, "<combooption>" + Opt("1", "A") + Opt("2", "B") + "</combooption>")));
// Absent and Fixed have no line here, and Hidden holds a value other than its default H, so the
// output shows which items are dropped, added or overwritten.
const std::string kTerminalFile =
    "Version=1.00\r\n\r\n\r\n[SIP]\r\nServer=sip.example\r\nPort=5060\r\nName=\x85\x40\x87\x40\r\nGone=1\r\n"
    "Hidden=old\r\n\r\n[Firm]\r\nVersionUpServer=ftp\r\nMode=2\r\n";

TEST(SettingEditorModel, UntouchedTerminalFileIsWrittenBackByteForByte) {
  Editor e(kTerminalDefinition, kTerminalFile, SettingFileUse::TerminalSystem);
  ASSERT_TRUE(e.built);
  // Gone (dispflg) is dropped, Absent is not added, Hidden and Fixed are
  // written with their defaults, the [Firm] keys after "VersionUpServer" stay.
  EXPECT_EQ(e.model->FileBytes(),
            "Version=1.00\r\n\r\n\r\n[SIP]\r\nServer=sip.example\r\nPort=5060\r\nName=\x85\x40\x87\x40\r\n"
            "Hidden=H\r\nFixed=F\r\n\r\n[Firm]\r\nVersionUpServer=ftp\r\nMode=2\r\n");
  // The undecodable value shows with a replacement character; leaving the
  // field with that text changes nothing.
  const int name = e.Find("Name");
  EXPECT_EQ(e.model->OnTextEdited(name, e.model->ShownText(name)), EditOutcome::kUnchanged);
  // A real edit replaces the kept raw bytes as a whole: ① and ② become 87 40 and 87 41, and the
  // undecodable 85 40 is gone.
  EXPECT_EQ(e.model->OnTextEdited(name, "①②"), EditOutcome::kAccepted);
  EXPECT_NE(e.model->FileBytes().find("Name=\x87\x40\x87\x41\r\n"), std::string::npos);

  test::TempProgramFolder folder;
  const std::string path = folder / "Data/Sys/vex_sysT1.ini";
  ASSERT_TRUE(e.model->WriteFile(path));
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), e.model->FileBytes());
  // A saved file read again and saved unchanged gives the same bytes.
  Editor again(kTerminalDefinition, e.model->FileBytes(), SettingFileUse::TerminalSystem);
  EXPECT_EQ(again.model->FileBytes(), e.model->FileBytes());
}

// Names match as exact CP932 bytes within their own section; the first line of a key wins.
TEST(SettingEditorModel, MergeMatchesKeysWithinTheirSection) {
  // The sections are numbered Version 0, SIP 1, 設定 2 and Absent 3, the numbers used in the table
  // below. The file puts C under [SIP] and B under [Extra], where the definition does not have
  // them, so neither may be picked up.
  const std::string xml = DispXml(VersionSection() + SectionXml("SIP", DataXml("A", 2) + DataXml("B", 2)) +
                                  SectionXml("設定", DataXml("A", 2) + DataXml("C", 2)) + SectionXml("Absent", DataXml("D", 2)));
  const std::string file = "Version=1.00\r\n\r\n[SIP]\r\nA=first\r\nA=second\r\nC=other section\r\n[" +
                           Utf8ToCp932("設定") + "]\r\nA=\x82\xa0\r\n[Extra]\r\nB=other section\r\n";
  Editor e(xml, file, SettingFileUse::CommonSystem);
  ASSERT_TRUE(e.built);
  const auto& def = e.model->Definition();
  struct Expect {
    int section;
    const char* key;
    bool present;
    const char* value;
  };
  // The bytes 82 A0 in the file are あ in CP932, so the value expected in the model is the decoded
  // UTF-8 text.
  const Expect expected[] = {{1, "A", true, "first"}, {1, "B", false, ""}, {2, "A", true, "あ"},
                             {2, "C", false, ""},     {3, "D", false, ""}};
  for (const auto& x : expected) {
    int item = -1;
    // Compares the section too, because A exists in two sections and Find would stop at the one in
    // SIP.
    for (int i = 0; i < e.model->ItemCount(); ++i)
      if (def.items[i].section == x.section && def.items[i].key == x.key) item = i;
    ASSERT_GE(item, 0) << x.key;
    EXPECT_EQ(def.items[item].presentInFile, x.present) << x.section << x.key;
    EXPECT_EQ(def.items[item].value, x.value) << x.section << x.key;
  }
  EXPECT_TRUE(def.sections[1].presentInFile);
  EXPECT_TRUE(def.sections[2].presentInFile);
  EXPECT_FALSE(def.sections[3].presentInFile);
}

TEST(SettingEditorModel, FailedWriteKeepsTheOldFile) {
  Editor e(kTerminalDefinition, kTerminalFile, SettingFileUse::TerminalSystem);
  test::TempProgramFolder folder;
  folder.WriteFile("Data/Sys/vex_sysT1.ini", "old");
  // The read-only attribute makes replacing the existing file fail, and the old content must
  // survive that. The second attempt fails for another reason, a folder that does not exist.
  ASSERT_TRUE(SetReadOnlyAttribute(folder / "Data/Sys/vex_sysT1.ini", true));
  EXPECT_FALSE(e.model->WriteFile(folder / "Data/Sys/vex_sysT1.ini"));
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), "old");
  EXPECT_FALSE(e.model->WriteFile(folder / "NoSuchFolder/vex_sysT1.ini"));
  ASSERT_FALSE(e.log.empty());
  EXPECT_NE(e.log.back().find("iniファイル書き込みにて例外処理が発生しました。"), std::string::npos);
}

TEST(SettingEditorModel, FiveUsesShowAndWriteByTheirRule) {
  const std::string xml = DispXml(
      VersionSection() +
      SectionXml("S", DataXml("Present", 2) + DataXml("Absent", 2) + DataXml("CommonPresent", 2, "<commonflg>1</commonflg>") +
                          DataXml("CommonAbsent", 2, "<commonflg>1</commonflg>") + DataXml("Disp", 2, "<dispflg>1</dispflg>") +
                          DataXml("Kind6", 6) + DataXml("Kind7", 7)));
  const std::string file = "Version=1\r\n\r\n\r\n[S]\r\nPresent=1\r\nCommonPresent=1\r\nDisp=1\r\n";
  // Per item from Version on: row? written? (a common file writes what is checked: the keys of the file).
  struct UseCase {
    SettingFileUse use;
    const char* rows;
    const char* written;
  };
  // Positions stand for Version, Present, Absent, CommonPresent, CommonAbsent, Disp, Kind6 and
  // Kind7. For CommonSystem, Absent is 1 in rows but 0 in written: the user sees it, yet it is not
  // saved until checked. FirmwareRegistration also shows and writes CommonAbsent, which the other
  // uses leave out.
  const UseCase cases[] = {
      {SettingFileUse::TerminalSystem, "110100-1", "11010011"},
      {SettingFileUse::TerminalUser, "110100-1", "11010011"},
      {SettingFileUse::CommonSystem, "111100-1", "11010010"},
      {SettingFileUse::CommonUser, "111100-1", "11010010"},
      {SettingFileUse::FirmwareRegistration, "111110-1", "11111011"},
  };
  for (const auto& c : cases) {
    Editor e(xml, file, c.use);
    std::string rows, written;
    for (int i = 0; i < e.model->ItemCount(); ++i) {
      // The hidden kind gets its own mark, so a row appearing for it would yield a question mark
      // and match none of the expected strings.
      if (e.model->Item(i).inputType == InputKind::kHidden) rows += e.model->HasRow(i) ? "?" : "-";
      else rows += e.model->HasRow(i) ? "1" : "0";
      written += e.model->IsWritten(i) ? "1" : "0";
    }
    EXPECT_EQ(rows, c.rows) << static_cast<int>(c.use);
    EXPECT_EQ(written, c.written) << static_cast<int>(c.use);
  }
  // A common file writes what the user checks; Version has no check box and is always written.
  Editor common(xml, file, SettingFileUse::CommonSystem);
  EXPECT_FALSE(common.model->HasWriteCheckBox(0));
  // Unchecking Present removes its line, and checking Absent adds one with an empty value. Kind6
  // is written although the file lacks it, while Kind7 stays out because it is not checked. The
  // file's Version=1 comes out as 1.00.
  common.model->SetWriteChecked(common.Find("Present"), false);
  common.model->SetWriteChecked(common.Find("Absent"), true);
  EXPECT_EQ(common.model->FileBytes(), "Version=1.00\r\n\r\n\r\n[S]\r\nAbsent=\r\nCommonPresent=1\r\nKind6=\r\n");
}

TEST(SettingEditorModel, NumbersAreCheckedAndPutBack) {
  Editor e(kTerminalDefinition, kTerminalFile, SettingFileUse::TerminalSystem);
  const int port = e.Find("Port");
  EXPECT_EQ(e.model->LengthLimit(port), 5);
  struct Step {
    const char* typed;
    EditOutcome outcome;
    const char* value;
  };
  // The steps run on one model, so each starts from the value the step before left behind. 5060
  // survives the five refusals, then 007 is stored as 7, and the last step empties it.
  const Step steps[] = {
      {"0", EditOutcome::kRefused, "5060"},   // below the minimum: the previous value comes back
      {"+5", EditOutcome::kRefused, "5060"},  // no signs
      {"-5", EditOutcome::kRefused, "5060"},
      {"70000", EditOutcome::kRefused, "5060"},
      {"5060\r\nX=1", EditOutcome::kRefused, "5060"},  // a line break would add a line to the file
      {"007", EditOutcome::kAccepted, "7"},   // stored in plain decimal form
      {"", EditOutcome::kAccepted, ""},       // empty is a valid number
  };
  for (const auto& s : steps) {
    EXPECT_EQ(e.model->OnTextEdited(port, s.typed), s.outcome) << s.typed;
    EXPECT_EQ(e.model->Item(port).value, s.value) << s.typed;
    // The view must agree with the model after each step: a refusal shows the old number again,
    // and an accepted 007 is shown as 7.
    EXPECT_EQ(e.view.textOf[port], s.value) << s.typed;
  }
  // One focus request for each of the five refused steps and none for the two accepted ones.
  EXPECT_EQ(e.view.focused, (std::vector<int>{port, port, port, port, port}));
  EXPECT_FALSE(e.model->Refocused());  // cleared by the last valid change

  // Text that CP932 cannot hold is refused like any invalid text.
  const int server = e.Find("Server");
  EXPECT_EQ(e.model->OnTextEdited(server, "café"), EditOutcome::kRefused);
  EXPECT_EQ(e.model->Item(server).value, "sip.example");
  EXPECT_TRUE(e.model->Refocused());
}

TEST(SettingEditorModel, InvalidPreviousValueIsClearedNotPutBack) {
  Editor e(kTerminalDefinition, "Version=1.00\r\n[SIP]\r\nPort=abc\r\n", SettingFileUse::TerminalSystem);
  const int port = e.Find("Port");
  // 99999 is above the maximum of 65535, and the abc from the file is no number either. Putting
  // abc back would leave the user with a value that is refused again, so the field becomes empty.
  EXPECT_EQ(e.model->OnTextEdited(port, "99999"), EditOutcome::kRefused);
  EXPECT_EQ(e.model->Item(port).value, "");
  EXPECT_EQ(e.view.textOf[port], "");
  // Leaving the cleared field again changes nothing: no focus ping-pong.
  EXPECT_EQ(e.model->OnTextEdited(port, ""), EditOutcome::kUnchanged);
}

// Mode maps its entries to groups by position: entry 1 selects GA, entry 2 selects GB, and entry 3
// has no group. OnlyA and OnlyB are simple dependents that are switched on or off, while Rule and
// Sub stay in place and take limits, texts or options from the childdetail of the active group.
// Server, Proxy and Gateway are parents whose group depends on being filled or empty, with
// textaction choosing which of the two enables the dependent.
const std::string kDependencies = DispXml(
    VersionSection() +
    SectionXml(
        "S",
        DataXml("Mode", 1,
                "<combooption>" + Opt("1", "A") + Opt("2", "B") + Opt("3", "none") + "</combooption><groupparent>GA|GB</groupparent>") +
            DataXml("OnlyA", 2, "<groupchild>GA</groupchild><inputneed>3</inputneed>") +
            DataXml("OnlyB", 2, "<groupchild>GB</groupchild>") +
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
            DataXml("Gateway", 4, "<groupparent>GI</groupparent><textaction>1</textaction><inputmin>10.0.0.0</inputmin><inputmax>10.255.255.255</inputmax>") +
            DataXml("WhenGateway", 2, "<groupchild>GI</groupchild>")));

TEST(SettingEditorModel, DependentsFollowTheirParents) {
  const std::string file =
      "Version=1\r\n[S]\r\nMode=1\r\nOnlyA=\r\nOnlyB=\r\nRule=50\r\nSub=x\r\nServer=\r\nWhenServer=\r\nProxy=\r\n"
      "WhenNoProxy=\r\nGateway=\r\nWhenGateway=\r\n";
  Editor e(kDependencies, file, SettingFileUse::TerminalSystem);
  ASSERT_TRUE(e.built);
  const int mode = e.Find("Mode"), onlyA = e.Find("OnlyA"), onlyB = e.Find("OnlyB"), rule = e.Find("Rule"), sub = e.Find("Sub");
  EXPECT_TRUE(e.view.enabledOf.at(onlyA));
  EXPECT_FALSE(e.view.enabledOf.at(onlyB));
  EXPECT_EQ(e.model->EffectiveTextLimits(rule).maxValue, 100);
  EXPECT_EQ(e.view.optionsOf.at(sub), std::vector<std::string>{"X"});
  EXPECT_EQ(e.view.selectionOf.at(sub), 0);
  // Edit parents: textaction 1 enables while filled, 0 while empty.
  EXPECT_FALSE(e.view.enabledOf.at(e.Find("WhenServer")));
  EXPECT_TRUE(e.view.enabledOf.at(e.Find("WhenNoProxy")));
  EXPECT_FALSE(e.view.enabledOf.at(e.Find("WhenGateway")));
  // Required while enabled and empty.
  EXPECT_EQ(e.model->RequiredMessage(), "S設定 OnlyAが入力されていません。\r\n");

  // Choosing B switches the simple dependents and the rule dependents' details.
  EXPECT_EQ(e.model->OnOptionChosen(mode, 1), EditOutcome::kAccepted);
  EXPECT_FALSE(e.view.enabledOf.at(onlyA));
  EXPECT_TRUE(e.view.enabledOf.at(onlyB));
  EXPECT_EQ(e.model->Item(rule).value, "");  // "50" no longer passes ^[a-z]*$
  EXPECT_EQ(e.view.limitOf.at(rule), 5);
  EXPECT_EQ(e.view.labelOf.at(rule), "* Rule");
  EXPECT_EQ(e.view.tipOf.at(rule), "letters\nonly");
  EXPECT_EQ(e.view.optionsOf.at(sub), (std::vector<std::string>{"Y", "Z"}));
  EXPECT_EQ(e.view.selectionOf.at(sub), -1);  // "x" is no longer offered
  EXPECT_EQ(e.model->RequiredMessage(), "S設定 Ruleが入力されていません。\r\n");  // OnlyA is disabled now
  EXPECT_EQ(e.model->OnTextEdited(rule, "abc"), EditOutcome::kAccepted);
  EXPECT_EQ(e.model->OnTextEdited(rule, "abcdef"), EditOutcome::kRefused);
  EXPECT_EQ(e.model->Item(rule).value, "abc");

  // An option without a group: simple dependents off, rule dependents take
  // their own rules (a number up to 65535 here), and "abc" no longer passes.
  EXPECT_EQ(e.model->OnOptionChosen(mode, 2), EditOutcome::kAccepted);
  EXPECT_FALSE(e.view.enabledOf.at(onlyA));
  EXPECT_FALSE(e.view.enabledOf.at(onlyB));
  EXPECT_EQ(e.model->EffectiveTextLimits(rule).maxValue, 65535);
  EXPECT_EQ(e.view.limitOf.at(rule), 5);
  EXPECT_EQ(e.view.labelOf.at(rule), "  Rule");
  EXPECT_EQ(e.view.tipOf.at(rule), "own");
  EXPECT_EQ(e.model->Item(rule).value, "");
  EXPECT_EQ(e.model->OnTextEdited(rule, "12345"), EditOutcome::kAccepted);
  EXPECT_FALSE(e.model->Failed());

  // Edit and IP parents switch on every change.
  EXPECT_EQ(e.model->OnTextEdited(e.Find("Server"), "sip"), EditOutcome::kAccepted);
  EXPECT_TRUE(e.view.enabledOf.at(e.Find("WhenServer")));
  EXPECT_EQ(e.model->OnTextEdited(e.Find("Proxy"), "p"), EditOutcome::kAccepted);
  EXPECT_FALSE(e.view.enabledOf.at(e.Find("WhenNoProxy")));
  const int gateway = e.Find("Gateway");
  EXPECT_EQ(e.model->OnIpEdited(gateway, "10.1.2.3"), EditOutcome::kAccepted);
  EXPECT_TRUE(e.view.enabledOf.at(e.Find("WhenGateway")));
  EXPECT_EQ(e.model->OnIpEdited(gateway, "11.0.0.1"), EditOutcome::kRefused);  // above the maximum
  EXPECT_EQ(e.view.textOf.at(gateway), "10.1.2.3");
  EXPECT_EQ(e.model->OnIpEdited(gateway, "10..2.3"), EditOutcome::kAccepted);  // an empty field is 0
  EXPECT_EQ(e.model->Item(gateway).value, "10.0.2.3");
  EXPECT_EQ(e.model->OnIpEdited(gateway, ""), EditOutcome::kAccepted);        // blank is valid
  EXPECT_FALSE(e.view.enabledOf.at(e.Find("WhenGateway")));

  // A list entry that does not exist ends the edit.
  EXPECT_EQ(e.model->OnOptionChosen(mode, 7), EditOutcome::kFatal);
  EXPECT_TRUE(e.model->Failed());
  EXPECT_EQ(e.log.back(), "DATA[1] 画面操作にて例外処理が発生しました。");
}

TEST(SettingEditorModel, ValueOutsideTheOptionsIsAnEmptyGroup) {
  // Mode=9 matches no entry, so no group is active: OnlyA is off and Rule keeps 50. An unknown
  // value in the file is tolerated, unlike an unknown list position in an edit.
  Editor e(kDependencies, "Version=1\r\n[S]\r\nMode=9\r\nOnlyA=\r\nRule=50\r\n", SettingFileUse::TerminalSystem);
  ASSERT_TRUE(e.built);
  EXPECT_FALSE(e.model->Failed());
  EXPECT_FALSE(e.view.enabledOf.at(e.Find("OnlyA")));
  EXPECT_EQ(e.model->Item(e.Find("Rule")).value, "50");
}

// A rule dependent whose parent's option has no group works by its own
// limits, normalised as any item's: its file value is shown and kept.
TEST(SettingEditorModel, RuleDependentUnderAnOptionWithoutGroupUsesItsOwnLimits) {
  const std::string xml = DispXml(
      VersionSection() +
      SectionXml("S", DataXml("Mode", 1, "<combooption>" + Opt("1", "A") + Opt("3", "none") + "</combooption><groupparent>GA</groupparent>") +
                          DataXml("D", 2, "<childdetail><GA><childinputmax>9</childinputmax></GA></childdetail>", 1) +
                          DataXml("T", 2, "<texttype>1</texttype><childdetail><GA><childtexttype>1</childtexttype></GA></childdetail>", 1) +
                          DataXml("Ip", 4, "<childdetail><GA><childinputmin>10.0.0.0</childinputmin></GA></childdetail>", 1)));
  const std::string file = "Version=1.00\r\n\r\n\r\n[S]\r\nMode=3\r\nD=12345\r\nT=some text\r\nIp=192.168.1.1\r\n";
  Editor e(xml, file, SettingFileUse::TerminalSystem);
  ASSERT_TRUE(e.built);
  const int d = e.Find("D"), t = e.Find("T"), ip = e.Find("Ip");
  EXPECT_EQ(e.model->EffectiveTextLimits(d).maxValue, 65535);
  EXPECT_EQ(e.model->LengthLimit(d), 5);
  EXPECT_EQ(e.model->ShownText(d), "12345");
  EXPECT_EQ(e.model->LengthLimit(t), 255);
  EXPECT_EQ(e.model->ShownText(t), "some text");
  EXPECT_EQ(e.model->ShownText(ip), "192.168.1.1");
  for (int item : {d, t, ip}) EXPECT_FALSE(e.model->MarkedInvalid(item));
  EXPECT_EQ(e.model->FileBytes(), file);
  // One typed digit is a number like any other.
  EXPECT_EQ(e.model->OnTextEdited(d, "7"), EditOutcome::kAccepted);
  EXPECT_EQ(e.model->Item(d).value, "7");
  EXPECT_EQ(e.model->OnTextEdited(d, "65536"), EditOutcome::kRefused);
  EXPECT_EQ(e.model->Item(d).value, "7");
}

// On opening, a rule dependent's file value that its group's limits refuse
// is kept and the field marked; an untouched save changes no byte.
TEST(SettingEditorModel, FileValueOutsideTheGroupsLimitsIsKeptAndMarked) {
  const std::string file =
      "Version=1.00\r\n\r\n\r\n[S]\r\nMode=1\r\nOnlyA=x\r\nRule=5000\r\nSub=x\r\nServer=\r\nWhenServer=\r\n";
  Editor e(kDependencies, file, SettingFileUse::TerminalSystem);
  ASSERT_TRUE(e.built);
  const int mode = e.Find("Mode"), rule = e.Find("Rule");
  EXPECT_EQ(e.model->EffectiveTextLimits(rule).maxValue, 100);
  EXPECT_TRUE(e.model->MarkedInvalid(rule));
  EXPECT_EQ(e.model->Item(rule).value, "5000");
  EXPECT_EQ(e.model->ShownText(rule), "5000");  // shown whole, not cut to the three digits of 100
  EXPECT_EQ(e.view.labelOf.at(rule), "  Rule (範囲外)");
  EXPECT_EQ(e.view.tipOf.at(rule).find("ファイルの値が入力範囲外です。"), 0u);
  EXPECT_EQ(e.model->FileBytes(), file);
  // Leaving the field untouched changes nothing.
  EXPECT_EQ(e.model->OnTextEdited(rule, "5000"), EditOutcome::kUnchanged);
  EXPECT_TRUE(e.model->MarkedInvalid(rule));
  // A change of the field ends the mark.
  EXPECT_EQ(e.model->OnTextEdited(rule, "50"), EditOutcome::kAccepted);
  EXPECT_FALSE(e.model->MarkedInvalid(rule));
  EXPECT_EQ(e.view.labelOf.at(rule), "  Rule");
  EXPECT_EQ(e.view.tipOf.at(rule), "100");  // the child detail's tooltip: its last element's text

  // A change of the parent applies the rules as usual: the refused value is cleared.
  Editor p(kDependencies, file, SettingFileUse::TerminalSystem);
  EXPECT_TRUE(p.model->MarkedInvalid(rule));
  EXPECT_EQ(p.model->OnOptionChosen(mode, 1), EditOutcome::kAccepted);
  EXPECT_EQ(p.model->OnOptionChosen(mode, 0), EditOutcome::kAccepted);
  EXPECT_FALSE(p.model->MarkedInvalid(rule));
  EXPECT_EQ(p.model->Item(rule).value, "");
}

TEST(SettingEditorModel, PathsCommonFileNamesAndSaveFolders) {
  const std::string xml = DispXml(VersionSection() + SectionXml("S", DataXml("Image", 5)));
  Editor e(xml, "Version=1\r\n[S]\r\nImage=a.s\r\n", SettingFileUse::CommonSystem);
  const int image = e.Find("Image");
  // The path pattern finds an empty match anywhere: only the length limits a path.
  EXPECT_EQ(e.model->OnTextEdited(image, "C:<a>|\x01.s"), EditOutcome::kAccepted);
  EXPECT_EQ(e.model->OnTextEdited(image, std::string(256, 'a')), EditOutcome::kRefused);
  EXPECT_EQ(e.model->OnTextEdited(image, "/tmp/a\nb.s"), EditOutcome::kRefused);
  EXPECT_EQ(e.model->CommonFileNameError("/x/vex_sys_office.ini"), "");
  EXPECT_EQ(e.model->CommonFileNameError("/x/vex_sys"), "");
  EXPECT_EQ(e.model->CommonFileNameError("/vex_sys/office.ini"), "ファイル名はvex_sys～という形式で保存してください。");
  // Paths are UTF-8 here: "/" is never part of another character.
  EXPECT_EQ(e.model->CommonFileNameError("/転送ゾソ/vex_sysゾソ.ini"), "");
  EXPECT_EQ(e.model->CommonFileNameError("/vex_sys転送/ゾソ.ini"), "ファイル名はvex_sys～という形式で保存してください。");
  EXPECT_EQ(e.model->CommonSaveFilter(), "システム設定ファイル (*.ini)|*.ini||");
  Editor user(xml, "", SettingFileUse::CommonUser);
  EXPECT_EQ(user.model->CommonFileNameError("/x/vex_sys1.ini"), "ファイル名はvex_user～という形式で保存してください。");
  EXPECT_EQ(user.model->CommonSaveFolder(), "Data/User/");
}

}  // namespace
}  // namespace vx
