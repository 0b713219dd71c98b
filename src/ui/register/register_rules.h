#pragma once
// The rules of the register commands without any widget: the input checks of
// the add-terminals and system-settings dialogs, the terminal ID increment,
// the lines of the list text export and the address of a result clearing.
#include <optional>
#include <string>
#include <vector>

#include "db/terminal_records.h"
#include "ui/list/list_columns.h"

namespace vx {

// An input error: message, width selector, line count and the field to focus (1 or 2).
struct RegisterInputError {
  std::string text;
  int width = 0;
  int lines = 0;
  int field = 0;
};

// The add dialog: field 1 the start terminal ID, field 2 the number. On
// success `count` holds the number.
std::optional<RegisterInputError> CheckAddInput(const std::string& startId, const std::string& countText,
                                                long& count);
// The decimal increment of a terminal ID: width and leading zeros stay, a
// carry out of the first digit adds a "1" while the text is shorter than 64.
std::string NextTerminalId(const std::string& id);
// `count` IDs from `startId` on; none when the start is empty or the count 0.
std::vector<std::string> TerminalIdsFrom(const std::string& startId, long count);

// The system settings dialog: field 1 the port, field 2 the refresh interval.
std::optional<RegisterInputError> CheckSettingsInput(const std::string& portText, const std::string& intervalText,
                                                     int& port, int& interval);

// One export line (UTF-8, without the line end) of the shown columns; the
// header line holds the base header texts.
std::string ExportHeaderLine(const std::vector<ListColumn>& columns);
std::string ExportLine(const TerminalEntry& entry, const std::vector<ListColumn>& columns);
std::string ExportCellText(const TerminalEntry& entry, ListColumn column);

// The address text of a result clearing by address: "USB(" and every ")"
// removed from a text that begins with "USB".
std::string ClearResultAddressText(const std::string& ipAddr);

// How many deleted terminals pass between two progress updates of the file deletion.
long FileDeleteStep(long items);

}  // namespace vx
