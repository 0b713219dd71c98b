#pragma once
// Dialog 172 "リモートファイル更新中": shown while terminals' own update
// requests are served, one line per remote slot in use. Modeless and owned by
// the main frame, so that "中止" stays usable while the frame is disabled; the
// close box and Esc do nothing, the list view ends it.
#include <QDialog>

#include <array>
#include <string>

#include "platform/message_loop.h"

class QLabel;
class QPushButton;

namespace vx {

struct AppState;

class RemoteUpdateDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kLines = 5;
  static constexpr int kFirstLineId = 1126;  // controls 1126-1130

  RemoteUpdateDialog(AppState& state, QWidget* owner);

  // The five status lines of kind 46.
  void SetLines(const std::array<std::string, kLines>& lines);
  // "中止" usable again (after the discard was declined).
  void EnableAbort();

  QLabel* line(int i) const { return m_lines[static_cast<std::size_t>(i)]; }
  QPushButton* abortButton() const { return m_abort; }
  QPushButton* okButton() const { return m_ok; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void OnAbort();

  AppState& m_state;
  std::array<QLabel*, kLines> m_lines{};
  QPushButton* m_ok = nullptr;
  QPushButton* m_abort = nullptr;
};

}  // namespace vx
