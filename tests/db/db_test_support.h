#pragma once
// Shared pieces of the register tests: a message service that records what
// it was asked, a register in a fresh program folder, rows put in directly,
// and a second process that holds the register's lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/message_service.h"
#include "db/terminal_database.h"
#include "platform/local_time.h"
#include "support/temp_folder.h"

namespace vx::test {

struct RecordedMessage {
  bool system = false;
  int width = 0;
  int lines = 0;
  std::string text;
  std::string caption;
  unsigned type = 0;
};

class RecordingMessages : public MessageService {
 public:
  int AppMessageBox(int widthSelector, int lineCount, const std::string& text, const std::string& caption,
                    unsigned type) override {
    messages.push_back({false, widthSelector, lineCount, text, caption, type});
    return IDOK;
  }
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    messages.push_back({true, 0, 0, text, caption, type});
    return IDOK;
  }
  std::vector<RecordedMessage> messages;
};

inline LocalTime MakeTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

inline std::string Padded(const std::string& id) { return std::string(64 - id.size(), ' ') + id; }

// IPv4 in network order from its four octets (first octet in the lowest byte).
inline std::uint32_t Ip(int a, int b, int c, int d) {
  return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 | static_cast<std::uint32_t>(c) << 16 |
         static_cast<std::uint32_t>(d) << 24;
}

// A program folder with a new register, opened through the start-up sequence,
// with the clocks of the register and the log fixed.
class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Reopens the register object (a new start).
  void Restart();

  // Inserts a TermInfo row: text columns by name/value pairs, numbers as text.
  std::int64_t InsertRow(const std::vector<std::pair<std::string, std::string>>& columns);
  std::int64_t CountRows(const std::string& where = "1=1");
  std::string Column(std::int64_t id, const std::string& column);
  double DateColumn(std::int64_t id, const std::string& column);
  std::string LogText();

  TempProgramFolder m_folder;
  AppState m_state{m_folder.Path()};
  RecordingMessages m_messages;
  std::unique_ptr<TerminalDatabase> m_db;
  LocalTime m_now = MakeTime(2024, 3, 5, 10, 20, 30);
  double m_nowDate = 0.0;
};

// A separate process that holds the exclusive lock of a register file until
// it is destroyed (bounded by a time-out in the process itself).
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  ~LockHolder();
  bool Locked() const { return m_locked; }

 private:
  int m_pid = -1;
  int m_toChild = -1;
  int m_fromChild = -1;
  bool m_locked = false;
};

// Runs /usr/bin/python3 with a script and arguments; returns its standard output.
std::string RunPython(const std::string& script, const std::vector<std::string>& args);

}  // namespace vx::test
