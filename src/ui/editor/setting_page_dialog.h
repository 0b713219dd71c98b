#pragma once
// One page of the setting editor: the rows of one section on a scrolling
// child window without caption. One line of scrolling is one row (40 px),
// one page 320 px, and the position stays on whole rows.
#include <QScrollArea>

namespace vx {

class SettingPageDialog : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int kRowPitch = 40;
  static constexpr int kFirstRowY = 40;
  static constexpr int kInitialHeight = 660;

  explicit SettingPageDialog(QWidget* parent);
  // The widget the rows are placed on.
  QWidget* Content() const { return m_content; }
  // The y of the next row; grows the scroll height when the row comes within
  // one row of the bottom.
  int NextRowY();
  int ContentHeight() const { return m_height; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The scroll area resets the steps whenever it lays out: set ours again.
  void ApplySteps();
  QWidget* m_content;
  int m_rows = 0;
  int m_height = kInitialHeight;
};

}  // namespace vx
