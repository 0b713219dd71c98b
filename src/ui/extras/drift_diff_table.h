#pragma once
// The side-by-side difference of one setting file, shared by the drift window
// and its history: key, its label from the definition, PC value, phone value.
// A secret key (input kind 3) shows only 「（変更あり）」, never a value.
#include <string>
#include <vector>

#include "extras/drift.h"

class QTableWidget;
class QWidget;

namespace vx {

enum class DriftDiffColumn : int {
  kChange = 0,  // 区分
  kSection,     // セクション
  kKey,         // キー
  kLabel,       // 項目名
  kPc,          // PC版
  kPhone,       // 端末版
};
constexpr int kDriftDiffColumnCount = 6;

// 「変更」「追加」「削除」 (added and removed as seen from the phone).
const char* DriftChangeText(DriftChange change);
// What a value cell shows: the value, or for a secret the changed mark on the
// side that has the key.
std::string DriftDiffCell(const DriftKeyRow& row, bool pcSide);

QTableWidget* NewDriftDiffTable(const char* objectName, QWidget* parent);
void FillDriftDiff(QTableWidget* table, const std::vector<DriftKeyRow>& rows);

}  // namespace vx
