#pragma once
// What the engine tells an onlooker of its work: every terminal report it
// receives, every batch target's outcome and every batch's end, and every
// operation line of the daily log; and it may keep an FTP password elsewhere
// than the account file. It is the one thing the engine knows of
// the optional extras; with them switched off no observer is set and nothing
// here is ever called. Calls come on the communication manager's thread
// (operation lines and setting edits on the thread that writes them) and must
// return at once (queue, never wait).
#include <cstdint>
#include <memory>
#include <string>

#include "app/log.h"

namespace vx {

struct TerminalReport;
struct TargetRecord;
struct TargetList;

// What an operation line of the daily log belongs to, beyond its own record.
struct OperationLineContext {
  std::int32_t requestKind = 0;       // the request of the line; 0 when none is known
  std::string macAddress;             // the line's terminal's MAC address, when known
  const TargetList* batch = nullptr;  // a cancel line: the batch it stops (null: none runs)
};

// A setting file's bytes around one run of the setting editor.
struct SettingFileEditRecord {
  std::string termId;          // the edit's terminal ID (empty for common files)
  std::int32_t operationCode = 0;  // the code of the edit's operation line (19 or 20)
  std::string definitionPath;  // the XML definition that labels the keys
  std::string pathBefore;      // the file the editor opened (empty: a new file)
  std::string pathAfter;       // the file as it stands after the editor closed
  std::string bytesBefore;
  std::string bytesAfter;
  bool existedBefore = false;
  bool existsAfter = false;
};

class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  // A 0x8010 report as decoded, after its acknowledgement was queued.
  virtual void OnTerminalReport(const TerminalReport& report) = 0;
  // One target of a batch of `requestKind` is handed to a worker. A
  // terminal-initiated update comes as kind 51 (`kRemoteLookupAnswer`), its
  // files in `localPaths` (`fileCount`), firmware included, with no batch end.
  virtual void OnTargetStart(std::int32_t requestKind, const TargetRecord& target) = 0;
  // One target of a batch of `requestKind` has ended with `outcome` (a SessionError).
  virtual void OnTargetOutcome(std::int32_t requestKind, const TargetRecord& target, std::int32_t outcome) = 0;
  // The batch of `requestKind` goes back to the window with these targets.
  virtual void OnBatchEnd(std::int32_t requestKind, const TargetList& targets) = 0;
  // The password of the FTP account that the lookup found (`model` as the
  // account file names it), when the extras keep it elsewhere than the file
  // (the keyring); false: the file's password serves. Called on the workers'
  // threads, so it answers from memory.
  virtual bool FindFtpPassword(const std::string& model, const std::string& userId, std::string& password) const {
    (void)model, (void)userId, (void)password;
    return false;
  }
  // An operation line is about to be written to the daily log, on whichever
  // thread writes it (manager, worker or window): exactly one call per line.
  virtual void OnOperationLine(const OperationLogRecord& /*line*/, const OperationLineContext& /*context*/) {}
  // The setting editor has closed (window thread).
  virtual void OnSettingFileEdited(const SettingFileEditRecord& /*edit*/) {}
};

// Writes an operation line to the daily log; an observer, when one is set, is
// told of it first. The line's bytes are the log's alone either way.
inline bool WriteObservedOperationLog(AppLog& log, OperationObserver* observer,
                                      std::unique_ptr<OperationLogRecord> record,
                                      const OperationLineContext& context = {}) {
  if (observer != nullptr && record) observer->OnOperationLine(*record, context);
  return log.WriteOperationLog(std::move(record));
}

}  // namespace vx
