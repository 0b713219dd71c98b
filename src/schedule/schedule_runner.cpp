#include "schedule/schedule_runner.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/messages.h"
#include "platform/file_util.h"

namespace vx {

namespace {

constexpr std::int32_t kFallbackUdpPort = 4000;

long ResultOfStatus(int status) {
  // Any status that is neither success nor cancelled counts as an error.
  if (status == SessionError::kSuccess) return ScheduleResultCode::kSuccess;
  if (status == SessionError::kCancelled) return ScheduleResultCode::kCancelled;
  return ScheduleResultCode::kError;
}

}  // namespace

bool ParseIpText(const std::string& text, std::uint32_t& networkOrder) {
  std::uint32_t value = 0;
  std::size_t i = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    int digits = 0;
    unsigned number = 0;
    // A fourth digit is still consumed so that the length test below can refuse it: "0001" fails
    // even though its value is 1. The limit also keeps number at 9999 or less.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      number = number * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || number > 255) return false;
    value |= number << (8 * field);  // first field in the lowest byte: network order in memory
  }
  if (i != text.size()) return false;
  networkOrder = value;
  return true;
}

// StartRun builds local file names from the ID, so one with a separator, a colon or ".." could
// point outside the data folders.
bool ScheduleTermIdUsable(const std::string& termId) {
  if (termId.empty()) return false;
  return termId.find('\\') == std::string::npos && termId.find('/') == std::string::npos &&
         termId.find(':') == std::string::npos && termId.find("..") == std::string::npos;
}

std::int32_t ScheduleRequestKind(int processKind) {
  switch (processKind) {
    case ScheduleOperation::kFirmware: return RequestKind::kSchedFirmware;
    case ScheduleOperation::kSettingsWrite: return RequestKind::kSchedWrite;
    case ScheduleOperation::kSettingsRead: return RequestKind::kSchedRead;
    case ScheduleOperation::kRestart: return RequestKind::kSchedRestart;
    // 0 stands for an unknown operation; StartRun gives up on it before it builds a request.
    default: return 0;
  }
}

std::string BareFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ScheduleRunner::ScheduleRunner(AppState& state, ScheduleSet& schedules, const ScheduleClock& clock, Environment env)
    : m_state(state), m_schedules(schedules), m_clock(clock), m_env(std::move(env)) {}

void ScheduleRunner::Open() {
  m_table.Reset();
  m_running = false;
  m_runningNumber = 0;
  m_cancelRequested = false;
  const ScheduleInstant now = m_clock.Now();
  for (ScheduleEntry& e : m_schedules) {
    e.Load();
    e.ComputeNextStart(false, now.wall);
    // A start the last run (before this opening) already served is not run
    // again: a once-only schedule is done, a recurring one goes on tomorrow.
    if (e.Loaded() && StartServedByLastRun(e, now)) {
      if (e.Settings().OperatTiming == ScheduleTiming::kAtDate) {
        m_table.Row(e.Number()).served = true;
      } else {
        e.ComputeNextStart(true, now.wall);
      }
    }
  }
  // The opening is the previous tick: a start in this very second is on time.
  m_previousTick = now;
  m_previousTick.wall = WallFromSeconds(WallSeconds(now.wall) - 1);
}

int ScheduleRunner::Tick() {
  const ScheduleInstant now = m_clock.Now();
  // A run in progress blocks every other start. The previous tick still moves on, so it stays one
  // tick behind the clock when the run ends.
  if (m_running) {
    m_blinkOn = !m_blinkOn;
    m_previousTick = now;
    return 0;
  }
  int started = 0;
  for (ScheduleEntry& e : m_schedules) {
    const DueVerdict verdict = ScheduleIsDue(e, now, m_previousTick, m_table);
    if (verdict == DueVerdict::kLateRefused) {
      // A recurring start the late rule refuses is given up for the next one.
      if (e.Settings().OperatTiming != ScheduleTiming::kAtDate) e.ComputeNextStart(true, now.wall);
      continue;
    }
    if (verdict != DueVerdict::kDue) continue;
    // StartRun may finish the run and raise its events before it returns, so the previous tick is
    // brought up to date first.
    m_previousTick = now;
    StartRun(e.Number());
    // Planned from tomorrow, so that the start just used is not found due again on the next tick.
    e.ComputeNextStart(true, now.wall);
    started = e.Number();
    // One start per tick, the lowest number first; the entries after it are not examined until a
    // later tick.
    break;
  }
  m_previousTick = now;
  return started;
}

int ScheduleRunner::UdpPort() const {
  // The callback may be unset, or may return no value; both lead to the fallback port.
  if (m_env.udpPort) {
    if (const std::optional<std::int32_t> port = m_env.udpPort()) return *port;
  }
  return kFallbackUdpPort;
}

bool ScheduleRunner::StartRun(int number) {
  if (m_running || number < 1 || number > kScheduleCount) return false;
  ScheduleEntry& e = Entry(number);
  const ScheduleSettings& s = e.Settings();
  m_running = true;
  m_runningNumber = number;
  m_skipped = 0;
  m_cancelRequested = false;
  m_blinkOn = true;
  m_posted.clear();

  const std::int32_t port = UdpPort();
  const std::int32_t kind = ScheduleRequestKind(s.ProcessKind);
  if (kind == 0) {
    m_running = false;
    m_runningNumber = 0;
    return false;
  }
  m_requestKind = kind;
  auto block = MakeRequest(m_state.uiThreadId.load(), kind, true);
  block->targets->progressWindow = m_window;
  e.ResultTargets().Clear();

  const bool afterOther = s.OperatTiming == ScheduleTiming::kAfterOther;
  const int other = s.OtherSchedule;
  const bool otherValid = other >= 1 && other <= kScheduleCount && other != number;
  const ScheduleTargetList empty;
  const ScheduleTargetList& list = afterOther ? (otherValid ? Entry(other).Targets() : empty) : e.Targets();

  // Files of the operation: local path and name on the terminal.
  const std::string& folder = m_state.programFolder;
  auto localOf = [&folder](const std::string& name) { return !name.empty() && name[0] == '/' ? name : folder + name; };
  std::vector<std::pair<std::string, std::string>> common;  // same for every terminal
  struct Own {
    const char* folder;
    const char* stem;
    const char* ext;
  };
  std::vector<Own> own;  // per terminal
  switch (s.ProcessKind) {
    case ScheduleOperation::kFirmware:
      if (s.FirmBootWrite && !s.FirmBootFileName.empty()) common.emplace_back(localOf(s.FirmBootFileName), BareFileName(s.FirmBootFileName));
      if (s.FirmApplWrite && !s.FirmApplFileName.empty()) common.emplace_back(localOf(s.FirmApplFileName), BareFileName(s.FirmApplFileName));
      if (s.FirmOtherWrite && !s.FirmOtherFileName.empty()) common.emplace_back(localOf(s.FirmOtherFileName), BareFileName(s.FirmOtherFileName));
      break;
    case ScheduleOperation::kSettingsWrite:
    case ScheduleOperation::kSettingsRead: {
      const bool write = s.ProcessKind == ScheduleOperation::kSettingsWrite;
      if (write ? s.SysSetupFileWrite : s.SysSetupFileRead) own.push_back({"Data/Sys/", "vex_sys", ".ini"});
      if (write ? s.UserSetupFileWrite : s.UserSetupFileRead) own.push_back({"Data/User/", "vex_user", ".ini"});
      if (write ? s.DialSetupFileWrite : s.DialSetupFileRead) own.push_back({"Data/Dial/", "vex_dial", ".csv"});
      if (write && s.OtherSetupFileWrite) {
        for (const std::string* name : {&s.OtherSetupFile1Name, &s.OtherSetupFile2Name, &s.OtherSetupFile3Name})
          if (!name->empty()) common.emplace_back(localOf(*name), BareFileName(*name));
      }
      break;
    }
    default:
      break;
  }

  for (const ScheduleTarget& t : list.Items()) {
    ScheduleTarget who = t;
    who.result = ScheduleResultCode::kNotExecuted;
    bool skip = false;
    if (afterOther && s.AfterOtherMode == 0) {
      const ScheduleTarget* done = Entry(other).ResultTargets().Find(t.termId);
      skip = done == nullptr || done->result != ScheduleResultCode::kSuccess;
    }
    // A damaged file may name a terminal the register would refuse: it is
    // neither looked up nor contacted.
    if (!ScheduleTermIdUsable(t.termId)) skip = true;
    if (!skip && who.ipAddr.empty() && m_env.findTerminalById) {
      ScheduleTarget found;
      if (m_env.findTerminalById(t.termId, found)) {
        who.ipAddr = found.ipAddr;
        who.macAddr = found.macAddr;
        who.machineName = found.machineName;
      }
    }
    std::uint32_t ip = 0;
    if (!skip && (who.ipAddr.empty() || !ParseIpText(who.ipAddr, ip))) skip = true;
    if (skip) {
      e.ResultTargets().Add(who);
      ++m_skipped;
      continue;
    }
    TargetRecord& r = block->targets->Add(TargetRecord{});
    r.termId = who.termId;
    r.machineName = who.machineName;
    r.macAddress = who.macAddr;
    r.ipAddress = ip;
    r.udpPort = port;
    r.status = SessionError::kCancelled;
    r.restartAfter = s.TermReboot != 0 ? 1 : 0;
    std::size_t n = 0;
    for (const Own& f : own) {
      if (n >= kScheduleFileCount) break;
      r.localPaths[n] = folder + f.folder + f.stem + who.termId + f.ext;
      r.terminalNames[n] = std::string(f.stem) + f.ext;
      ++n;
    }
    for (const auto& [local, remote] : common) {
      if (n >= kScheduleFileCount) break;
      r.localPaths[n] = local;
      r.terminalNames[n] = remote;
      ++n;
    }
    r.fileCount = static_cast<std::int32_t>(n);
    m_posted.push_back({who, ip});
  }

  const ScheduleInstant now = m_clock.Now();
  m_operation = s.ProcessKind;
  m_startText = MinuteText(now.wall);
  m_startUtc = static_cast<std::int64_t>(now.epoch);
  m_timingText = e.TimingText();
  m_targetTotal = m_skipped + static_cast<int>(block->targets->size());
  char line[160];
  std::snprintf(line, sizeof line, "%s スケジュール%d実行開始", m_startText.c_str(), number);
  WriteLogLine(line);

  if (block->targets->empty()) {
    FinishRun({});
    return true;
  }
  if (m_events.runStarted) m_events.runStarted(number, m_targetTotal);
  if (!m_state.router.PostThreadMessage(m_state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)})) {
    // No manager took the request: its terminals end cancelled.
    EndWithoutAnswer();
  }
  return true;
}

// Returns false for a block that does not belong to the current run, true once it has been used.
bool ScheduleRunner::OnRequest(RequestBlock& block) {
  if (block.kind == RequestKind::kProgress) {
    if (!m_running || !block.progress) return false;
    // The block's total covers posted terminals only; adding the skipped ones matches the total
    // given to runStarted.
    if (m_events.progress) m_events.progress(m_skipped + block.progress->total, block.progress->processed);
    return true;
  }
  if (!m_running) return false;
  if (block.kind == RequestKind::kQueryEnd) {
    if (!block.targets || block.targets->progressWindow != m_window) return false;
    EndWithoutAnswer();  // refused as busy: nothing ran
    return true;
  }
  // The answer to a request carries the request's kind plus one. m_requestKind is 0 outside a run.
  if (block.kind != m_requestKind + 1) return false;
  std::vector<std::pair<RunTarget, int>> outcomes;
  if (block.targets) {
    // Outcomes come from the returned records, not from m_posted, because the records carry the
    // final status.
    for (const auto& r : block.targets->targets) {
      RunTarget t;
      t.who.termId = r->termId;
      t.who.ipAddr = IpText(r->ipAddress);
      t.who.macAddr = r->macAddress;
      t.who.machineName = r->machineName;
      t.ip = r->ipAddress;
      outcomes.emplace_back(t, r->status);
    }
  }
  FinishRun(outcomes);
  return true;
}

void ScheduleRunner::EndWithoutAnswer() {
  std::vector<std::pair<RunTarget, int>> outcomes;
  for (RunTarget t : m_posted) {
    // Rewritten from the binary address, so the text has the same form as in an answered run.
    t.who.ipAddr = IpText(t.ip);
    outcomes.emplace_back(t, SessionError::kCancelled);
  }
  FinishRun(outcomes);
}

void ScheduleRunner::FinishRun(const std::vector<std::pair<RunTarget, int>>& outcomes) {
  const int number = m_runningNumber;
  ScheduleEntry& e = Entry(number);
  ScheduleResultSummary& r = e.Result();
  r.Status = 1;
  r.ProcessKind = m_operation;
  r.ScheduleDate = m_startText;
  r.ScheduleDateUtc = m_startUtc;
  r.BeginDate = m_timingText;
  r.SuccessTermNum = 0;
  r.ErrorTermNum = 0;
  r.CancelTermCount = 0;
  for (const auto& [target, status] : outcomes) {
    ScheduleTarget item = target.who;
    item.result = ResultOfStatus(status);
    if (item.result == ScheduleResultCode::kSuccess) ++r.SuccessTermNum;
    else if (item.result == ScheduleResultCode::kCancelled) ++r.CancelTermCount;
    else ++r.ErrorTermNum;
    e.ResultTargets().Add(item);
  }
  e.WriteResultAll();
  const ScheduleInstant now = m_clock.Now();
  m_table.MarkEnded(number, r.ErrorTermNum == 0 ? 1 : 2, now);
  char line[160];
  std::snprintf(line, sizeof line, "%s スケジュール%d実行終了", MinuteText(now.wall).c_str(), number);
  WriteLogLine(line);

  const bool close = m_cancelRequested && m_closeAfterCancel;
  m_cancelRequested = false;
  m_running = false;
  m_runningNumber = 0;
  m_requestKind = 0;
  m_posted.clear();
  if (m_events.runEnded) m_events.runEnded(number, close);
}

// Only asks for the stop: the run stays active until an answer arrives through OnRequest. A second
// call during the same run returns false and posts nothing.
bool ScheduleRunner::RequestCancel() {
  if (!m_running || m_cancelRequested) return false;
  m_cancelRequested = true;
  auto block = MakeRequest(m_state.uiThreadId.load(), RequestKind::kCancel, true);
  block->targets->progressWindow = m_window;
  m_state.router.PostThreadMessage(m_state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  return true;
}

void ScheduleRunner::ClearAllResults() {
  for (ScheduleEntry& e : m_schedules) {
    e.ClearResult();
    // Reloads the entry from its files after the clear; the planned start is not computed again
    // here.
    e.Load();
  }
}

void ScheduleRunner::WriteLogLine(const std::string& text) { m_state.log.WritePlainLine(text); }

}  // namespace vx
