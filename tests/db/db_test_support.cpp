#include "db_test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

void RegisterTest::Restart() {
  m_db.reset();
  m_db = std::make_unique<TerminalDatabase>(m_state, m_messages);
  m_db->SetClock([this] { return m_nowDate; });
  ASSERT_EQ(m_db->StartUp(), 1);
  ASSERT_TRUE(m_messages.messages.empty()) << m_messages.messages.front().text;
}

std::int64_t RegisterTest::InsertRow(const std::vector<std::pair<std::string, std::string>>& columns) {
  std::string names;
  std::string marks;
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
  return Cp932ToUtf8(m_folder.ReadFile("Log/Log_20240305.txt"));
}

namespace {

const char kHoldLock[] = R"PY(
import signal, sqlite3, sys
signal.alarm(60)
c = sqlite3.connect(sys.argv[1], timeout=0, isolation_level=None)
c.execute('PRAGMA locking_mode=EXCLUSIVE')
c.execute('BEGIN EXCLUSIVE')
c.execute('SELECT count(*) FROM sqlite_master').fetchall()
print('locked', flush=True)
sys.stdin.read()
)PY";

}  // namespace

LockHolder::LockHolder(const std::string& path) {
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0) return;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execl("/usr/bin/python3", "python3", "-c", kHoldLock, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  m_pid = pid;
  m_toChild = toChild[1];
  char buf[16] = {};
  const ssize_t n = read(fromChild[0], buf, sizeof buf - 1);
  m_locked = n > 0 && std::string(buf, static_cast<std::size_t>(n)).rfind("locked", 0) == 0;
  close(fromChild[0]);
}

LockHolder::~LockHolder() {
  if (m_toChild >= 0) close(m_toChild);
  if (m_pid > 0) {
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::string command = "/usr/bin/python3 -c '" + script + "'";
  for (const auto& a : args) command += " '" + a + "'";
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
