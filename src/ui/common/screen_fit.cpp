/*
 * Sizes a window so that it fits its screen by letting one scroll area give up height. Fit
 * measures the window with the area unlimited, takes the excess off the area's height limit and
 * resizes the window to the new hint. The area reports that limit through its size hints, so the
 * window's layout does the rest. A window that is not yet visible is fitted a second time on its
 * first show event.
 */
#include "ui/common/screen_fit.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace vx {

namespace {
// Room for the title bar and the window frame.
constexpr int kDecorationAllowance = 60;
constexpr int kSmallestAreaRows = 4;

const QScreen* ScreenOf(const QWidget& window) {
  // Null only when neither the window nor the application has a screen; callers must check.
  const QScreen* screen = window.screen();
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}
}  // namespace

FittingScrollArea::FittingScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidget(content);
  content->installEventFilter(this);
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // The outer layout caches this area's hint, so a changed content must invalidate it.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

QSize FittingScrollArea::sizeHint() const {
  const int frame = 2 * frameWidth();
  QSize content = widget() != nullptr ? widget()->sizeHint() : QSize(0, 0);
  content = content.expandedTo(widget() != nullptr ? widget()->minimumSizeHint() : QSize(0, 0));
  QSize hint(content.width() + frame, content.height() + frame);
  if (hint.height() > m_limit) {
    hint.setHeight(m_limit);
    // The vertical bar takes its width from the content; without this addition a horizontal bar
    // would appear too.
    hint.rwidth() += verticalScrollBar()->sizeHint().width();
  }
  return hint;
}

QSize FittingScrollArea::minimumSizeHint() const {
  const int frame = 2 * frameWidth();
  const QSize content = widget() != nullptr ? widget()->minimumSizeHint() : QSize(0, 0);
  // As wide as the content with a scroll bar beside it, so that only the height scrolls.
  const int width = content.width() + frame + verticalScrollBar()->sizeHint().width();
  // Short content keeps its own minimum; taller content may shrink to four text lines, 64 pixels
  // with 16-pixel lines.
  const int height = std::min(content.height() + frame, kSmallestAreaRows * fontMetrics().height() + frame);
  return {width, std::min(height, m_limit)};
}

void FittingScrollArea::SetHeightLimit(int height) {
  m_limit = std::max(height, 0);
  updateGeometry();
}

int WindowHeightLimit(const QWidget& window) {
  const QScreen* screen = ScreenOf(window);
  if (screen == nullptr) return kWindowHeightLimit;
  // With 728 available pixels the limit is min(680, 728 - 60) = 668.
  return std::min(kWindowHeightLimit, screen->availableGeometry().height() - kDecorationAllowance);
}

namespace {

void Fit(QWidget& window, FittingScrollArea& area) {
  const int limit = WindowHeightLimit(window);
  window.ensurePolished();  // hints as the style will have them when shown
  // Texts set just before reach the outer layouts through posted layout requests.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Lifts the limit of an earlier fit, so that the full wish is measured and not one already
  // capped.
  area.SetHeightLimit(INT_MAX);
  if (QLayout* layout = window.layout()) layout->activate();
  const int excess = window.sizeHint().height() - limit;
  // A window hint of 900 against a limit of 680 has 220 too many; an area that wished for 700 gets
  // 480.
  if (excess > 0) area.SetHeightLimit(area.sizeHint().height() - excess);
  if (QLayout* layout = window.layout()) layout->activate();
  QSize size = window.sizeHint();
  if (const QScreen* screen = ScreenOf(window)) size = size.boundedTo(screen->availableGeometry().size());
  // The minimum is applied last and therefore wins over the screen's size.
  window.resize(size.expandedTo(window.minimumSizeHint()));
}

// Some hints settle only when the window is shown: fit again then, once.
class FitOnShow : public QObject {
 public:
  // Owned by the window, so it also goes away when the window is never shown; the area must live
  // until then.
  FitOnShow(QWidget& window, FittingScrollArea& area) : QObject(&window), m_window(window), m_area(area) {
    window.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_window && event->type() == QEvent::Show) {
      m_window.removeEventFilter(this);
      Fit(m_window, m_area);
      // Deferred because the object is still running its own event filter.
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& m_window;
  FittingScrollArea& m_area;
};

}  // namespace

void FitWindowToScreen(QWidget& window, FittingScrollArea& area) {
  Fit(window, area);
  if (!window.isVisible()) new FitOnShow(window, area);
}

}  // namespace vx
