// The rollout controller (skeleton; the waves follow).
#include "extras/rollout.h"

#include <mutex>

#include "extras/extras_store.h"

namespace vx {

struct RolloutController::Impl {
  ExtrasStore& store;
  RolloutBatchPort& port;
  RolloutOptions options;
  mutable std::mutex mutex;
  RolloutSink sink;
  RolloutSnapshot snapshot;
  Impl(ExtrasStore& s, RolloutBatchPort& p, RolloutOptions o) : store(s), port(p), options(std::move(o)) {}
};

std::unique_ptr<RolloutController> RolloutController::Open(ExtrasStore& store, RolloutBatchPort& port,
                                                           RolloutOptions options, std::string&) {
  return std::unique_ptr<RolloutController>(
      new RolloutController(std::make_unique<Impl>(store, port, std::move(options))));
}

RolloutController::RolloutController(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RolloutController::~RolloutController() = default;

void RolloutController::SetSink(RolloutSink sink) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->sink = std::move(sink);
}
bool RolloutController::Start(const RolloutPlan&, const RolloutParams&, std::string& error) {
  error = "未実装";
  return false;
}
void RolloutController::Pause() {}
void RolloutController::Resume() {}
void RolloutController::Abort() {}
void RolloutController::BatchEnded(std::vector<RolloutOutcome>) {}
void RolloutController::BatchRefused() {}
void RolloutController::OnVerdict(const VerificationEntry&) {}
RolloutSnapshot RolloutController::Snapshot() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->snapshot;
}
void RolloutController::TickNow() {}
void RolloutController::Flush() { m_impl->store.Flush(); }

}  // namespace vx
