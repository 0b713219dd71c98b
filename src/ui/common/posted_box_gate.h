#pragma once
// The message service the list view and its register use. A message (not a
// question) that a handler of an engine message would show again, with the
// same caption and text, while the messages gathered behind the first are
// still being handled or within the quiet time after it closed, is not shown
// again: a register that fails on every report shows one box, not one per
// report. Everything else passes to the service underneath unchanged.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/message_service.h"

namespace vx {

class MessageBridge;

class PostedBoxGate : public MessageService {
 public:
  using Clock = std::chrono::steady_clock;

  PostedBoxGate(MessageService& inner, MessageBridge& bridge) : m_inner(inner), m_bridge(bridge) {}

  int AppMessageBox(int widthSelector, int lineCount, const std::string& text, const std::string& caption,
                    unsigned type) override;
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) override;

  void SetQuietTime(Clock::duration quiet) { m_quiet = quiet; }
  // Repeats not shown since the start.
  std::uint64_t SuppressedCount() const { return m_suppressed; }
  MessageService& Inner() { return m_inner; }
  // Boxes asked for on another thread (the list load's) are not shown there:
  // they are kept and shown on the UI thread by ShowKeptBoxes.
  void ShowKeptBoxes();

 private:
  bool Suppress(bool system, const std::string& text, const std::string& caption, unsigned type);
  void Shown(bool system, const std::string& text, const std::string& caption, unsigned type);

  MessageService& m_inner;
  MessageBridge& m_bridge;
  Clock::duration m_quiet = std::chrono::seconds(10);
  bool m_haveLast = false;
  bool m_lastSystem = false;
  std::string m_lastText;
  std::string m_lastCaption;
  Clock::time_point m_lastClosed{};
  std::uint64_t m_suppressed = 0;
  struct Kept {
    bool system;
    int widthSelector;
    int lineCount;
    std::string text;
    std::string caption;
    unsigned type;
  };
  bool KeepIfOffThread(const Kept& box);
  std::mutex m_keptMutex;
  std::vector<Kept> m_kept;
};

}  // namespace vx
