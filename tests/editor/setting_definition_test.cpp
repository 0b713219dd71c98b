/*
 * Feeds small XML definitions to the loader and checks either the error line it reports or the
 * sections and items it fills in. Faulty input goes through one table of cases, while the other
 * tests look at trimmed keys, limited numbers, group links and file encoding. Most go through
 * test::LoadDefinition(), and the tests that read files call Load() and then Validate()
 * themselves. Definitions here mostly begin with a Version section, so Version is item 0 and the
 * first item under test is item 1. Each test builds its own SettingDefinition and shares no state
 * with the others.
 */
#include "editor/setting_definition.h"

#include <gtest/gtest.h>

#include <string>

#include "editor_test_support.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::DataXml;
using test::DispXml;
using test::SectionXml;
using test::VersionSection;

// Puts the items into the second section, after Version. A fault found within an item is therefore
// reported as SECTION[1] with DATA counted from 0 inside that section, while a check across items
// reports DATA alone, counted over the whole definition with Version as 0.
std::string Sip(const std::string& items) { return DispXml(VersionSection() + SectionXml("SIP", items)); }
// The first argument becomes the "no" attribute and the second the element text. Either may be
// empty, which is how the cases for options without a value or text are made.
std::string Opt(const std::string& no, const std::string& text) { return "<o no=\"" + no + "\">" + text + "</o>"; }
std::string Combo(const std::string& options) { return "<combooption>" + options + "</combooption>"; }

// One faulty definition and the single line it has to give.
struct FaultCase {
  // Printed with a failed check, as the table itself gives no other hint which case went wrong.
  const char* what;
  std::string xml;
  std::string line;  // "" : fails without a line of its own
  // Every case in the table leaves this at true, so each definition also has to begin with Version
  // unless that is the fault being tested.
  bool versionRule = true;
};

// Pins both the wording of each line and the SECTION and DATA numbers in it. A case also fixes
// which check speaks first: a groupparent placed before its inputtype gets the message for kinds 5
// to 7, although the inputtype that follows is 2.
TEST(SettingDefinition, EachFaultGivesItsLine) {
  // Two options for list parents. With the groupparent "G1|G2" option 1 belongs to G1 and option 2
  // to G2, so a case can leave one group unserved.
  const std::string ab = Combo(Opt("1", "A") + Opt("2", "B"));
  // The cases go from the shape of the document through single items to checks across items. The
  // numbering changes on the way: the lone item "C" whose child detail has no parent is DATA[1]
  // because Version is DATA[0], while the stray "<item/>" is SECTION[1] DATA[1] as the second
  // entry of its own section.
  const FaultCase cases[] = {
      {"not well-formed", "<DISP>", "SECTION[0] DATA[0] Configファイルのロードに失敗しました。"},
      {"root not DISP", "<ROOT><section key=\"a\" name=\"b\"><data/></section></ROOT>", "SECTION[0] DATA[0] タグ名[DISP]がありません"},
      {"no data", "<DISP><section key=\"Version\" name=\"v\"/></DISP>", "SECTION[0] DATA[0] セクションまたはデータがありません。"},
      {"comment between sections", DispXml(VersionSection() + "<!-- x -->" + SectionXml("SIP", DataXml("A", 2))),
       "SECTION[1] DATA[0] タグ名[<section key= name =>タグ名称</section>]がありません。"},
      {"one attribute", DispXml(VersionSection() + "<section key=\"SIP\"><data/></section>"),
       "SECTION[1] DATA[0] 第２階層のノード情報がありません"},
      {"attributes swapped", DispXml(VersionSection() + "<section name=\"n\" key=\"SIP\">" + DataXml("A", 2) + "</section>"),
       "SECTION[1] DATA[0] タグ名[<section key= name =>タグ名称</section>]がありません。"},
      {"empty section key", DispXml(VersionSection() + "<section key=\"\" name=\"n\">" + DataXml("A", 2) + "</section>"),
       "SECTION[1] DATA[0] タグ名[<section key= name =>タグ名称</section>]がありません。"},
      {"item not data", Sip(DataXml("A", 2) + "<item/>"), "SECTION[1] DATA[1] タグ名[<data>タグ名称</data>]がありません。"},
      // Keys that would add lines to the file or could not be read back from it.
      {"line break inside an item key", Sip(DataXml("A", 2) + DataXml("Model\nType", 2)),
       "SECTION[1] DATA[1] [key]に改行が含まれています。"},
      {"CR entity inside an item key", Sip(DataXml("Model&#13;Type", 2)), "SECTION[1] DATA[0] [key]に改行が含まれています。"},
      {"line break inside a section key",
       DispXml(VersionSection() + "<section key=\"S&#10;IP\" name=\"n\">" + DataXml("A", 2) + "</section>"),
       "SECTION[1] DATA[0] [section]の[key]に改行が含まれています。"},
      {"']' in a section key", DispXml(VersionSection() + SectionXml("S]IP", DataXml("A", 2))),
       "SECTION[1] DATA[0] [section]の[key]に使用できない文字があります。"},
      {"'=' in an item key", Sip(DataXml("A=B", 2)), "SECTION[1] DATA[0] [key]に使用できない文字があります。"},
      {"item key beginning with '['", Sip(DataXml("[A", 2)), "SECTION[1] DATA[0] [key]に使用できない文字があります。"},
      {"item key of white space only", Sip(DataXml("\n  \n", 2, {}, 0, "n")),
       "SECTION[1] DATA[0] [key] または [name]の値がありません。"},
      {"two keys", Sip("<data><key>A</key><key>B</key><name>n</name><inputtype>2</inputtype><inputrule>0</inputrule></data>"),
       "SECTION[1] DATA[0] [key], [name], [inputtype], [inputrule], のタグがない または 重複してます。"},
      {"no inputrule", Sip("<data><key>A</key><name>n</name><inputtype>2</inputtype></data>"),
       "SECTION[1] DATA[0] [key], [name], [inputtype], [inputrule], のタグがない または 重複してます。"},
      {"inputtype 0", Sip(DataXml("A", 0)), "SECTION[1] DATA[0] [inputtype]が範囲外の値を設定しています。"},
      {"inputtype 8", Sip(DataXml("A", 8)), "SECTION[1] DATA[0] [inputtype]が範囲外の値を設定しています。"},
      {"inputrule with a blank",
       Sip("<data><key>A</key><name>n</name><inputtype>2</inputtype><inputrule> 1</inputrule></data>"),
       "SECTION[1] DATA[0] [inputrule]が範囲外の値を設定しています。"},
      {"inputrule 01", Sip("<data><key>A</key><name>n</name><inputtype>2</inputtype><inputrule>01</inputrule></data>"),
       "SECTION[1] DATA[0] [inputrule]が範囲外の値を設定しています。"},
      {"groupparent before inputtype",
       Sip("<data><key>A</key><name>n</name><groupparent>G</groupparent><inputtype>2</inputtype><inputrule>0</inputrule></data>"),
       "SECTION[1] DATA[0] [inputtype]５～７の場合に[groupparent]は設定できません。"},
      {"groupparent on kind 6", Sip(DataXml("A", 6, "<groupparent>G</groupparent>")),
       "SECTION[1] DATA[0] [inputtype]５～７の場合に[groupparent]は設定できません。"},
      {"groupchild on kind 5", Sip(DataXml("A", 5, "<groupchild>G</groupchild>")),
       "SECTION[1] DATA[0] [inputtype]５～７の場合に[groupchild]は設定できません。"},
      {"childdetail on kind 7", Sip(DataXml("A", 7, "<childdetail><G>x</G></childdetail>")),
       "SECTION[1] DATA[0] [inputtype]５～７の場合に[groupchild]は設定できません。"},
      {"option without attribute", Sip(DataXml("A", 1, Combo("<o>x</o>"))), "SECTION[1] DATA[0] 例外処理が発生しました。"},
      {"option without text", Sip(DataXml("A", 1, Combo(Opt("1", "")))),
       "SECTION[1] DATA[0] [combooption]の[no] または値がありません。"},
      {"first section not Version", DispXml(SectionXml("SIP", DataXml("Version", 7))),
       "SECTION[0] DATA[0] [section], [data]の１個目に[Version]がありません。"},
      {"first item not Version", DispXml(SectionXml("Version", DataXml("Ver", 7))),
       "SECTION[0] DATA[0] [section], [data]の１個目に[Version]がありません。"},
      {"empty key", Sip("<data><key></key><name>n</name><inputtype>2</inputtype><inputrule>0</inputrule></data>"),
       "SECTION[1] DATA[0] [key] または [name]の値がありません。"},
      {"combo without options", Sip(DataXml("A", 1)),
       "SECTION[1] DATA[0] [inputtype]がコンボボックスを指定している状態で[combooption]が存在していません。"},
      {"child option without attribute",
       Sip(DataXml("P", 1, ab + "<groupparent>G1|G2</groupparent>") +
           DataXml("C", 1, "<childdetail><G1><childcombooption><o>x</o></childcombooption></G1></childdetail>", 1)),
       "SECTION[1] DATA[1] 例外処理が発生しました。"},
      // Checks across items.
      {"rule without child details", Sip(DataXml("A", 2, "", 1)),
       "DATA[1] [inputrule]に依存関係を設定していますが、[childdetail]の情報がありません。"},
      {"rule with groupparent", Sip(DataXml("A", 2, "<groupparent>G</groupparent><childdetail><G>x</G></childdetail>", 1)),
       "DATA[1] [inputrule]に依存関係を設定しているため、[groupparent]は設定できません。"},
      {"child option without value",
       Sip(DataXml("P", 1, ab + "<groupparent>G1|G2</groupparent>") +
           DataXml("C", 1,
                   "<childdetail><G1><childcombooption>" + Opt("", "x") + "</childcombooption></G1></childdetail>", 1)),
       "SECTION[1] DATA[1] [combooption]の値がありません。"},
      {"child without parent", Sip(DataXml("A", 2, "<groupchild>G</groupchild>")),
       "DATA[1] 親子関係で[groupparent]が存在しない または 複数存在します。"},
      {"group ID of two items",
       Sip(DataXml("P", 2, "<groupparent>G</groupparent>") + DataXml("Q", 2, "<groupparent>G</groupparent>")), ""},
      {"child detail twice",
       Sip(DataXml("P", 1, ab + "<groupparent>G1|G2</groupparent>") +
           DataXml("C", 2, "<childdetail><G1>1</G1><G1>2</G1></childdetail>", 1)),
       "DATA[2] [childdetail]内に同じIDが複数存在します。"},
      {"rule parent not a list",
       Sip(DataXml("P", 2, "<groupparent>G1</groupparent>") + DataXml("C", 2, "<childdetail><G1>1</G1></childdetail>", 1)),
       "DATA[2] [inputtype]がコンボボックス以外を指定 または [groupparent]が複数存在します。"},
      {"child detail of no parent", Sip(DataXml("C", 2, "<childdetail><G9>1</G9></childdetail>", 1)),
       "DATA[1] 子IDと一致する[groupparent]がありません。"},
      {"list parent without dependents", Sip(DataXml("P", 1, ab + "<groupparent>G1|G2</groupparent>")),
       "DATA[1] [inputtype]でコンボボックスを指定の場合に[groupchild]が存在していません。"},
      {"list dependent without options",
       Sip(DataXml("P", 1, ab + "<groupparent>G1|G2</groupparent>") +
           DataXml("C", 1, "<childdetail><G1><childtexttype>1</childtexttype></G1><G2><childcombooption>" + Opt("1", "x") +
                               "</childcombooption></G2></childdetail>",
                   1)),
       "DATA[2] [inputtype]でコンボボックスを指定、[inputrule]で依存関係の場合に[childcombooption]が存在していません。"},
      {"option group without child detail",
       Sip(DataXml("P", 1, ab + "<groupparent>G1|G2</groupparent>") + DataXml("C", 2, "<childdetail><G1>1</G1></childdetail>", 1)),
       "DATA(親)[1] DATA(子)[2] [inputrule]で依存関係を指定、親データの[groupparent]のIDと子データの[childdetail]のIDが一致していません。"},
  };
  for (const auto& c : cases) {
    // A fresh definition for each case keeps the result of one from reaching the next.
    SettingDefinition def;
    const auto result = test::LoadDefinition(def, c.xml, c.versionRule);
    EXPECT_FALSE(result.ok) << c.what;
    // Only the group ID claimed by two items fails without a line, and then the list has to be
    // empty rather than hold an unexpected message.
    if (c.line.empty()) {
      EXPECT_TRUE(result.lines.empty()) << c.what;
    } else {
      // Has to be an ASSERT, since the next check reads lines[0]. A wrong count therefore ends the
      // whole table at that case.
      ASSERT_EQ(result.lines.size(), 1u) << c.what;
      EXPECT_EQ(result.lines[0], c.line) << c.what;
    }
  }
}

// Checks both sides of the limit: 1001 children of one group fail and 1000 pass.
TEST(SettingDefinition, OneParentTakesAtMostAThousandDependents) {
  std::string items = DataXml("P", 2, "<groupparent>G</groupparent>");
  // The keys are numbered C0 to C1000, so every child has a key of its own and the limit is the
  // only fault.
  for (int i = 0; i < 1001; ++i) items += DataXml("C" + std::to_string(i), 2, "<groupchild>G</groupchild>");
  SettingDefinition def;
  auto result = test::LoadDefinition(def, Sip(items));
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.lines.size(), 1u);
  // The parent is named, not the child that went over: DATA[1] is P, after Version.
  EXPECT_EQ(result.lines[0], "DATA[1] [groupparent]に依存する子データが1000個を超えています。");
  // One fewer passes.
  items = DataXml("P", 2, "<groupparent>G</groupparent>");
  for (int i = 0; i < 1000; ++i) items += DataXml("C" + std::to_string(i), 2, "<groupchild>G</groupchild>");
  // Loads into the definition that has just failed. Exactly 1000 dependents afterwards also shows
  // that nothing of the 1001 from the first load was kept.
  result = test::LoadDefinition(def, Sip(items));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(def.items[1].dependents.size(), 1000u);
}

// One valid definition covers reading order, group links, control identifiers and number limits.
// The items are Version 0, Mode 1, Late 2, Port 3, Name 4, Mask 5, Exp 6, Gw 7 and Dns 8, and the
// checks below use these indexes.
TEST(SettingDefinition, ReadsItemsInDocumentOrder) {
  const std::string xml = DispXml(
      VersionSection("2.10") +
      SectionXml("SIP",
                 DataXml("Mode", 1,
                         Combo(Opt("1", "A") + Opt("2", "B") + Opt("3", "C")) + "<groupparent>GA|GB</groupparent>" +
                             "<explain>説明</explain>") +
                     DataXml("Late", 1, Combo(Opt("1", "A") + Opt("2", "B") + Opt("3", "C")) +
                                            "<groupparent>LA||LC</groupparent>"),
                 "SIP設定") +
      SectionXml("Net",
                 "<data><key>Port</key><name>ポート</name><inputtype>2x</inputtype><inputrule>0</inputrule>"
                 "<default>5060\r\nX=1</default><groupchild>GA</groupchild><inputmax>70000</inputmax></data>" +
                     DataXml("Name", 2, "<texttype>1</texttype><inputmax>300</inputmax><groupchild>GB</groupchild>") +
                     DataXml("Mask", 3, "<inputmin>5</inputmin><inputmax>3</inputmax><groupchild>LA</groupchild>") +
                     DataXml("Exp", 2, "<inputmax>1e3</inputmax><inputmin>99999999999999999999</inputmin><groupchild>LC</groupchild>") +
                     DataXml("Gw", 4, "<inputmin>10.0.0.300</inputmin><inputmax>10.0.0.9</inputmax>") +
                     DataXml("Dns", 4, "<inputmin>10.0.0.9</inputmin><inputmax>10.0.0.1</inputmax>")));
  SettingDefinition def;
  const auto result = test::LoadDefinition(def, xml);
  // The first reported line is printed on failure. The empty test is needed because a load can
  // fail without any line.
  ASSERT_TRUE(result.ok) << (result.lines.empty() ? "" : result.lines[0]);
  ASSERT_EQ(def.sections.size(), 3u);
  ASSERT_EQ(def.items.size(), 9u);
  // The argument of VersionSection() comes back as the value of item 0.
  EXPECT_EQ(def.items[0].value, "2.10");
  const auto& mode = def.items[1];
  // Group IDs go to the options by position: "GA|GB" gives GA to the first option, GB to the
  // second and nothing to the third.
  EXPECT_EQ(mode.options[0].groupId, "GA");
  EXPECT_EQ(mode.options[2].groupId, "");  // missing IDs leave the option without a group
  // Dependents are indexes into def.items, collected over all groups of the parent. Port (3) hangs
  // on GA and Name (4) on GB, although both are in another section than Mode.
  EXPECT_EQ(mode.dependents, (std::vector<int>{3, 4}));
  // Control identifiers: input first, then label, explanation and the list.
  EXPECT_EQ(mode.inputId, 40010);
  EXPECT_EQ(mode.labelId, 40011);
  EXPECT_EQ(mode.comboId, 40012);
  EXPECT_EQ(mode.explainId, 40013);
  EXPECT_EQ(def.items[2].options[0].groupId, "LA");
  EXPECT_EQ(def.items[2].options[1].groupId, "");  // "LA||LC": an empty ID is no group
  // The list of IDs drops the empty one, while the options keep their places, so its indexes need
  // not match those of the options.
  EXPECT_EQ(def.items[2].groupIds, (std::vector<std::string>{"LA", "LC"}));
  EXPECT_EQ(def.items[3].inputType, 2);                // "2x" is 2
  EXPECT_EQ(def.items[3].value, "5060");               // a default ends at its first line break
  // Port gives no texttype, and its inputmax of 70000 is cut to the bound of 65535.
  EXPECT_EQ(def.items[3].text.maxValue, 65535);
  // With texttype 1 the bound is 255, so 300 is cut to that.
  EXPECT_EQ(def.items[4].text.maxValue, 255);
  // A minimum of 5 above a maximum of 3 resets both ends to the full range instead of swapping
  // them.
  EXPECT_EQ(def.items[5].text.minValue, 0);
  EXPECT_EQ(def.items[5].text.maxValue, 65535);
  EXPECT_EQ(def.items[6].text.maxValue, 65535);  // "1e3" is no digit string
  EXPECT_EQ(def.items[6].text.minValue, 0);      // a huge minimum exceeds the bound and resets
  EXPECT_EQ(def.items[7].ip.minValue, 0u);        // last octet 300
  EXPECT_EQ(def.items[7].ip.maxValue, 0x0A000009u);
  EXPECT_EQ(def.items[8].ip.minValue, 0u);        // minimum above maximum: both reset
  EXPECT_EQ(def.items[8].ip.maxValue, 0xFFFFFFFFu);
}

// Pretty-printed definitions: keys lose the white space and line breaks
// around them, numbers are read past them.
TEST(SettingDefinition, KeysAreTrimmedAndNumbersReadPastLineBreaks) {
  // The line breaks in the key attributes are written as character references, because XML turns a
  // raw line break inside an attribute value into a space.
  const std::string xml = DispXml(
      "<section key=\"&#13;&#10; Version \" name=\"v\"><data><key>\n  Version\n</key><name>v</name>"
      "<inputtype>\n 7\n</inputtype><inputrule>0</inputrule><default>1</default></data></section>" +
      SectionXml("\tFirm&#10;", "<data>\n  <key>\n    ModelType\n  </key>\n  <name>型</name>\n"
                                 "  <inputtype>\r\n 2\r\n</inputtype>\n  <inputrule>0</inputrule>\n"
                                 "  <texttype>\n1\n</texttype><dispflg>\n 1 </dispflg><inputneed>\n1</inputneed>\n</data>",
                 "F"));
  SettingDefinition def;
  const auto result = test::LoadDefinition(def, xml);
  ASSERT_TRUE(result.ok) << (result.lines.empty() ? "" : result.lines[0]);
  EXPECT_EQ(def.sections[0].key, "Version");  // the version rule sees the trimmed keys
  EXPECT_EQ(def.items[0].key, "Version");
  // The text is "\n 7\n": the white space before the digit is skipped and reading stops at the
  // line break after it.
  EXPECT_EQ(def.items[0].inputType, 7);
  EXPECT_EQ(def.sections[1].key, "Firm");
  EXPECT_EQ(def.items[1].key, "ModelType");
  EXPECT_EQ(def.items[1].inputType, 2);
  EXPECT_EQ(def.items[1].text.textType, 1);
  EXPECT_EQ(def.items[1].dispFlag, 1);
  EXPECT_EQ(def.items[1].inputNeed, 1);
  // Six kinds of white space are passed over before the digits, and the "x" ends the number.
  EXPECT_EQ(LeadingNumber("\r\n\t\v\f 5x"), 5);
}

// The order of elements within an item matters. An ID can only go to options already read, so a
// groupparent that comes first finds none to mark.
TEST(SettingDefinition, GroupParentBeforeOptionsLeavesThemWithoutGroups) {
  const std::string xml =
      Sip(DataXml("P", 1, "<groupparent>G1|G2</groupparent>" + Combo(Opt("1", "A") + Opt("2", "B"))) +
          DataXml("C", 2, "<groupchild>G1</groupchild>"));
  SettingDefinition def;
  ASSERT_TRUE(test::LoadDefinition(def, xml).ok);
  EXPECT_EQ(def.items[1].options[0].groupId, "");
  // The link from child to parent rests on the group ID of the item and not on its options, so C
  // is still found as item 2.
  EXPECT_EQ(def.items[1].dependents, std::vector<int>{2});  // still the parent
}

// The same definition, which has no Version section, fails or loads by the flag alone. It also
// loads into the object that the failed attempt has just used.
TEST(SettingDefinition, VersionRuleOnlyForSettingFiles) {
  const std::string xml = DispXml(SectionXml("Firm", DataXml("Server", 2)));
  SettingDefinition def;
  EXPECT_FALSE(test::LoadDefinition(def, xml, true).ok);
  EXPECT_TRUE(test::LoadDefinition(def, xml, false).ok);
}

// Only direct children may count as sections and items. If the loader took elements at any depth,
// the section "X" inside the note would push Net and its item out of their places.
TEST(SettingDefinition, NestedSectionsAndDataElsewhereDoNotShiftNumbers) {
  // An unknown item element holding "section" and "data" elements is ignored.
  const std::string xml = DispXml(
      VersionSection() +
      SectionXml("SIP", DataXml("A", 2, "<note><section key=\"X\" name=\"Y\"><data/></section></note>") +
                            DataXml("B", 2, "<texttype>1</texttype>")) +
      SectionXml("Net", DataXml("C", 2)));
  SettingDefinition def;
  ASSERT_TRUE(test::LoadDefinition(def, xml).ok);
  ASSERT_EQ(def.sections.size(), 3u);
  EXPECT_EQ(def.sections[2].key, "Net");
  ASSERT_EQ(def.items.size(), 4u);
  EXPECT_EQ(def.items[2].key, "B");
  // An item refers to its section by index into def.sections, here Net behind Version and SIP.
  EXPECT_EQ(def.items[3].section, 2);
}

// The file says Shift_JIS but has to be decoded as CP932: the bytes 87 40 for "①" lie in the NEC
// extension that plain Shift_JIS lacks. The bytes are given as hex escapes, which run on through
// any following hex digit, so each run has to end before a character such as "<" or a quote.
TEST(SettingDefinition, ShiftJisFileWithNecCharactersLoads) {
  test::TempProgramFolder folder(false);
  // "①回線" as label, "～" as a default; CP932 bytes under a Shift_JIS declaration.
  folder.WriteFile("Config/Sys/sysconfig_VX_1.xml",
                   "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<DISP>\r\n"
                   "<section key=\"Version\" name=\"\x94\xC5\"><data><key>Version</key><name>v</name>"
                   "<inputtype>7</inputtype><inputrule>0</inputrule><default>1</default></data></section>\r\n"
                   "<section key=\"SIP\" name=\"SIP\"><data><key>Line</key><name>\x87\x40\x89\xF1\x90\xFC</name>"
                   "<inputtype>2</inputtype><inputrule>0</inputrule><texttype>1</texttype><default>\x81\x60</default></data>"
                   "</section>\r\n</DISP>\r\n");
  SettingDefinition def;
  std::vector<std::string> lines;
  // Load() only reads the file and reports through the callback. The checks across items come with
  // Validate(), which has to follow it.
  ASSERT_TRUE(def.Load(folder / "Config/Sys/sysconfig_VX_1.xml", true, [&](const std::string& l) { lines.push_back(l); }));
  // Validate() accepts a null callback when the lines are not wanted.
  ASSERT_TRUE(def.Validate(nullptr));
  EXPECT_EQ(def.sections[0].name, "版");
  EXPECT_EQ(def.items[1].label, "①回線");
  // The bytes 81 60 give the fullwidth tilde under CP932, where other Shift_JIS tables give the
  // wave dash, a different character that looks much the same.
  EXPECT_EQ(def.items[1].value, "～");
  EXPECT_FALSE(def.Load(folder / "Config/missing.xml", true, [&](const std::string& l) { lines.push_back(l); }));
  // Both loads report into the same vector, so a count of one also shows that the first load
  // reported nothing.
  ASSERT_EQ(lines.size(), 1u);
  // A file that cannot be opened gives the same line as XML that is not well-formed, with both
  // numbers at 0.
  EXPECT_EQ(lines[0], "SECTION[0] DATA[0] Configファイルのロードに失敗しました。");
}

// The two helpers treat bad input differently. LeadingNumber() takes the digits at the front,
// gives 0 when there are none and stops at the largest int. DigitValue() wants digits only, gives
// -1 for an empty text or a sign, and cuts a larger number to the limit passed in.
TEST(SettingDefinition, NumberHelpersNeverOverflow) {
  EXPECT_EQ(LeadingNumber("2x"), 2);
  EXPECT_EQ(LeadingNumber("x2"), 0);
  EXPECT_EQ(LeadingNumber("99999999999999999999"), 2147483647);
  EXPECT_EQ(DigitValue("99999999999999999999999", 255), 255);
  EXPECT_EQ(DigitValue("", 255), -1);
  EXPECT_EQ(DigitValue("-1", 255), -1);
  // Leading zeros do not make the number octal: "0010" is 10, not 8.
  EXPECT_EQ(DigitValue("0010", 255), 10);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Every definition shipped for the program folder loads and passes the checks.
TEST(SettingDefinition, ShippedDefinitionsLoad) {
  // Reads from the source tree through a path set at build time, so the test needs that tree when
  // it runs.
  const std::string root = std::string(VEXTOR_SOURCE_DIR) + "/res/home/Config/";
  // The names are listed by hand. A new definition is covered only once it is added here.
  for (const char* name : {"Sys/sysconfig_VX-100_1.xml", "Sys/sysconfig_VX-200_1.xml", "User/userconfig_VX-100_1.xml",
                           "User/userconfig_VX-200_1.xml"}) {
    SettingDefinition def;
    std::vector<std::string> lines;
    auto sink = [&](const std::string& l) { lines.push_back(l); };
    // Validate() runs only after a successful Load(). Both report to the same sink, and the first
    // line collected is printed with the file name.
    EXPECT_TRUE(def.Load(root + name, true, sink) && def.Validate(sink)) << name << ": " << (lines.empty() ? "" : lines[0]);
  }
}

}  // namespace
}  // namespace vx
