// The worker session's state machine driven by scripted events: no network,
// a scripted FTP link, real local files.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/codes.h"
#include "app/messages.h"
#include "engine/datagram.h"
#include "engine/ftp_link.h"
#include "engine/term_session.h"
#include "platform/ftp_client.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// The first octet sits in the lowest byte: 0x7f is 127, then two zero bytes, then 0x0a is 10.
// Writing the address in the usual reading order would give a different host.
constexpr std::uint32_t kIp = 0x0a00007f;  // 127.0.0.10

// One captured post to the manager. It owns the block, so a test can inspect the payload long
// after the session has let go of it. For a job result, lParam carries the outcome and wParam the
// worker index.
struct Posted {
  std::uint32_t number;
  std::intptr_t wParam;
  std::intptr_t lParam;
  std::unique_ptr<MessageBlock> block;
};

// What the scripted FTP server does and what it was asked.
struct FtpScript {
  bool connectOk = true;
  // A case that sets {false} fails just the first upload; once the queue is empty, later uploads
  // succeed again.
  std::deque<bool> putResults;          // consumed per Put; empty: success
  std::map<std::string, std::string> serverFiles;  // Get serves these
  // Local paths are recorded by file name alone, because the temporary folder differs from run to
  // run.
  std::vector<std::string> calls;       // "connect", "put <local> <name>", "get <name> <local>", "close"
  FtpLinkOptions lastOptions;
  bool lastPassive = true;
  std::uint32_t lastAddress = 0;
  std::string lastUser;
};

// The link keeps a reference to the script and no state of its own. The session may destroy the
// link when a transfer ends, yet the recorded calls stay readable in the host, which must outlive
// the link.
class ScriptedFtp : public FtpLink {
 public:
  explicit ScriptedFtp(FtpScript& script) : m_script(script) {}
  bool Connect(std::uint32_t address, const std::string& user, const std::string&, int port, bool passive,
               const FtpLinkOptions& options) override {
    // The call is recorded before the result is decided, so a refused login still counts as FTP
    // having been used.
    m_script.calls.push_back("connect " + std::to_string(port));
    m_script.lastOptions = options;
    m_script.lastPassive = passive;
    m_script.lastAddress = address;
    m_script.lastUser = user;
    return m_script.connectOk;
  }
  bool Put(const std::string& localPath, const std::string& remoteName) override {
    m_script.calls.push_back("put " + std::filesystem::path(localPath).filename().string() + " " + remoteName);
    // The emptiness check must come first, as front() on an empty deque is undefined.
    if (m_script.putResults.empty()) return true;
    const bool ok = m_script.putResults.front();
    m_script.putResults.pop_front();
    return ok;
  }
  bool Get(const std::string& remoteName, const std::string& localPath) override {
    m_script.calls.push_back("get " + remoteName + " " + std::filesystem::path(localPath).filename().string());
    auto it = m_script.serverFiles.find(remoteName);
    // A failing transfer may leave a partial file behind.
    FILE* f = std::fopen(localPath.c_str(), "wb");
    if (f == nullptr) return false;
    // An unknown name leaves the bytes "partial" at the target path and then reports failure. That
    // gives the session something to clean up, which the read test checks through the absence of
    // the .tmp file.
    if (it == m_script.serverFiles.end()) {
      std::fputs("partial", f);
      std::fclose(f);
      return false;
    }
    std::fwrite(it->second.data(), 1, it->second.size(), f);
    std::fclose(f);
    return true;
  }
  void Close() override { m_script.calls.push_back("close"); }

 private:
  FtpScript& m_script;
};

// Stands in for the worker thread around a session. Posts are stored in place of being delivered,
// so a test drives a whole session synchronously and then reads what came out. The public fields
// are both the knobs set beforehand and the results read afterwards.
class ScriptedHost : public SessionHost {
 public:
  // The expiry blocks built in this file carry the same 77 as owner thread, and the timer test
  // expects it in the registration.
  ThreadId SelfThreadId() const override { return 77; }
  int WorkerIndex() const override { return index; }
  void PostToManager(std::uint32_t number, std::intptr_t wParam, std::unique_ptr<MessageBlock> block,
                     std::intptr_t lParam) override {
    // The aggregate follows the field order of Posted, where lParam comes before the block, unlike
    // the parameter order of this method.
    toManager.push_back({number, wParam, lParam, std::move(block)});
  }
  void PostToTimer(std::unique_ptr<RequestBlock> block) override { toTimer.push_back(std::move(block)); }
  // Adds up the requested time without sleeping, which keeps the tests fast and still lets them
  // check the total.
  void Pause(int milliseconds) override { pausedMs += milliseconds; }
  // A new link per request, all writing into the same script, so the calls of several transfers
  // end up in one list in order.
  std::unique_ptr<FtpLink> NewFtpLink() override { return std::make_unique<ScriptedFtp>(ftp); }
  bool FindFtpAccount(const std::string& model, std::string& user, std::string& password) override {
    // Both outputs are emptied before the model is compared, so a failed lookup cannot leave an
    // earlier account behind.
    user.clear();
    password.clear();
    if (model != accountModel) return false;
    user = "vexuser";
    password = "secret";
    return true;
  }
  void FtpTimeSeconds(int& controlSeconds, int& dataSeconds) override {
    controlSeconds = ftpControlSeconds;
    dataSeconds = ftpDataSeconds;
  }
  int FtpTimeoutOverrideSeconds() override { return overrideSeconds; }
  int ftpControlSeconds = 600;  // FTPTimer.ini: 10 and 15 minutes
  int ftpDataSeconds = 900;
  void WriteOperationLog(std::unique_ptr<OperationLogRecord> record) override { opLog.push_back(std::move(record)); }
  void SignalProcessesEvent() override { ++processesSignals; }

  // Datagrams posted for sending, as short names: "open", "close0", "close1".
  std::vector<std::string> Datagrams() const {
    std::vector<std::string> names;
    for (const Posted& p : toManager) {
      if (p.number != UM_SEND_DATAGRAM) continue;
      auto* send = dynamic_cast<const SendDatagramBlock*>(p.block.get());
      // A block of another type or one too short for a code becomes "?", which makes the list
      // comparison fail visibly and avoids reading past the end.
      if (send == nullptr || send->bytes.size() < 2) {
        names.push_back("?");
        continue;
      }
      // The code is the first two bytes, high byte first: 0x80 0x30 would give 0x8030. A close
      // gets its short name just when it is exactly 6 bytes long, and the last byte becomes the
      // digit, 1 asking for a restart. A close of any other length shows up as "code" plus its
      // number.
      const int code = send->bytes[0] << 8 | send->bytes[1];
      if (code == kRemoteOpen) names.push_back("open");
      else if (code == kRemoteClose && send->bytes.size() == 6) names.push_back("close" + std::to_string(send->bytes[5]));
      else names.push_back("code" + std::to_string(code));
    }
    return names;
  }
  // The results posted (message number, outcome).
  std::vector<std::pair<std::uint32_t, std::intptr_t>> Results() const {
    // Whatever is neither a datagram nor a log line counts as a result. A post of an unexpected
    // kind therefore raises the count and trips the tests that demand exactly one result.
    std::vector<std::pair<std::uint32_t, std::intptr_t>> results;
    for (const Posted& p : toManager)
      if (p.number != UM_SEND_DATAGRAM && p.number != UM_LOG_OPERATION && p.number != UM_LOG_ERROR)
        results.emplace_back(p.number, p.lParam);
    return results;
  }
  // The pointers refer into toManager, so they must be used before another event makes the vector
  // grow.
  std::vector<const Posted*> Posts(std::uint32_t number) const {
    std::vector<const Posted*> found;
    for (const Posted& p : toManager)
      if (p.number == number) found.push_back(&p);
    return found;
  }

  // Appears as wParam of the results and as the high byte of the timer ids: worker 3 starts at 3 *
  // 256 + 1 = 769.
  int index = 3;
  std::string accountModel = "VX-100";
  int overrideSeconds = 0;
  FtpScript ftp;
  std::vector<Posted> toManager;
  std::vector<std::unique_ptr<RequestBlock>> toTimer;
  std::vector<std::unique_ptr<OperationLogRecord>> opLog;
  int pausedMs = 0;
  int processesSignals = 0;
};

std::unique_ptr<MessageBlock> Answer(std::vector<std::uint8_t> bytes) {
  return std::make_unique<DatagramBlock>(std::move(bytes), kIp, 4000);
}
// The reason follows the four header bytes as 16 bits, high byte first, so reason 7 ends in 0x00
// 0x07.
std::unique_ptr<MessageBlock> Nak(int reason) {
  return Answer({0x80, 0x38, 0x00, 0x00, static_cast<std::uint8_t>(reason >> 8), static_cast<std::uint8_t>(reason)});
}

// A scripted answer of the terminal (or of the timer thread).
enum class Step { OpenAck, Nak0, Nak1, Nak7, CloseAck, Timeout };

// Delivers one scripted step as the event and block the session would receive. The event number is
// given separately from the bytes, so the two must be kept in agreement here.
void Feed(TermSession& session, Step step) {
  switch (step) {
    case Step::OpenAck: session.OnEvent(SessionEvent::kOpenAck, Answer({0x80, 0x30, 0, 0})); break;
    case Step::Nak0: session.OnEvent(SessionEvent::kOpenNak, Nak(0)); break;
    case Step::Nak1: session.OnEvent(SessionEvent::kOpenNak, Nak(1)); break;
    case Step::Nak7: session.OnEvent(SessionEvent::kOpenNak, Nak(7)); break;
    case Step::CloseAck: session.OnEvent(SessionEvent::kCloseAck, Answer({0x80, 0x40, 0, 0})); break;
    case Step::Timeout: {
      auto expiry = std::make_unique<RequestBlock>(5, RequestKind::kTimerExpired);
      // The id is read from the session at this moment, so this expiry matches the session's
      // current timer. A stale expiry needs an explicit id, as in the test of crossed expiries.
      expiry->timer = std::make_unique<TimerRecord>(77, session.TimerId(), 0);
      session.OnEvent(SessionEvent::kTimeout, std::move(expiry));
      break;
    }
  }
}

class TermSessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<JobRecord> Job(const std::string& local, const std::string& terminalPath = "vex_sys.ini") {
    auto job = std::make_unique<JobRecord>();
    job->address = kIp;
    job->port = 4000;
    job->localPath = local;
    job->terminalPath = terminalPath;
    job->modelName = "VX-100";
    job->passive = 1;
    job->termId = "1001";
    return job;
  }
  // The target has to come first: it takes the session from preparing to idle, and a job event
  // before that is ignored. A failed assertion here returns from this helper only, so the calling
  // test carries on without its job.
  void Start(TermSession& session, std::unique_ptr<MessageBlock> job, std::uint32_t jobEvent) {
    session.OnEvent(SessionEvent::kSetTarget, std::move(job));
    ASSERT_EQ(session.State(), SessionState::kIdle);
    session.OnEvent(jobEvent);
  }
  std::string File(const std::string& name, const std::string& bytes) {
    folder.WriteFile("Data/" + name, bytes);
    return folder / ("Data/" + name);
  }

  // Each call replaces the previous session but keeps the host, so posts and timer requests of
  // successive sessions accumulate in the same lists. Use m_session to reach the current one;
  // calling session() again would start over.
  TermSession& session() {
    m_session = std::make_unique<TermSession>(host);
    return *m_session;
  }

  test::TempProgramFolder folder;
  ScriptedHost host;
  // Declared after host so that it is destroyed first, while the host it was built on still
  // exists.
  std::unique_ptr<TermSession> m_session;
};

// One full session: the job, the conditions it meets, the answers fed to it and what must come
// out. The steps have to be enough to bring the session back to idle, since the loop checks for
// that.
struct FlowCase {
  const char* name;
  std::uint32_t jobEvent;
  bool localExists;
  bool connectOk;
  bool putOk;
  bool hasAccount;
  std::vector<Step> steps;
  std::vector<std::string> datagrams;
  std::uint32_t resultMessage;
  int outcome;
  bool ftpUsed;
};

// Runs whole sessions from job to result and checks the datagrams, the single result and the
// return to idle.
TEST_F(TermSessionTest, JobFlowsEndWithTheirOutcome) {
  // Outcomes used: 0 success, 1 telephone in use, 2 another remote session, 3 no answer, 5 login
  // not possible, 6 transfer failed, 8 file missing, 9 unknown refusal. For a failed application
  // upload the trace is open, acknowledged, connect, put fails, close with restart, close
  // acknowledged, outcome 6. A missing account gives a close without restart even for a boot
  // write. A lost close answer reports 3 although the upload itself went through.
  const std::vector<FlowCase> cases = {
      {"restart", SessionEvent::kRestart, false, true, true, true, {Step::OpenAck, Step::CloseAck},
       {"open", "close1"}, UM_DONE_RESTART, 0, false},
      {"force close", SessionEvent::kForceClose, false, true, true, true, {Step::CloseAck}, {"close0"},
       UM_DONE_FORCE_CLOSE, 0, false},
      {"settings write", SessionEvent::kWriteSettings, true, true, true, true, {Step::OpenAck, Step::CloseAck},
       {"open", "close0"}, UM_DONE_WRITE_SETTINGS, 0, true},
      {"boot write restarts", SessionEvent::kWriteBoot, true, true, true, true, {Step::OpenAck, Step::CloseAck},
       {"open", "close1"}, UM_DONE_WRITE_BOOT, 0, true},
      {"failed upload still restarts", SessionEvent::kWriteApp, true, true, false, true,
       {Step::OpenAck, Step::CloseAck}, {"open", "close1"}, UM_DONE_WRITE_APP, 6, true},
      {"missing file: nothing sent", SessionEvent::kWriteApp, false, true, true, true, {}, {}, UM_DONE_WRITE_APP, 8,
       false},
      {"login refused", SessionEvent::kWriteSettings, true, false, true, true, {Step::OpenAck, Step::CloseAck},
       {"open", "close0"}, UM_DONE_WRITE_SETTINGS, 5, true},
      {"no account for the model", SessionEvent::kWriteBoot, true, true, true, false,
       {Step::OpenAck, Step::CloseAck}, {"open", "close0"}, UM_DONE_WRITE_BOOT, 5, false},
      {"telephone in use", SessionEvent::kWriteSettings, true, true, true, true, {Step::Nak0, Step::CloseAck},
       {"open", "close0"}, UM_DONE_WRITE_SETTINGS, 1, false},
      {"other remote session: no close", SessionEvent::kWriteSettings, true, true, true, true, {Step::Nak1},
       {"open"}, UM_DONE_WRITE_SETTINGS, 2, false},
      {"unknown refusal", SessionEvent::kRestart, false, true, true, true, {Step::Nak7, Step::CloseAck},
       {"open", "close0"}, UM_DONE_RESTART, 9, false},
      {"no answer to open", SessionEvent::kRestart, false, true, true, true, {Step::Timeout, Step::Timeout},
       {"open", "close0"}, UM_DONE_RESTART, 3, false},
      {"no answer to close after upload", SessionEvent::kWriteSettings, true, true, true, true,
       {Step::OpenAck, Step::Timeout}, {"open", "close0"}, UM_DONE_WRITE_SETTINGS, 3, true},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host per case rather than the fixture's, so posts from one case cannot satisfy or
    // spoil the next.
    ScriptedHost h;
    h.ftp.connectOk = c.connectOk;
    if (!c.putOk) h.ftp.putResults = {false};
    // The job asks for VX-100, so changing the host's model makes the account lookup fail.
    if (!c.hasAccount) h.accountModel = "OTHER";
    const std::string local = c.localExists ? File("send.ini", "A=1\r\n") : folder / "Data/absent.ini";
    TermSession session(h);
    session.OnEvent(SessionEvent::kSetTarget, Job(local));
    // For a missing local file the session finishes inside this call: nothing is sent and the
    // result is posted before any answer is fed.
    session.OnEvent(c.jobEvent);
    for (Step step : c.steps) Feed(session, step);

    EXPECT_EQ(h.Datagrams(), c.datagrams);
    // Checks that the job is answered exactly once, and also guards the [0] accesses below.
    ASSERT_EQ(h.Results().size(), 1u);
    EXPECT_EQ(h.Results()[0].first, c.resultMessage);
    EXPECT_EQ(h.Results()[0].second, c.outcome);
    EXPECT_EQ(session.State(), SessionState::kIdle);
    // With no account the list must stay completely empty, not even a connect or a close; a
    // refused login leaves at least the connect.
    EXPECT_EQ(!h.ftp.calls.empty(), c.ftpUsed);
    for (const Posted& p : h.toManager) {
      if (p.number == UM_SEND_DATAGRAM) {
        auto* send = dynamic_cast<const SendDatagramBlock*>(p.block.get());
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->ipAddress, kIp);
        EXPECT_EQ(send->port, 4000);
      } else if (p.number == c.resultMessage) {
        EXPECT_EQ(p.wParam, 3);  // the worker index
      }
    }
  }
}

// The remote name is the last part of the terminal's path, not the local file's name; here the two
// differ so a mix-up would show.
TEST_F(TermSessionTest, UploadGoesUnderTheTerminalNameWithTheModelAccount) {
  const std::string local = File("vex_sys1001.ini", "A=1\r\n");
  Start(session(), Job(local, "C:\\x\\vex_sys01022024101010.ini"), SessionEvent::kWriteSettings);
  // The whole upload runs inside the handling of the open answer, so the FTP calls can be checked
  // without feeding the close answer.
  Feed(*m_session, Step::OpenAck);
  EXPECT_EQ(host.ftp.calls, (std::vector<std::string>{"connect 21", "put vex_sys1001.ini vex_sys01022024101010.ini",
                                                      "close"}));
  EXPECT_EQ(host.ftp.lastUser, "vexuser");
  EXPECT_EQ(host.ftp.lastAddress, kIp);
  EXPECT_TRUE(host.ftp.lastPassive);
  // 200 ms before connecting, 300 ms before closing.
  EXPECT_EQ(host.pausedMs, 500);
}

// Checks the order register, cancel, register: the open wait starts, the answer cancels it, and
// the close wait begins.
TEST_F(TermSessionTest, TimerIsRegisteredAndCancelledWithTheWorkersId) {
  Start(session(), Job(folder / "Data/none"), SessionEvent::kRestart);
  Feed(*m_session, Step::OpenAck);
  ASSERT_GE(host.toTimer.size(), 3u);
  const RequestBlock& first = *host.toTimer[0];
  EXPECT_EQ(first.kind, RequestKind::kTimerRegister);
  ASSERT_TRUE(first.timer);
  EXPECT_EQ(first.timer->ownerThread, 77u);
  EXPECT_EQ(first.timer->timerId, 3 * 256 + 1);
  EXPECT_EQ(first.timer->remainingTicks, 900);
  EXPECT_EQ(host.toTimer[1]->kind, RequestKind::kTimerCancel);
  // The cancel must carry the id of the registration before it, or the timer would have nothing to
  // match it with.
  EXPECT_EQ(host.toTimer[1]->timer->timerId, 3 * 256 + 1);
  EXPECT_EQ(host.toTimer[2]->kind, RequestKind::kTimerRegister);
}

// An expiry can already be on its way when the answer arrives and the timer is cancelled. Giving
// successive waits different ids lets the session tell such a late expiry from that of the wait
// now running.
TEST_F(TermSessionTest, AnExpiryThatCrossedItsCancelDoesNotEndTheNextWait) {
  // Takes the id as an argument, unlike Feed, so that an expiry of an earlier wait can be built.
  auto expiryOf = [](std::uint16_t timerId) {
    auto expiry = std::make_unique<RequestBlock>(5, RequestKind::kTimerExpired);
    expiry->timer = std::make_unique<TimerRecord>(77, timerId, 0);
    return expiry;
  };
  Start(session(), Job(folder / "Data/none.ini"), SessionEvent::kRestart);
  // Must be read before the answer is fed, because the answer moves the session on to the id of
  // its next wait.
  const std::uint16_t openWait = m_session->TimerId();
  Feed(*m_session, Step::OpenAck);  // cancels the open wait, starts the close wait
  const std::uint16_t closeWait = m_session->TimerId();
  EXPECT_NE(closeWait, openWait);
  // The worker index stays in the high byte and just the low byte varies, which keeps the ids of
  // different workers apart.
  EXPECT_EQ(closeWait >> 8, 3);  // still the worker's own ids

  // The open wait's expiry was already under way when the answer came.
  m_session->OnEvent(SessionEvent::kTimeout, expiryOf(openWait));
  EXPECT_EQ(m_session->State(), SessionState::kWaitCloseAnswer);
  EXPECT_TRUE(host.Results().empty());
  Feed(*m_session, Step::CloseAck);
  ASSERT_EQ(host.Results().size(), 1u);
  EXPECT_EQ(host.Results()[0].second, 0);

  // The worker's next session does not take up the last id again either.
  Start(session(), Job(folder / "Data/none.ini"), SessionEvent::kRestart);
  // The id compared is that of the older session's second wait, while the new session is in its
  // first. A late expiry from the end of one session therefore cannot end the opening wait of the
  // next.
  EXPECT_NE(m_session->TimerId(), closeWait);
  m_session->OnEvent(SessionEvent::kTimeout, expiryOf(closeWait));
  EXPECT_EQ(m_session->State(), SessionState::kWaitOpenAnswer);
  // Its own expiry still ends the wait.
  Feed(*m_session, Step::Timeout);
  EXPECT_EQ(m_session->State(), SessionState::kWaitCloseAnswer);
  // Both sessions share the host. The first closes with a restart; the second got no answer to its
  // open, so it closes without one.
  EXPECT_EQ(host.Datagrams(), (std::vector<std::string>{"open", "close1", "open", "close0"}));
}

// Settings jobs use fixed limits of 10 and 30 seconds, whatever the host's times say. Firmware
// uploads take the host's times in seconds and pass them on in milliseconds, 600 becoming 600000,
// and a nonzero override replaces both, 2 becoming 2000.
TEST_F(TermSessionTest, FtpTimeOutsDependOnTheJob) {
  struct Case {
    std::uint32_t jobEvent;
    int overrideSeconds;
    int timeSeconds;  // both FTP times; -1: 10 and 15 minutes
    int control;
    int data;
  };
  const Case cases[] = {
      {SessionEvent::kWriteSettings, 0, -1, 10000, 30000},
      {SessionEvent::kReadSettings, 0, 0, 10000, 30000},
      {SessionEvent::kWriteApp, 0, -1, 600000, 900000},
      {SessionEvent::kWriteBoot, 2, -1, 2000, 2000},
      // 0 minutes: no limit, passed on as 0 (not as "keep the default").
      {SessionEvent::kWriteApp, 0, 0, 0, 0},
      {SessionEvent::kWriteBoot, 0, 0, 0, 0},
  };
  // The file has to exist: an upload with a missing file ends before the connect, and the options
  // are recorded at the connect.
  const std::string local = File("f.ini", "A=1\r\n");
  for (const Case& c : cases) {
    ScriptedHost h;
    h.overrideSeconds = c.overrideSeconds;
    if (c.timeSeconds >= 0) h.ftpControlSeconds = h.ftpDataSeconds = c.timeSeconds;
    TermSession s(h);
    s.OnEvent(SessionEvent::kSetTarget, Job(local));
    s.OnEvent(c.jobEvent);
    Feed(s, Step::OpenAck);
    EXPECT_EQ(h.ftp.lastOptions.controlTimeoutMs, c.control) << std::hex << c.jobEvent;
    EXPECT_EQ(h.ftp.lastOptions.dataTimeoutMs, c.data) << std::hex << c.jobEvent;
    // The connect limit and the retry count do not depend on the job.
    EXPECT_EQ(h.ftp.lastOptions.connectTimeoutMs, 5000);
    EXPECT_EQ(h.ftp.lastOptions.connectRetries, 3);
  }
}

// Zero and negative values must not be merged: zero is handed to the client as it is, while a
// negative value leaves the client's own setting untouched. The two limits are treated
// independently, as the 600000 and 0 row shows.
TEST(FtpLinkOptions, ZeroMeansNoLimitAndNegativeKeepsTheClientDefault) {
  struct Case {
    int control, data;                // the session's values
    long wantControl, wantData;       // what the FTP client is given
  };
  // Expected defaults are taken from a fresh object, so this test keeps holding if the client's
  // defaults change.
  const FtpOptions defaults;
  const Case cases[] = {
      {0, 0, 0, 0},
      {-1, -1, defaults.controlTimeoutMs, defaults.dataTimeoutMs},
      {600000, 0, 600000, 0},
      {10000, 30000, 10000, 30000},
  };
  for (const Case& c : cases) {
    FtpLinkOptions link;
    link.controlTimeoutMs = c.control;
    link.dataTimeoutMs = c.data;
    link.connectRetries = 2;
    FtpOptions client;
    ApplyLinkOptions(link, client);
    EXPECT_EQ(client.controlTimeoutMs, c.wantControl) << c.control;
    EXPECT_EQ(client.dataTimeoutMs, c.wantData) << c.data;
    EXPECT_EQ(client.connectRetries, 2);
    EXPECT_EQ(client.connectTimeoutMs, 5000);
  }
}

// A download must not damage the settings already on disk. The scripted link writes a partial file
// before it fails, so downloading straight onto the target would lose the old content.
TEST_F(TermSessionTest, ReadReplacesTheLocalFileOnlyWhenTheDownloadSucceeds) {
  const std::string local = File("vex_sys1001.ini", "OLD\r\n");
  host.ftp.serverFiles["vex_sys.ini"] = "NEW=1\r\n";
  Start(session(), Job(local, "vex_sys.ini"), SessionEvent::kReadSettings);
  Feed(*m_session, Step::OpenAck);
  Feed(*m_session, Step::CloseAck);
  EXPECT_EQ(folder.ReadFile("Data/vex_sys1001.ini"), "NEW=1\r\n");
  EXPECT_FALSE(std::filesystem::exists(local + ".tmp"));
  // The event is signalled once per read, and the second half shows that this also holds when the
  // download fails.
  EXPECT_EQ(host.processesSignals, 1);
  EXPECT_EQ(host.Results().back().second, 0);

  // Its server has no files, so the download fails. The local file still holds NEW from the first
  // half, which is what must survive.
  ScriptedHost failing;  // the terminal has no such file
  TermSession s(failing);
  s.OnEvent(SessionEvent::kSetTarget, Job(local, "vex_user.ini"));
  s.OnEvent(SessionEvent::kReadSettings);
  Feed(s, Step::OpenAck);
  Feed(s, Step::CloseAck);
  EXPECT_EQ(folder.ReadFile("Data/vex_sys1001.ini"), "NEW=1\r\n");
  EXPECT_FALSE(std::filesystem::exists(local + ".tmp"));
  EXPECT_EQ(failing.processesSignals, 1);
  EXPECT_EQ(failing.Results().back().second, 6);
  EXPECT_EQ(failing.Datagrams(), (std::vector<std::string>{"open", "close0"}));
}

// Goes through the states in order, feeding each something it does not wait for; state and posts
// must stay as they were. Late, duplicate and crossed datagrams are normal on a connectionless
// protocol.
TEST_F(TermSessionTest, EventsTheStateDoesNotExpectAreIgnored) {
  TermSession& s = session();
  // Dropped rather than remembered: supplying the target later leaves the session idle and sends
  // nothing.
  s.OnEvent(SessionEvent::kRestart);  // no target yet
  Feed(s, Step::CloseAck);
  EXPECT_EQ(s.State(), SessionState::kPreparing);
  EXPECT_TRUE(host.toManager.empty());

  s.OnEvent(SessionEvent::kSetTarget, Job(folder / "Data/none"));
  Feed(s, Step::OpenAck);  // late answer of an earlier session
  EXPECT_EQ(s.State(), SessionState::kIdle);
  EXPECT_TRUE(host.toManager.empty());

  s.OnEvent(SessionEvent::kRestart);
  Feed(s, Step::CloseAck);  // not the answer awaited
  // A second job during a running one is neither queued nor refused with a result, so the caller
  // gets no post for it.
  s.OnEvent(SessionEvent::kWriteApp);
  EXPECT_EQ(s.State(), SessionState::kWaitOpenAnswer);
  Feed(s, Step::OpenAck);
  Feed(s, Step::OpenAck);  // duplicate
  EXPECT_EQ(s.State(), SessionState::kWaitCloseAnswer);
  Feed(s, Step::CloseAck);
  Feed(s, Step::CloseAck);
  // Feed uses the session's current id, so it is the idle state, not an id mismatch, that makes
  // this expiry harmless.
  Feed(s, Step::Timeout);  // an expiry that crossed its cancel
  // The totals confirm that the duplicates above caused no further datagram and no second result.
  EXPECT_EQ(host.Datagrams(), (std::vector<std::string>{"open", "close1"}));
  ASSERT_EQ(host.Results().size(), 1u);
  EXPECT_EQ(host.Results()[0].second, 0);
}

// The numbers are written out instead of using their constants, so an accidental renumbering is
// caught.
TEST_F(TermSessionTest, JobCodesAndResultMessagesOfEveryJob) {
  struct Case {
    std::uint32_t jobMessage;
    std::uint32_t jobCode;
    std::uint32_t result;
  };
  // No single offset leads from job code to result. The first six add 0x700 (0x4600 to 0x4d00),
  // remote write and initial setup add 0x10, and the schedule jobs subtract 0x100. The pairs have
  // to be kept as a table.
  const Case cases[] = {
      {UM_JOB_FORCE_CLOSE, 0x4600, 0x4d00}, {UM_JOB_RESTART, 0x4700, 0x4e00},
      {UM_JOB_READ_SETTINGS, 0x4800, 0x4f00}, {UM_JOB_WRITE_SETTINGS, 0x4900, 0x5000},
      {UM_JOB_WRITE_BOOT, 0x4a00, 0x5100}, {UM_JOB_WRITE_APP, 0x4b00, 0x5200},
      {UM_JOB_REMOTE_WRITE, 0x5320, 0x5330}, {UM_JOB_INITIAL_SETUP, 0x5600, 0x5610},
      {UM_JOB_SCHED_WRITE, 0x5500, 0x5400}, {UM_JOB_SCHED_READ, 0x5501, 0x5401},
      {UM_JOB_SCHED_FIRMWARE, 0x5502, 0x5402},
  };
  const std::string local = File("f.ini", "A=1\r\n");
  for (const Case& c : cases) {
    ScriptedHost h;
    TermSession s(h);
    s.OnEvent(SessionEvent::kSetTarget, Job(local));
    // A job message is translated to its session event first; the session does not take the
    // message number itself.
    s.OnEvent(FindJobByMessage(c.jobMessage)->event);
    EXPECT_EQ(s.JobCode(), c.jobCode) << std::hex << c.jobMessage;
    EXPECT_EQ(s.ResultMessage(), c.result) << std::hex << c.jobMessage;
  }
}

// ---- Schedule jobs ----

struct OpLine {
  int code;
  // -1 marks the start of a file, 0 its success, and another value the outcome it failed with,
  // such as 8 for a missing file.
  int detail;
  // Needed so that vectors of lines can be compared directly.
  bool operator==(const OpLine&) const = default;
};

std::vector<OpLine> Lines(const std::vector<std::unique_ptr<OperationLogRecord>>& records) {
  std::vector<OpLine> lines;
  for (const auto& r : records) lines.push_back({r->operationCode, r->detail});
  return lines;
}

// Unlike a single upload, a scheduled job opens the terminal session even if files are missing,
// and a missing file does not stop the ones after it.
TEST_F(TermSessionTest, ScheduledWritesLogEachFileAndRestartAsAsked) {
  const std::string a = File("a.ini", "A=1\r\n");
  const std::string b = File("b.ini", "B=1\r\n");
  const std::string missing = folder / "Data/missing.ini";
  struct Case {
    const char* name;
    std::uint32_t jobEvent;
    int fileCount;
    std::vector<std::string> locals;
    int restartAfter;
    std::vector<OpLine> lines;
    std::vector<std::string> datagrams;
    int outcome;
  };
  // The restart follows the last file, the outcome keeps the failure. Missing then sent gives
  // close1 with outcome 8; sent then missing gives close0 with outcome 8. Empty paths are skipped
  // without a log line and count as success, whereas a file count of 0 logs a single line with 8
  // and suppresses the restart that was asked for. Code 16 belongs to scheduled writes, 15 to
  // firmware.
  const std::vector<Case> cases = {
      {"no files", SessionEvent::kSchedWrite, 0, {}, 1, {{16, 8}}, {"open", "close0"}, 8},
      {"only empty paths", SessionEvent::kSchedWrite, 2, {"", ""}, 1, {}, {"open", "close1"}, 0},
      {"two files, restart", SessionEvent::kSchedWrite, 2, {a, b}, 1, {{16, -1}, {16, 0}, {16, -1}, {16, 0}},
       {"open", "close1"}, 0},
      {"last file missing: no restart", SessionEvent::kSchedWrite, 2, {a, missing}, 1,
       {{16, -1}, {16, 0}, {16, -1}, {16, 8}}, {"open", "close0"}, 8},
      {"missing then sent: restart", SessionEvent::kSchedFirmware, 2, {missing, a}, 1,
       {{15, -1}, {15, 8}, {15, -1}, {15, 0}}, {"open", "close1"}, 8},
      {"firmware without restart flag", SessionEvent::kSchedFirmware, 1, {a}, 0, {{15, -1}, {15, 0}},
       {"open", "close0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost h;
    TermSession s(h);
    // The single-file path stays empty; a schedule job takes its files from the indexed lists
    // filled below.
    auto job = Job({});
    job->fileCount = c.fileCount;
    job->restartAfter = c.restartAfter;
    for (std::size_t i = 0; i < c.locals.size(); ++i) {
      job->localPaths[i] = c.locals[i];
      job->terminalNames[i] = "name" + std::to_string(i) + ".ini";
    }
    s.OnEvent(SessionEvent::kSetTarget, std::move(job));
    s.OnEvent(c.jobEvent);
    Feed(s, Step::OpenAck);
    Feed(s, Step::CloseAck);
    EXPECT_EQ(Lines(h.opLog), c.lines);
    for (const auto& r : h.opLog) EXPECT_EQ(r->termId, "1001");
    EXPECT_EQ(h.Datagrams(), c.datagrams);
    EXPECT_EQ(h.Results().back().second, c.outcome);
  }
}

// Stops at the first failure, whereas scheduled writes go on to the next file.
TEST_F(TermSessionTest, ScheduledReadStopsAtTheFirstFailedDownload) {
  const std::string one = File("one.ini", "OLD1\r\n");
  const std::string two = File("two.ini", "OLD2\r\n");
  const std::string three = File("three.ini", "OLD3\r\n");
  // two.ini is left out on purpose. three.ini is offered, so its unchanged local content proves
  // that it was not fetched.
  host.ftp.serverFiles = {{"one.ini", "NEW1\r\n"}, {"three.ini", "NEW3\r\n"}};
  auto job = Job({});
  job->fileCount = 3;
  job->localPaths = {one, two, three};
  job->terminalNames = {"one.ini", "two.ini", "three.ini"};
  Start(session(), std::move(job), SessionEvent::kSchedRead);
  Feed(*m_session, Step::OpenAck);
  Feed(*m_session, Step::CloseAck);
  EXPECT_EQ(folder.ReadFile("Data/one.ini"), "NEW1\r\n");
  EXPECT_EQ(folder.ReadFile("Data/two.ini"), "OLD2\r\n");
  EXPECT_EQ(folder.ReadFile("Data/three.ini"), "OLD3\r\n");
  // The failed file has a start line but no closing line, and the third file has no line at all.
  // The failure is reported through outcome 6.
  EXPECT_EQ(Lines(host.opLog), (std::vector<OpLine>{{17, -1}, {17, 0}, {17, -1}}));
  EXPECT_EQ(host.Results().back().second, 6);
}

// ---- Terminal-initiated jobs ----

std::unique_ptr<RemoteJobRecord> RemoteJob(const std::vector<std::string>& locals, int restart) {
  auto job = std::make_unique<RemoteJobRecord>();
  job->address = kIp;
  job->port = 4001;
  job->termId = "2002";
  job->modelName = "VX-100";
  job->restart = restart;
  for (const std::string& l : locals) job->files.push_back({l, "vex_sys01012024000000.ini", 3, "5", "01012024000000"});
  return job;
}

// Jobs started by the terminal send their log lines through the manager, while schedule jobs hand
// theirs to WriteOperationLog. The check for an empty opLog keeps the two routes apart.
TEST_F(TermSessionTest, RemoteWritesPostTheirLogLinesAndErrorsToTheManager) {
  const std::string a = File("a.ini", "A=1\r\n");
  struct Case {
    const char* name;
    std::uint32_t jobEvent;
    int restart;
    bool putOk;
    std::vector<OpLine> lines;
    std::vector<std::string> datagrams;
    int outcome;
    std::size_t errorLines;
  };
  // A failed write has its start line and then one error line in place of a closing line. The
  // initial setup restarts the terminal although the record's flag is 0, and it uses different
  // codes for start and end, 21 and 22, where a remote write uses 14 for both.
  const std::vector<Case> cases = {
      {"remote write with restart", SessionEvent::kRemoteWrite, 1, true, {{14, -1}, {14, 0}}, {"open", "close1"}, 0, 0},
      {"remote write without restart", SessionEvent::kRemoteWrite, 0, true, {{14, -1}, {14, 0}}, {"open", "close0"}, 0,
       0},
      {"remote write that fails", SessionEvent::kRemoteWrite, 0, false, {{14, -1}}, {"open", "close0"}, 6, 1},
      {"initial setup", SessionEvent::kInitialSetup, 0, true, {{21, -1}, {22, 0}}, {"open", "close1"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost h;
    // Differs from the default of 3, so the wParam check shows that the index comes from the host.
    h.index = 2;
    if (!c.putOk) h.ftp.putResults = {false};
    TermSession s(h);
    s.OnEvent(SessionEvent::kSetRemoteTarget, RemoteJob({a}, c.restart));
    s.OnEvent(c.jobEvent);
    Feed(s, Step::OpenAck);
    Feed(s, Step::CloseAck);
    std::vector<OpLine> lines;
    for (const Posted* p : h.Posts(UM_LOG_OPERATION)) {
      auto* r = dynamic_cast<const OperationLogRecord*>(p->block.get());
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->termId, "2002");
      EXPECT_EQ(p->wParam, 2);
      lines.push_back({r->operationCode, r->detail});
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(h.opLog.empty());
    EXPECT_EQ(h.Datagrams(), c.datagrams);
    EXPECT_EQ(h.Results().back().second, c.outcome);
    const auto errors = h.Posts(UM_LOG_ERROR);
    // Must be an assertion, since the block below reads errors[0].
    ASSERT_EQ(errors.size(), c.errorLines);
    if (!errors.empty()) {
      auto* e = dynamic_cast<const ErrorLogRecord*>(errors[0]->block.get());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->termId, "2002");
      EXPECT_EQ(e->errorCode, 4);
      EXPECT_EQ(e->text, "FTP通信エラー");
    }
    // Answers go to the port the terminal asked from.
    for (const Posted* p : h.Posts(UM_SEND_DATAGRAM))
      EXPECT_EQ(dynamic_cast<const SendDatagramBlock*>(p->block.get())->port, 4001);
  }
}

// Accepts both backslash and slash as separators, because terminal paths and local paths differ in
// style. A name without a separator comes back whole.
TEST(TerminalFileName, TakesThePartAfterTheLastSeparator) {
  EXPECT_EQ(TerminalFileName("C:\\Data\\Sys\\vex_sys1.ini"), "vex_sys1.ini");
  EXPECT_EQ(TerminalFileName("/tmp/x/Apli/app.s"), "app.s");
  EXPECT_EQ(TerminalFileName("plain.csv"), "plain.csv");
}

}  // namespace
}  // namespace vx
