#pragma once
// The single-instance lock "ROMERIA": an advisory lock on a file in the
// runtime folder, held for the object's life. The kernel drops it when the
// process ends in any way, so a crashed instance never blocks the next start.
#include <string>

namespace vx {

class InstanceLock {
 public:
  static constexpr const char* kName = "ROMERIA";

  enum class Failure { kNone, kHeldElsewhere, kCannotOpen };

  // `folder` empty: $XDG_RUNTIME_DIR, else the user's own folder
  // vextor-<uid> in $TMPDIR or /tmp (created 0700; refused unless it is a real folder of
  // this user that nobody else can enter). The lock file is
  // folder + "/ROMERIA.lock".
  explicit InstanceLock(std::string folder = {});
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this object now holds the lock (or already held it); false when
  // another holder has it or the lock file cannot be opened (LastFailure says which).
  bool Acquire();
  Failure LastFailure() const { return m_failure; }
  void Release();
  bool Held() const { return m_fd >= 0; }
  const std::string& LockPath() const { return m_path; }

 private:
  bool PrivateFolderUsable() const;

  std::string m_path;
  std::string m_privateFolder;  // set when the folder is the user's own below /tmp
  int m_fd = -1;
  Failure m_failure = Failure::kNone;
};

}  // namespace vx
