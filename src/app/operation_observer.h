#pragma once
// What the engine tells an onlooker of its work: every terminal report it
// receives, every batch target's outcome and every batch's end. It is the one
// thing the engine knows of the optional extras; with them switched off no
// observer is set and nothing here is ever called. Calls come on the
// communication manager's thread and must return at once (queue, never wait).
#include <cstdint>
#include <string>

namespace vx {

struct TerminalReport;
struct TargetRecord;
struct TargetList;

class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  // A 0x8010 report as decoded, after its acknowledgement was queued.
  virtual void OnTerminalReport(const TerminalReport& report) = 0;
  // One target of a batch of `requestKind` is handed to a worker.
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
};

}  // namespace vx
