#pragma once
// "ProcessesEvent": a manual-reset event that a transfer worker signals when a
// setting-file read has ended (successfully or not), so that whoever waits for
// the file (the setting editor) can go on. It has no cross-process meaning here.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vx {

class ProcessesEvent {
 public:
  // Signals the event; it stays signalled until Reset().
  void Set() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_signalled = true;
    }
    m_cv.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signalled;
  }
  // True when the event is (or becomes) signalled within the time.
  bool Wait(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return m_signalled; });
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  bool m_signalled = false;
};

}  // namespace vx
