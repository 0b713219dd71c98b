#include "engine/remote_evaluation.h"

#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "app/codes.h"
#include "app/log.h"
#include "engine/firmware_registration.h"
#include "platform/file_util.h"
#include "platform/local_time.h"
#include "platform/text_util.h"

namespace vx {

namespace {

constexpr std::size_t kStampLength = 14;
constexpr int kFirstStampYear = 1971;

enum class FileState { kNotAsked, kNone, kUpToDate, kWrite, kInitialSetup };

struct SettingFile {
  const char* folder;
  const char* prefix;
  const char* extension;
  std::int16_t kind;
};
// System setting file, user setting file, phone book: in the order of the
// terminal's stamps and of the file list.
constexpr SettingFile kSettingFiles[3] = {
    {"Data/Sys/", "vex_sys", ".ini", 3},
    {"Data/User/", "vex_user", ".ini", 4},
    {"Data/Dial/", "vex_dial", ".csv", 5},
};

bool Asked(std::int32_t requestKind, int file) {
  // Request kinds 1 to 3 name one setting file, by its index plus one; kind 4 asks for all three.
  return requestKind == 4 || requestKind == file + 1;
}

// The last-write time of a regular file as YYYYMMDDhhmmss in local time.
std::optional<std::int64_t> WriteTimeValue(const std::string& path) {
  struct stat st{};
  // A folder or other non-regular entry under the name counts as a missing file.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The terminal's stamp carries no time zone, so the file time is taken in local time and the two
  // are compared as they read.
  const LocalTime t = LocalTimeFromTimeT(st.st_mtime);
  return ((((static_cast<std::int64_t>(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 + t.minute) *
             100 +
         t.second;
}

FileState CompareSettingFile(const std::string& path, const std::string& stamp) {
  const std::optional<std::int64_t> written = WriteTimeValue(path);
  if (!written) return FileState::kNone;
  const std::optional<std::int64_t> terminal = StampValue(stamp);
  if (!terminal) return FileState::kWrite;
  return *written > *terminal ? FileState::kWrite : FileState::kUpToDate;
}

// Firmware the terminal should get; a missing registration is logged.
FirmwareChoice EvaluateFirmware(const TerminalRequestRecord& request, const RemoteEvaluationContext& context) {
  const auto sections = LoadFirmwareRegistration(context.programFolder);
  // Only a missing registration file is logged; one without sections just yields no firmware.
  if (!sections) {
    if (context.log != nullptr)
      context.log->WriteErrorLog(
          std::make_unique<ErrorLogRecord>(request.termId, LogError::kFileMissing, 0, "設定iniファイル無し"));
    return {};
  }
  return ChooseFirmware(*sections, request.modelName, request.verApli, request.verBoot);
}

}  // namespace

std::unique_ptr<TerminalRequestRecord> MakeTerminalRequest(const UpdateRequestDatagram& datagram,
                                                           std::uint16_t sourcePort) {
  auto request = std::make_unique<TerminalRequestRecord>();
  request->address = datagram.ipAddress;
  request->port = sourcePort;
  request->requestKind = datagram.requestKind;
  request->termId = datagram.termId;
  request->modelName = datagram.machineName;
  request->macAddress = datagram.macAddress;
  request->verBoot = datagram.verBoot;
  request->verApli = datagram.verApli;
  request->requestNumber = datagram.requestNumber;
  // The order of kSettingFiles ties each stamp to its file; the evaluation later uses the same
  // index for both.
  for (int i = 0; i < 3; ++i) {
    request->files[i].kind = kSettingFiles[i].kind;
    request->files[i].stamp = datagram.stamps[i];
  }
  request->fileCount = 3;
  return request;
}

std::optional<std::int64_t> StampValue(const std::string& stamp) {
  if (stamp.size() < kStampLength) return std::nullopt;
  for (std::size_t i = 0; i < kStampLength; ++i)
    if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) value = value * 10 + (stamp[i] - '0');
    return value;
  };
  // "05032024143000" is read as 5 March 2024, 14:30:00 and returned as 20240305143000. Characters
  // after the fourteenth are ignored.
  const int day = number(0, 2), month = number(2, 2), year = number(4, 4);
  const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
  if (year < kFirstStampYear || !IsValidDateTime(year, month, day, hour, minute, second)) return std::nullopt;
  return ((((static_cast<std::int64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 +
         second;
}

bool IsUnconfiguredTermId(const std::string& termId) { return Trimmed(termId) == kUnconfiguredTermId; }

void EvaluateRemoteRequest(TerminalRequestRecord& request, const RemoteEvaluationContext& context) {
  const bool unconfigured = context.initialSetupMode && IsUnconfiguredTermId(request.termId);
  if (unconfigured) request.registered = 1;
  if (context.batchRunning || (context.menuBusy & 1) != 0 || context.alreadyQueued || context.noRemoteWorker) {
    request.verdict = kRefuseBusy;
    return;
  }

  const FirmwareChoice firmware = EvaluateFirmware(request, context);

  FileState states[3] = {FileState::kNotAsked, FileState::kNotAsked, FileState::kNotAsked};
  std::string paths[3];
  if (!firmware.Any()) {
    // An ID that would lead a path out of its folder or widen a pattern names no file.
    const bool unsafe = IsUnsafeNamePart(request.termId);
    for (int i = 0; i < 3; ++i) {
      if (!Asked(request.requestKind, i)) continue;
      if (unsafe) {
        states[i] = FileState::kNone;
        continue;
      }
      // An unconfigured terminal is always given a generated system file: a
      // file kept under its "ERROR" would make it look up to date for good.
      if (i == 0 && unconfigured) {
        states[i] = FileState::kInitialSetup;
        continue;
      }
      const SettingFile& file = kSettingFiles[i];
      paths[i] = context.programFolder + file.folder + file.prefix + request.termId + file.extension;
      states[i] = CompareSettingFile(paths[i], request.files[i].stamp);
    }
  }
  if (states[0] == FileState::kInitialSetup && !context.setupNumberLeft) {
    // Nothing to give: it asks again when a number may be free.
    request.files = {};
    request.fileCount = 0;
    request.verdict = kRefuseBusy;
    return;
  }

  // The list is rebuilt: firmware first, then the setting files in order.
  std::vector<RequestFileRecord> list;
  auto addFile = [&](std::int16_t kind, const std::string& path) {
    RequestFileRecord record;
    record.kind = kind;
    FileStamp stamp;
    if (!path.empty() && FileStampRecord(stamp, path)) {
      record.path = stamp.path;
      record.sizeText = stamp.sizeText;
      record.stamp = stamp.stamp;
    }
    list.push_back(std::move(record));
  };
  if (!firmware.applicationPath.empty()) addFile(1, firmware.applicationPath);
  if (!firmware.bootPath.empty()) addFile(1, firmware.bootPath);
  for (int i = 0; i < 3; ++i) {
    if (states[i] == FileState::kWrite) addFile(kSettingFiles[i].kind, paths[i]);
    if (states[i] == FileState::kInitialSetup) addFile(kSettingFiles[i].kind, {});
  }
  request.files = {};
  for (std::size_t i = 0; i < list.size() && i < request.files.size(); ++i) request.files[i] = std::move(list[i]);
  request.fileCount = static_cast<std::uint16_t>(list.size());

  bool anyUpToDate = false;
  for (FileState state : states) anyUpToDate = anyUpToDate || state == FileState::kUpToDate;
  if (states[0] == FileState::kInitialSetup) {
    request.verdict = kVerdictInitialSetup;
  } else if (!list.empty()) {
    request.verdict = kVerdictAccept;
  } else {
    request.verdict = anyUpToDate ? kRefuseUpToDate : kRefuseNoFile;
  }
}

}  // namespace vx
