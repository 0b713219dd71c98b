#pragma once
// The drift check's read port over a real communication manager, as the
// window's batch path runs it: each batch is posted as a request of its read
// kind, and a thread of its own waits for the answer and hands the targets
// back with their outcomes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "extras/drift.h"

namespace vx::test {

class EngineDriftPort {
 public:
  using Post = std::function<void(std::int32_t kind, std::vector<TargetRecord> targets)>;
  // The answer of that kind, or null when none came in time.
  using Take = std::function<std::unique_ptr<RequestBlock>(std::int32_t answerKind)>;
  // Called with each batch's answer before the check is told (a test changes a phone there).
  using AfterBatch = std::function<void(std::int32_t kind, const std::vector<TargetRecord>& done)>;

  EngineDriftPort(Post post, Take take, AfterBatch after = nullptr)
      : m_post(std::move(post)), m_take(std::move(take)), m_after(std::move(after)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~EngineDriftPort() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  DriftReadPort Port() {
    return [this](std::int32_t kind, std::vector<TargetRecord> targets, DriftBatchEnded ended) {
      {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back({kind, targets, std::move(ended)});
      }
      m_post(kind, std::move(targets));
      m_wake.notify_all();
    };
  }

 private:
  struct Waiting {
    std::int32_t kind;
    std::vector<TargetRecord> targets;
    DriftBatchEnded ended;
  };
  void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stop || !m_waiting.empty(); });
      if (m_waiting.empty()) return;
      Waiting w = std::move(m_waiting.front());
      m_waiting.pop_front();
      lock.unlock();
      std::vector<TargetRecord> done;
      if (auto answer = m_take(w.kind + 1); answer && answer->targets) {
        for (const auto& t : answer->targets->targets) done.push_back(*t);
      } else {
        done = w.targets;
        for (TargetRecord& t : done) t.status = 3;  // no answer in time
      }
      if (m_after) m_after(w.kind, done);
      w.ended(std::move(done), true);
      lock.lock();
    }
  }

  Post m_post;
  Take m_take;
  AfterBatch m_after;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Waiting> m_waiting;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace vx::test
