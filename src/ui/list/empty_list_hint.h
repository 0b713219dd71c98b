#pragma once
// The line inside an empty terminal list that tells a new user where the
// terminals come from: "端末が報告すると一覧に表示されます（UDP 4000）" with the
// port the tool listens on. Shown after a fill that gave no row while no
// filter is set, gone with the first row.
#include <QObject>
#include <QString>

class QLabel;

namespace vx {

class CTerminalView;

class EmptyListHint : public QObject {
  Q_OBJECT
 public:
  // Lives as a child of the view; `udpPort` is the port the engine was started on.
  EmptyListHint(CTerminalView& view, int udpPort);

  static QString TextFor(int udpPort);
  QLabel* label() const { return m_label; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnFilled(int count);
  void Place();

  CTerminalView& m_view;
  QLabel* m_label = nullptr;
};

}  // namespace vx
