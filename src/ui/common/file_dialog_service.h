#pragma once
// File choice for the commands: the open-file dialog behind a small service so
// that command flows can be answered by script and run headless.
#include <optional>
#include <string>

class QWidget;

namespace vx {

struct OpenFileRequest {
  // Full path with a file pattern, e.g. program folder + "Boot/*.s": the folder
  // the dialog starts in and the name shown.
  std::string initialName;
  // Appended when the chosen name has no extension (without the dot).
  std::string defaultExtension;
  // Pairs of description and pattern separated by "|", ending in "||".
  std::string filter;
  bool hideReadOnly = true;
};

struct SaveFileRequest {
  // The folder the dialog starts in (ending in "/"), optionally followed by a name.
  std::string initialName;
  std::string defaultExtension;  // without the dot
  std::string filter;            // as for OpenFileRequest
  bool hideReadOnly = true;
  bool confirmOverwrite = true;
  // When set, receives the index of the filter the user left chosen (0 first).
  int* chosenFilter = nullptr;
};

class FileDialogService {
 public:
  virtual ~FileDialogService() = default;
  // The chosen file's full path, or nothing when the dialog was cancelled.
  virtual std::optional<std::string> OpenFile(const OpenFileRequest& request) = 0;
  // The save dialog; the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> SaveFile(const SaveFileRequest& request) {
    (void)request;
    return std::nullopt;
  }
};

// The filter text as the Qt dialog wants it: the descriptions, separated by ";;".
std::string QtFilterText(const std::string& filter);

class QtFileDialogService : public FileDialogService {
 public:
  explicit QtFileDialogService(QWidget* owner = nullptr) : m_owner(owner) {}
  std::optional<std::string> OpenFile(const OpenFileRequest& request) override;
  std::optional<std::string> SaveFile(const SaveFileRequest& request) override;

 private:
  QWidget* m_owner;
};

}  // namespace vx
