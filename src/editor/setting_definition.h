#pragma once
// A setting definition: the XML description of one kind of setting file, from
// which the setting editor is generated. Load reads it (checking the element
// levels and order rules); Validate checks it across items and links parents
// to their dependents. Every failure is reported once through the sink as the
// exact line the error log records with code 12.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

class XmlDocument;

// Input kinds of an item.
namespace InputKind {
constexpr int kCombo = 1;
constexpr int kEdit = 2;
constexpr int kMasked = 3;
constexpr int kIp = 4;
constexpr int kPath = 5;
constexpr int kHidden = 6;    // always written with its default, no row
constexpr int kReadOnly = 7;  // read-only text of the default, always written
}  // namespace InputKind

// Control identifiers: every item owns ten from 40000 + 10 x item number.
constexpr int kFirstItemControlId = 40000;
constexpr int kControlIdsPerItem = 10;
// At most this many items may depend on one parent.
constexpr std::size_t kMaxDependents = 1000;

struct ComboOption {
  std::string text;     // shown
  std::string value;    // stored in the file
  std::string groupId;  // from the parent's groupparent list, or empty
};

// Limits of an edit (input kinds 2, 3, 5). `textType` 1 is free text (lengths
// in CP932 bytes and a pattern), anything else a number (values).
struct TextLimits {
  int textType = 0;
  std::string minText, maxText;
  std::int64_t minValue = 0, maxValue = 0;  // set by Validate
  std::string regex;
  int textAction = 0;
};

// Limits of an IPv4 control (input kind 4); numbers with the first octet most significant.
struct IpLimits {
  std::string minText, maxText;
  std::uint32_t minValue = 0, maxValue = 0xFFFFFFFFu;  // set by Validate
  int textAction = 0;
};

struct ChildDetail {
  std::string groupId;  // the element name
  std::vector<ComboOption> options;
  TextLimits text;
  IpLimits ip;
  std::string inputNeed;  // childinputneed when not empty
  bool hasInputNeed = false;
  std::string toolTip;
  int controlId = 0;  // the item's input control
};

struct DefinitionItem {
  std::string key;
  std::string label;  // `name`
  int section = 0;
  // Current value, initially `default` (cut at its first line break).
  std::string value;
  std::string defaultValue;
  // The value as read from the setting file: CP932 bytes, unconverted, so an
  // untouched value is written back byte for byte.
  std::string fileValueRaw;
  bool valueFromFile = false;  // `value` still is the decoded file value
  bool presentInFile = false;
  bool write = false;
  int inputType = 0;
  int inputRule = 0;
  int dispFlag = 0;
  int commonFlag = 0;
  int inputNeed = 0;
  std::vector<ComboOption> options;
  TextLimits text;
  IpLimits ip;
  std::string groupParent;               // the raw "|"-separated list
  std::vector<std::string> groupIds;     // non-empty IDs of that list
  std::string groupChild;
  std::string toolTip;
  std::string explain;
  std::vector<ChildDetail> childDetails;
  std::vector<int> dependents;           // item numbers, at most kMaxDependents
  // Window identifiers (0: none).
  int labelId = 0, explainId = 0, inputId = 0, extraId = 0, comboId = 0, childDetailId = 0;
  int nextIdOffset = 0;
};

struct SectionDefinition {
  std::string key;   // setting-file section name
  std::string name;  // tab text
  bool presentInFile = false;
  bool hasShownItems = false;
};

// Receives each failure line (the text of the error-log line of code 12).
using DefinitionErrorSink = std::function<void(const std::string&)>;

class SettingDefinition {
 public:
  // Builds the definition from a file; `versionRule` demands that the first
  // section and its first item are both keyed "Version" (setting files).
  bool Load(const std::string& path, bool versionRule, const DefinitionErrorSink& sink);
  // The same from a parsed document (for callers that loaded it already).
  bool Load(const XmlDocument& doc, bool versionRule, const DefinitionErrorSink& sink);
  // Cross-item checks, limits normalised, dependents linked. Run after Load.
  bool Validate(const DefinitionErrorSink& sink);

  std::vector<SectionDefinition> sections;
  std::vector<DefinitionItem> items;
};

// Helpers shared with the editor.
// Leading-number reading ("2x" is 2, "x" is 0), saturating instead of overflowing.
int LeadingNumber(const std::string& text);
// The value of a non-empty string of the digits 0-9 only, capped at `bound`; -1 otherwise.
std::int64_t DigitValue(const std::string& text, std::int64_t bound);
// "a.b.c.d" of one to three digits each; octets above 255 are reported through `overflow`.
bool ParseIpLimit(const std::string& text, std::uint32_t& value, bool& overflow);

}  // namespace vx
