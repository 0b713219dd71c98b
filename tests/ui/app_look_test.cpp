// What the administrator sees at start-up: Qt's own dialogs in Japanese and
// the program icon.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "ui/common/app_look.h"
#include "ui/common/file_dialog_service.h"
#include "ui/register/register_dialogs.h"
#include "ui_test_util.h"

namespace vx {
namespace {

// True when the text holds a kana or kanji.
bool HasJapanese(const QString& text) {
  // The range spans hiragana, katakana and the common kanji. Half-width katakana lie above it, so
  // a text made only of those counts as not Japanese. One hit is enough: a mixed text such as
  // "開く(&O)" passes.
  for (QChar c : text)
    if (c.unicode() >= 0x3040 && c.unicode() <= 0x9fff) return true;
  return false;
}

// OpenFile blocks while its dialog is up, so the handler is registered first and runs inside that
// call. It copies the texts into local lists, and the checks follow once the dialog has ended.
TEST(AppLook, FileDialogSpeaksJapanese) {
  ASSERT_TRUE(ApplyAppLook(*qApp));
  test::TempProgramFolder folder;
  folder.WriteFile("Boot/boot1.s", "x");
  QStringList buttons;
  QStringList labels;
  test::WhenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    for (QPushButton* b : dialog->findChildren<QDialogButtonBox*>().value(0)->findChildren<QPushButton*>())
      buttons << b->text();
    // Visibility holds only while the dialog is on screen, so the labels have to be filtered here
    // and not after OpenFile returns.
    for (QLabel* l : dialog->findChildren<QLabel*>())
      if (l->isVisible() && !l->text().isEmpty()) labels << l->text();
    // Ends the modal loop; without it OpenFile would go on waiting. A rejected dialog must come
    // back as nullopt.
    dialog->reject();
  });
  OpenFileRequest request;
  request.initialName = folder / "Boot/*.s";
  request.filter = "ﾌﾞｰﾄﾌｧｲﾙ (*.s)|*.s||";
  EXPECT_EQ(QtFileDialogService().OpenFile(request), std::nullopt);

  // "Open" and "Cancel", "Look in:", "File name:", "Files of type:" in Japanese.
  ASSERT_EQ(buttons.size(), 2) << buttons.join('|').toStdString();
  for (const QString& text : buttons) EXPECT_TRUE(HasJapanese(text)) << text.toStdString();
  // The minimum count keeps the loop below from passing on an empty list.
  ASSERT_GE(labels.size(), 3) << labels.join('|').toStdString();
  for (const QString& text : labels) EXPECT_TRUE(HasJapanese(text)) << text.toStdString();
}

// The default locale is first set to C, so the checks pass only if ApplyAppLook replaces it. A
// widget without a parent or a locale of its own takes the default, which the temporary QWidget
// shows.
TEST(AppLook, TheLocaleIsJapaneseWhateverTheSessionSays) {
  // The session's locale as the demo sets it (LC_ALL=C.UTF-8).
  QLocale::setDefault(QLocale::c());
  ASSERT_TRUE(ApplyAppLook(*qApp));
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);
  EXPECT_EQ(QLocale().territory(), QLocale::Japan);
  EXPECT_EQ(QWidget().locale().language(), QLocale::Japanese);

  // The file dialog's detail view dates a file the Japanese way.
  test::TempProgramFolder folder;
  folder.WriteFile("Log/Log_20240304.txt", "x");
  const QDateTime stamp(QDate(2024, 3, 4), QTime(9, 5));
  // The file clock may have another epoch than QDateTime, so the stamp is applied as an age: if it
  // were 10:05 on that day, 3600 seconds would be taken off the file clock's now. The result may
  // miss 09:05:00 by a fraction of a second.
  std::filesystem::last_write_time(folder / "Log/Log_20240304.txt",
                                   std::filesystem::file_time_type::clock::now() -
                                       std::chrono::seconds(stamp.secsTo(QDateTime::currentDateTime())));
  QString shown, expected;
  // Starts as C so that the language check below fails if the handler never ran.
  QLocale dialogLocale = QLocale::c();
  test::WhenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialogLocale = dialog->locale();
    dialog->setViewMode(QFileDialog::Detail);
    QAbstractItemModel* model = dialog->findChild<QTreeView*>("treeView")->model();
    // The file model fills in the background, so the root and its rows are looked up anew on each
    // call. Column 3 is the modification date; an empty text means the row is not there yet.
    auto dateOf = [&]() -> QString {
      const QModelIndex root = dialog->findChild<QTreeView*>("treeView")->rootIndex();
      for (int r = 0; r < model->rowCount(root); ++r)
        if (model->index(r, 0, root).data().toString() == "Log_20240304.txt")
          return model->index(r, 3, root).data().toString();
      return QString();
    };
    test::WaitFor([&] { return !dateOf().isEmpty(); });
    shown = dateOf();
    const QFileInfo file(dialog->directory().filePath("Log_20240304.txt"));
    // Built from the time the file really has, not from the stamp, so a small rounding difference
    // in the stamp cannot break the comparison.
    expected = QLocale(QLocale::Japanese, QLocale::Japan).toString(file.lastModified(), QLocale::ShortFormat);
    dialog->reject();
  });
  OpenFileRequest request;
  request.initialName = folder / "Log/Log_*.txt";
  request.filter = "ログファイル (*.txt)|*.txt||";
  EXPECT_EQ(QtFileDialogService().OpenFile(request), std::nullopt);
  EXPECT_EQ(dialogLocale.language(), QLocale::Japanese);
  // Pins the year/month/day form by itself; the next check adds the time part and the exact short
  // format.
  EXPECT_TRUE(shown.startsWith("2024/03/04")) << shown.toStdString();
  EXPECT_EQ(shown, expected);
}

TEST(AppLook, StandardButtonsSpeakJapanese) {
  ASSERT_TRUE(ApplyAppLook(*qApp));
  // ("OK" stays "OK" in Japanese too.)
  QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No |
                       QDialogButtonBox::Close);
  // The box is built after ApplyAppLook because button texts are translated when the buttons are
  // made. The count ensures that all four are checked.
  ASSERT_EQ(box.buttons().size(), 4);
  for (QAbstractButton* b : box.buttons()) EXPECT_TRUE(HasJapanese(b->text())) << b->text().toStdString();
}

TEST(AppLook, EveryWindowGetsTheProgramIcon) {
  ASSERT_TRUE(ApplyAppLook(*qApp));
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  // Drawn from the vector image at every size a window manager asks for.
  for (int size : {16, 32, 48}) {
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_FALSE(image.isNull()) << size;
    EXPECT_EQ(image.width(), size);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    // More than an eighth of the pixels must be over half opaque: at size 32 that is more than 128
    // of 1024.
    EXPECT_GT(opaque, size * size / 8) << size;  // a real drawing, not an empty sheet
  }
  QWidget window;
  // A window without an icon of its own returns the application's; equal cache keys show that it
  // is the same icon and not a lookalike.
  EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
  // The version box shows it beside its texts.
  VersionDialog version;
  // Text labels have a null pixmap, so one label with a picture is enough.
  bool shown = false;
  for (QLabel* label : version.findChildren<QLabel*>()) shown = shown || !label->pixmap().isNull();
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace vx
