/*
 * Runs Qt's open and save dialogs for requests that carry a start name, a default extension and a
 * bar-separated filter list. Both methods translate the filter through QtFilterText, split the
 * start name into folder and file, and return the chosen path, or nullopt on cancel.
 */
#include "ui/common/file_dialog_service.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <vector>

#include "ui/common/app_locale.h"

namespace vx {

// So "Text|*.txt;*.log|All (*.*)|*.*||" becomes "Text (*.txt *.log);;All (*.*)"; a description
// left without a pattern at the end is dropped.
std::string QtFilterText(const std::string& filter) {
  // "desc|pattern|desc|pattern||": every description already names its pattern.
  std::vector<std::string> parts;
  std::string current;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // An empty description ends the list, even if more parts follow.
    if (parts[i].empty()) break;
    const std::string& description = parts[i];
    const std::string& pattern = parts[i + 1];
    std::string entry = description;
    // A description without its pattern in brackets gets it, so Qt can filter.
    if (description.find('(') == std::string::npos) entry += " (" + pattern + ")";
    for (char& c : entry)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    out += entry;
  }
  return out;
}

std::optional<std::string> QtFileDialogService::OpenFile(const OpenFileRequest& request) {
  const QFileInfo initial(QString::fromStdString(request.initialName));
  QFileDialog dialog(m_owner);
  UseAppLocale(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(initial.absolutePath());
  dialog.setNameFilter(QString::fromStdString(QtFilterText(request.filter)));
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  // Qt's open dialog has no read-only box, so `hideReadOnly` needs nothing here.
  if (!initial.fileName().contains(QLatin1Char('*'))) dialog.selectFile(initial.fileName());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // Unlike in SaveFile, an accepted dialog without a file gives an empty string, not nullopt.
  if (files.isEmpty()) return std::string();
  return files.front().toStdString();
}

std::optional<std::string> QtFileDialogService::SaveFile(const SaveFileRequest& request) {
  const QString initial = QString::fromStdString(request.initialName);
  QFileDialog dialog(m_owner);
  UseAppLocale(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QFileInfo info(initial);
  // A trailing slash marks a folder alone: "/data/out/" opens there with no name, while
  // "/data/out.txt" opens /data with out.txt filled in.
  dialog.setDirectory(initial.endsWith(QLatin1Char('/')) ? initial : info.absolutePath());
  if (!initial.endsWith(QLatin1Char('/')) && !info.fileName().isEmpty()) dialog.selectFile(info.fileName());
  dialog.setNameFilter(QString::fromStdString(QtFilterText(request.filter)));
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // A zero-based position in the filter list; a filter not found counts as 0, and a cancel leaves
  // the caller's value untouched.
  if (request.chosenFilter) *request.chosenFilter = std::max<int>(0, dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
  return files.front().toStdString();
}

}  // namespace vx
