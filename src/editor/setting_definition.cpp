/*
 * Turns an XML definition of setting sections and input items into the sections and items of a
 * SettingDefinition, then checks and links them. Load comes first: a Loader walks the document
 * once, node by node, and appends what it reads. Validate works on those items: a Validator
 * records which items depend on which, fills the numeric limits from their texts and tests the
 * group IDs across items. Both stop at the first problem by throwing a DefinitionFault, which Load
 * or Validate turns into one line for the caller's sink and a false result.
 */
#include "editor/setting_definition.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "platform/regex_match.h"
#include "platform/xml_document.h"

namespace vx {
namespace {

// A failed load or check; carries the finished log line.
struct DefinitionFault {
  // May be empty: the load or check then still fails, but nothing goes to the sink.
  std::string line;
};

// Both numbers count from 0. Only the prefix goes through the fixed buffer; the message is
// appended as a string, so its length is not limited by it.
std::string SectionData(int section, int data, const char* text) {
  char head[64];
  std::snprintf(head, sizeof head, "SECTION[%d] DATA[%d] ", section, data);
  return head + std::string(text);
}

std::string Data(int item, const char* text) {
  char head[32];
  std::snprintf(head, sizeof head, "DATA[%d] ", item);
  return head + std::string(text);
}

const char* const kLevel2Tag = "タグ名[<section key= name =>タグ名称</section>]がありません。";

// Cuts a text at its first line break: a value must never add lines to a setting file.
std::string FirstLine(const std::string& text) {
  const auto cut = text.find_first_of("\r\n");
  return cut == std::string::npos ? text : text.substr(0, cut);
}

bool IsWhite(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

// A key as the file names it: white space and line breaks around it (a
// pretty-printed element, an entity) are no part of it.
std::string TrimmedKey(std::string_view text) {
  while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// With keepEmpty the position of each ID is preserved: "A||B" gives "A", "" and "B", otherwise "A"
// and "B". An empty list gives one empty ID with keepEmpty and no ID without it.
std::vector<std::string> SplitIds(const std::string& list, bool keepEmpty) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  for (;;) {
    const auto bar = list.find('|', start);
    std::string id = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (keepEmpty || !id.empty()) ids.push_back(std::move(id));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return ids;
}

// A range test, so it relies on the numeric order of the InputKind constants between kCombo and
// kIp.
bool IsKindWithGroups(int kind) { return kind >= InputKind::kCombo && kind <= InputKind::kIp; }
bool IsTextKind(int kind) { return kind == InputKind::kEdit || kind == InputKind::kMasked || kind == InputKind::kPath; }

// Only the exact text "1" switches the action on; " 1" or "2" gives 0.
int ActionOf(const std::string& text) { return text == "1" ? 1 : 0; }

// Reads DISP, its sections and their data elements straight into the definition, so a failed load
// leaves what was stored up to the fault. m_section and m_data hold the position being read, and
// Fail puts them into the message.
class Loader {
 public:
  Loader(SettingDefinition& def, bool versionRule) : m_def(def), m_versionRule(versionRule) {}

  void Run(const XmlDocument& doc) {
    const XmlNode root = doc.Root();
    if (!root) Fail("第１階層のノード情報がありません");
    if (root.NameView() != "DISP") Fail("タグ名[DISP]がありません");
    // Each search stops at the first match, so a valid definition is not
    // walked whole before it is read.
    if (!doc.HasElement("section") || !doc.HasElement("data")) Fail("セクションまたはデータがありません。");
    // Room for what the two levels read below hold, so items never move.
    std::size_t sectionCount = 0, dataCount = 0;
    for (XmlNode s = root.FirstChild(); s; s = s.NextSibling()) {
      ++sectionCount;
      for (XmlNode d = s.FirstChild(); d; d = d.NextSibling()) ++dataCount;
    }
    m_def.sections.reserve(sectionCount);
    m_def.items.reserve(dataCount);

    for (XmlNode child = root.FirstChild(); child; child = child.NextSibling()) {
      m_data = 0;
      ReadSection(child);
      // Every child either becomes a section or ends the load, so m_section is also the index of
      // the section in m_def.sections. Items store it as their section.
      ++m_section;
    }
  }

  [[noreturn]] void Fail(const char* text) { throw DefinitionFault{SectionData(m_section, m_data, text)}; }

 private:
  void ReadSection(const XmlNode& node) {
    if (!node.IsElement()) Fail(kLevel2Tag);
    const auto attrs = node.Attributes();
    if (attrs.size() < 2) Fail("第２階層のノード情報がありません");
    // The attributes are tested by position: key has to be the first and name the second. Further
    // attributes are accepted.
    if (node.NameView() != "section" || attrs[0].name != "key" || attrs[1].name != "name") Fail(kLevel2Tag);
    // The child itself is the section: an element named "section" nested
    // elsewhere in the document must not stand in for it.
    SectionDefinition section;
    node.GetAttribute("key", section.key);
    node.GetAttribute("name", section.name);
    section.key = TrimmedKey(section.key);
    if (section.key.empty() || section.name.empty()) Fail(kLevel2Tag);
    // A line break would add lines to the file, a "]" would end the name early.
    if (HasLineBreak(section.key)) Fail("[section]の[key]に改行が含まれています。");
    if (section.key.find(']') != std::string::npos) Fail("[section]の[key]に使用できない文字があります。");
    // Stored before its items are read: the version rule in ReadItem looks at sections.front(),
    // and Load names the last stored section when another exception ends the reading.
    m_def.sections.push_back(std::move(section));

    const XmlNode first = node.FirstChild();
    for (XmlNode data = first; data; data = data.NextSibling()) {
      ReadItem(data);
      ++m_data;
    }
    // The version rule is otherwise tested in ReadItem, which a section without children never
    // reaches. An empty first section therefore has to be refused here.
    if (m_versionRule && m_section == 0 && !first) {
      m_data = 0;
      Fail("[section], [data]の１個目に[Version]がありません。");
    }
  }

  void ReadItem(const XmlNode& node) {
    if (!node.IsElement() || node.NameView() != "data") Fail("タグ名[<data>タグ名称</data>]がありません。");
    const XmlNode first = node.FirstChild();
    // Counts the required elements before anything is stored, so each must occur exactly once.
    // Optional elements are not counted; when a plain value such as "tooltip" is repeated, the
    // last one stays.
    int key = 0, name = 0, type = 0, rule = 0;
    for (XmlNode c = first; c; c = c.NextSibling()) {
      if (!c.IsElement()) continue;
      const std::string_view n = c.NameView();
      key += n == "key";
      name += n == "name";
      type += n == "inputtype";
      rule += n == "inputrule";
    }
    if (key != 1 || name != 1 || type != 1 || rule != 1)
      Fail("[key], [name], [inputtype], [inputrule], のタグがない または 重複してます。");

    // The number runs through the whole document, not through one section, so every item gets its
    // own block of control IDs.
    const int number = static_cast<int>(m_def.items.size());
    m_def.items.emplace_back();
    DefinitionItem& item = m_def.items.back();
    item.section = m_section;
    const int base = kFirstItemControlId + kControlIdsPerItem * number;
    // Hands out the next ID of the item's block, for example from kFirstItemControlId + 2 *
    // kControlIdsPerItem upwards for item number 2. An ID already given is kept, and once the
    // block is used up the ID stays 0 instead of running into the next item's block.
    auto takeId = [&](int& id) {
      if (id == 0 && item.nextIdOffset < kControlIdsPerItem) id = base + item.nextIdOffset++;
    };

    for (XmlNode c = first; c; c = c.NextSibling()) {
      // Takes effect on the first child only, which puts the input control's ID ahead of the
      // label's and the others', whatever the order of the elements.
      takeId(item.inputId);
      if (!c.IsElement()) continue;
      // The branches run in document order and test the inputType and inputRule read so far. What
      // an element that depends on them does is therefore decided by whether "inputtype" and
      // "inputrule" stand before it.
      const std::string_view n = c.NameView();
      if (n == "key") {
        item.key = TrimmedKey(c.Text());
        // Names that the setting file could not give back: a line break adds
        // lines, "=" ends the key early, a leading "[" makes a section line.
        if (HasLineBreak(item.key)) Fail("[key]に改行が含まれています。");
        if (item.key.find('=') != std::string::npos || item.key.starts_with("["))
          Fail("[key]に使用できない文字があります。");
      } else if (n == "name") {
        item.label = c.Text();
        takeId(item.labelId);
      } else if (n == "inputtype") {
        // Reads leniently: "3abc" counts as 3, while a text without a number gives 0 and is
        // refused by the range test.
        item.inputType = LeadingNumber(c.Text());
        if (item.inputType < 1 || item.inputType > 7) Fail("[inputtype]が範囲外の値を設定しています。");
        if (item.inputType == InputKind::kPath || item.inputType == InputKind::kReadOnly) takeId(item.extraId);
      } else if (n == "inputrule") {
        // Compared as exact text, unlike the input type: " 1" or "01" is refused.
        const std::string text = c.Text();
        if (text != "0" && text != "1") Fail("[inputrule]が範囲外の値を設定しています。");
        item.inputRule = text == "1" ? 1 : 0;
      } else if (n == "default") {
        item.defaultValue = FirstLine(c.Text());
        item.value = item.defaultValue;
      } else if (n == "dispflg") {
        item.dispFlag = LeadingNumber(c.Text());
      } else if (n == "commonflg") {
        item.commonFlag = LeadingNumber(c.Text());
      } else if (n == "inputneed") {
        item.inputNeed = LeadingNumber(c.Text());
      } else if (n == "combooption") {
        // The ID is taken for any input type, but the options are kept only for a combo box.
        takeId(item.comboId);
        if (item.inputType == InputKind::kCombo) ReadOptions(c, item.options, true);
      } else if (n == "groupparent") {
        // Assigns groups to the options read so far, so "combooption" has to come before
        // "groupparent" for the options to receive their group IDs.
        ReadGroupParent(c.Text(), item);
      } else if (n == "groupchild") {
        const std::string text = c.Text();
        // An empty element is accepted for every input type; only a value makes the type matter.
        if (!text.empty() && !IsKindWithGroups(item.inputType)) Fail("[inputtype]５～７の場合に[groupchild]は設定できません。");
        item.groupChild = text;
      } else if (n == "texttype") {
        if (IsTextKind(item.inputType)) item.text.textType = LeadingNumber(c.Text());
      } else if (n == "inputmin" || n == "inputmax") {
        // Chooses the limits of the item's own kind. For kinds that have neither, the reference is
        // bound but the test below keeps it from being written.
        std::string& target = item.inputType == InputKind::kIp ? (n == "inputmin" ? item.ip.minText : item.ip.maxText)
                                                               : (n == "inputmin" ? item.text.minText : item.text.maxText);
        if (IsTextKind(item.inputType) || item.inputType == InputKind::kIp) target = c.Text();
      } else if (n == "regexpression") {
        if (IsTextKind(item.inputType)) item.text.regex = c.Text();
      } else if (n == "textaction") {
        if (IsTextKind(item.inputType)) item.text.textAction = ActionOf(c.Text());
        if (item.inputType == InputKind::kIp) item.ip.textAction = ActionOf(c.Text());
      } else if (n == "tooltip") {
        item.toolTip = c.Text();
      } else if (n == "explain") {
        item.explain = c.Text();
        takeId(item.explainId);
      } else if (n == "childdetail") {
        takeId(item.childDetailId);
        if (!c.Children().empty() && !IsKindWithGroups(item.inputType))
          Fail("[inputtype]５～７の場合に[groupchild]は設定できません。");
        if (item.inputRule == 1 && !c.Text().empty()) ReadChildDetails(c, item);
      }
    }
    if (item.inputType == 0) takeId(item.inputId);

    // Evaluated for each item of the first section but looks only at the first item, so the matter
    // is settled as soon as that one has been read.
    if (m_versionRule && m_section == 0) {
      const DefinitionItem& first = m_def.items.front();
      if (m_def.sections.front().key != "Version" || first.key != "Version")
        Fail("[section], [data]の１個目に[Version]がありません。");
    }
    if (item.key.empty() || item.label.empty()) Fail("[key] または [name]の値がありません。");
    // A combo box with inputrule 1 is exempt because its options come from its child details,
    // which the Validator checks.
    if (item.inputType == InputKind::kCombo && item.inputRule == 0 && item.options.empty())
      Fail("[inputtype]がコンボボックスを指定している状態で[combooption]が存在していません。");
  }

  void ReadGroupParent(const std::string& text, DefinitionItem& item) {
    if (!text.empty() && !IsKindWithGroups(item.inputType)) Fail("[inputtype]５～７の場合に[groupparent]は設定できません。");
    item.groupParent = text;
    item.groupIds = SplitIds(text, false);
    if (item.inputType == InputKind::kCombo) {
      // Option i belongs to the i-th ID; an empty ID ("A||B") is no group.
      const auto perOption = SplitIds(text, true);
      // For three options and "A||B", option 0 gets "A", option 1 no group and option 2 "B".
      // Options beyond the end of the list get no group either.
      for (std::size_t i = 0; i < item.options.size(); ++i)
        item.options[i].groupId = (!text.empty() && i < perOption.size()) ? perOption[i] : std::string();
    }
  }

  // Options of a combooption (level 5) or a childcombooption (level 7).
  void ReadOptions(const XmlNode& list, std::vector<ComboOption>& out, bool requireValues) {
    for (XmlNode o = list.FirstChild(); o; o = o.NextSibling()) {
      ComboOption option;
      // The value is the first attribute, whatever its name. An option without attributes ends the
      // load.
      if (!o.FirstAttributeValue(option.value)) Fail("例外処理が発生しました。");
      option.text = FirstLine(o.Text());
      // Child options skip this test, so empty ones get through the load and are refused later by
      // CheckOptions.
      if (requireValues && (option.text.empty() || option.value.empty()))
        Fail("[combooption]の[no] または値がありません。");
      out.push_back(std::move(option));
    }
  }

  void ReadChildDetails(const XmlNode& list, DefinitionItem& item) {
    for (const XmlNode& d : list.Children()) {
      ChildDetail detail;
      // The element's name is the group ID it belongs to. A node that is not an element gets an
      // empty ID, which CheckItem refuses because no parent can own it.
      detail.groupId = d.IsElement() ? d.Name() : std::string();
      // All details of an item share its one input control; they are alternatives for it.
      detail.controlId = item.inputId;
      if (!d.Text().empty()) {
        for (const XmlNode& e : d.Children()) {
          if (!e.IsElement()) continue;
          const std::string n = e.Name();
          const std::string text = e.Text();
          detail.toolTip = text;
          switch (item.inputType) {
            case InputKind::kCombo:
              if (n == "childcombooption") ReadOptions(e, detail.options, false);
              break;
            case InputKind::kEdit:
            case InputKind::kMasked:
              if (n == "childtexttype") detail.text.textType = LeadingNumber(text);
              else if (n == "childinputmin") detail.text.minText = text;
              else if (n == "childinputmax") detail.text.maxText = text;
              else if (n == "childregexpression") detail.text.regex = text;
              else if (n == "childtextaction") detail.text.textAction = ActionOf(text);
              else if (n == "childinputneed" && !text.empty()) {
                // The flag tells a stated value from an absent one; an empty element counts as
                // absent.
                detail.inputNeed = text;
                detail.hasInputNeed = true;
              }
              break;
            case InputKind::kIp:
              if (n == "childinputmin") detail.ip.minText = text;
              else if (n == "childinputmax") detail.ip.maxText = text;
              else if (n == "childtextaction") detail.ip.textAction = ActionOf(text);
              break;
            default:
              break;
          }
        }
      }
      item.childDetails.push_back(std::move(detail));
    }
  }

  SettingDefinition& m_def;
  bool m_versionRule;
  int m_section = 0;
  int m_data = 0;
};

// Limits that are empty or not purely digits become 0 and the bound. With type 1, a maximum of
// "300" is capped to 255, while a minimum of "300" is read as 256, exceeds any maximum and resets
// the range to 0 to 255. A minimum of "100" with a maximum of "50" resets it the same way.
void NormaliseText(TextLimits& limits) {
  const std::int64_t bound = limits.textType == 1 ? 255 : 65535;
  const std::int64_t max = DigitValue(limits.maxText, bound);
  // The minimum is not capped: one above the bound resets both limits.
  const std::int64_t min = DigitValue(limits.minText, bound + 1);
  limits.maxValue = max < 0 ? bound : max;
  limits.minValue = min < 0 ? 0 : min;
  if (limits.minValue > limits.maxValue) {
    limits.maxValue = bound;
    limits.minValue = 0;
  }
}

void NormaliseIp(IpLimits& limits) {
  bool overflow = false;
  std::uint32_t max = 0xFFFFFFFFu, min = 0;
  if (!ParseIpLimit(limits.maxText, max, overflow) || overflow) max = 0xFFFFFFFFu;
  if (!ParseIpLimit(limits.minText, min, overflow) || overflow) min = 0;
  if (min > max) {
    min = 0;
    max = 0xFFFFFFFFu;
  }
  limits.minValue = min;
  limits.maxValue = max;
}

// Changes the definition as well as checking it: dependents and numeric limits are rebuilt from
// the loaded texts and lists, so a further run starts afresh.
class Validator {
 public:
  explicit Validator(SettingDefinition& def) : m_def(def) {}

  void Run() {
    // Every group ID with the items whose list holds it, built once so that
    // large definitions are checked in linear time. Only items with a
    // group list can have dependents: the checks of parents visit those.
    for (std::size_t i = 0; i < m_def.items.size(); ++i) {
      DefinitionItem& item = m_def.items[i];
      item.dependents.clear();
      if (!item.groupParent.empty() || !item.groupIds.empty()) m_parents.push_back(static_cast<int>(i));
      for (const auto& id : item.groupIds) {
        auto& owners = m_owners[id];
        // Items are visited in ascending order, so comparing with the last entry is enough to
        // count "A|A" in one item once. More than one owner then means that different items use
        // the ID.
        if (owners.empty() || owners.back() != static_cast<int>(i)) owners.push_back(static_cast<int>(i));
      }
    }
    // Has to finish for all items first, because it fills the dependents that the two checks after
    // it read.
    for (std::size_t d = 0; d < m_def.items.size(); ++d) CheckItem(static_cast<int>(d));
    CheckComboParents();
    CheckDetailIds();
  }

 private:
  [[noreturn]] static void Fail(int item, const char* text) { throw DefinitionFault{Data(item, text)}; }
  // Converts the document-wide index into a position within the section by counting back. If
  // section 1 starts at item 3, item 5 is reported as SECTION[1] DATA[2].
  [[noreturn]] void FailSection(int item, const char* text) {
    int within = 0;
    const int section = m_def.items[item].section;
    for (int i = item - 1; i >= 0 && m_def.items[i].section == section; --i) ++within;
    throw DefinitionFault{SectionData(section, within, text)};
  }

  void AddDependent(int parent, int dependent) {
    auto& list = m_def.items[parent].dependents;
    // One dependent may reach the same parent through several details. CheckItem handles the
    // dependents in ascending order, so a repeat can only be the last entry.
    if (!list.empty() && list.back() == dependent) return;
    if (list.size() >= kMaxDependents) Fail(parent, "[groupparent]に依存する子データが1000個を超えています。");
    list.push_back(dependent);
  }

  void CheckOptions(int d, const std::vector<ComboOption>& options) {
    for (const auto& o : options) {
      if (o.text.empty()) FailSection(d, "[combooption]の[no]がありません。");
      if (o.value.empty()) FailSection(d, "[combooption]の値がありません。");
    }
  }

  // Links an item to its parent in one of two ways: with inputrule 0 through its single groupchild
  // ID, with inputrule 1 through the group IDs of its child details, which supply options or
  // limits per group.
  void CheckItem(int d) {
    DefinitionItem& item = m_def.items[d];
    if (item.inputRule == 1) {
      if (item.childDetails.empty()) Fail(d, "[inputrule]に依存関係を設定していますが、[childdetail]の情報がありません。");
      if (!item.groupParent.empty()) Fail(d, "[inputrule]に依存関係を設定しているため、[groupparent]は設定できません。");
    }
    if (item.inputType == InputKind::kCombo) {
      if (item.inputRule == 0) CheckOptions(d, item.options);
      else
        for (const auto& c : item.childDetails) CheckOptions(d, c.options);
    }
    // A rule dependent's own limits apply while its parent's option has no
    // group: they are normalised as any item's.
    if (item.inputType == InputKind::kEdit || item.inputType == InputKind::kMasked) {
      NormaliseText(item.text);
      if (item.inputRule == 1)
        for (auto& c : item.childDetails) NormaliseText(c.text);
    }
    if (item.inputType == InputKind::kIp) {
      NormaliseIp(item.ip);
      if (item.inputRule == 1)
        for (auto& c : item.childDetails) NormaliseIp(c.ip);
    }
    if (item.inputRule == 0) {
      for (const auto& id : item.groupIds) {
        if (m_owners[id].size() > 1) throw DefinitionFault{};  // an ID of two items: no message of its own
      }
      if (!item.groupChild.empty()) {
        auto found = m_owners.find(item.groupChild);
        int parents = 0;
        if (found != m_owners.end()) {
          for (int p : found->second) {
            AddDependent(p, d);
            ++parents;
          }
        }
        // Exactly one item may own the ID: none means the parent is absent, two or more make it
        // ambiguous.
        if (parents != 1) Fail(d, "親子関係で[groupparent]が存在しない または 複数存在します。");
      }
    } else {
      // Remembers the parent found by earlier details, since all of them must lead to the same
      // combo box. If item 3 owns "A" and item 5 owns "B", a dependent with details for "A" and
      // "B" fails at the second.
      int parent = -1;
      for (std::size_t c = 0; c < item.childDetails.size(); ++c) {
        const std::string& id = item.childDetails[c].groupId;
        for (std::size_t k = 0; k < c; ++k)
          if (item.childDetails[k].groupId == id) Fail(d, "[childdetail]内に同じIDが複数存在します。");
        bool found = false;
        auto owners = id.empty() ? m_owners.end() : m_owners.find(id);
        if (owners != m_owners.end()) {
          for (int p : owners->second) {
            if (p == d) continue;
            if (m_def.items[p].inputType != InputKind::kCombo || (parent >= 0 && parent != p))
              Fail(d, "[inputtype]がコンボボックス以外を指定 または [groupparent]が複数存在します。");
            parent = p;
            AddDependent(p, d);
            found = true;
          }
        }
        if (!found) Fail(d, "子IDと一致する[groupparent]がありません。");
      }
    }
  }

  // A combo box with a group list needs at least one dependent, and a combo box that depends on it
  // by rule needs options in every detail, or a choice in the parent would leave it empty.
  void CheckComboParents() {
    for (const int p : m_parents) {
      const DefinitionItem& parent = m_def.items[p];
      if (parent.inputType != InputKind::kCombo || parent.groupParent.empty()) continue;
      for (int d : parent.dependents) {
        const DefinitionItem& dep = m_def.items[d];
        if (dep.inputType != InputKind::kCombo || dep.inputRule != 1) continue;
        if (dep.childDetails.empty())
          Fail(p, "[inputtype]がコンボボックスを指定している状態で子IDが存在していません。");
        for (const auto& c : dep.childDetails)
          if (c.options.empty())
            Fail(d, "[inputtype]でコンボボックスを指定、[inputrule]で依存関係の場合に[childcombooption]が存在していません。");
      }
      if (parent.dependents.empty())
        Fail(p, "[inputtype]でコンボボックスを指定の場合に[groupchild]が存在していません。");
    }
  }

  // Covers the direction that CheckItem leaves open: CheckItem makes sure each detail has a parent
  // ID, this makes sure each group of the parent's options has exactly one detail. With options in
  // groups "A" and "B" and a detail for "A" only, "B" has 0 matches and the check fails.
  void CheckDetailIds() {
    for (const int p : m_parents) {
      const DefinitionItem& parent = m_def.items[p];
      if (parent.options.empty()) continue;
      for (int d : parent.dependents) {
        const DefinitionItem& dep = m_def.items[d];
        if (dep.inputRule != 1 || dep.childDetails.empty()) continue;
        for (const auto& o : parent.options) {
          if (o.groupId.empty()) continue;
          int matches = 0;
          for (const auto& c : dep.childDetails) matches += c.groupId == o.groupId;
          if (matches != 1) {
            char line[96];
            std::snprintf(line, sizeof line, "DATA(親)[%d] DATA(子)[%d] ", p, d);
            throw DefinitionFault{
                line + std::string("[inputrule]で依存関係を指定、親データの[groupparent]のIDと子データの[childdetail]のIDが一致していません。")};
          }
        }
      }
    }
  }

  SettingDefinition& m_def;
  // Group ID to the indexes of the items listing it, ascending and without repeats.
  std::unordered_map<std::string, std::vector<int>> m_owners;
  std::vector<int> m_parents;  // items with a group list, in order
};

}  // namespace

// Text without a leading number gives 0, and anything after the digits is ignored: " -12px" gives
// -12.
int LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  // Any white space before the number, line breaks of a pretty-printed element too.
  while (i < text.size() && IsWhite(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping at the first excess keeps the 64-bit value from overflowing on long digit strings;
    // the result is held at the int maximum, or its negative.
    if (value > std::numeric_limits<int>::max()) {
      value = std::numeric_limits<int>::max();
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// Returns -1 for an empty text or any character that is not a digit, otherwise the number capped
// at the bound.
std::int64_t DigitValue(const std::string& text, std::int64_t bound) {
  if (text.empty()) return -1;
  std::int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return -1;
    // Stops adding digits once past the bound but goes on looking at characters, so with bound 255
    // "3000" stays at 300 and returns 255, while "300x" still returns -1.
    if (value <= bound) value = value * 10 + (ch - '0');
  }
  return value > bound ? bound : value;
}

bool ParseIpLimit(const std::string& text, std::uint32_t& value, bool& overflow) {
  if (!RegexMatch(text, "^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$")) return false;
  std::uint32_t result = 0;
  overflow = false;
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const auto dot = text.find('.', start);
    // The pattern allows one to three digits per part, so the conversion cannot fail; leading
    // zeros are read as decimal.
    const int octet = std::stoi(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (octet > 255) overflow = true;
    result = (result << 8) | static_cast<std::uint32_t>(octet & 0xFF);
    start = dot + 1;
  }
  value = result;
  return true;
}

bool SettingDefinition::Load(const std::string& path, bool versionRule, const DefinitionErrorSink& sink) {
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    sections.clear();
    items.clear();
    if (sink) sink(SectionData(0, 0, "Configファイルのロードに失敗しました。"));
    return false;
  }
  return Load(doc, versionRule, sink);
}

// Replaces any earlier contents. Success means the structure was read; dependents and numeric
// limits are filled only by Validate.
bool SettingDefinition::Load(const XmlDocument& doc, bool versionRule, const DefinitionErrorSink& sink) {
  sections.clear();
  items.clear();
  Loader loader(*this, versionRule);
  try {
    if (!doc.IsLoaded()) loader.Fail("Configファイルのロードに失敗しました。");
    loader.Run(doc);
    return true;
  } catch (const DefinitionFault& fault) {
    if (sink && !fault.line.empty()) sink(fault.line);
  } catch (const std::exception&) {
    // Names the last section stored, or 0 when there is none yet; the data number is given as 0
    // here, not as the item reached.
    if (sink) sink(SectionData(static_cast<int>(sections.size()) - 1 < 0 ? 0 : static_cast<int>(sections.size()) - 1, 0,
                               "例外処理が発生しました。"));
  }
  return false;
}

// Expects items filled by Load and reports only the first problem. After a failure the dependents
// and limits may be filled for some of the items only.
bool SettingDefinition::Validate(const DefinitionErrorSink& sink) {
  Validator validator(*this);
  try {
    validator.Run();
    return true;
  } catch (const DefinitionFault& fault) {
    if (sink && !fault.line.empty()) sink(fault.line);
  } catch (const std::exception&) {
    if (sink) sink("例外処理が発生しました。");
  }
  return false;
}

}  // namespace vx
