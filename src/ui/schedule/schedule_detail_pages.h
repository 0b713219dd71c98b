#pragma once
// The three tab pages of the schedule detail dialog: firmware write, setting-
// file write and setting-file read. Each check box of a file enables its own
// row; the file choosers go through `FileDialogService`.
#include <QWidget>

#include <array>
#include <string>

#include "schedule/schedule_entry.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vx {

class FileDialogService;

// A file row: label "ファイル…", edit and "...".
struct ScheduleFileRow {
  QLabel* label = nullptr;
  QLineEdit* edit = nullptr;
  QPushButton* browse = nullptr;
  void SetEnabled(bool on) const;
};

// "ファームウェア書き込み設定": boot, application and other program.
class ScheduleFirmwarePage : public QWidget {
  Q_OBJECT
 public:
  ScheduleFirmwarePage(FileDialogService& files, std::string programFolder, QWidget* parent = nullptr);
  void Fill(const ScheduleSettings& s);
  void Store(ScheduleSettings& s) const;
  // Each check box enables its own file row.
  void ApplyStates();

  // 0 boot, 1 application, 2 other.
  QCheckBox* writeBox(int i) const { return m_boxes[static_cast<std::size_t>(i)]; }
  const ScheduleFileRow& fileRow(int i) const { return m_rows[static_cast<std::size_t>(i)]; }

 private:
  void Choose(int i);
  FileDialogService& m_files;
  std::string m_folder;
  std::array<QCheckBox*, 3> m_boxes{};
  std::array<ScheduleFileRow, 3> m_rows{};
};

// "設定ファイル書き込み設定": the terminal's own three files and up to three others.
class ScheduleWritePage : public QWidget {
  Q_OBJECT
 public:
  ScheduleWritePage(FileDialogService& files, std::string programFolder, QWidget* parent = nullptr);
  void Fill(const ScheduleSettings& s);
  void Store(ScheduleSettings& s) const;
  // "任意のファイルを書き込む" enables the three file rows.
  void ApplyStates();

  QCheckBox* sysBox() const { return m_sys; }
  QCheckBox* userBox() const { return m_user; }
  QCheckBox* dialBox() const { return m_dial; }
  QCheckBox* otherBox() const { return m_other; }
  // 0..2: "ファイル1".."ファイル3".
  const ScheduleFileRow& fileRow(int i) const { return m_rows[static_cast<std::size_t>(i)]; }

 private:
  void Choose(int i);
  FileDialogService& m_files;
  std::string m_folder;
  QCheckBox* m_sys = nullptr;
  QCheckBox* m_user = nullptr;
  QCheckBox* m_dial = nullptr;
  QCheckBox* m_other = nullptr;
  std::array<ScheduleFileRow, 3> m_rows{};
};

// "設定ファイル読み込み設定".
class ScheduleReadPage : public QWidget {
  Q_OBJECT
 public:
  explicit ScheduleReadPage(QWidget* parent = nullptr);
  void Fill(const ScheduleSettings& s);
  void Store(ScheduleSettings& s) const;

  QCheckBox* sysBox() const { return m_sys; }
  QCheckBox* userBox() const { return m_user; }
  QCheckBox* dialBox() const { return m_dial; }

 private:
  QCheckBox* m_sys = nullptr;
  QCheckBox* m_user = nullptr;
  QCheckBox* m_dial = nullptr;
};

}  // namespace vx
