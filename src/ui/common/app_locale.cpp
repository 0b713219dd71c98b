/*
 * Formats dates by the process-wide default QLocale: ApplyAppLocale sets it, and UseAppLocale puts
 * a proxy over a dialog's file model that reads it at each call, so ApplyAppLocale has to run
 * first.
 */
#include "ui/common/app_locale.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace vx {

namespace {
constexpr int kDateColumn = 3;  // QFileSystemModel: name, size, type, date modified
}  // namespace

void ApplyAppLocale() { QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan)); }

QVariant LocalDateFileModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::DisplayRole && index.column() == kDateColumn) {
    if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
      const QDateTime modified = files->lastModified(mapToSource(index));
      // A row without a valid date keeps the model's own text.
      if (modified.isValid()) return QLocale().toString(modified, QLocale::ShortFormat);
    }
  }
  return QIdentityProxyModel::data(index, role);
}

void UseAppLocale(QFileDialog& dialog) {
  dialog.setLocale(QLocale());
  dialog.setProxyModel(new LocalDateFileModel(&dialog));
}

}  // namespace vx
