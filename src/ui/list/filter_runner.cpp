/*
 * Moves filter values between a ListCondition and the dialog that edits them, chosen by list
 * column number. Run tries the two-condition text columns first, then the two date columns, then a
 * switch for the single-value, two-list and radio dialogs. Each path runs its dialog through
 * ExecDialog and writes to the condition only after QDialog::Accepted, so after a cancel Run has
 * stored nothing and returns false.
 */
#include "ui/list/filter_runner.h"

#include "ui/list/filter_choice_dialogs.h"
#include "ui/list/filter_date_dialog.h"
#include "ui/list/filter_text_dialog.h"

namespace vx {

namespace {

// The condition's fields of one two-condition text filter.
struct TextFields {
  std::string* value1;
  std::string* value2;
  std::int32_t* code1;
  std::int32_t* code2;
  std::int32_t* join;
};

// Aims `f` at the five fields of the column's filter inside `c`, so the pointers are good only
// while `c` lives. The initializers must keep the member order of TextFields: two swapped codes
// have the same type and would still compile. For other columns `f` stays unset and must not be
// read.
bool TextFieldsOf(ListCondition& c, int column, TextFields& f) {
  switch (column) {
    case 1: f = {&c.FInfoTermID1, &c.FInfoTermID2, &c.FCndTermID1, &c.FCndTermID2, &c.FJoinTermID}; return true;
    case 2: f = {&c.FInfoIPAddr1, &c.FInfoIPAddr2, &c.FCndIPAddr1, &c.FCndIPAddr2, &c.FJoinIPAddr}; return true;
    case 8: f = {&c.FInfoBtVer1, &c.FInfoBtVer2, &c.FCndBtVer1, &c.FCndBtVer2, &c.FJoinBtVer}; return true;
    case 9: f = {&c.FInfoApVer1, &c.FInfoApVer2, &c.FCndApVer1, &c.FCndApVer2, &c.FJoinApVer}; return true;
    case 10:
      f = {&c.FInfoMACAddr1, &c.FInfoMACAddr2, &c.FCndMACAddr1, &c.FCndMACAddr2, &c.FJoinMACAddr};
      return true;
    default: return false;
  }
}

struct DateFields {
  double* date1;
  double* date2;
  std::int32_t* code1;
  std::int32_t* code2;
  std::int32_t* join;
};

bool DateFieldsOf(ListCondition& c, int column, DateFields& f) {
  switch (column) {
    case 13: f = {&c.FInfoEntryDt1, &c.FInfoEntryDt2, &c.FCndEntryDt1, &c.FCndEntryDt2, &c.FJoinEntryDt}; return true;
    case 16:
      f = {&c.FInfoResultDt1, &c.FInfoResultDt2, &c.FCndResultDt1, &c.FCndResultDt2, &c.FJoinResultDt};
      return true;
    default: return false;
  }
}

}  // namespace

// An exec given to SetExec replaces the modal loop; Run compares its result with QDialog::Accepted
// just as it does that of exec().
int FilterRunner::ExecDialog(FilterDialogBase& dialog) { return m_exec ? m_exec(dialog) : dialog.exec(); }

bool FilterRunner::Run(int column, ListCondition& c) {
  if (TextFields f; TextFieldsOf(c, column, f)) {
    // The dialog starts from this copy, listed in the member order of TextFilterValues.
    TextFilterValues v{*f.value1, *f.value2, *f.code1, *f.code2, *f.join};
    FilterTextDialog dialog(m_messages, column, v, m_parent);
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
    v = dialog.Values();
    *f.value1 = v.value1, *f.value2 = v.value2, *f.code1 = v.code1, *f.code2 = v.code2, *f.join = v.join;
    return true;
  }
  if (DateFields f; DateFieldsOf(c, column, f)) {
    DateFilterValues v{*f.date1, *f.date2, *f.code1, *f.code2, *f.join};
    FilterDateDialog dialog(m_messages, column, v, m_parent);
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
    v = dialog.Values();
    *f.date1 = v.date1, *f.date2 = v.date2, *f.code1 = v.code1, *f.code2 = v.code2, *f.join = v.join;
    return true;
  }
  switch (column) {
    case 5:
    case 6: {
      std::string& value = column == 5 ? c.FInfoVendor : c.FInfoMachin;
      std::int32_t& code = column == 5 ? c.FCndVendor : c.FCndMachin;
      FilterSingleDialog dialog(m_messages, column, value, code, m_parent);
      if (ExecDialog(dialog) != QDialog::Accepted) return false;
      value = dialog.Value();
      code = dialog.Code();
      return true;
    }
    case 3:
    case 15: {
      // Both values are codes here, without a text: column 3 edits the result pair, column 15 the
      // alert pair.
      std::int32_t& info = column == 3 ? c.FInfoResult : c.FInfoAlert;
      std::int32_t& cnd = column == 3 ? c.FCndResult : c.FCndAlert;
      FilterListsDialog dialog(m_messages, column, info, cnd, m_parent);
      if (ExecDialog(dialog) != QDialog::Accepted) return false;
      info = dialog.Code1();
      cnd = dialog.Code2();
      return true;
    }
    case 4:
    case 12: {
      std::int32_t& code = column == 4 ? c.FCndTermEntry : c.FCndSipEntry;
      FilterRadioDialog dialog(m_messages, column, code, m_parent);
      if (ExecDialog(dialog) != QDialog::Accepted) return false;
      code = dialog.Code();
      return true;
    }
    // A number without a dialog, such as 0 or 7, gives the same false as a cancel.
    default: return false;
  }
}

}  // namespace vx
