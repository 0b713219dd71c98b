#pragma once
// The tool's one top-level window: menu bar, status bar and the terminal list.
// It sizes and centres itself on the work area, refuses to close while the
// maintenance engine is busy, stops the engine threads before it closes and
// keeps the menu-busy flag that tells the communication manager when the user
// is working in a menu or a menu command.
#include <QMainWindow>
#include <QRect>
#include <QTimer>

#include <array>
#include <functional>

#include "ui/app/main_menu.h"
#include "ui/common/keyboard_locks.h"
#include "ui/list/view_frame.h"

class QLabel;

namespace vx {

struct AppState;

class CMainFrame : public QMainWindow, public ViewFrame {
  Q_OBJECT
 public:
  static constexpr int kMenuBusyTimerMs = 50;
  static constexpr int kMaxWidth = 1024;
  static constexpr int kMaxHeight = 768;

  explicit CMainFrame(AppState& state, QWidget* parent = nullptr);
  ~CMainFrame() override;

  QWidget* FrameWindow() override { return this; }

  // Size and position on a work area assumed to start at the origin.
  static QRect GeometryFor(const QRect& workArea);
  // Applies GeometryFor to the primary screen's work area.
  void PlaceOnWorkArea();

  // Items after the specified menus (the extras' menu), handled like theirs.
  void AppendMenuItems(const std::vector<MenuItemDef>& items);

  // Menu commands go to this handler (the list view).
  void SetCommandHandler(std::function<void(int)> handler) { m_commandHandler = std::move(handler); }

  // The menu-busy timer: started when a menu closes and at the end of every
  // menu command, stopped at the start of every command; on expiry bit 0 of
  // the menu-busy flag is inverted.
  void StartMenuBusyTimer();
  void StopMenuBusyTimer();
  bool MenuBusyTimerActive() const { return m_menuBusyTimer.isActive(); }

  // The list view disables the whole frame (menu and input) while a modal
  // dialog or a maintenance operation runs. Dialogs owned by the frame stay usable.
  void EnableFrame(bool enable);
  bool IsFrameEnabled() const { return m_frameEnabled; }

  // Simple mode of the status bar: one text over the whole bar, without borders.
  void SetSimpleText(const QString& text);
  // What the message pane shows now (empty while a menu is open).
  QString StatusText() const;
  QLabel* IndicatorPane(LockKey key) const { return m_indicators[static_cast<int>(key)]; }

  // The pause between the stop messages and the actual close; tests shorten it.
  void SetCloseGraceMs(int ms) { m_closeGraceMs = ms; }
  // The close request as the exit command and the termination signals make it;
  // unlike the user's close box it also reaches a disabled frame.
  void RequestClose();
  // A termination signal's close: at once, or, while terminal-initiated
  // updates hold the engine busy, as soon as they have ended; a system
  // shutdown does not send the signal twice.
  void RequestCloseWhenIdle();
  bool CloseWaitsForEngine() const { return m_closeWhenIdle.isActive(); }

 signals:
  // The close was accepted: the stop messages are out and the grace has passed.
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // A menu command, with the menu-busy flag kept while it runs.
  void RunCommand(int id);
  void OnMenuShown();
  void OnMenuHidden();
  void RefreshIndicators();

  AppState& m_state;
  std::function<void(int)> m_commandHandler;
  QTimer m_menuBusyTimer;
  QTimer m_indicatorTimer;
  QTimer m_closeWhenIdle;  // a remembered signal's close, tried again while the engine is busy
  bool m_closeAccepted = false;
  KeyboardLocks m_locks;
  QLabel* m_message = nullptr;
  // The message pane's own text; while a menu is open the pane shows nothing.
  QString m_messageText;
  bool m_menuOpen = false;
  // Menu commands running (a question's event loop may start another).
  int m_commandDepth = 0;
  std::array<QLabel*, 4> m_indicators{};
  bool m_frameEnabled = true;
  bool m_closeRequested = false;
  bool m_fitFrame = false;
  QRect m_wanted;
  int m_closeGraceMs = 1000;
};

}  // namespace vx
