/*
 * Chooses between an external editor and the built-in viewer for a text file. ShowTextFile asks
 * IsConfiguredEditor first; a successful start ends the call with null, while a failed one shows a
 * warning and falls through to the viewer, the same path that serves files without a configured
 * editor.
 */
#include "ui/common/text_file_opener.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cctype>

#include "app/message_service.h"
#include "db/terminal_records.h"
#include "ui/common/text_viewer_dialog.h"

namespace vx {

bool IsConfiguredEditor(const std::string& editerPath) {
  if (editerPath.empty() || editerPath == kDefaultEditorPath) return false;
  // "C:\WINDOWS\system32\Notepad.exe" and the like: the Windows tool's default.
  const std::size_t slash = editerPath.find_last_of("\\/");
  // Both separators are searched, so a Windows path is split here too; a bare name is compared
  // whole.
  std::string name = slash == std::string::npos ? editerPath : editerPath.substr(slash + 1);
  // The unsigned parameter matters: tolower is undefined for negative values, which UTF-8 bytes of
  // a Japanese path can be as plain char.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name != "notepad.exe";
}

std::string EditorStartFailureText(const std::string& editor) {
  return "設定ファイル編集ツールを起動できませんでした。\n" + editor + "\nファイルはビューアで表示します。";
}

TextViewerDialog* ShowTextFile(const TextFileRequest& request, QWidget* owner, MessageService& messages,
                               const StartDetachedFn& start) {
  if (IsConfiguredEditor(request.editerPath)) {
    bool started = false;
    // A given function replaces the process start entirely, its result included.
    if (start) {
      started = start(request.editerPath, request.file, request.workingDir);
    } else {
      // An argument list, never a shell: the path reaches the editor as it is.
      started = QProcess::startDetached(QString::fromStdString(request.editerPath),
                                        {QString::fromStdString(request.file)},
                                        QString::fromStdString(request.workingDir));
    }
    if (started) return nullptr;
    messages.AppMessageBox(420, 3, EditorStartFailureText(request.editerPath), kEditorStartCaption,
                           MB_ICONEXCLAMATION);
  }
  const QString name = QFileInfo(QString::fromStdString(request.file)).fileName();
  // The viewer deletes itself on closing, so the returned pointer must not be used after that.
  auto* viewer = new TextViewerDialog(request.title + QStringLiteral(" - ") + name, request.file, owner);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}

}  // namespace vx
