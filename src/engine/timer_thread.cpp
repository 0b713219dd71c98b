/*
 * Counts down timers for other threads and sends each owner a notice when its count runs out. A
 * steady timer posts a tick message to the thread's own queue and arms itself again; the message
 * handler then lowers all counts. Registrations, cancels and ticks thus pass through one queue in
 * turn, and the record list needs no lock.
 */
#include "engine/timer_thread.h"

#include <chrono>

namespace vx {

CTimerThread::CTimerThread(AppState& state) : MessageThread(state.router), m_state(state), m_tick(Context()) {}

// The tick handler uses members of this object, so the thread is stopped before they are
// destroyed.
CTimerThread::~CTimerThread() { Stop(); }

void CTimerThread::OnThreadStart() {
  m_ticking = true;
  // Starting from now puts the first tick one full period ahead.
  m_nextTick = asio::steady_timer::clock_type::now();
  ArmTick();
}

void CTimerThread::OnThreadEnd() {
  m_ticking = false;
  m_tick.cancel();
  m_records.clear();
}

void CTimerThread::ArmTick() {
  if (!m_ticking) return;
  // Zero or a negative setting becomes 1 ms, so the timer cannot be armed again without any delay.
  const int tickMs = m_state.tickMs.load() > 0 ? m_state.tickMs.load() : 1;
  const auto now = asio::steady_timer::clock_type::now();
  // Counted from the last due time, so small delays do not add up. With 100 ms ticks, one due at
  // 1000 and handled at 1030 is followed by 1100; handled at 1250, the next is due at 1350.
  m_nextTick += std::chrono::milliseconds(tickMs);
  // Like a window timer, ticks that were missed are not made up for.
  if (m_nextTick < now) m_nextTick = now + std::chrono::milliseconds(tickMs);
  m_tick.expires_at(m_nextTick);
  m_tick.async_wait([this](const std::error_code& ec) {
    // Cancelling cannot recall a handler that is already queued without an error, so the flag is
    // checked too.
    if (ec || !m_ticking) return;
    // The tick goes through the thread's own queue, as the timer window's did.
    Router().PostThreadMessage(Id(), Message{UM_TIMER_TICK, 0, 0, nullptr});
    ArmTick();
  });
}

void CTimerThread::OnMessage(Message& msg) {
  switch (msg.number) {
    case UM_START_STOP: {
      auto* block = BlockAs<StartStopBlock>(msg);
      if (block != nullptr && block->command == kStopCommand) {
        m_records.clear();
        m_ticking = false;
        m_tick.cancel();
        Quit();
      }
      break;
    }
    case UM_REQUEST: {
      auto* block = BlockAs<RequestBlock>(msg);
      if (block == nullptr) break;
      if (block->kind == 37) {
        Register(msg, *block);
      } else if (block->kind == 38) {
        Cancel(*block);
      }
      break;
    }
    case UM_TIMER_TICK:
      OnTick();
      break;
    default:
      break;
  }
}

void CTimerThread::Register(Message& msg, RequestBlock& block) {
  if (!block.timer) return;
  if (block.timer->remainingTicks == 0) {
    // Immediate expiry: the same block goes back as the notice.
    const ThreadId owner = block.timer->ownerThread;
    block.kind = 39;
    block.sender = Id();
    Router().PostToThread(owner, Message{UM_REQUEST, 0, 0, std::move(msg.block)});
    return;
  }
  // Only the record is kept; the request block goes with its message. Appending means that timers
  // ending on the same tick are reported in the order they were registered.
  m_records.push_back(std::move(block.timer));
}

void CTimerThread::Cancel(const RequestBlock& block) {
  if (!block.timer) return;
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    // Both values must match, since ids are chosen by the owners. A timer that has already expired
    // is no longer listed, and its cancel does nothing.
    if ((*it)->ownerThread == block.timer->ownerThread && (*it)->timerId == block.timer->timerId) {
      m_records.erase(it);
      return;
    }
  }
}

void CTimerThread::OnTick() {
  std::size_t visit = m_records.size();
  for (auto it = m_records.begin(); visit > 0 && it != m_records.end(); --visit) {
    TimerRecord& record = **it;
    // A count of 3 goes to 2, 1 and 0 and expires on the third tick.
    if (record.remainingTicks > 0) --record.remainingTicks;
    if (record.remainingTicks == 0) {
      // Taken out before the erase, which would otherwise destroy the record that the notice has
      // to carry.
      std::unique_ptr<TimerRecord> expired = std::move(*it);
      it = m_records.erase(it);
      Expire(std::move(expired));
    } else {
      ++it;
    }
  }
}

void CTimerThread::Expire(std::unique_ptr<TimerRecord> record) {
  const ThreadId owner = record->ownerThread;
  // The original record goes back to its owner, so the timer id in it identifies the wait that
  // ended.
  auto block = std::make_unique<RequestBlock>(Id(), 39);
  block->timer = std::move(record);
  Router().PostToThread(owner, Message{UM_REQUEST, 0, 0, std::move(block)});
}

}  // namespace vx
