#pragma once
// The single-instance lock "ROMERIA": an advisory lock on a file in the
// runtime folder, held for the object's life. The kernel drops it when the
// process ends in any way, so a crashed instance never blocks the next start.
#include <string>

namespace vx {

class InstanceLock {
 public:
  static constexpr const char* kName = "ROMERIA";

  // `folder` empty: $XDG_RUNTIME_DIR, else /tmp. The lock file is
  // folder + "/ROMERIA.lock".
  explicit InstanceLock(std::string folder = {});
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this object now holds the lock (or already held it); false when
  // another holder has it or the lock file cannot be opened.
  bool Acquire();
  void Release();
  bool Held() const { return m_fd >= 0; }
  const std::string& LockPath() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;
};

}  // namespace vx
