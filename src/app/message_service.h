#pragma once
// Questions and messages to the user. The GUI implements this with the tool's
// message dialog; tests answer by script.
#include <string>

namespace vx {

// Style bits of a message, as the system message box has them.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONSTOP = 0x10;  // also the error icon
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_DEFMASK = 0xF00;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class MessageService {
 public:
  virtual ~MessageService() = default;
  // The tool's message dialog: width selector, line count, text, caption, style.
  // Returns IDYES, IDNO (also when closed), IDOK or IDCANCEL (Esc).
  virtual int AppMessageBox(int widthSelector, int lineCount, const std::string& text,
                            const std::string& caption, unsigned type) = 0;
  // The system message box without owner (start-up failures, compaction).
  virtual int SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
};

}  // namespace vx
