/*
 * Keeps a numbered schedule in two ini files, one for its settings and target terminals and one
 * for the result of its run, and turns both into the texts the windows show. A read loads the
 * document afresh and copies keys into the entry's members; a write loads it too, changes only its
 * own keys and saves the whole, so the other keys of a shared file survive. Init must come first,
 * because it builds both paths. The helpers work on a document already loaded, which lets Load and
 * the combined writes handle several parts with one file access.
 */
#include "schedule/schedule_entry.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace vx {

namespace {

constexpr char kSettingsSection[] = "ScheduleSettings";
constexpr char kResultSection[] = "ScheduleResult";
// A stored -2 therefore reads as missing too, so no key may use -2 as a real value.
constexpr long kMissing = -2;  // the read default: getting it back means the key is missing

enum class KeyType { kInt, kBool, kText };

// Ties an ini key to the member that holds it. Exactly one of `number` and `text` is set: `text`
// for kText, `number` for kInt and kBool, so the type must be checked before either is used.
struct SettingsKey {
  const char* name;
  KeyType type;
  int ScheduleSettings::*number;
  std::string ScheduleSettings::*text;
};

// The member name itself becomes the key in the file, so renaming a member of ScheduleSettings
// changes the file format and leaves existing files without that key.
#define VX_INT(k) {#k, KeyType::kInt, &ScheduleSettings::k, nullptr}
#define VX_BOOL(k) {#k, KeyType::kBool, &ScheduleSettings::k, nullptr}
#define VX_TEXT(k) {#k, KeyType::kText, nullptr, &ScheduleSettings::k}

// The keys from "OperatTiming" to "TermReboot", in the order they are read and written.
const SettingsKey kSettingsKeys[] = {
    VX_INT(OperatTiming),        VX_INT(AppointDateYear),     VX_INT(AppointDateMonth),
    VX_INT(AppointDateDay),      VX_INT(AppointDateHour),     VX_INT(AppointDateSecond),
    VX_BOOL(EverySundayCheck),   VX_BOOL(EveryMondayCheck),   VX_BOOL(EveryTuesdayCheck),
    VX_BOOL(EveryWednesdayCheck), VX_BOOL(EveryThursdayCheck), VX_BOOL(EveryFridayCheck),
    VX_BOOL(EverySaturdayCheck), VX_INT(EveryWeekTimeHour),   VX_INT(EveryWeekTimeSecond),
    VX_INT(EveryMonthDateDay),   VX_INT(EveryMonthDateHour),  VX_INT(EveryMonthDateSecond),
    VX_INT(BeginMode),           VX_INT(BeginPermTime),       VX_INT(OtherSchedule),
    VX_INT(AfterOtherMode),      VX_INT(WaitTime),            VX_INT(ProcessKind),
    VX_BOOL(FirmBootWrite),      VX_BOOL(FirmApplWrite),      VX_BOOL(FirmOtherWrite),
    VX_TEXT(FirmBootFileName),   VX_TEXT(FirmApplFileName),   VX_TEXT(FirmOtherFileName),
    VX_BOOL(OtherSetupFileWrite), VX_BOOL(SysSetupFileWrite), VX_BOOL(UserSetupFileWrite),
    VX_BOOL(DialSetupFileWrite), VX_TEXT(OtherSetupFile1Name), VX_TEXT(OtherSetupFile2Name),
    VX_TEXT(OtherSetupFile3Name), VX_BOOL(SysSetupFileRead),  VX_BOOL(UserSetupFileRead),
    VX_BOOL(DialSetupFileRead),  VX_BOOL(TermReboot),
};

#undef VX_INT
#undef VX_BOOL
#undef VX_TEXT

// The number is not padded: "TargetTerm" and 7 give "TargetTerm7".
std::string Key(const char* prefix, int n) { return prefix + std::to_string(n); }

// GetInt with the default -2.
long GetInt(const ProfileDocument& doc, const char* section, const std::string& key) {
  const std::optional<std::string> raw = doc.Read(section, key);
  // An empty value counts as missing, while a value without digits goes on to ScheduleDecimal and
  // reads as 0.
  if (!raw || raw->empty()) return kMissing;
  return ScheduleDecimal(*raw);
}

std::string GetString(const ProfileDocument& doc, const char* section, const std::string& key) {
  return doc.Read(section, key).value_or(std::string());
}

bool WriteInt(ProfileDocument& doc, const char* section, const std::string& key, long value) {
  return doc.Write(section, key, std::to_string(value));
}

bool WriteString(ProfileDocument& doc, const char* section, const std::string& key, const std::string& text) {
  return doc.Write(section, key, "\"" + text + "\"");
}

// Splits at "," into at most `fields` parts, the last taking the rest of the line.
std::vector<std::string> SplitFields(const std::string& line, std::size_t fields) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Stops one part short of `fields`, so that the rest stays whole: "a,b,c,d,e" with 4 fields
  // gives "a", "b", "c" and "d,e". An empty line still gives one empty part.
  while (out.size() + 1 < fields) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string::npos) break;
    out.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

// Reads the numbered lines of a section; the loop stops at the keys present,
// whatever count a damaged file claims.
bool ReadLines(const ProfileDocument& doc, const char* section, bool withResult, ScheduleTargetList& list) {
  // The list is emptied before anything can fail, so after a false result it holds just the lines
  // that came before the bad one.
  list.Clear();
  long count = GetInt(doc, section, "TargetTermCount");
  if (count == kMissing || count < 0) count = 0;
  for (long n = 1; n <= count; ++n) {
    const std::optional<std::string> line = doc.Read(section, Key("TargetTerm", static_cast<int>(n)));
    // The first gap in the numbering ends the reading, which also bounds the loop when the count
    // is far too large.
    if (!line || line->empty()) return false;
    std::vector<std::string> fields = SplitFields(*line, withResult ? 5 : 4);
    // A result line must have all five fields; a target line keeps what it has.
    if (withResult && fields.size() != 5) return false;
    // Pads a short target line with empty fields, so the indexing below stays in range.
    fields.resize(withResult ? 5 : 4);
    ScheduleTarget item;
    std::size_t f = 0;
    // The result code leads a result line and moves the four common fields along by one; `f` takes
    // care of that shift.
    if (withResult) item.result = ScheduleDecimal(fields[f++]);
    item.termId = fields[f++];
    item.ipAddr = fields[f++];
    item.macAddr = fields[f++];
    item.machineName = fields[f++];
    // Add keeps one item per termId, so of two lines with the same terminal the later one wins and
    // the list can end up shorter than the count.
    list.Add(item);
  }
  return true;
}

// LF is not among the blanks because NumberedKeys has already split the text there.
bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankByte(s.back())) s.remove_suffix(1);
  return s;
}

// The gap from 0xA0 to 0xDF is left out because half-width katakana there are single bytes.
bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The last "]" of a CP932 line that is a character of its own: the byte 0x5D
// is also the second byte of 転, ゾ and many others.
std::size_t LastCloseBracket(std::string_view s) {
  // The scan has to run forwards from the start: seen from the end, a 0x5D cannot be told from the
  // second half of a character. A lead byte at the very end has no partner and is passed over
  // alone.
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsCp932Lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      ++i;
    } else if (s[i] == ']') {
      found = i;
    }
  }
  return found;
}

bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Case is folded for ASCII alone; a byte from 0x80 up in `a` makes the names differ, even when
    // `b` holds the same byte.
    if (x >= 0x80 || std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// "TargetTerm" and digits, in any case.
bool IsNumberedKey(std::string_view key) {
  constexpr std::string_view kPrefix = "TargetTerm";
  // At least one digit must follow the prefix. "TargetTermCount" fails at its "C", so the count
  // key is not taken for a line.
  if (key.size() <= kPrefix.size() || !SameAsciiName(key.substr(0, kPrefix.size()), kPrefix)) return false;
  for (const char c : key.substr(kPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

// Every numbered key of the section as the document finds it (its first
// section of that name), whatever count the file claims and whatever gaps it
// has: the lines of an earlier, larger list all go.
std::vector<std::string> NumberedKeys(const ProfileDocument& doc, std::string_view section) {
  const std::string bytes = doc.Bytes();
  std::vector<std::string> keys;
  bool inSection = false;
  bool seen = false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);  // LF is never part of a double-byte character
    if (end == std::string::npos) end = bytes.size();
    const std::string_view body = TrimBlanks(std::string_view(bytes).substr(start, end - start));
    start = end + 1;
    if (body.empty() || body.front() == ';') continue;
    if (body.front() == '[') {
      const std::size_t close = LastCloseBracket(body);
      if (close != std::string_view::npos) {
        // Once the section has been seen, a later header of the same name switches `inSection`
        // off, so keys of a repeated section are not collected.
        inSection = !seen && SameAsciiName(TrimBlanks(body.substr(1, close - 1)), section);
        seen = seen || inSection;
        continue;
      }
    }
    // A line that opens with "[" but has no closing bracket also arrives here and is treated like
    // a key line.
    if (!inSection) continue;
    const std::size_t eq = body.find('=');  // 0x3D is never a second byte either
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(body.substr(0, eq));
    if (IsNumberedKey(key)) keys.emplace_back(key);
  }
  return keys;
}

// Replaces the numbered lines of a section.
bool WriteLines(ProfileDocument& doc, const char* section, bool withResult, const ScheduleTargetList& list) {
  // The old lines go before the new ones are written. If a list shrinks from 5 to 3, TargetTerm4
  // and TargetTerm5 would otherwise stay in the file. The keys are gathered into a list of their
  // own first, so changing the document does not disturb the loop.
  for (const std::string& key : NumberedKeys(doc, section))
    if (!doc.Write(section, key, std::nullopt)) return false;
  if (!WriteInt(doc, section, "TargetTermCount", list.Count())) return false;
  int n = 0;
  for (const ScheduleTarget& item : list.Items()) {
    std::string line;
    if (withResult) line = std::to_string(item.result) + ",";
    // The machine name must stay last: SplitFields gives the last field the rest of the line, so a
    // comma in this name survives the next read, whereas one in an earlier field would shift those
    // after it.
    line += item.termId + "," + item.ipAddr + "," + item.macAddr + "," + item.machineName;
    if (!WriteString(doc, section, Key("TargetTerm", ++n), line)) return false;
  }
  return true;
}

// The readers of ScheduleEntry ignore this result and go by the keys they find; its writers stop
// on false, before they change or save anything.
bool LoadDoc(ProfileDocument& doc, const std::string& path) { return doc.Load(path); }

// Saves a document, creating its folder. The settings file is read-only
// between writes; it is replaced by a file that is read-only from its
// creation, so that a crash in the middle of a save cannot leave it writable.
bool SaveDoc(ProfileDocument& doc, const std::string& path, bool readOnlyBetweenWrites) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (!readOnlyBetweenWrites) return doc.Save();
  // Without a change the file is not rewritten; only its read-only attribute is set again, in case
  // it was lost.
  if (!doc.Changed()) {
    if (FileExists(path)) SetReadOnlyAttribute(path, true);
    return true;
  }
  return WriteReadOnlyFileAtomically(path, doc.Bytes());
}

// A file that does not exist counts as removed, so deleting twice succeeds.
bool RemoveFile(const std::string& path, bool clearAttributes) {
  if (!FileExists(path)) return true;
  if (clearAttributes) SetReadOnlyAttribute(path, false);
  std::error_code ec;
  return std::filesystem::remove(path, ec) && !ec;
}

}  // namespace

// Skips blanks and tabs, takes one optional sign and stops at the first character that is not a
// digit: "12abc" gives 12, and "" or "abc" gives 0. It has no failure result, which is why GetInt
// tests for missing and empty values itself.
long ScheduleDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Unsigned arithmetic lets a long number wrap modulo 2^32 without undefined behaviour:
  // "4294967295" ends as -1.
  std::uint32_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

// Days count from 0 for Sunday to 6 for Saturday, the order of kDays in TimingText; any other day
// reads as not set.
int ScheduleSettings::Weekday(int day) const {
  switch (day) {
    case 0: return EverySundayCheck;
    case 1: return EveryMondayCheck;
    case 2: return EveryTuesdayCheck;
    case 3: return EveryWednesdayCheck;
    case 4: return EveryThursdayCheck;
    case 5: return EveryFridayCheck;
    case 6: return EverySaturdayCheck;
    default: return 0;
  }
}

// Stores any non-zero `on` as 1 and ignores a day outside 0 to 6.
void ScheduleSettings::SetWeekday(int day, int on) {
  int* flags[7] = {&EverySundayCheck,   &EveryMondayCheck, &EveryTuesdayCheck, &EveryWednesdayCheck,
                   &EveryThursdayCheck, &EveryFridayCheck, &EverySaturdayCheck};
  if (day >= 0 && day < 7) *flags[day] = on ? 1 : 0;
}

// Keeps termId unique. A known terminal is overwritten where it stands, so the order of the list,
// and with it the line numbers in the file, does not change.
void ScheduleTargetList::Add(const ScheduleTarget& item) {
  for (ScheduleTarget& existing : m_items) {
    if (existing.termId == item.termId) {
      existing = item;
      return;
    }
  }
  m_items.push_back(item);
}

// The pointer leads into the list itself, so it must not be kept across a change to the list. Null
// means the terminal is not listed.
const ScheduleTarget* ScheduleTargetList::Find(const std::string& termId) const {
  for (const ScheduleTarget& item : m_items)
    if (item.termId == termId) return &item;
  return nullptr;
}

const ScheduleTarget* ScheduleTargetList::At(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &m_items[static_cast<std::size_t>(index)];
}

bool ScheduleTargetList::Remove(const std::string& termId) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->termId == termId) {
      // Erasing makes the iterator invalid, so the loop has to end here; since Add keeps termId
      // unique, there is no second match to look for.
      m_items.erase(it);
      return true;
    }
  }
  return false;
}

// Only sets the number and paths and touches no file. The folder is joined without a separator, so
// it must end in "/": "/x/" and 3 give "/x/Schedule/ScheduleSettings03.ini".
void ScheduleEntry::Init(int number, std::string programFolder) {
  m_number = number;
  m_folder = std::move(programFolder);
  char name[64];
  std::snprintf(name, sizeof name, "Schedule/ScheduleSettings%02d.ini", number);
  m_settingsPath = m_folder + name;
  std::snprintf(name, sizeof name, "Schedule/Result/ScheduleResult%02d.ini", number);
  m_resultPath = m_folder + name;
}

namespace {

// Leaves `enabled` as it was when the key is missing, so a caller that wants a default must set it
// beforehand, as Load does.
int ReadEnabledFrom(const ProfileDocument& doc, int& enabled) {
  const long v = GetInt(doc, kSettingsSection, "SchEnabled");
  if (v == kMissing) return 0;
  enabled = v != 0 ? 1 : 0;
  return 1;
}

int ReadSettingsFrom(const ProfileDocument& doc, ScheduleSettings& settings, int& loaded) {
  // Reads into a local record, so that a missing number halfway leaves the caller's settings
  // whole; then only `loaded` drops to 0. A missing text key is no failure and reads as empty.
  ScheduleSettings read;
  for (const SettingsKey& key : kSettingsKeys) {
    if (key.type == KeyType::kText) {
      read.*key.text = GetString(doc, kSettingsSection, key.name);
      continue;
    }
    const long v = GetInt(doc, kSettingsSection, key.name);
    if (v == kMissing) {
      loaded = 0;
      return 0;
    }
    read.*key.number = key.type == KeyType::kBool ? (v != 0 ? 1 : 0) : static_cast<int>(v);
  }
  settings = read;
  loaded = 1;
  return 1;
}

// A failure partway leaves the document half changed, so callers must drop it without saving, as
// they do here.
bool WriteSettingsTo(ProfileDocument& doc, const ScheduleSettings& settings) {
  for (const SettingsKey& key : kSettingsKeys) {
    const bool ok = key.type == KeyType::kText
                        ? WriteString(doc, kSettingsSection, key.name, settings.*key.text)
                        : WriteInt(doc, kSettingsSection, key.name,
                                   key.type == KeyType::kBool ? (settings.*key.number != 0 ? 1 : 0)
                                                              : settings.*key.number);
    if (!ok) return false;
  }
  return true;
}

// Our own key beside the result summary (the summary's reader ignores it):
// the start's real instant as "YYYY-MM-DDThh:mm:ssZ".
constexpr char kUtcKey[] = "ScheduleDateUtc";

// The inverse of ParseUtcText, to the second; text written here is accepted there for years of
// four digits.
std::string UtcText(std::int64_t epoch) {
  const std::time_t t = static_cast<std::time_t>(epoch);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::int64_t ParseUtcText(const std::string& text) {
  int y, mo, d, h, mi, se;
  char z, tail;
  // The eighth conversion is there to fail: `tail` is filled only when something follows the "Z",
  // and the count of 8 is then refused. Exactly 7 means the text ended where it should. An empty
  // text, as from a missing key, is refused as well.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &y, &mo, &d, &h, &mi, &se, &z, &tail) != 7 || z != 'Z')
    return 0;
  // Seconds may reach 60 for a leap second. 0 stands for "no instant", the value that makes
  // WriteResultTo leave the key out.
  if (!IsCalendarDate(y, mo, d) || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60) return 0;
  // The time of day adds its seconds to the whole days: 12:34:56 adds 43200 + 2040 + 56 = 45296.
  return DaysFromDate(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
}

int ReadResultFrom(const ProfileDocument& doc, ScheduleResultSummary& result) {
  ScheduleResultSummary read;
  const long kind = GetInt(doc, kResultSection, "ProcessKind");
  const long count = GetInt(doc, kResultSection, "TargetTermCount");
  const long success = GetInt(doc, kResultSection, "SuccessTermNum");
  const long error = GetInt(doc, kResultSection, "ErrorTermNum");
  const long cancel = GetInt(doc, kResultSection, "CancelTermCount");
  const long status = GetInt(doc, kResultSection, "Status");
  // The count may be missing and then becomes 0; the other five numbers must be present. Unlike
  // ReadSettingsFrom, a failure here resets the caller's record, so an older result does not
  // linger.
  if (kind == kMissing || success == kMissing || error == kMissing || cancel == kMissing || status == kMissing) {
    result = ScheduleResultSummary{};
    return 0;
  }
  read.ProcessKind = static_cast<int>(kind);
  read.TargetTermCount = count == kMissing ? 0 : static_cast<int>(count);
  read.SuccessTermNum = static_cast<int>(success);
  read.ErrorTermNum = static_cast<int>(error);
  read.CancelTermCount = static_cast<int>(cancel);
  read.ScheduleDate = GetString(doc, kResultSection, "ScheduleDate");
  read.BeginDate = GetString(doc, kResultSection, "BeginDate");
  read.Status = static_cast<int>(status);
  read.ScheduleDateUtc = ParseUtcText(GetString(doc, kResultSection, kUtcKey));
  result = read;
  return 1;
}

// Writes `lineCount` in place of r.TargetTermCount, because ReadLines uses this same key to know
// how many lines to read. The chain stops at the first write that fails.
bool WriteResultTo(ProfileDocument& doc, const ScheduleResultSummary& r, int lineCount) {
  const bool summary = WriteInt(doc, kResultSection, "ProcessKind", r.ProcessKind) &&
         WriteInt(doc, kResultSection, "TargetTermCount", lineCount) &&
         WriteInt(doc, kResultSection, "SuccessTermNum", r.SuccessTermNum) &&
         WriteInt(doc, kResultSection, "ErrorTermNum", r.ErrorTermNum) &&
         WriteInt(doc, kResultSection, "CancelTermCount", r.CancelTermCount) &&
         WriteString(doc, kResultSection, "ScheduleDate", r.ScheduleDate) &&
         WriteString(doc, kResultSection, "BeginDate", r.BeginDate) &&
         WriteInt(doc, kResultSection, "Status", r.Status);
  // After the specified keys, so that their order stays as it always was.
  return summary && (r.ScheduleDateUtc != 0 ? WriteString(doc, kResultSection, kUtcKey, UtcText(r.ScheduleDateUtc))
                                            : doc.Write(kResultSection, kUtcKey, std::nullopt));
}

}  // namespace

// Returns 1 when the key was found. Otherwise it returns 0 and m_enabled keeps its value.
int ScheduleEntry::ReadEnabled() {
  ProfileDocument doc;
  LoadDoc(doc, m_settingsPath);
  return ReadEnabledFrom(doc, m_enabled);
}

// Changes one key in the freshly loaded document, so the settings and targets in the same file
// stay as they are on disk, whatever the members hold.
int ScheduleEntry::WriteEnabled() {
  ProfileDocument doc;
  if (!LoadDoc(doc, m_settingsPath)) return 0;
  if (!WriteInt(doc, kSettingsSection, "SchEnabled", m_enabled)) return 0;
  return SaveDoc(doc, m_settingsPath, true) ? 1 : 0;
}

// On 0 the old m_settings remain but m_loaded is 0, so code that uses the settings must ask
// Loaded() first.
int ScheduleEntry::ReadSettings() {
  ProfileDocument doc;
  LoadDoc(doc, m_settingsPath);
  return ReadSettingsFrom(doc, m_settings, m_loaded);
}

// Writes m_settings without checking them or m_loaded; the range checks belong to StoreSettings,
// which should run before this.
int ScheduleEntry::WriteSettings() {
  ProfileDocument doc;
  if (!LoadDoc(doc, m_settingsPath) || !WriteSettingsTo(doc, m_settings)) return 0;
  return SaveDoc(doc, m_settingsPath, true) ? 1 : 0;
}

// Replaces m_targets even when it returns 0; the list may then be empty or cut short.
int ScheduleEntry::ReadTargets() {
  ProfileDocument doc;
  LoadDoc(doc, m_settingsPath);
  return ReadLines(doc, kSettingsSection, false, m_targets) ? 1 : 0;
}

int ScheduleEntry::WriteTargets() {
  ProfileDocument doc;
  if (!LoadDoc(doc, m_settingsPath) || !WriteLines(doc, kSettingsSection, false, m_targets)) return 0;
  return SaveDoc(doc, m_settingsPath, true) ? 1 : 0;
}

// Both parts go into one document and one save, so the file does not pass through a state with new
// settings beside old targets, as two separate writes would allow.
int ScheduleEntry::WriteSettingsAndTargets() {
  ProfileDocument doc;
  if (!LoadDoc(doc, m_settingsPath) || !WriteSettingsTo(doc, m_settings) ||
      !WriteLines(doc, kSettingsSection, false, m_targets)) {
    return 0;
  }
  return SaveDoc(doc, m_settingsPath, true) ? 1 : 0;
}

int ScheduleEntry::ReadResult() {
  ProfileDocument doc;
  LoadDoc(doc, m_resultPath);
  return ReadResultFrom(doc, m_result);
}

// The count comes from m_results, but the lines themselves are not written here. If that list has
// changed, WriteResultTargets must follow, or WriteResultAll be used instead, for count and lines
// to agree.
int ScheduleEntry::WriteResult() {
  ProfileDocument doc;
  if (!LoadDoc(doc, m_resultPath) || !WriteResultTo(doc, m_result, m_results.Count())) return 0;
  return SaveDoc(doc, m_resultPath, false) ? 1 : 0;
}

int ScheduleEntry::ReadResultTargets() {
  ProfileDocument doc;
  LoadDoc(doc, m_resultPath);
  return ReadLines(doc, kResultSection, true, m_results) ? 1 : 0;
}

// Touches only the lines and their count; the rest of the summary stays as it is in the file.
int ScheduleEntry::WriteResultTargets() {
  ProfileDocument doc;
  if (!LoadDoc(doc, m_resultPath) || !WriteLines(doc, kResultSection, true, m_results)) return 0;
  return SaveDoc(doc, m_resultPath, false) ? 1 : 0;
}

int ScheduleEntry::WriteResultAll() {
  ProfileDocument doc;
  if (!LoadDoc(doc, m_resultPath) || !WriteResultTo(doc, m_result, m_results.Count()) ||
      !WriteLines(doc, kResultSection, true, m_results)) {
    return 0;
  }
  // Brings the summary in memory into line with the count just put into the document, which took
  // it from the list and not from this member.
  m_result.TargetTermCount = m_results.Count();
  return SaveDoc(doc, m_resultPath, false) ? 1 : 0;
}

int ScheduleEntry::Load() {
  ProfileDocument settings;
  LoadDoc(settings, m_settingsPath);
  // ReadEnabledFrom does not touch the flag when the key is missing, so without this an earlier
  // value would survive the reload.
  m_enabled = 0;
  ReadEnabledFrom(settings, m_enabled);
  const int loaded = ReadSettingsFrom(settings, m_settings, m_loaded);
  ReadLines(settings, kSettingsSection, false, m_targets);
  ProfileDocument result;
  LoadDoc(result, m_resultPath);
  ReadResultFrom(result, m_result);
  ReadLines(result, kResultSection, true, m_results);
  // Only the settings decide the result. Missing targets or a missing result file, normal before a
  // first run, do not make it 0.
  return loaded;
}

// `which` is 0 for both files, 1 for the settings and 2 for the result; any other value deletes
// nothing and returns 1.
int ScheduleEntry::DeleteFiles(int which) {
  bool ok = true;
  if (which == 0 || which == 1) ok = RemoveFile(m_settingsPath, true) && ok;
  // RemoveFile stands before `&& ok` so that the result file is still tried after the settings
  // file has failed.
  if (which == 0 || which == 2) ok = RemoveFile(m_resultPath, false) && ok;
  return ok ? 1 : 0;
}

// Resets the members even when a file could not be deleted; the return value alone tells of that.
// Number and paths stay, so the entry can be filled again without Init.
int ScheduleEntry::DeleteSchedule() {
  const int ok = DeleteFiles(0);
  m_enabled = 0;
  m_loaded = 0;
  m_settings = ScheduleSettings{};
  m_targets.Clear();
  m_result = ScheduleResultSummary{};
  m_results.Clear();
  m_next = ScheduleTime{};
  return ok;
}

// Drops the result on disk and in memory; the settings, targets and enabled flag are left alone.
int ScheduleEntry::ClearResult() {
  const int ok = DeleteFiles(2);
  m_result = ScheduleResultSummary{};
  m_results.Clear();
  return ok;
}

// Returns 0 for a usable record, otherwise the code of the first test that fails. Only the fields
// of the chosen timing are tested, so stale values in the others do no harm.
int ScheduleEntry::CheckSettings(const ScheduleSettings& r) {
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  switch (r.OperatTiming) {
    case ScheduleTiming::kAtDate:
      if (!in(r.AppointDateYear, 1900, 2099)) return 1;
      if (!in(r.AppointDateMonth, 1, 12)) return 2;
      if (!in(r.AppointDateDay, 1, 31)) return 3;
      // Catches days that pass the plain ranges but not the calendar: 2023/02/30 gets this far and
      // returns 2, the code of the month, not 3.
      if (!IsCalendarDate(r.AppointDateYear, r.AppointDateMonth, r.AppointDateDay)) return 2;
      if (!in(r.AppointDateHour, 0, 23)) return 4;
      if (!in(r.AppointDateSecond, 0, 59)) return 5;
      break;
    case ScheduleTiming::kWeekly: {
      bool any = false;
      for (int d = 0; d < 7; ++d) any = any || r.Weekday(d) != 0;
      if (!any) return 6;
      if (!in(r.EveryWeekTimeHour, 0, 23)) return 7;
      if (!in(r.EveryWeekTimeSecond, 0, 59)) return 8;
      break;
    }
    case ScheduleTiming::kMonthly:
      if (!in(r.EveryMonthDateDay, 1, 31)) return 9;
      if (!in(r.EveryMonthDateHour, 0, 23)) return 10;
      if (!in(r.EveryMonthDateSecond, 0, 59)) return 11;
      break;
    case ScheduleTiming::kAfterOther:
      if (!in(r.WaitTime, 1, 10)) return 13;
      // Returns at once, so BeginMode and BeginPermTime are not tested for this timing.
      return 0;
    default:
      return 0;
  }
  // Reached only by the date, weekly and monthly timings; the limit matters only when BeginMode is
  // 1.
  if (r.BeginMode == 1 && !in(r.BeginPermTime, 1, 240)) return 12;
  return 0;
}

// Takes the record over whole or not at all: on a non-zero code from CheckSettings the old
// settings stay. Only memory changes, so WriteSettings has to follow to keep them.
int ScheduleEntry::StoreSettings(const ScheduleSettings& record) {
  const int code = CheckSettings(record);
  if (code != 0) return code;
  m_settings = record;
  m_loaded = 1;
  return 0;
}

std::string ScheduleOperationName(int processKind) {
  switch (processKind) {
    case ScheduleOperation::kFirmware: return "ファームウェア書き込み";
    case ScheduleOperation::kSettingsWrite: return "設定ファイル書き込み";
    case ScheduleOperation::kSettingsRead: return "設定ファイル読み込み";
    case ScheduleOperation::kRestart: return "端末再起動";
    // The empty text marks an unknown kind; OperationText relies on it to show "未設定".
    default: return std::string();
  }
}

std::string ResultCodeText(long code) {
  switch (code) {
    case ScheduleResultCode::kSuccess: return "成功";
    case ScheduleResultCode::kError: return "エラー";
    case ScheduleResultCode::kCancelled: return "キャンセル";
    case ScheduleResultCode::kNotExecuted: return "未実行";
    default: return std::string();
  }
}

// A weekly schedule for Monday and Wednesday at 9 and 5 reads "毎週-月水 09:05"; without loaded
// settings, or with an unknown timing, the text is "未設定".
std::string ScheduleEntry::TimingText() const {
  if (!Loaded()) return "未設定";
  const ScheduleSettings& s = m_settings;
  char text[128];
  switch (s.OperatTiming) {
    case ScheduleTiming::kAtDate:
      std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", s.AppointDateYear, s.AppointDateMonth,
                    s.AppointDateDay, s.AppointDateHour, s.AppointDateSecond);
      return text;
    case ScheduleTiming::kWeekly: {
      static const char* const kDays[7] = {"日", "月", "火", "水", "木", "金", "土"};
      std::string days;
      for (int d = 0; d < 7; ++d)
        if (s.Weekday(d) != 0) days += kDays[d];
      std::snprintf(text, sizeof text, " %02d:%02d", s.EveryWeekTimeHour, s.EveryWeekTimeSecond);
      return "毎週-" + days + text;
    }
    case ScheduleTiming::kMonthly:
      std::snprintf(text, sizeof text, "毎月-%02d日 %02d:%02d", s.EveryMonthDateDay, s.EveryMonthDateHour,
                    s.EveryMonthDateSecond);
      return text;
    case ScheduleTiming::kAfterOther:
      std::snprintf(text, sizeof text, "スケジュール%d終了後", s.OtherSchedule);
      return text;
    default:
      return "未設定";
  }
}

std::string ScheduleEntry::OperationText() const {
  if (!Loaded()) return "未設定";
  std::string text = ScheduleOperationName(m_settings.ProcessKind);
  if (text.empty()) return "未設定";
  // The note about a restart afterwards is left out when the operation is itself the restart.
  if (m_settings.TermReboot == 1 && m_settings.ProcessKind != ScheduleOperation::kRestart)
    text += "（終了後に端末再起動）";
  return text;
}

std::pair<std::string, std::string> ScheduleEntry::ResultTexts() const {
  // A result counts as carried out only with both a non-zero Status and a date; otherwise the
  // counts show as 0, whatever the record holds.
  const bool done = m_result.Status != 0 && !m_result.ScheduleDate.empty();
  char counts[160];
  std::snprintf(counts, sizeof counts, "成功：%d台 エラー：%d台 キャンセル：%d台", done ? m_result.SuccessTermNum : 0,
                done ? m_result.ErrorTermNum : 0, done ? m_result.CancelTermCount : 0);
  return {done ? m_result.ScheduleDate + " 実施済み" : std::string("未実施"), counts};
}

std::string ScheduleEntry::EnabledText() const { return m_enabled != 0 ? "有効" : "無効"; }

// 0 means not loaded or not enabled, whatever the result says. With Status 1 it is 3 if any
// terminal had an error and 4 if none had; any other Status gives 1.
int ScheduleEntry::PanelState() const {
  if (!Loaded() || !Enabled()) return 0;
  if (m_result.Status == 1) return m_result.ErrorTermNum != 0 ? 3 : 4;
  return 1;
}

// Returns how many leftovers were removed; the attributes it sets again are not counted.
int RecoverInterruptedWrites(const std::string& programFolder) {
  const int removed = RemoveAtomicWriteLeftovers(programFolder);
  ScheduleSet schedules;
  InitSchedules(schedules, programFolder);
  for (const ScheduleEntry& e : schedules)
    if (FileExists(e.SettingsPath())) SetReadOnlyAttribute(e.SettingsPath(), true);
  // The daily logs are read-only between their writes as well.
  std::error_code ec;
  // The error_code forms keep a missing or unreadable Log folder from throwing; the loop then just
  // ends.
  for (std::filesystem::directory_iterator it(programFolder + "Log", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Accepts "Log_", eight digits and ".txt", 4 + 8 + 4 = 16 characters. In "Log_20240131.txt"
    // the first non-digit from position 4 is the dot at 12.
    const bool daily = name.size() == 16 && name.starts_with("Log_") && name.ends_with(".txt") &&
                       name.find_first_not_of("0123456789", 4) == 12;
    std::error_code typeError;
    // is_regular_file follows links, so links need their own test, or the attribute could be set
    // on a file elsewhere.
    if (daily && it->is_regular_file(typeError) && !it->is_symlink(typeError))
      SetReadOnlyAttribute(it->path().string(), true);
  }
  return removed;
}

// Schedule numbers start at 1 and slots at 0, so slot 0 belongs to ScheduleSettings01.ini.
void InitSchedules(ScheduleSet& schedules, const std::string& programFolder) {
  for (int i = 0; i < kScheduleCount; ++i) schedules[static_cast<std::size_t>(i)].Init(i + 1, programFolder);
}

}  // namespace vx
