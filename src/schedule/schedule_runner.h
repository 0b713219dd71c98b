#pragma once
// Run control of the ten schedules, without any window: the execution window
// hands in its one-second ticks, the engine's answers and progress, and the
// user's cancel; this class decides what is due, builds and posts the batch
// request (kinds 29, 31, 33, 35), counts and stores the results and writes the
// plain log lines. The window shows what the events report.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "schedule/schedule_entry.h"
#include "schedule/schedule_timing.h"

namespace vx {

struct AppState;
struct RequestBlock;

// "%03d.%03d.%03d.%03d" text of an address, or false when the text is no
// IPv4 address (four decimal fields 0..255).
bool ParseIpText(const std::string& text, std::uint32_t& networkOrder);
// Whether the register would take the ID (it becomes part of file names).
bool ScheduleTermIdUsable(const std::string& termId);
// The request kind of an operation (0 for none).
std::int32_t ScheduleRequestKind(int processKind);
// The file part of a path.
std::string BareFileName(const std::string& path);

class ScheduleRunner {
 public:
  struct Environment {
    // The register's terminal of an ID (IP address, MAC address, machine
    // name); false when not registered.
    std::function<bool(const std::string& termId, ScheduleTarget& found)> findTerminalById;
    // `UDPPort` of the system settings; nothing when they cannot be read.
    std::function<std::optional<std::int32_t>()> udpPort;
  };
  struct Events {
    std::function<void(int number, int targets)> runStarted;
    // Progress text numbers: all targets (skipped ones included), processed.
    std::function<void(int total, int processed)> progress;
    // A run ended; `closeWindow` when a cancelled run asks the window to close.
    std::function<void(int number, bool closeWindow)> runEnded;
  };

  ScheduleRunner(AppState& state, ScheduleSet& schedules, const ScheduleClock& clock, Environment env);

  void SetEvents(Events events) { m_events = std::move(events); }
  // The window that receives progress and names the cancel request.
  void SetWindow(WindowHandle window) { m_window = window; }

  // The window opened: reset the run table, read every schedule, compute the
  // next starts; the opening counts as the previous tick.
  void Open();
  // One tick of the one-second timer. Returns the schedule started (0: none).
  int Tick();
  // Starts schedule `number` now (the tick's choice); false when it could not start.
  bool StartRun(int number);
  // Messages at the window: answers (kinds 30, 32, 34, 36), a refusal (kind 4)
  // of the running request, and progress (kind 1). False when not for a run.
  bool OnRequest(RequestBlock& block);
  // The user asked to cancel the running run; false when nothing runs.
  bool RequestCancel();
  // Clears every result (files and memory) and reads the schedules again.
  void ClearAllResults();

  bool Running() const { return m_running; }
  int RunningNumber() const { return m_runningNumber; }
  int SkippedCount() const { return m_skipped; }
  int TargetTotal() const { return m_targetTotal; }
  bool CancelRequested() const { return m_cancelRequested; }
  // Blink phase of the running panel: true = green.
  bool BlinkOn() const { return m_blinkOn; }
  void SetCloseAfterCancel(bool on) { m_closeAfterCancel = on; }
  bool CloseAfterCancel() const { return m_closeAfterCancel; }
  const ScheduleRunTable& RunTable() const { return m_table; }
  ScheduleSet& Schedules() { return m_schedules; }
  ScheduleEntry& Entry(int number) { return m_schedules[static_cast<std::size_t>(number - 1)]; }

 private:
  struct RunTarget {
    ScheduleTarget who;
    std::uint32_t ip = 0;
  };
  void FinishRun(const std::vector<std::pair<RunTarget, int>>& outcomes);
  void EndWithoutAnswer();
  void WriteLogLine(const std::string& text);
  int UdpPort() const;

  AppState& m_state;
  ScheduleSet& m_schedules;
  const ScheduleClock& m_clock;
  Environment m_env;
  Events m_events;
  WindowHandle m_window = kNoWindow;
  ScheduleRunTable m_table;
  ScheduleInstant m_previousTick;

  bool m_running = false;
  int m_runningNumber = 0;
  int m_skipped = 0;
  int m_targetTotal = 0;
  std::int32_t m_requestKind = 0;
  int m_operation = 0;
  std::string m_startText;
  std::int64_t m_startUtc = 0;  // the start's real instant
  std::string m_timingText;
  std::vector<RunTarget> m_posted;  // what went to the manager, for a run that gets no answer
  bool m_cancelRequested = false;
  bool m_closeAfterCancel = true;
  bool m_blinkOn = true;
};

}  // namespace vx
