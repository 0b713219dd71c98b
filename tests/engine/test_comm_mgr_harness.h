#pragma once
// The running engine for manager and end-to-end tests: a program folder with an
// FTP account, the timer thread, the communication manager bound to loopback,
// the terminal fleet simulator, and a UI sink and progress window that collect
// what the engine posts to the UI.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/messages.h"
#include "app/terminal_report.h"
#include "engine/comm_mgr_thread.h"
#include "engine/timer_thread.h"
#include "platform/cp932.h"
#include "platform/udp_socket.h"
#include "support/log_files.h"
#include "support/temp_folder.h"
#include "support/termsim_process.h"

namespace vx::test {

using namespace std::chrono_literals;

// Messages posted to the UI thread or to a window, kept in arrival order.
class MessageInbox {
 public:
  // Called on whichever thread delivers the message. All waiters are woken, because each may be
  // waiting for a different kind.
  void Add(Message&& msg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(std::move(msg));
    m_cv.notify_all();
  }
  // Takes the first request block of `kind` (waiting, bounded); null when none came.
  std::unique_ptr<RequestBlock> Take(std::int32_t kind, std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::unique_ptr<RequestBlock> found;
    // The predicate does the taking itself, under the lock, so finding a block and removing it are
    // one step. Every wake-up searches the whole queue again, and messages of other kinds stay for
    // later calls. After the time limit it runs once more, and found stays null if nothing
    // matched.
    m_cv.wait_for(lock, limit, [&] {
      for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
        // A message without a block, or with a block of another type, gives null here and is
        // passed over.
        auto* block = dynamic_cast<RequestBlock*>(it->block.get());
        if (it->number == UM_REQUEST && block != nullptr && block->kind == kind) {
          // Ownership leaves the message before the entry is erased; otherwise erase would destroy
          // the block being returned. The static cast relies on the dynamic cast above having
          // succeeded.
          found.reset(static_cast<RequestBlock*>(it->block.release()));
          m_messages.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Request kinds received so far, in order.
  std::vector<std::int32_t> Kinds() {
    // Looks without removing. Blocks already fetched by Take or TakeAll no longer appear.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::int32_t> kinds;
    for (Message& m : m_messages)
      if (auto* block = dynamic_cast<RequestBlock*>(m.block.get())) kinds.push_back(block->kind);
    return kinds;
  }
  // Waits (bounded) until `count` messages of `kind` are held; returns the count.
  std::size_t WaitCount(std::int32_t kind, std::size_t count, std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    m_cv.wait_for(lock, limit, [&] {
      // Counted afresh on every wake-up, since the queue is searched from its start. On a timeout
      // the caller gets the smaller number that was reached.
      n = 0;
      for (Message& m : m_messages)
        if (auto* block = dynamic_cast<RequestBlock*>(m.block.get()); block && block->kind == kind) ++n;
      return n >= count;
    });
    return n;
  }
  // Every progress record (processed, total) received by a window.
  std::vector<std::pair<int, int>> Progress() {
    // The messages stay in the inbox, so a later call returns the whole history again from the
    // first record.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<int, int>> out;
    for (Message& m : m_messages)
      if (auto* block = dynamic_cast<RequestBlock*>(m.block.get()); block && block->progress)
        out.emplace_back(block->progress->processed, block->progress->total);
    return out;
  }
  // Returns at once with what is held, possibly nothing. A caller that needs a certain number uses
  // WaitCount first.
  std::vector<std::unique_ptr<RequestBlock>> TakeAll(std::int32_t kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::unique_ptr<RequestBlock>> out;
    for (auto it = m_messages.begin(); it != m_messages.end();) {
      auto* block = dynamic_cast<RequestBlock*>(it->block.get());
      if (block != nullptr && block->kind == kind) {
        out.emplace_back(static_cast<RequestBlock*>(it->block.release()));
        // erase already returns the following element, so the iterator is advanced only in the
        // other branch; doing both would skip a message.
        it = m_messages.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Message> m_messages;
};

struct HarnessOptions {
  int waitValue = 1;
  int tickMs = 2;
  int ftpTimeoutOverrideSeconds = 0;
  std::function<bool(CTermProcThread&)> startWorker;
  // Runs on the ready program folder and state, before the engine threads start.
  std::function<void(AppState&)> beforeStart;
};

inline HarnessOptions WithTick(int tickMs) {
  HarnessOptions options;
  options.tickMs = tickMs;
  return options;
}

class EngineHarness {
 public:
  EngineHarness(TermsimConfig sim, HarnessOptions options = {}) : state(folder.Path()) {
    state.waitValue = options.waitValue;
    state.tickMs = options.tickMs;
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=2\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n"
                     "[ModelSet2]\r\nMODEL=VX-200\r\nID=vexuser\r\nPW=vexpass\r\n");
    EXPECT_EQ(state.ftpAccounts.Load(state.programFolder), 0);

    const ThreadId ui = state.router.NewThreadId();
    state.router.SetUiThreadId(ui);
    state.uiThreadId = ui;
    state.router.SetUiSink([this](Message&& msg) { ui_.Add(std::move(msg)); });
    progressWindow = state.router.RegisterWindow([this](Message&& msg) { progress_.Add(std::move(msg)); });

    if (options.beforeStart) options.beforeStart(state);
    timer = std::make_unique<CTimerThread>(state);
    EXPECT_TRUE(timer->Start());
    state.timerThreadId = timer->Id();

    // The manager takes the free port at once, before the simulator starts:
    // every test file's tool listens on 127.0.0.1, and a port found free is
    // only ours once bound (another test could be handed it meanwhile).
    port = sim.udpPort != 0 ? sim.udpPort : FreeUdpPort("127.0.0.1");
    CommMgrOptions managerOptions;
    managerOptions.bindAddress = Ipv4FromText("127.0.0.1");
    managerOptions.ftpTimeoutOverrideSeconds = options.ftpTimeoutOverrideSeconds;
    managerOptions.startWorker = options.startWorker;
    manager = std::make_unique<CCommMgrThread>(state, std::move(managerOptions));
    EXPECT_TRUE(manager->Start());
    state.commMgrThreadId = manager->Id();
    Post(UM_START_STOP, std::make_unique<StartStopBlock>(ui, kStartCommand, port, 1, 5));
    for (int i = 0; i < 5000 && !manager->IsListening(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(manager->IsListening());

    sim.udpPort = port;
    sim.toolPort = port;
    sim.toolAddress = "127.0.0.1";
    simulator = std::make_unique<TermsimProcess>(std::move(sim));
    std::string error;
    simulatorReady = simulator->Start(&error);
    EXPECT_TRUE(simulatorReady) << error;
  }

  ~EngineHarness() {
    if (manager) {
      Post(UM_START_STOP, std::make_unique<StartStopBlock>(state.uiThreadId.load(), kStopCommand));
      for (int i = 0; i < 1000 && manager->IsRunning(); ++i) std::this_thread::sleep_for(10ms);
      manager.reset();
    }
    timer.reset();
    simulator.reset();
    state.router.UnregisterWindow(progressWindow);
    state.router.SetUiSink(nullptr);
  }

  void Post(std::uint32_t number, std::unique_ptr<MessageBlock> block) {
    state.router.PostThreadMessage(manager->Id(), Message{number, 0, 0, std::move(block)});
  }

  // A request of `kind` over `targets`, with progress to the test's window.
  void Request(std::int32_t kind, std::vector<TargetRecord> targets) {
    // The UI thread's ID is given as the sender, which is how the answer finds its way to the UI
    // sink and into Ui().
    auto block = std::make_unique<RequestBlock>(state.uiThreadId.load(), kind);
    block->targets = std::make_unique<TargetList>();
    block->targets->progressWindow = progressWindow;
    for (TargetRecord& t : targets) block->targets->Add(std::move(t));
    Post(UM_REQUEST, std::move(block));
  }

  // The log as UTF-8 lines (every day's, oldest first).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string text = Cp932ToUtf8(ReadLogs(state.programFolder));
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  // Log lines that contain every one of `parts`.
  std::vector<std::string> LogLinesWith(std::initializer_list<std::string> parts) const {
    std::vector<std::string> found;
    for (const std::string& line : LogLines()) {
      bool all = true;
      for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  }

  MessageInbox& Ui() { return ui_; }
  MessageInbox& ProgressWindow() { return progress_; }

  // Declared before state because the state is built from folder.Path(), and members are
  // initialised in order of declaration.
  TempProgramFolder folder;
  AppState state;
  std::uint16_t port = 0;
  WindowHandle progressWindow = kNoWindow;
  std::unique_ptr<CTimerThread> timer;
  std::unique_ptr<TermsimProcess> simulator;
  bool simulatorReady = false;
  std::unique_ptr<CCommMgrThread> manager;

 private:
  MessageInbox ui_;
  MessageInbox progress_;
};

// A target for a simulated terminal.
inline TargetRecord Target(const SimTerminal& t, const std::string& localPath = {}) {
  TargetRecord r;
  r.termId = t.id;
  r.machineName = t.model;
  r.macAddress = t.mac;
  r.ipAddress = Ipv4FromText(t.ip);
  r.udpPort = 4000;
  r.localPath = localPath;
  return r;
}

// Everything else keeps the defaults of SimTerminal; tests then change single fields, such as
// close = "none" for a terminal that does not answer.
inline SimTerminal Terminal(const std::string& ip, const std::string& id) {
  SimTerminal t;
  t.ip = ip;
  t.id = id;
  return t;
}

}  // namespace vx::test
