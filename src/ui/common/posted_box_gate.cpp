#include "ui/common/posted_box_gate.h"

#include <QCoreApplication>
#include <QThread>

#include "ui/common/message_bridge.h"

namespace vx {

bool PostedBoxGate::Suppress(bool system, const std::string& text, const std::string& caption, unsigned type) {
  if (!m_bridge.InHeldHandler() || (type & MB_TYPEMASK) == MB_YESNO) return false;
  if (!m_haveLast || m_lastSystem != system || m_lastText != text || m_lastCaption != caption) return false;
  if (m_bridge.WaitingCount() == 0 && Clock::now() - m_lastClosed >= m_quiet) return false;
  ++m_suppressed;
  return true;
}

void PostedBoxGate::Shown(bool system, const std::string& text, const std::string& caption, unsigned type) {
  if (!m_bridge.InHeldHandler() || (type & MB_TYPEMASK) == MB_YESNO) return;
  m_haveLast = true;
  m_lastSystem = system;
  m_lastText = text;
  m_lastCaption = caption;
  m_lastClosed = Clock::now();
}

bool PostedBoxGate::KeepIfOffThread(const Kept& box) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) return false;
  std::lock_guard<std::mutex> lock(m_keptMutex);
  m_kept.push_back(box);
  return true;
}

void PostedBoxGate::ShowKeptBoxes() {
  std::vector<Kept> kept;
  {
    std::lock_guard<std::mutex> lock(m_keptMutex);
    kept.swap(m_kept);
  }
  for (const Kept& k : kept) {
    if (k.system) {
      SystemMessageBox(k.text, k.caption, k.type);
    } else {
      AppMessageBox(k.widthSelector, k.lineCount, k.text, k.caption, k.type);
    }
  }
}

int PostedBoxGate::AppMessageBox(int widthSelector, int lineCount, const std::string& text,
                                 const std::string& caption, unsigned type) {
  if (KeepIfOffThread(Kept{false, widthSelector, lineCount, text, caption, type})) return IDOK;
  if (Suppress(false, text, caption, type)) return IDOK;
  const int result = m_inner.AppMessageBox(widthSelector, lineCount, text, caption, type);
  Shown(false, text, caption, type);
  return result;
}

int PostedBoxGate::SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  if (KeepIfOffThread(Kept{true, 0, 0, text, caption, type})) return IDOK;
  if (Suppress(true, text, caption, type)) return IDOK;
  const int result = m_inner.SystemMessageBox(text, caption, type);
  Shown(true, text, caption, type);
  return result;
}

}  // namespace vx
