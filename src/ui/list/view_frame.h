#pragma once
// What the list view needs of the window it sits in: its enabled state, its
// menu-busy timer, its status text and its close request. The view is given
// this, so that it does not know the frame's class.
class QString;
class QWidget;

namespace vx {

class ViewFrame {
 public:
  // The window that owns the view's dialogs.
  virtual QWidget* FrameWindow() = 0;
  virtual bool IsFrameEnabled() const = 0;
  virtual void EnableFrame(bool enable) = 0;
  virtual void StartMenuBusyTimer() = 0;
  virtual void StopMenuBusyTimer() = 0;
  virtual void SetSimpleText(const QString& text) = 0;
  virtual void RequestClose() = 0;

 protected:
  ~ViewFrame() = default;
};

}  // namespace vx
