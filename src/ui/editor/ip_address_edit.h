#pragma once
// An IPv4 address control: four fields of 0-255 with dots between them. A
// control with every field empty is blank. It reports the end of an edit
// (editingFinished) when the focus leaves the whole control.
#include <QFrame>
#include <QString>

class QLineEdit;

namespace vx {

class IpAddressEdit : public QFrame {
  Q_OBJECT
 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);
  // "a.b.c.d"; "" when blank. Empty fields of a partly filled control read as 0.
  QString text() const;
  // Shows an address "a.b.c.d" ("" or an unreadable text: blank).
  void setText(const QString& text);
  QLineEdit* field(int index) const { return m_fields[index]; }

 signals:
  void editingFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onFocusChanged(QWidget* old, QWidget* now);
  QLineEdit* m_fields[4] = {};
};

}  // namespace vx
