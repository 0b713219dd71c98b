#pragma once
// The tool's locale: Japanese whatever the session's locale, the same rule by
// which Qt's own texts are Japanese. Qt's file dialogs format the modification
// date with the session's locale, so our dialogs show that column through a
// model of their own that formats it with the tool's.
#include <QIdentityProxyModel>

class QFileDialog;

namespace vx {

// Makes Japanese (Japan) the locale of every widget made from now on.
void ApplyAppLocale();

// The file model seen through the application's locale (dates of the
// "Date Modified" column); everything else passes through.
class LocalDateFileModel : public QIdentityProxyModel {
  Q_OBJECT
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Gives a (non-native) file dialog the application's locale and date format.
void UseAppLocale(QFileDialog& dialog);

}  // namespace vx
