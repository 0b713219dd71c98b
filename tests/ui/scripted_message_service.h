#pragma once
// A message service that answers by script and remembers every message, so
// that command flows run without a real modal box.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/message_service.h"

namespace vx::test {

class ScriptedMessageService : public MessageService {
 public:
  struct Call {
    bool system = false;
    int widthSelector = 0;
    int lineCount = 0;
    std::string text;
    std::string caption;
    unsigned type = 0;
  };

  // Answers given in order; when none is left, yes/no questions get IDYES and
  // everything else IDOK.
  void Answer(int result) { m_answers.push_back(result); }
  // Runs while a box is "open", before it is answered: a test may run a
  // nested event loop here, as a real modal box does.
  void WhileOpen(std::function<void(const Call&)> hook) { m_whileOpen = std::move(hook); }

  int AppMessageBox(int widthSelector, int lineCount, const std::string& text, const std::string& caption,
                    unsigned type) override {
    m_calls.push_back({false, widthSelector, lineCount, text, caption, type});
    if (m_whileOpen) m_whileOpen(Call{m_calls.back()});
    return Next(type);
  }
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    m_calls.push_back({true, 0, 0, text, caption, type});
    if (m_whileOpen) m_whileOpen(Call{m_calls.back()});
    return Next(type);
  }

  const std::vector<Call>& Calls() const { return m_calls; }
  void Clear() { m_calls.clear(); }

 private:
  int Next(unsigned type) {
    if (!m_answers.empty()) {
      const int r = m_answers.front();
      m_answers.pop_front();
      return r;
    }
    return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  }
  std::deque<int> m_answers;
  std::vector<Call> m_calls;
  std::function<void(const Call&)> m_whileOpen;
};

}  // namespace vx::test
