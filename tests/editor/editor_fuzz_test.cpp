// Mutated definitions and setting files, a bounded number of rounds: under the
// sanitizer build any crash, leak or undefined behaviour fails the suite, and
// every file the editor would write must read back as the keys it wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "editor/setting_editor_model.h"
#include "editor_test_support.h"
#include "platform/cp932.h"

namespace vx {
namespace {

using test::DataXml;
using test::DispXml;
using test::SectionXml;
using test::VersionSection;

// Whichever limit is reached first ends the test, 4000 rounds or 20 seconds. The clock is read
// only between rounds, so one slow round can run past the budget.
constexpr int kRounds = 4000;
constexpr auto kTimeBudget = std::chrono::seconds(20);

// Neither argument is escaped, so callers pass text that is already valid inside XML.
std::string Opt(const std::string& no, const std::string& text) { return "<o no=\"" + no + "\">" + text + "</o>"; }

// Applies one to eight random edits to its own copy of the text. The generator comes by reference,
// so each call continues one sequence and a fixed seed repeats the same inputs.
std::string Mutate(std::string text, std::mt19937& rng) {
  static const std::string kTokens[] = {"<", ">", "</", "/>", "=", "\"", "|", "&amp;", "<!--x-->", "\r\n", "\x87\x40",
                                        "\xff", "0", "1", "7", "<data>", "</data>", "<section key=\"a\" name=\"b\">",
                                        "</section>", "Version", "[", "]", "\x00", " "};
  const int edits = 1 + static_cast<int>(rng() % 8);
  // Stops as soon as erasing has left nothing, because the slice case takes a remainder by
  // text.size().
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const std::size_t at = rng() % (text.size() + 1);
    switch (rng() % 4) {
      case 0:
        // The position may equal text.size(). Erasing there removes nothing, and a count that runs
        // past the end is clipped.
        text.erase(at, 1 + rng() % 16);
        break;
      case 1:
        text.insert(at, kTokens[rng() % std::size(kTokens)]);
        break;
      case 2:
        if (at < text.size()) text[at] = static_cast<char>(rng() & 0xFF);
        break;
      default: {  // repeat a slice
        const std::size_t from = rng() % text.size();
        text.insert(at, text.substr(from, rng() % 64));
      }
    }
  }
  return text;
}

// "section/key=value" (CP932) of every item the save writes, as the writer takes them.
std::vector<std::string> WrittenKeys(const SettingEditorModel& model) {
  // Must list the items in the order and spelling that ReadBack() gives, since the test compares
  // the two vectors element by element.
  std::vector<std::string> keys;
  for (int i = 0; i < model.ItemCount(); ++i) {
    if (!model.IsWritten(i)) continue;
    const DefinitionItem& it = model.Item(i);
    // A hidden item is expected with the default from the definition, whatever the file held. A
    // value still as read from the file is compared by its raw bytes without a trip through UTF-8,
    // and other values are converted.
    std::string value = it.inputType == InputKind::kHidden ? Utf8ToCp932(it.defaultValue)
                        : it.valueFromFile                 ? it.fileValueRaw
                                                           : Utf8ToCp932(it.value);
    // Blanks around a value do not survive the round trip, so a value " d " is expected back as
    // "d".
    keys.push_back(Utf8ToCp932(model.Definition().sections[it.section].key) + "/" + Utf8ToCp932(it.key) + "=" +
                   TrimBlanks(value));
  }
  return keys;
}

std::vector<std::string> ReadBack(const std::string& bytes) {
  std::vector<std::string> keys;
  for (const auto& k : ParseSettingFile(bytes).keys) keys.push_back(k.section + "/" + k.key + "=" + k.value);
  return keys;
}

TEST(EditorFuzz, MutatedDefinitionsAndFilesNeverCrash) {
  const std::string seedXml = DispXml(
      VersionSection() +
      SectionXml("S",
                 DataXml("Mode", 1, "<combooption>" + Opt("1", "A") + Opt("2", "B") + "</combooption><groupparent>GA|GB</groupparent>") +
                     DataXml("A", 2, "<groupchild>GA</groupchild><inputmax>99</inputmax>") +
                     DataXml("R", 2, "<childdetail><GA><childinputmax>5</childinputmax></GA><GB><childtexttype>1</childtexttype></GB></childdetail>", 1) +
                     DataXml("C", 1, "<childdetail><GA><childcombooption>" + Opt("x", "X") + "</childcombooption></GA><GB><childcombooption>" + Opt("y", "Y") + "</childcombooption></GB></childdetail>", 1) +
                     DataXml("Ip", 4, "<groupparent>GI</groupparent><textaction>1</textaction><inputmin>1.0.0.0</inputmin>") +
                     DataXml("B", 2, "<groupchild>GI</groupchild><texttype>1</texttype><regexpression>^(a+)+$</regexpression>") +
                     DataXml("P", 5) + DataXml("H", 6, "<default>h</default>")) +
      // 転 ends in the byte of "]"; a pretty-printed key has line breaks around it.
      SectionXml("転送", "<data>\n  <key>\n    ゾソ\n  </key>\n  <name>n</name>\n  <inputtype>\n 2\n</inputtype>"
                         "<inputrule>0</inputrule><texttype>1</texttype></data>" +
                             DataXml("K", 7, "<default> d </default>")));
  const std::string seedFile = "Version=1\r\n\r\n\r\n[S]\r\nMode=2\r\nA=5\r\nR=abc\r\nC=y\r\nIp=1.2.3.4\r\nB=aaa\r\nP=x.s\r\n" +
                               Utf8ToCp932("\r\n[転送]\r\nゾソ=転\r\nK=x\r\n");
  std::mt19937 rng(20261215);
  const auto start = std::chrono::steady_clock::now();
  int loaded = 0;
  int checked = 0;
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() - start < kTimeBudget; ++round) {
    SettingDefinition def;
    // Each fourth round keeps the definition intact, so the model is reached even if mutated XML
    // is mostly rejected. The file is mutated in every round. Since 4 and 5 share no factor,
    // rounds 0, 4, 8, 12 and 16 give the intact definition the uses 0, 4, 3, 2 and 1.
    const std::string xml = round % 4 == 0 ? seedXml : Mutate(seedXml, rng);
    // A rejected definition is a valid outcome and only ends the round. The version rule is on in
    // even rounds.
    if (!test::LoadDefinition(def, xml, round % 2 == 0).ok) continue;
    ++loaded;
    SettingEditorModel model(ParamsForUse(static_cast<SettingFileUse>(round % 5)), std::move(def), nullptr);
    model.Merge(ParseSettingFile(Mutate(seedFile, rng)));
    if (!model.Build(nullptr)) continue;
    for (int k = 0; k < 8; ++k) {
      // The remainder needs at least one item in a model that was built.
      const int item = static_cast<int>(rng() % static_cast<unsigned>(model.ItemCount()));
      const std::string typed = Mutate("10.0.0.1abc", rng);
      switch (model.Item(item).inputType) {
        // Gives indexes from -1 to 2, so a list of two entries is also asked for one before its
        // start and one past its end.
        case InputKind::kCombo: model.OnOptionChosen(item, static_cast<int>(rng() % 4) - 1); break;
        case InputKind::kIp: model.OnIpEdited(item, typed); break;
        default: model.OnTextEdited(item, typed); break;
      }
    }
    model.RequiredMessage();
    const std::string bytes = model.FileBytes();
    // Every written line ends in CR LF, and no other CR or LF is written.
    ASSERT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << round;
    // Both directions are needed: "\r\r\n" fails at its first CR, and a lone "\n" fails for want
    // of a CR before it.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] == '\r') {
        ASSERT_TRUE(at + 1 < bytes.size() && bytes[at + 1] == '\n') << round;
      } else if (bytes[at] == '\n') {
        ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << round;
      }
    }
    // The file reads back as the keys that were written, in order.
    const std::vector<std::string> written = WrittenKeys(model);
    // Two empty lists compare equal without proving anything, so only rounds with written keys are
    // counted.
    if (!written.empty()) ++checked;
    ASSERT_EQ(ReadBack(bytes), written) << round;
  }
  // Without these two counts the test would pass even if every round had been skipped by a
  // continue above.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace vx
