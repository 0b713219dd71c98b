#include "ui/common/app_look.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/common/app_locale.h"

// The icon's resource lives in the static GUI library: register it explicitly.
static void InitIconResource() { Q_INIT_RESOURCE(vextor); }

namespace vx {

bool ApplyAppLook(QApplication& app) {
  // The tool's texts are laid out for this Japanese proportional font.
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPointSize(9);
  QApplication::setFont(font);

  InitIconResource();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/vextor.svg")));

  // The tool speaks Japanese whatever the session's locale: so do Qt's own
  // texts, and dates and numbers in Qt's dialogs.
  ApplyAppLocale();
  static QTranslator* installed = nullptr;
  if (installed != nullptr) return true;
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder)) {
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace vx
