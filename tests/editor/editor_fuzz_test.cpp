// Mutated definitions and setting files, a bounded number of rounds: under the
// sanitizer build any crash, leak or undefined behaviour fails the suite.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "editor/setting_editor_model.h"
#include "editor_test_support.h"

namespace vx {
namespace {

using test::DataXml;
using test::DispXml;
using test::SectionXml;
using test::VersionSection;

// The loop ends at this number of rounds or at the time budget, whichever comes first, so a slow
// sanitizer build may run fewer rounds.
constexpr int kRounds = 4000;
constexpr auto kTimeBudget = std::chrono::seconds(20);

std::string Opt(const std::string& no, const std::string& text) { return "<o no=\"" + no + "\">" + text + "</o>"; }

// Works on its own copy and makes one to eight random edits: cut, insert a token, overwrite a byte
// or repeat a slice. It stops early once the text is empty, because choosing the start of a slice
// takes a remainder by the text's size.
std::string Mutate(std::string text, std::mt19937& rng) {
  static const std::string kTokens[] = {"<", ">", "</", "/>", "=", "\"", "|", "&amp;", "<!--x-->", "\r\n", "\x87\x40",
                                        "\xff", "0", "1", "7", "<data>", "</data>", "<section key=\"a\" name=\"b\">",
                                        "</section>", "Version", "[", "]", "\x00", " "};
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    // The position may be the end of the text. Erasing there does nothing and inserting appends,
    // but overwriting needs the bounds check below.
    const std::size_t at = rng() % (text.size() + 1);
    switch (rng() % 4) {
      case 0:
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
        // substr shortens a slice that would run past the end and returns a copy, so inserting
        // into the same text does not disturb it.
        text.insert(at, text.substr(from, rng() % 64));
      }
    }
  }
  return text;
}

TEST(EditorFuzz, MutatedDefinitionsAndFilesNeverCrash) {
  // A valid definition that reaches many paths at once: a list that steers other items, child
  // details for text and list items, an address item with a dependent, and a regular expression
  // whose nested repetition can make a backtracking matcher very slow.
  const std::string seedXml = DispXml(
      VersionSection() +
      SectionXml("S",
                 DataXml("Mode", 1, "<combooption>" + Opt("1", "A") + Opt("2", "B") + "</combooption><groupparent>GA|GB</groupparent>") +
                     DataXml("A", 2, "<groupchild>GA</groupchild><inputmax>99</inputmax>") +
                     DataXml("R", 2, "<childdetail><GA><childinputmax>5</childinputmax></GA><GB><childtexttype>1</childtexttype></GB></childdetail>", 1) +
                     DataXml("C", 1, "<childdetail><GA><childcombooption>" + Opt("x", "X") + "</childcombooption></GA><GB><childcombooption>" + Opt("y", "Y") + "</childcombooption></GB></childdetail>", 1) +
                     DataXml("Ip", 4, "<groupparent>GI</groupparent><textaction>1</textaction><inputmin>1.0.0.0</inputmin>") +
                     DataXml("B", 2, "<groupchild>GI</groupchild><texttype>1</texttype><regexpression>^(a+)+$</regexpression>") +
                     DataXml("P", 5) + DataXml("H", 6, "<default>h</default>")));
  const std::string seedFile = "Version=1\r\n\r\n\r\n[S]\r\nMode=2\r\nA=5\r\nR=abc\r\nC=y\r\nIp=1.2.3.4\r\nB=aaa\r\nP=x.s\r\n";
  // The fixed seed gives the same mutations on every run, so a failing round can be repeated.
  std::mt19937 rng(20261215);
  const auto start = std::chrono::steady_clock::now();
  int loaded = 0;
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() - start < kTimeBudget; ++round) {
    SettingDefinition def;
    // Every fourth round keeps the definition intact, so the model is reached even if each mutated
    // one is rejected. The Version rule applies in even rounds only.
    const std::string xml = round % 4 == 0 ? seedXml : Mutate(seedXml, rng);
    // Being rejected is a proper result for a damaged definition; the round ends there.
    if (!test::LoadDefinition(def, xml, round % 2 == 0).ok) continue;
    ++loaded;
    SettingEditorModel model(ParamsForUse(static_cast<SettingFileUse>(round % 5)), std::move(def), nullptr);
    model.Merge(ParseSettingFile(Mutate(seedFile, rng)));
    if (!model.Build(nullptr)) continue;
    for (int k = 0; k < 8; ++k) {
      // The remainder needs a model with at least one item.
      const int item = static_cast<int>(rng() % static_cast<unsigned>(model.ItemCount()));
      const std::string typed = Mutate("10.0.0.1abc", rng);
      switch (model.Item(item).inputType) {
        // Chooses from -1 to 2, so the index can lie before the first option or past the end of a
        // two-option list.
        case InputKind::kCombo: model.OnOptionChosen(item, static_cast<int>(rng() % 4) - 1); break;
        case InputKind::kIp: model.OnIpEdited(item, typed); break;
        default: model.OnTextEdited(item, typed); break;
      }
    }
    model.RequiredMessage();
    // What is written never holds a line break inside a value.
    const std::string bytes = model.FileBytes();
    for (std::size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1))
      ASSERT_TRUE(at + 1 < bytes.size() && bytes[at + 1] == '\n');
  }
  // Without this check the test would pass even if no definition loaded and the editor model were
  // never used.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vx
