/*
 * Builds the whole object graph in the fixture's constructor, so a derived test starts with a
 * created register, thread IDs already stored in the shared state and a view installed as the UI
 * receiver. Tests write rows through the view's own database connection and read results back from
 * its model. Insert and Exec touch only the database, so a test loads the view before it checks
 * what is shown.
 */
#pragma once
// A list view on a real register in a temporary program folder, inside a real
// main frame, with scripted messages and stand-ins for the engine threads.
#include <QAbstractItemModelTester>
#include <QApplication>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/messages.h"
#include "db/register_schema.h"
#include "platform/local_time.h"
#include "scripted_message_service.h"
#include "support/temp_folder.h"
#include "ui/app/main_frame.h"
#include "ui/common/message_bridge.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx::test {

// Days as a double: 3 January 2024 at midnight gives 45294.0, and 12:00 adds 0.5.
inline double Ole(int y, int mo, int d, int h = 0, int mi = 0) {
  LocalTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi;
  return LocalTimeToOleDate(t);
}

struct RegisterRow {
  std::string termId;
  std::string ip;
  double entryDate = 0.0;
  std::string mac;
  int resultKind = 0;
  int resultCode = 0;
  std::string machineName = "VX-100";
};

// Keeps what is posted to a stand-in engine thread.
class RecordingThread {
 public:
  explicit RecordingThread(MessageRouter& router) : m_router(router) {
    m_id = router.RegisterThread([this](Message&& m) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.push_back(std::move(m));
    });
  }
  // Withdraws the handler, which captures this, while the mutex and list still exist. The router
  // must outlive this object.
  ~RecordingThread() { m_router.UnregisterThread(m_id); }
  ThreadId Id() const { return m_id; }
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The result is built before the lock is released, and the move leaves the list empty, so the
    // next call returns only later messages.
    return std::move(m_messages);
  }

 private:
  MessageRouter& m_router;
  ThreadId m_id = kNoThread;
  std::mutex m_mutex;
  std::vector<Message> m_messages;
};

class ViewFixture : public testing::Test {
 protected:
  ViewFixture() {
    std::string error;
    // EXPECT, because gtest's ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(CreateRegisterFile(folder / kDatabaseFileName, error)) << error;
    state = std::make_unique<AppState>(folder.Path());
    state->uiThreadId = state->router.NewThreadId();
    bridge = std::make_unique<MessageBridge>(state->router);
    timer = std::make_unique<RecordingThread>(state->router);
    manager = std::make_unique<RecordingThread>(state->router);
    state->timerThreadId = timer->Id();
    state->commMgrThreadId = manager->Id();
    frame = std::make_unique<CMainFrame>(*state);
    frame->SetCloseGraceMs(0);
    // The frame owns the view as its Qt parent, so this raw pointer is never deleted here.
    view = new CTerminalView(*state, messages, *bridge, frame.get());
    frame->setCentralWidget(view);
    view->SetFrame(frame.get());
    frame->SetCommandHandler([this](int id) { view->OnCommand(id); });
    view->InstallAsUiReceiver();
    tester = std::make_unique<QAbstractItemModelTester>(&view->Model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  ~ViewFixture() override {
    // The tester goes first because it watches the view's model, then the frame takes the view
    // with it. The recorders unregister while the router in state still lives; state and then
    // folder follow as members, in reverse order of declaration.
    tester.reset();
    frame.reset();
    bridge.reset();
    manager.reset();
    timer.reset();
  }

  // Rows go straight into the open register; IDs count from 1 in insertion order.
  void Insert(const std::vector<RegisterRow>& rows) {
    for (const RegisterRow& r : rows) {
      char padded[80];
      // Right-aligned in 64 columns: "A100" is stored as 60 spaces and the ID, so SQL that looks
      // for an ID needs ltrim(TermID).
      std::snprintf(padded, sizeof padded, "%64s", r.termId.c_str());
      char sql[1024];
      // Ten decimals keep the time of day, as one second is about 0.0000116 of a day. The entry
      // date also serves as ResultDate.
      std::snprintf(sql, sizeof sql,
                    "INSERT INTO TermInfo (TermID, IPAddr, MachineName, UserInfo1, EntryDate, ResultKind, ResultCode,"
                    " ResultDate, TermEntryType) VALUES ('%s', '%s', '%s', '%s', %.10f, %d, %d, %.10f, 1)",
                    padded, r.ip.c_str(), r.machineName.c_str(), r.mac.c_str(), r.entryDate, r.resultKind,
                    r.resultCode, r.entryDate);
      view->Database().Connection().Exec(sql);
    }
  }
  void Exec(const std::string& sql) { view->Database().Connection().Exec(sql); }

  // The terminal IDs shown, row by row.
  std::vector<std::string> ShownIds() const {
    std::vector<std::string> ids;
    for (const TerminalEntry& e : view->Model().Entries()) ids.push_back(e.TermID);
    return ids;
  }
  QStringList Headers() const {
    QStringList headers;
    for (int i = 0; i < view->Model().columnCount(); ++i) {
      headers << view->Model().headerData(i, Qt::Horizontal).toString();
    }
    return headers;
  }
  int RowOfId(std::int32_t id) const {
    const auto& entries = view->Model().Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].ID == id) return static_cast<int>(i);
    }
    // No shown row has this ID.
    return -1;
  }

  TempProgramFolder folder;
  ScriptedMessageService messages;
  std::unique_ptr<AppState> state;
  std::unique_ptr<MessageBridge> bridge;
  std::unique_ptr<RecordingThread> timer;
  std::unique_ptr<RecordingThread> manager;
  std::unique_ptr<CMainFrame> frame;
  CTerminalView* view = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace vx::test
