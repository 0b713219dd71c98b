/*
 * Gives the register tests a fresh database, direct access to its rows and a second process that
 * locks it. SetUp creates the file, fixes the clocks and calls Restart, which opens the register
 * the way a program start does. The row helpers then go through the connection of the open
 * register and not through its own operations. LockHolder starts a Python child and talks to it
 * over two pipes: one line back reports the lock, and closing the child's input ends it.
 */
#include "db_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "db/register_schema.h"
#include "platform/cp932.h"

namespace vx::test {

void RegisterTest::SetUp() {
  std::string error;
  ASSERT_TRUE(CreateRegisterFile(m_folder / "VEXTOR_V11.MDB", error)) << error;
  m_nowDate = LocalTimeToOleDate(m_now);
  m_state.log.SetClock([this] { return m_now; });
  Restart();
}

// The old object is destroyed before the new one is built, so two registers never have the file
// open at once. Messages are not cleared here: a test that has already recorded some must empty
// the list first, or the last check fails.
void RegisterTest::Restart() {
  m_db.reset();
  m_db = std::make_unique<TerminalDatabase>(m_state, m_messages);
  // The lambda reads the member at each call, so a test can move the time later. The log clock
  // reads m_now instead, and the two have to be changed together.
  m_db->SetClock([this] { return m_nowDate; });
  ASSERT_EQ(m_db->StartUp(), 1);
  ASSERT_TRUE(m_messages.messages.empty()) << m_messages.messages.front().text;
}

std::int64_t RegisterTest::InsertRow(const std::vector<std::pair<std::string, std::string>>& columns) {
  std::string names;
  std::string marks;
  // Builds both lists in step: columns TermID and Vendor give "TermID,Vendor" and "?,?". The
  // values are bound afterwards in the same order, starting at index 1.
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ",") + name;
    marks += marks.empty() ? "?" : ",?";
  }
  DbConnection& db = m_db->Connection();
  Statement st = db.Prepare("INSERT INTO TermInfo (" + names + ") VALUES (" + marks + ")");
  int i = 1;
  for (const auto& [name, value] : columns) st.Bind(i++, std::string_view(value));
  st.Step();
  return db.LastInsertId();
}

std::int64_t RegisterTest::CountRows(const std::string& where) {
  Statement st = m_db->Connection().Prepare("SELECT count(*) FROM TermInfo WHERE " + where);
  return st.Step() ? st.Int(0) : -1;
}

std::string RegisterTest::Column(std::int64_t id, const std::string& column) {
  Statement st = m_db->Connection().Prepare("SELECT " + column + " FROM TermInfo WHERE ID=?");
  st.Bind(1, id);
  // The two markers keep a missing row and a NULL apart from an empty text, which is returned as
  // such.
  if (!st.Step()) return "<no row>";
  if (st.IsNull(0)) return "<null>";
  return std::string(st.Text(0));
}

double RegisterTest::DateColumn(std::int64_t id, const std::string& column) {
  Statement st = m_db->Connection().Prepare("SELECT " + column + " FROM TermInfo WHERE ID=?");
  st.Bind(1, id);
  return st.Step() ? st.Real(0) : -1.0;
}

std::string RegisterTest::LogText() {
  // The file name carries the day of the initial m_now, 5 March 2024; a test that moves the clock
  // to another day does not find its new entries here.
  return Cp932ToUtf8(m_folder.ReadFile("Log/Log_20240305.txt"));
}

namespace {

// The child holds the register's lock until its standard input closes. It
// must not die on a closed pipe: whatever the parent does, it keeps the lock
// until told to end.
const char kHoldLock[] = R"PY(
import signal, sqlite3, sys
signal.alarm(120)
try:
    c = sqlite3.connect(sys.argv[1], timeout=0, isolation_level=None)
    c.execute('PRAGMA locking_mode=EXCLUSIVE')
    c.execute('BEGIN EXCLUSIVE')
    c.execute('SELECT count(*) FROM sqlite_master').fetchall()
    state = 'locked'
except Exception as e:
    state = 'failed %s' % e
try:
    sys.stdout.write(state + '\n')
    sys.stdout.flush()
except OSError:
    pass
try:
    sys.stdin.read()
except OSError:
    pass
try:
    sys.stdout.close()
except OSError:
    pass
)PY";

// Reads the child's first line; bounded by `timeoutMs`, retried on signals.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (line.find('\n') == std::string::npos) {
    // The remaining time is worked out anew on each pass, so neither signals nor partial reads
    // extend the limit. On time-out, error or end of file the text read so far is returned,
    // perhaps without a newline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line;
}

}  // namespace

LockHolder::LockHolder(const std::string& path) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec matters for the write end of this pipe: if the child kept a copy, its own input
  // would never reach end of file and it would not stop when told to.
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies; the originals go with exec.
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    execl("/usr/bin/python3", "python3", "-c", kHoldLock, path.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit skips the exit handlers and buffered output inherited from
    // the test process.
    _exit(127);
  }
  close(toChild[0]);
  // With the parent's copy of the write end closed, ReadLine sees end of file at once if the child
  // dies early.
  close(fromChild[1]);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return;
  }
  m_pid = pid;
  m_toChild = toChild[1];
  // Kept open until the child is told to end.
  m_fromChild = fromChild[0];
  // A prefix test: a "failed" line, a time-out or an empty answer leaves m_locked false.
  m_locked = ReadLine(m_fromChild, 60000).rfind("locked\n", 0) == 0;
}

LockHolder::~LockHolder() {
  // Must come before waitpid: end of file on its input is what makes the child exit. The other way
  // round, the wait would last until the child's own alarm.
  if (m_toChild >= 0) close(m_toChild);
  if (m_pid > 0) {
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (m_fromChild >= 0) close(m_fromChild);
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::string command = "/usr/bin/python3 -c '" + script + "'";
  for (const auto& a : args) command += " '" + a + "'";
  // Error output is merged in, so a Python traceback appears in the returned text; the exit status
  // is not reported.
  command += " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

}  // namespace vx::test
