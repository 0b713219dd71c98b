// Reading the terminal list, registering and deleting by hand, lookups and the
// initial-setup lists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "db/db_term_rs.h"
#include "db/list_query_builder.h"
#include "db/term_id.h"
#include "db/terminal_database.h"

namespace vx {
namespace {

// Progress is shown every n / 100 items, at least every item and at most every 250.
long ProgressStep(long total) { return std::clamp(total / 100, 1L, 250L); }

class ProgressCounter {
 public:
  ProgressCounter(ProgressSink* sink, long total) : m_sink(sink), m_total(total), m_step(ProgressStep(total)) {
    if (m_sink) m_sink->SetProgress(0, m_total);
  }
  void ItemDone(long done) {
    if (++m_count >= m_step || done == m_total) {
      if (m_sink) m_sink->SetProgress(done, m_total);
      m_count = 0;
    }
    std::this_thread::yield();
  }

 private:
  ProgressSink* m_sink;
  long m_total;
  long m_step;
  long m_count = 0;
};

// The leading number of a text as a C conversion reads it is not 0.
bool LeadingNumberIsNonZero(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (s[i] != '0') return true;
  }
  return false;
}

// The decimal conversion of a text of at most 9 characters (leading blanks,
// a sign, then digits up to the first other character).
std::int32_t NumberOf(std::string_view s) {
  const std::string text(s);
  return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

int TerminalDatabase::LoadTerminalList(ListCondition& condition, std::vector<TerminalEntry>& list) {
  if (!IsOpen()) return 9;
  const std::size_t before = list.size();
  try {
    {
      // The list is sized once, for the highest row ID (the register's row
      // count or more, found through the primary key): growing it row by row
      // moved every entry about twice and left freed copies of the whole list
      // behind in the heap. Pages of the reserve that no row fills are never
      // touched. A register beyond the cap grows the list as before.
      constexpr std::int64_t kMaxReserve = 4 * 1024 * 1024;
      Statement st = m_db.Prepare("SELECT max(ID) FROM TermInfo");
      const std::int64_t highest = st.Step() ? st.Int(0) : 0;
      if (highest > 0) list.reserve(before + static_cast<std::size_t>(std::min(highest, kMaxReserve)));
    }
    CDBTermRS rs(m_db);
    rs.SetFieldLoading(false);
    rs.Open(TerminalListSql(condition));
    for (; !rs.IsEOF(); rs.MoveNext()) {
      list.emplace_back();
      rs.ReadEntry(list.back());
    }
    return 0;
  } catch (const DbError& e) {
    list.resize(before);
    return Fail(e);
  }
}

int TerminalDatabase::AddTerminals(std::vector<TerminalAddItem>& items, ProgressSink* progress) {
  if (!IsOpen()) return 9;
  const long total = static_cast<long>(items.size());
  ProgressCounter counter(progress, total);
  long done = 0;
  try {
    for (auto& item : items) {
      if (item.termId.empty()) {
        item.result = 2;
      } else {
        const std::string padded = PadTermId(item.termId);
        Statement st = m_db.Prepare("SELECT ID FROM TermInfo WHERE ID IS NOT NULL AND TermID=? LIMIT 1");
        st.Bind(1, std::string_view(padded));
        const bool registered = st.Step();
        st = Statement();
        if (registered) {
          item.result = 3;
        } else {
          CDBTermRS rs(m_db);
          if (rs.CanAppend()) {
            const double now = Now();
            rs.AddNew();
            rs.m_TermID = padded;
            rs.m_EntryDate = now;
            rs.m_ResultDate = now;
            rs.Update();
            item.result = 0;
          } else {
            item.result = 1;
          }
        }
      }
      counter.ItemDone(++done);
    }
    return 0;
  } catch (const DbError& e) {
    for (auto it = items.begin() + done; it != items.end(); ++it) it->result = 1;
    return Fail(e);
  }
}

int TerminalDatabase::DeleteTerminals(std::vector<TerminalDeleteItem>& items, ProgressSink* progress) {
  if (!IsOpen()) return 9;
  const long total = static_cast<long>(items.size());
  ProgressCounter counter(progress, total);
  long done = 0;
  int result = 0;
  try {
    for (auto& item : items) {
      CDBTermRS rs(m_db);
      rs.SetFieldLoading(false);
      rs.Open("SELECT * FROM TermInfo WHERE (ID=?) ORDER BY ID ASC", {std::int64_t{item.ID}});
      if (rs.IsEOF()) {
        item.result = 2;
        result = 2;
      } else if (rs.CanUpdate()) {
        rs.Delete();
        item.result = 0;
      } else {
        item.result = 1;
      }
      counter.ItemDone(++done);
    }
    return result;
  } catch (const DbError& e) {
    for (auto it = items.begin() + done; it != items.end(); ++it) it->result = 1;
    return Fail(e);
  }
}

int TerminalDatabase::FindTerminalById(const std::string& termId, TargetTerminalInfo& info) {
  if (!IsOpen()) return 9;
  try {
    CDBTermRS rs(m_db);
    rs.Open("SELECT * FROM TermInfo WHERE TermID=? ORDER BY ID ASC", {PadTermId(termId)});
    if (rs.IsEOF()) return 2;
    info.TermID = std::string(TrimTermId(rs.m_TermID));
    info.IPAddr = rs.m_IPAddr;
    info.UserInfo1 = rs.m_UserInfo1;
    info.MachineName = rs.m_MachineName;
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::FindTerminalByMac(const std::string& macAddress, TermInfoRecord& record) {
  if (!IsOpen()) return 9;
  try {
    CDBTermRS rs(m_db);
    rs.Open("SELECT * FROM TermInfo WHERE UserInfo1=? ORDER BY ID ASC", {macAddress});
    if (rs.IsEOF()) return 2;
    rs.CopyTo(record);
    record.TermID = std::string(TrimTermId(rs.m_TermID));
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::ListTermIdsInRange(std::span<TermIdSlot> slots, long& count, const std::string& firstTermId,
                                         const std::string& countText) {
  if (!IsOpen()) return 9;
  if (slots.empty()) return 100;
  count = 0;
  // The start number's last four characters are its number part, the rest
  // (right-aligned in 60) the address prefix.
  const std::size_t split = firstTermId.size() > 4 ? firstTermId.size() - 4 : 0;
  const std::string numberPart = PadLeftCp932(firstTermId.substr(split), 4);
  const std::string prefix = PadLeftCp932(firstTermId.substr(0, split), 60);
  const long upperNumber = std::atol(numberPart.c_str()) + std::atol(countText.c_str()) - 1;
  char number[24];
  std::snprintf(number, sizeof number, "%04ld", upperNumber);
  const std::string lower = PadTermId(firstTermId);
  const std::string upper = prefix + PadLeftCp932(number, 4);
  try {
    Statement st = m_db.Prepare("SELECT TermID FROM TermInfo WHERE TermID BETWEEN ? AND ? ORDER BY TermID DESC");
    st.Bind(1, std::string_view(lower));
    st.Bind(2, std::string_view(upper));
    while (static_cast<std::size_t>(count) < slots.size() && st.Step()) {
      std::string_view id = st.Text(0);
      std::size_t n = std::min(id.size(), kTermIdWidth);
      while (n > 0 && n < id.size() && (static_cast<unsigned char>(id[n]) & 0xC0) == 0x80) --n;
      TermIdSlot& slot = slots[static_cast<std::size_t>(count)];
      slot.fill('\0');
      std::memcpy(slot.data(), id.data(), n);
      ++count;
    }
    return count == 0 ? 2 : 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::ListTermIdNumbers(std::span<std::int32_t> numbers, long& count) {
  if (!IsOpen()) return 9;
  if (numbers.empty()) return 100;
  count = 0;
  try {
    Statement st = m_db.Prepare("SELECT TOP 65535 * FROM TermInfo ORDER BY TermID ASC");
    int column = -1;
    for (int c = 0; c < st.ColumnCount(); ++c) {
      if (st.ColumnName(c) == "TermID") column = c;
    }
    while (static_cast<std::size_t>(count) < numbers.size() && st.Step()) {
      const std::string_view id = column < 0 ? std::string_view() : TrimTermId(st.Text(column));
      if (id == "0" || LeadingNumberIsNonZero(id)) {
        numbers[static_cast<std::size_t>(count)] = NumberOf(id.size() > 9 ? id.substr(id.size() - 9) : id);
      }
      ++count;
    }
    return count == 0 ? 2 : 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

}  // namespace vx
