#pragma once
// The timer thread (`CTimerThread`): countdown timers for the other threads.
// An owner registers a timer record (request kind 37) with a number of ticks and
// receives the record back as kind 39 when the count reaches zero; kind 38
// cancels. Ticks come every `AppState::tickMs` milliseconds (100 normally) and
// are counted, not timed: a late tick delays every countdown.
#include <asio/steady_timer.hpp>

#include <cstddef>
#include <list>
#include <memory>

#include "app/app_state.h"
#include "app/messages.h"
#include "platform/message_loop.h"

namespace vx {

class CTimerThread : public MessageThread {
 public:
  explicit CTimerThread(AppState& state);
  ~CTimerThread() override;

 protected:
  void OnMessage(Message& msg) override;
  void OnThreadStart() override;
  void OnThreadEnd() override;

 private:
  void ArmTick();
  void OnTick();
  void Register(Message& msg, RequestBlock& block);
  void Cancel(const RequestBlock& block);
  void Expire(std::unique_ptr<TimerRecord> record);

  AppState& m_state;
  std::list<std::unique_ptr<TimerRecord>> m_records;
  asio::steady_timer m_tick;
  asio::steady_timer::time_point m_nextTick;
  bool m_ticking = false;
};

}  // namespace vx
