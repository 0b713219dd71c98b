#pragma once
// How the log viewer and a setting file without definition open a text file:
// in the editor an administrator configured as `EditerPath`, or else in the
// tool's own viewer, which decodes CP932. An editor that cannot start is said
// so, and the file is shown in the viewer instead.
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace vx {

class MessageService;
class TextViewerDialog;

// Starts a program with one argument, without a shell and without waiting;
// false when it could not be started.
using StartDetachedFn =
    std::function<bool(const std::string& program, const std::string& file, const std::string& workingDir)>;

// True when `EditerPath` names an editor of the administrator's choice. Empty,
// the desktop's opener that stands in for an empty path, and the system
// directory's Notepad of a register from the Windows tool all mean "the system's
// text editor", which on this system is the tool's own viewer.
bool IsConfiguredEditor(const std::string& editerPath);

struct TextFileRequest {
  std::string file;        // full path of an existing file
  std::string workingDir;  // the program folder
  std::string editerPath;  // as read from the system settings ("" when they could not be read)
  QString title;           // the viewer's caption
};

// Opens the file; returns the viewer when the file is shown in it (null when
// the configured editor was started). `start` null: QProcess::startDetached.
TextViewerDialog* ShowTextFile(const TextFileRequest& request, QWidget* owner, MessageService& messages,
                               const StartDetachedFn& start = nullptr);

// The message when the configured editor cannot start.
inline constexpr const char* kEditorStartCaption = "編集ツール起動エラー";
std::string EditorStartFailureText(const std::string& editor);

}  // namespace vx
