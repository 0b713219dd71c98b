/*
 * Shows a CP932 file read-only, with a search row above the text and the path below it. The
 * constructor wires the buttons and shortcuts to Find and Reload and then loads the file through
 * Reload, so first display and refresh share one path. Find works from the text cursor, which also
 * holds the current match, and reports a miss in the status label that Reload uses for read
 * errors.
 */
#include "ui/common/text_viewer_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

#include "platform/cp932.h"

namespace vx {

// On failure `text` keeps whatever the caller had in it.
bool ReadCp932Text(const std::string& path, QString& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // Decoded as a whole: a trail byte that looks like ASCII stays part of its character.
  text = QString::fromStdString(Cp932ToUtf8(bytes));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return true;
}

TextViewerDialog::TextViewerDialog(const QString& title, const std::string& path, QWidget* parent)
    : QDialog(parent), m_path(path) {
  // Closing destroys the dialog, so it has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setWindowTitle(title);

  auto* layout = new QVBoxLayout(this);
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(QStringLiteral("検索:"), this));
  m_search = new QLineEdit(this);
  m_search->setClearButtonEnabled(true);
  find->addWidget(m_search, 1);
  m_next = new QPushButton(QStringLiteral("次を検索"), this);
  m_previous = new QPushButton(QStringLiteral("前を検索"), this);
  m_reload = new QPushButton(QStringLiteral("再読込"), this);
  for (QPushButton* b : {m_next, m_previous, m_reload}) {
    // In a dialog, Enter in the search field would otherwise also press an auto-default button, on
    // top of the search that returnPressed starts.
    b->setAutoDefault(false);
    find->addWidget(b);
  }
  m_status = new QLabel(this);
  // Reserves the room for the message beforehand, so the search field does not change its width
  // when the text appears.
  m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(QString::fromUtf8(kNotFoundText)) + 8);
  find->addWidget(m_status);
  layout->addLayout(find);

  m_text = new QPlainTextEdit(this);
  m_text->setReadOnly(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setUndoRedoEnabled(false);
  layout->addWidget(m_text, 1);

  auto* buttons = new QHBoxLayout;
  auto* pathLabel = new QLabel(QString::fromStdString(path), this);
  pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  buttons->addWidget(pathLabel, 1);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  close->setAutoDefault(false);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(m_search, &QLineEdit::returnPressed, this, [this] { Find(false); });
  // A result shown for the old search text no longer applies once that text changes.
  connect(m_search, &QLineEdit::textChanged, m_status, &QLabel::clear);
  connect(m_next, &QPushButton::clicked, this, [this] { Find(false); });
  connect(m_previous, &QPushButton::clicked, this, [this] { Find(true); });
  connect(m_reload, &QPushButton::clicked, this, [this] { Reload(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  auto* findKey = new QShortcut(QKeySequence::Find, this);
  connect(findKey, &QShortcut::activated, this, [this] {
    m_search->setFocus();
    m_search->selectAll();
  });
  connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { Find(false); });
  connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this, [this] { Find(true); });

  // A comfortable size that stays on a small screen.
  QSize size(900, 600);
  if (const QScreen* s = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
    // On an available area of 800 x 560 the window becomes 760 x 480; the margin leaves room for
    // the frame.
    size = size.boundedTo(s->availableGeometry().size() - QSize(40, 80));
  }
  resize(size);
  // Needs m_text and m_status, so it comes after all widgets are made.
  Reload();
  m_search->setFocus();
}

bool TextViewerDialog::Reload() {
  QString text;
  const bool read = ReadCp932Text(m_path, text);
  // After a failed read `text` is still empty, which clears the old content. Setting the text also
  // puts the cursor back at the start, where the next search begins.
  m_text->setPlainText(text);
  m_status->setText(read ? QString() : QStringLiteral("読み込めません"));
  return read;
}

bool TextViewerDialog::Find(bool backward) {
  const QString wanted = m_search->text();
  m_status->clear();
  if (wanted.isEmpty()) return false;
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  // Without FindCaseSensitively the search ignores case. A match becomes the selection, so a
  // repeated call goes on from there.
  if (m_text->find(wanted, flags)) return true;
  // Round the end: start again from the other end, keeping the selection when nothing matches.
  const QTextCursor kept = m_text->textCursor();
  QTextCursor from(m_text->document());
  from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  m_text->setTextCursor(from);
  // This pass covers the whole document, so a sole match that is already selected is found again
  // and counts as success.
  if (m_text->find(wanted, flags)) return true;
  m_text->setTextCursor(kept);
  m_status->setText(QString::fromUtf8(kNotFoundText));
  return false;
}

}  // namespace vx
