#pragma once
// Windows that fit a 1366 x 768 laptop: a window is never taller than
// WindowHeightLimit, and the part of it whose content cannot shrink that far
// scrolls instead of pushing the buttons off the screen.
#include <QScrollArea>

#include <climits>

namespace vx {

// A scroll area that asks for the whole of its content, up to a height limit
// (then with room for the vertical scroll bar); its content never shrinks
// below the content's own minimum, so nothing is clipped, only scrolled.
class FittingScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  // Takes `content` as its widget.
  explicit FittingScrollArea(QWidget* content, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void SetHeightLimit(int height);
  int HeightLimit() const { return m_limit; }

 protected:
  // A content whose layout changed asks its window's layout to ask again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int m_limit = INT_MAX;
};

// The tallest a window should be on the screen it opens on: 680 pixels (with
// its title bar and the desktop's panels a 768-pixel screen still shows it
// whole), less on a shorter screen.
int WindowHeightLimit(const QWidget& window);
inline constexpr int kWindowHeightLimit = 680;

// Lowers the scroll area's wish until the window's own size hint fits the
// limit, then gives the window that size (no wider than the screen).
void FitWindowToScreen(QWidget& window, FittingScrollArea& area);

}  // namespace vx
