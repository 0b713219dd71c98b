/*
 * Holds one setting file's items while they are edited and turns them back into file bytes. Merge
 * takes the file's values over the defaults and must run before Build, which decides the rows and
 * applies each parent's group to its dependents. After that the On... handlers check the input,
 * store it through SetValue and pass the change on with ApplyGroup. Rules are read through the
 * Effective... methods, which follow the child detail recorded in m_state. FileBytes writes values
 * nobody changed with their original bytes. The view may be null; the state is kept all the same.
 */
#include "editor/setting_editor_model.h"

#include <cstdio>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp932.h"
#include "platform/file_util.h"
#include "platform/regex_match.h"

namespace vx {
namespace {

// Cuts labels, explanations, option texts and read-only values for display only; the stored value
// keeps its full length.
constexpr int kTextCut = 50;
// Bound for a shown value, and the length limit of input kinds that have no limit of their own.
constexpr int kValueCut = 255;
constexpr int kToolTipCut = 500;
constexpr int kPathBytes = 255;
// The path check of the editor: a search that matches any text, so only the
// length limit rejects a path.
const char* const kPathPattern = "(?![\\000-\\031\"<>\\|])*";
const char* const kNumberPattern = "^[-+]?^[0-9]*$";
// The mark of a field whose file value the rules in force refuse (kept until changed).
const std::string kInvalidLabelMark = " (範囲外)";
const std::string kInvalidToolTip = "ファイルの値が入力範囲外です。変更すると範囲内の値だけが入力できます。";

// The search resumes behind the inserted text, so a replacement containing `from` is not replaced
// again. `from` must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// Only '/' separates folders here. A path without one is returned whole, and a path ending in one
// gives an empty name.
std::string FileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Counts decimal digits by repeated division: 1000 gives 4, and 0 gives 1 because the count starts
// there.
int DigitCount(std::int64_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// A key line's section and key, referring to texts that outlive the lookup.
struct SectionKeyRef {
  // Views only, no copies: the strings behind them must stay alive and unchanged while a map holds
  // the key.
  std::string_view section, key;
  bool operator==(const SectionKeyRef&) const = default;
};

struct SectionKeyHash {
  std::size_t operator()(const SectionKeyRef& r) const {
    const std::hash<std::string_view> hash;
    // The factor makes the order count, so section "A" with key "B" usually hashes differently
    // from section "B" with key "A".
    return hash(r.section) * 31 + hash(r.key);
  }
};

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string DottedIp(std::uint32_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  return text;
}

}  // namespace

bool ParseIpValue(const std::string& text, std::uint32_t& value) {
  std::uint32_t result = 0;
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const auto dot = text.find('.', start);
    // The first three fields must end at a dot and the fourth must not, which rejects both "1.2.3"
    // and "1.2.3.4.5".
    if ((part < 3) != (dot != std::string::npos)) return false;
    const std::string field = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (field.size() > 3) return false;
    unsigned octet = 0;
    for (char ch : field) {
      if (ch < '0' || ch > '9') return false;
      octet = octet * 10 + static_cast<unsigned>(ch - '0');
    }
    if (octet > 255) return false;
    // Shifting the earlier octets up keeps the first one most significant, so the results compare
    // in address order, as IpLimits expects.
    result = (result << 8) | octet;
    start = dot + 1;
  }
  value = result;
  return true;
}

// Translates a use into the flags that IsShown, IsWritten and the save-name methods test. Firmware
// registration sets none of them and changes only the button text.
SettingEditParams ParamsForUse(SettingFileUse use) {
  SettingEditParams p;
  switch (use) {
    case SettingFileUse::TerminalSystem:
      p.systemFile = p.settingFile = p.terminalFile = true;
      break;
    case SettingFileUse::TerminalUser:
      p.settingFile = p.terminalFile = true;
      break;
    case SettingFileUse::CommonSystem:
      p.commonFile = p.systemFile = p.settingFile = true;
      break;
    case SettingFileUse::CommonUser:
      p.commonFile = p.settingFile = true;
      break;
    case SettingFileUse::FirmwareRegistration:
      p.okText = "OK";
      break;
  }
  return p;
}

// The state vector is sized from m_def because `definition` has been moved from by then; m_def
// must therefore be declared before m_state in the class.
SettingEditorModel::SettingEditorModel(SettingEditParams params, SettingDefinition definition,
                                       DefinitionErrorSink log)
    : m_params(std::move(params)), m_def(std::move(definition)), m_log(std::move(log)), m_state(m_def.items.size()) {
  // A working copy per item, since ApplyGroup may replace the need with that of a child detail and
  // later restore the item's own.
  for (std::size_t i = 0; i < m_def.items.size(); ++i) m_state[i].inputNeed = m_def.items[i].inputNeed;
}

// Takes over the file's values and marks which sections and items it contains. Items not found
// keep their defaults. The texts are copied into the items, so `file` is not needed afterwards.
void SettingEditorModel::Merge(const SettingFileContent& file) {
  // Names compare as CP932 bytes, exactly; the first line of a key wins. The
  // lookups refer to the file's texts instead of copying them, and each
  // section name is converted once.
  const std::unordered_set<std::string_view> sections(file.sections.begin(), file.sections.end());
  std::unordered_map<SectionKeyRef, const SettingFileKey*, SectionKeyHash> keys;
  keys.reserve(file.keys.size());
  // emplace leaves an existing entry alone, which is what makes the first line of a repeated key
  // win.
  for (const auto& k : file.keys) keys.emplace(SectionKeyRef{k.section, k.key}, &k);
  std::vector<std::string> sectionBytes;
  sectionBytes.reserve(m_def.sections.size());
  for (auto& section : m_def.sections) {
    sectionBytes.push_back(Utf8ToCp932(section.key));
    section.presentInFile = sections.count(sectionBytes.back()) > 0;
  }
  for (auto& item : m_def.items) {
    const std::string key = Utf8ToCp932(item.key);
    const auto found = keys.find(SectionKeyRef{sectionBytes[item.section], key});
    if (found == keys.end()) continue;
    // Hidden and read-only items keep their default even when the file has another value, but they
    // are still marked as present below.
    if (item.inputType >= InputKind::kCombo && item.inputType <= InputKind::kPath) {
      // The raw bytes are kept beside the decoded text so that FileBytes can write them back
      // without a conversion round trip.
      item.fileValueRaw = found->second->value;
      item.value = Cp932ToUtf8(item.fileValueRaw);
      item.valueFromFile = true;
    }
    item.presentInFile = true;
    item.write = true;
  }
}

// dispFlag 1 hides an item in every use. Otherwise a common file hides only items with commonFlag
// 1 that it lacks, while a terminal file shows only what it contains, plus hidden and read-only
// items. Hidden items count as shown here; HasRow takes them out.
bool SettingEditorModel::IsShown(int item) const {
  const DefinitionItem& it = m_def.items[item];
  if (it.dispFlag == 1) return false;
  if (!m_params.settingFile) return true;
  if (m_params.commonFile) return !(it.commonFlag == 1 && !it.presentInFile);
  return it.presentInFile || it.inputType == InputKind::kHidden || it.inputType == InputKind::kReadOnly;
}

bool SettingEditorModel::HasRow(int item) const {
  return IsShown(item) && m_def.items[item].inputType != InputKind::kHidden;
}

// A leading "Version" item gets no check box because IsWritten writes it in a common file
// regardless of any choice.
bool SettingEditorModel::HasWriteCheckBox(int item) const {
  return m_params.commonFile && HasRow(item) && !(item == 0 && m_def.items[0].key == "Version");
}

// Decides what goes into the file, and with it what RequiredMessage demands. In a common file the
// user's check box decides, except for hidden items and a leading "Version"; a read-only item
// follows its check box there too. In a terminal file, presence in the file read decides.
bool SettingEditorModel::IsWritten(int item) const {
  const DefinitionItem& it = m_def.items[item];
  if (it.dispFlag == 1) return false;
  if (!m_params.settingFile) return true;
  if (m_params.commonFile) {
    if (it.inputType == InputKind::kHidden || (item == 0 && it.key == "Version")) return true;
    return HasWriteCheckBox(item) && m_state[item].writeChecked;
  }
  return it.presentInFile || it.inputType == InputKind::kHidden || it.inputType == InputKind::kReadOnly;
}

// Relies on the row flags that Build sets, so it is meaningful only after Build.
std::vector<int> SettingEditorModel::RowItems(int section) const {
  std::vector<int> rows;
  for (int i = 0; i < ItemCount(); ++i)
    if (m_def.items[i].section == section && m_state[i].row) rows.push_back(i);
  return rows;
}

bool SettingEditorModel::SectionHasRows(int section) const {
  return section >= 0 && section < static_cast<int>(m_def.sections.size()) && m_def.sections[section].hasShownItems;
}

// A detail index of 0 or more selects the child detail chosen by the parent's group; a negative
// one means the item's own limits. ApplyGroup sets the index.
const TextLimits& SettingEditorModel::EffectiveTextLimits(int item) const {
  const auto& it = m_def.items[item];
  return m_state[item].detail >= 0 ? it.childDetails[m_state[item].detail].text : it.text;
}

const IpLimits& SettingEditorModel::EffectiveIpLimits(int item) const {
  const auto& it = m_def.items[item];
  return m_state[item].detail >= 0 ? it.childDetails[m_state[item].detail].ip : it.ip;
}

const std::vector<ComboOption>& SettingEditorModel::EffectiveOptions(int item) const {
  const auto& it = m_def.items[item];
  return m_state[item].detail >= 0 ? it.childDetails[m_state[item].detail].options : it.options;
}

// Needs 1 and 3 get the asterisk, even while a need 3 item is disabled. The out-of-range mark is
// added after the cut, so a long label cannot push it out.
std::string SettingEditorModel::LabelText(int item) const {
  const int need = m_state[item].inputNeed;
  return (need == 1 || need == 3 ? "* " : "  ") + TruncateCp932(m_def.items[item].label, kTextCut) +
         (m_state[item].invalid ? kInvalidLabelMark : "");
}

std::string SettingEditorModel::ExplainText(int item) const { return TruncateCp932(m_def.items[item].explain, kTextCut); }

std::string SettingEditorModel::ToolTipText(int item) const {
  const auto& it = m_def.items[item];
  const std::string& tip = m_state[item].detail >= 0 ? it.childDetails[m_state[item].detail].toolTip : it.toolTip;
  // The definition spells a line break as the four characters \r\n with real backslashes. The cut
  // comes first and so applies to that spelling.
  const std::string text = ReplaceAll(TruncateCp932(tip, kToolTipCut), "\\r\\n", "\n");
  if (!m_state[item].invalid) return text;
  return text.empty() ? kInvalidToolTip : kInvalidToolTip + ("\n" + text);
}

std::vector<std::string> SettingEditorModel::OptionTexts(int item) const {
  std::vector<std::string> texts;
  for (const auto& o : EffectiveOptions(item)) texts.push_back(TruncateCp932(o.text, kTextCut));
  return texts;
}

// Returns the first option with the stored value, or -1 when the options in force do not contain
// it; the value itself is not touched.
int SettingEditorModel::SelectedOption(int item) const {
  const auto& options = EffectiveOptions(item);
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i].value == m_def.items[item].value) return static_cast<int>(i);
  return -1;
}

int SettingEditorModel::LengthLimit(int item) const {
  const auto& it = m_def.items[item];
  if (it.inputType == InputKind::kPath) return kPathBytes;
  if (it.inputType != InputKind::kEdit && it.inputType != InputKind::kMasked) return kValueCut;
  const TextLimits& limits = EffectiveTextLimits(item);
  // Free text is limited by its maximum length, a number by the digits of its maximum: a maximum
  // of 1000 allows 4 characters.
  return limits.textType == 1 ? static_cast<int>(limits.maxValue) : DigitCount(limits.maxValue);
}

std::string SettingEditorModel::ShownFor(int item, const std::string& value) const {
  const auto& it = m_def.items[item];
  switch (it.inputType) {
    case InputKind::kEdit:
    case InputKind::kMasked:
    case InputKind::kPath:
      // A marked file value is shown whole: the user sees what is kept.
      if (m_state[item].invalid) return TruncateCp932(value, kValueCut);
      // Only the display is shortened. The stored value can be longer, which is why OnTextEdited
      // compares the input with the shown text.
      return TruncateCp932(TruncateCp932(value, kValueCut), static_cast<std::size_t>(LengthLimit(item)));
    case InputKind::kIp: {
      std::uint32_t ip = 0;
      return !value.empty() && ParseIpValue(value, ip) ? DottedIp(ip) : std::string();
    }
    case InputKind::kReadOnly:
      return TruncateCp932(value, kTextCut);
    default:
      return {};
  }
}

void SettingEditorModel::ShowValue(int item) {
  // The shown text is refreshed even without a view or row, because the edit handlers use it to
  // detect an unchanged field.
  m_state[item].shown = ShownFor(item, m_def.items[item].value);
  if (!m_view || !m_state[item].row) return;
  if (m_def.items[item].inputType == InputKind::kCombo) m_view->SetItemSelection(item, SelectedOption(item));
  else m_view->SetItemText(item, m_state[item].shown);
}

// Stores a new value and ends the use of the raw file bytes. Changing "5" to "6" and back to "5"
// does not restore them: the value is then converted from the decoded text.
void SettingEditorModel::SetValue(int item, const std::string& value) {
  auto& it = m_def.items[item];
  if (it.value == value) return;  // an untouched value keeps its file bytes
  it.value = value;
  it.valueFromFile = false;
}

// Records a fatal fault. The flag is set before the sink is tested, so the failure is remembered
// even when no log is attached.
void SettingEditorModel::LogItem(int item, const char* activity) {
  m_failed = true;
  if (!m_log) return;
  char head[32];
  std::snprintf(head, sizeof head, "DATA[%d] ", item);
  m_log(head + std::string(activity) + "例外処理が発生しました。");
}

// For a combo, the group of the first option with the current value, or empty when none matches.
// Other parents return their raw list; ApplyGroup stores it but enables their dependents by
// whether the parent is empty.
std::string SettingEditorModel::CurrentGroup(int parent) const {
  const auto& p = m_def.items[parent];
  if (p.inputType != InputKind::kCombo) return p.groupParent;
  const auto& options = EffectiveOptions(parent);
  for (const auto& o : options)
    if (o.value == p.value) return o.groupId;
  return {};
}

// Runs in two passes, because ApplyGroup skips dependents without a row: all row flags must be
// settled before the first group is applied, wherever the dependents stand in the list.
bool SettingEditorModel::Build(SettingEditorView* view) {
  m_view = view;
  for (auto& s : m_def.sections) s.hasShownItems = false;
  for (int i = 0; i < ItemCount(); ++i) {
    auto& st = m_state[i];
    st.row = HasRow(i);
    // The check boxes start with the items the file already contains, so saving a common file
    // again writes the same selection by default.
    st.writeChecked = m_def.items[i].presentInFile;
    st.enabled = true;
    st.invalid = false;
    if (st.row) m_def.sections[m_def.items[i].section].hasShownItems = true;
    st.shown = ShownFor(i, m_def.items[i].value);
  }
  // While this is set, ApplyGroup marks a refused value instead of clearing it. It is reset on the
  // failure path too, or later edits would keep refused values.
  m_opening = true;
  for (int i = 0; i < ItemCount(); ++i) {
    if (!ApplyGroup(i, CurrentGroup(i))) {
      m_opening = false;
      LogItem(i, "画面生成にて");
      return false;
    }
  }
  m_opening = false;
  return true;
}

void SettingEditorModel::ClearInvalid(int item) {
  if (!m_state[item].invalid) return;
  m_state[item].invalid = false;
  if (!m_view || !m_state[item].row) return;
  // Label and tooltip both carry the mark, so both must be redrawn once it is gone.
  m_view->SetItemLabel(item, LabelText(item));
  m_view->SetItemToolTip(item, ToolTipText(item));
}

// Brings the rows that depend on `parent` in line with its group. The parent's new value must be
// stored first, since it is read here. It returns false when a rule dependent has no child detail
// for the group, which the callers treat as fatal.
bool SettingEditorModel::ApplyGroup(int parent, const std::string& group) {
  const DefinitionItem& p = m_def.items[parent];
  if (p.dependents.empty()) return true;
  const int parentAction =
      p.inputType == InputKind::kIp ? EffectiveIpLimits(parent).textAction : EffectiveTextLimits(parent).textAction;
  for (int d : p.dependents) {
    ItemState& st = m_state[d];
    if (!st.row) continue;
    const DefinitionItem& dep = m_def.items[d];
    st.group = group;
    // These dependents are only switched on or off. That covers all dependents of a parent that is
    // not a combo, and those of a combo with inputRule 0.
    if ((p.inputType == InputKind::kCombo && dep.inputRule == 0) || p.inputType != InputKind::kCombo) {
      bool enabled;
      // An option without a group disables the dependent even if its groupChild is empty as well.
      if (p.inputType == InputKind::kCombo) enabled = !group.empty() && group == dep.groupChild;
      else enabled = parentAction == 1 ? !p.value.empty() : p.value.empty();
      st.enabled = enabled;
      if (m_view) m_view->SetItemEnabled(d, enabled);
      continue;
    }
    // A rule dependent: the child detail of the group, or with an option
    // without a group the item's own rules.
    int detail = -1;
    // An empty group leaves the index at -1 and so returns the dependent to its own rules; only a
    // named group without a child detail is a fault.
    if (!group.empty()) {
      for (std::size_t c = 0; c < dep.childDetails.size(); ++c)
        if (dep.childDetails[c].groupId == group) detail = static_cast<int>(c);
      if (detail < 0) {
        LogItem(d, "相関関係切り替えにて");
        return false;
      }
    }
    // Must be set before the calls below: options, length limit and validity are all looked up
    // through this index.
    st.detail = detail;
    const ChildDetail* cd = detail >= 0 ? &dep.childDetails[detail] : nullptr;
    // The child's need applies only when it was given; otherwise the item's own need comes back,
    // undoing that of an earlier group.
    st.inputNeed = cd && cd->hasInputNeed ? LeadingNumber(cd->inputNeed) : dep.inputNeed;
    if (dep.inputType == InputKind::kCombo) {
      // The new option list may lack the current value. The selection is then -1, and the value
      // stays until the user chooses.
      if (m_view) m_view->SetItemOptions(d, OptionTexts(d), SelectedOption(d));
    } else {
      if (dep.inputType != InputKind::kIp && m_view) m_view->SetItemLengthLimit(d, LengthLimit(d));
      const bool valid = dep.inputType == InputKind::kIp ? IsValidIp(d, dep.value) : IsValidText(d, dep.value);
      // On opening, a value the rules refuse stays as the file has it (an
      // untouched save changes no byte) and the field is marked; a parent
      // the user changed clears it.
      st.invalid = !valid && m_opening;
      if (!valid && !m_opening) SetValue(d, "");
      // Comes after the mark and value are settled, because ShownFor cuts a marked value
      // differently.
      ShowValue(d);
    }
    if (m_view) m_view->SetItemLabel(d, LabelText(d));
    if (m_view) m_view->SetItemToolTip(d, ToolTipText(d));
  }
  return true;
}

// Checks a text against the rules in force. Line breaks and characters that CP932 cannot hold are
// refused for every kind, since the value must fit one line of the file.
bool SettingEditorModel::IsValidText(int item, const std::string& text) const {
  if (HasLineBreak(text) || !Cp932CanHold(text)) return false;
  const auto& it = m_def.items[item];
  const std::size_t bytes = Cp932Length(text);
  if (it.inputType == InputKind::kPath) return bytes <= kPathBytes && RegexMatch(text, kPathPattern);
  const TextLimits& limits = EffectiveTextLimits(item);
  if (limits.textType == 1) {
    // Lengths count CP932 bytes, not characters: "あ" takes two. An empty text is refused here when
    // the minimum is 1 or more.
    if (static_cast<std::int64_t>(bytes) < limits.minValue || static_cast<std::int64_t>(bytes) > limits.maxValue)
      return false;
    return limits.regex.empty() || RegexMatch(text, limits.regex);
  }
  // An empty number is accepted whatever the minimum; a required entry is enforced separately by
  // RequiredMessage.
  if (text.empty()) return true;
  if (!RegexMatch(text, kNumberPattern)) return false;
  // The cap lies one above the maximum so that long digit strings still compare as too large: with
  // a maximum of 100, "99999" reads as 101 and is refused.
  const std::int64_t value = DigitValue(text, limits.maxValue + 1);
  return value >= limits.minValue && value <= limits.maxValue;
}

bool SettingEditorModel::IsValidIp(int item, const std::string& text) const {
  if (text.empty()) return true;
  std::uint32_t value = 0;
  if (!ParseIpValue(text, value)) return false;
  const IpLimits& limits = EffectiveIpLimits(item);
  return value >= limits.minValue && value <= limits.maxValue;
}

// Puts the stored value back on screen and returns the focus. Callers must first replace a stored
// value that is itself invalid. m_refocused stays set until an edit is accepted.
void SettingEditorModel::Refuse(int item, const std::string& fallbackShown) {
  (void)fallbackShown;
  ShowValue(item);
  if (m_view) m_view->FocusItem(item);
  m_refocused = true;
}

EditOutcome SettingEditorModel::OnTextEdited(int item, const std::string& text) {
  auto& it = m_def.items[item];
  // Compared with what was shown, not with the stored value: leaving a field whose display was cut
  // must not store the shortened text.
  if (text == m_state[item].shown) return EditOutcome::kUnchanged;
  // Cleared before the check because the mark also changes how ShowValue cuts the text.
  ClearInvalid(item);
  if (!IsValidText(item, text)) {
    // Put the previous value back; when that one fails the check too, clear.
    if (!IsValidText(item, it.value)) SetValue(item, "");
    Refuse(item, {});
    return EditOutcome::kRefused;
  }
  std::string value = text;
  const bool number = (it.inputType == InputKind::kEdit || it.inputType == InputKind::kMasked) &&
                      EffectiveTextLimits(item).textType != 1;
  // Numbers lose their leading zeros: "007" is stored as "7". The check above has already ensured
  // that the cap does not alter the value.
  if (number && !value.empty()) value = std::to_string(DigitValue(value, EffectiveTextLimits(item).maxValue));
  SetValue(item, value);
  ShowValue(item);
  m_refocused = false;
  if (it.inputType != InputKind::kPath && !ApplyGroup(item, CurrentGroup(item))) return EditOutcome::kFatal;
  return EditOutcome::kAccepted;
}

EditOutcome SettingEditorModel::OnIpEdited(int item, const std::string& text) {
  auto& it = m_def.items[item];
  std::string value;
  std::uint32_t ip = 0;
  bool parsed = text.empty() || ParseIpValue(text, ip);
  if (!text.empty() && parsed) value = DottedIp(ip);
  if (parsed && value == m_state[item].shown) return EditOutcome::kUnchanged;
  ClearInvalid(item);
  if (!parsed || !IsValidIp(item, value)) {
    if (!IsValidIp(item, it.value)) SetValue(item, "");
    Refuse(item, {});
    return EditOutcome::kRefused;
  }
  SetValue(item, value);
  ShowValue(item);
  m_refocused = false;
  if (!ApplyGroup(item, CurrentGroup(item))) return EditOutcome::kFatal;
  return EditOutcome::kAccepted;
}

// An index outside the list or an option with an empty value is treated as a fatal fault, not as
// user error. A value that the file cannot hold is only refused, and the old selection returns.
EditOutcome SettingEditorModel::OnOptionChosen(int item, int index) {
  const auto& options = EffectiveOptions(item);
  if (index < 0 || index >= static_cast<int>(options.size()) || options[index].value.empty()) {
    LogItem(item, "画面操作にて");
    return EditOutcome::kFatal;
  }
  if (HasLineBreak(options[index].value) || !Cp932CanHold(options[index].value)) {
    Refuse(item, {});
    return EditOutcome::kRefused;
  }
  // Two options may share a value but differ in group. Choosing the second goes on, although the
  // value stays the same, so that its group takes effect.
  if (options[index].value == m_def.items[item].value && index == SelectedOption(item)) return EditOutcome::kUnchanged;
  SetValue(item, options[index].value);
  m_refocused = false;
  // The chosen option's group is passed directly; CurrentGroup would return that of the first
  // option with the same value.
  if (!ApplyGroup(item, options[index].groupId)) return EditOutcome::kFatal;
  return EditOutcome::kAccepted;
}

// Builds one line per missing entry; an empty result means that nothing is missing. Items that
// will not be written are not demanded.
std::string SettingEditorModel::RequiredMessage() const {
  std::string message;
  for (int i = 0; i < ItemCount(); ++i) {
    if (!IsWritten(i)) continue;
    const auto& it = m_def.items[i];
    const int need = m_state[i].inputNeed;
    const bool empty = TrimBlanks(it.value).empty();
    // Need 1 is demanded even while the field is disabled, need 3 only while it is enabled. A
    // value of blanks alone counts as empty.
    if ((need == 1 && empty) || (need == 3 && m_state[i].enabled && empty))
      message += m_def.sections[it.section].name + " " + it.label + "が入力されていません。\r\n";
  }
  return message;
}

std::string SettingEditorModel::CommonSaveFolder() const {
  // No separator is inserted, so programFolder has to end with one.
  return m_params.programFolder + (m_params.systemFile ? "Data/Sys/" : "Data/User/");
}

std::string SettingEditorModel::CommonSaveFilter() const {
  return m_params.systemFile ? "システム設定ファイル (*.ini)|*.ini||" : "ユーザ設定ファイル (*.ini)|*.ini||";
}

// Returns the text to show, or an empty string when the name is acceptable. Only the start of the
// file name is tested, with exact case; folder and extension play no part.
std::string SettingEditorModel::CommonFileNameError(const std::string& path) const {
  const std::string name = FileName(path);
  if (m_params.systemFile)
    return name.starts_with("vex_sys") ? std::string() : "ファイル名はvex_sys～という形式で保存してください。";
  return name.starts_with("vex_user") ? std::string() : "ファイル名はvex_user～という形式で保存してください。";
}

std::string SettingEditorModel::FileBytes() const {
  SettingFileWriter writer;
  for (int i = 0; i < ItemCount(); ++i) {
    if (!IsWritten(i)) continue;
    const auto& it = m_def.items[i];
    const std::string& value = it.inputType == InputKind::kHidden ? it.defaultValue : it.value;
    // A value still as read goes out as its original bytes; defaults and edited values are
    // converted. Hidden items are written with their default in any case.
    const std::string bytes = it.valueFromFile && it.inputType != InputKind::kHidden ? it.fileValueRaw : Utf8ToCp932(value);
    writer.Add(Utf8ToCp932(m_def.sections[it.section].key), Utf8ToCp932(it.key), bytes);
  }
  return writer.Bytes();
}

// A failed write is logged and returned but does not set m_failed, which keeps it apart from the
// definition faults that LogItem records.
bool SettingEditorModel::WriteFile(const std::string& path) {
  // The old file is replaced only by a complete new one.
  if (WriteFileAtomically(path, FileBytes())) return true;
  if (m_log) m_log("DATA[0] iniファイル書き込みにて例外処理が発生しました。");
  return false;
}

}  // namespace vx
