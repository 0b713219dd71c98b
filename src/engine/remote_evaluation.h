#pragma once
// The evaluation of a terminal's own update request (0x8050): what the PC
// holds that is newer than what the terminal reports (firmware from the
// automatic firmware registration, then its three setting files), turned into
// the request's file list and verdict. A plain function of the request and a
// few facts about the tool, so that it runs without threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/datagram.h"
#include "engine/terminal_request.h"

namespace vx {

class AppLog;

// Verdicts beyond the refusal reasons 0-3 of 0x0058.
constexpr std::uint16_t kVerdictAccept = 0xff;
constexpr std::uint16_t kVerdictInitialSetup = 0xfe;

// The terminal ID a new, unconfigured terminal reports.
constexpr const char* kUnconfiguredTermId = "ERROR";

struct RemoteEvaluationContext {
  std::string programFolder;       // ends in "/"
  bool batchRunning = false;       // a batch or information query runs
  std::int32_t menuBusy = 0;       // bit 0: the user is in a menu or command
  bool initialSetupMode = false;
  // A request from the same address is already pending or being served: its
  // answers would all go to the first session, so the repeat waits its turn.
  bool alreadyQueued = false;
  AppLog* log = nullptr;           // receives the line for a missing registration
  // No remote worker runs: an accepted request would never be served.
  bool noRemoteWorker = false;
  // In the initial-setup mode: a number of the range is still free for one
  // more unconfigured terminal (numbers promised to requests already accepted
  // or being checked do not count).
  bool setupNumberLeft = true;
};

// The record of a received request; its records 0-2 hold the terminal's stamps
// of its system file, user file and phone book (kinds 3, 4, 5).
std::unique_ptr<TerminalRequestRecord> MakeTerminalRequest(const UpdateRequestDatagram& datagram,
                                                           std::uint16_t sourcePort);

// A stamp DDMMYYYYhhmmss as the number YYYYMMDDhhmmss; nullopt unless it has
// at least 14 characters whose first 14 are digits of a real date and time in
// the year 1971 or later.
std::optional<std::int64_t> StampValue(const std::string& stamp);

// Whether the ID is the one of an unconfigured terminal ("ERROR", blanks aside).
bool IsUnconfiguredTermId(const std::string& termId);

// Evaluates the request in place: rewrites its file list and sets its verdict
// (0 no file, 1 up to date, 2 busy, 0xfe initial setup, 0xff accept). During
// initial setup an unconfigured terminal counts as registered, and its system
// file is always the one to generate (a file kept under "ERROR" is never
// offered); with no number left it is refused as busy.
void EvaluateRemoteRequest(TerminalRequestRecord& request, const RemoteEvaluationContext& context);

}  // namespace vx
