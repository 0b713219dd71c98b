#include "ui/posted_box_gate.h"

#include "ui/message_bridge.h"

namespace vx {

bool PostedBoxGate::Suppress(bool system, const std::string& text, const std::string& caption, unsigned type) {
  if (!m_bridge.InHeldHandler() || (type & MB_TYPEMASK) == MB_YESNO) return false;
  if (!m_haveLast || m_lastSystem != system || m_lastText != text || m_lastCaption != caption) return false;
  // With the default quiet time of 10 seconds, a repeat 4 seconds after the box closed is dropped;
  // after 12 seconds it is shown, unless messages are still waiting.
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

int PostedBoxGate::AppMessageBox(int widthSelector, int lineCount, const std::string& text,
                                 const std::string& caption, unsigned type) {
  if (Suppress(false, text, caption, type)) return IDOK;
  const int result = m_inner.AppMessageBox(widthSelector, lineCount, text, caption, type);
  Shown(false, text, caption, type);
  return result;
}

int PostedBoxGate::SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  if (Suppress(true, text, caption, type)) return IDOK;
  const int result = m_inner.SystemMessageBox(text, caption, type);
  Shown(true, text, caption, type);
  return result;
}

}  // namespace vx
