#pragma once
// The tool's own read-only text viewer: logs and setting files are CP932,
// which a desktop text editor shows as mojibake, so they open here by default.
// A search field finds the next or previous occurrence, ignoring case and
// wrapping at the ends. Modeless; it deletes itself when closed.
#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vx {

class TextViewerDialog : public QDialog {
  Q_OBJECT
 public:
  // Shows the file `path` (read and decoded by Reload) under `title`.
  TextViewerDialog(const QString& title, const std::string& path, QWidget* parent = nullptr);

  // Reads the file again; false (and an empty view) when it cannot be read.
  bool Reload();
  // Selects the next (or previous) occurrence of the search text after (or
  // before) the selection, from the other end when there is none further on.
  // False, with "見つかりません" beside the field, when the text has no occurrence.
  bool Find(bool backward = false);

  const std::string& Path() const { return m_path; }
  QPlainTextEdit* textView() const { return m_text; }
  QLineEdit* searchField() const { return m_search; }
  QLabel* searchStatus() const { return m_status; }
  QPushButton* nextButton() const { return m_next; }
  QPushButton* previousButton() const { return m_previous; }
  QPushButton* reloadButton() const { return m_reload; }

  static constexpr const char* kNotFoundText = "見つかりません";

 private:
  std::string m_path;
  QPlainTextEdit* m_text = nullptr;
  QLineEdit* m_search = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_previous = nullptr;
  QPushButton* m_reload = nullptr;
};

// The text of a CP932 file as Unicode, with CR LF line ends made LF; nothing
// when the file cannot be read. Bytes that are not CP932 show as U+FFFD.
bool ReadCp932Text(const std::string& path, QString& text);

}  // namespace vx
