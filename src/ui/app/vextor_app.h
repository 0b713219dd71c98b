#pragma once
// The application object: single instance, settings, the main window with its
// list, the engine threads and their start messages, and the orderly end.
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/message_service.h"
#include "engine/comm_mgr_thread.h"
#include "extras/extras_hub.h"
#include "platform/instance_lock.h"
#include "ui/app/main_frame.h"

namespace vx {

class CMainFrame;
class CTerminalView;
class CloseSignalWatcher;
class MessageBridge;
class QtMessageService;

struct StartupOptions {
  // The command line after the program name (only "/wait=" is looked at).
  std::string commandLine;
  // The program folder; empty: the environment's or the executable's folder.
  std::string programFolder;
  // Where the single-instance lock lives; empty: the system's runtime folder.
  std::string lockFolder;
  // The communication manager's options (tests bind it to their own address).
  CommMgrOptions commOptions;
  // Length of a timer tick; tests shorten it.
  int tickMs = 100;
  // The pause between the stop messages and the close.
  int closeGraceMs = 1000;
  // Show the main window (tests may run without).
  bool showWindow = true;
  // SIGTERM and SIGINT close the window.
  bool watchSignals = true;
};

class VextorApp : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultWait = 100;

  // `messages` null: the program's own message dialogs.
  explicit VextorApp(MessageService* messages = nullptr);
  ~VextorApp() override;

  // "/wait=" anywhere in the command line, any case: the decimal number after
  // it up to the first blank; 0, no number or no option gives 100.
  static int ParseWaitValue(const std::string& commandLine);

  // The start-up steps in order; false when the program must end (the
  // message has been shown).
  bool Start(const StartupOptions& options);
  // The message loop until the main window has closed; then the end.
  int Run();
  // Ends the window, the engine threads and the instance lock.
  void Shutdown();

  AppState* State() { return m_state.get(); }
  CMainFrame* Frame() { return m_frame; }
  CTerminalView* View() { return m_view; }
  MessageBridge* Bridge() { return m_bridge.get(); }
  MessageService& Messages() { return *m_messages; }
  bool HoldsInstanceLock() const { return m_lock && m_lock->Held(); }

 signals:
  void frameClosed();

 private:
  bool Fail();

  std::unique_ptr<QtMessageService> m_ownMessages;
  MessageService* m_messages = nullptr;
  std::unique_ptr<InstanceLock> m_lock;
  std::unique_ptr<AppState> m_state;
  std::unique_ptr<MessageBridge> m_bridge;
  std::unique_ptr<CloseSignalWatcher> m_signals;
  std::unique_ptr<ExtrasHub> m_extras;  // null unless the extras are switched on
  QPointer<CMainFrame> m_frame;
  CTerminalView* m_view = nullptr;
};

}  // namespace vx
