#pragma once
// SIGTERM and SIGINT ask the main window to close, the same request the user
// makes; the handler only writes a byte to a pipe, the UI thread does the rest.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vx {

class CloseSignalWatcher : public QObject {
  Q_OBJECT
 public:
  explicit CloseSignalWatcher(std::function<void()> onSignal, QObject* parent = nullptr);
  ~CloseSignalWatcher() override;
  bool IsActive() const { return m_notifier != nullptr; }

 private:
  std::function<void()> m_onSignal;
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace vx
