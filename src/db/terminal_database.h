#pragma once
// The terminal register: one SQLite file "VEXTOR_V11.MDB" in the program
// folder, compacted and opened exclusively at start-up and kept open for the
// run. Every operation returns the register's codes: 0 success, 1 not
// updatable or a database error (reported as "DB Error" through the message
// service), 2 not found, 9 not open, 100 a required argument missing.
// Used on the user-interface thread only.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/message_service.h"
#include "app/terminal_report.h"
#include "db/db_connection.h"
#include "db/list_condition.h"
#include "db/terminal_records.h"

namespace vx {

// How MergeTerminalReport took a report in.
enum class MergeOutcome {
  kNone,
  kUpdatedByMac,          // the MAC address was known
  kProvisionalTakenOver,  // the one hand-registered row of the ID became an operating row
  kAdded,
  kDuplicateTermId,  // added, but the terminal ID is on several rows
  kDuplicateIpAddr,  // added, but the address is on several rows
  kRefused,          // the terminal ID cannot be part of a file name
};

class TerminalDatabase {
 public:
  // The current time as an OLE date; tests fix it.
  using Clock = std::function<double()>;

  TerminalDatabase(AppState& state, MessageService& messages);
  ~TerminalDatabase();
  TerminalDatabase(const TerminalDatabase&) = delete;
  TerminalDatabase& operator=(const TerminalDatabase&) = delete;

  void SetClock(Clock clock) { m_clock = std::move(clock); }
  std::string DatabasePath() const;
  std::string CompactPath() const;

  // The start-up sequence: delete the earlier generation's "VEXTOR.MDB",
  // compact, and open when the compaction succeeded. 1 success, 0 failure
  // (the database-failure flag is set and the message shown).
  int StartUp();
  // Copies the register into "_Comp_VEXTOR_V11.MDB" and puts the copy in its
  // place. 1 success; 0 failure, with the original untouched.
  int Compact();
  // 1 open, 0 failure.
  int Open();
  void Close();
  bool IsOpen() const { return m_db.IsOpen(); }

  // A terminal reported its information. The report's terminal ID is
  // normalised to the stored 64-character form in place. 0, 1, 2 (the ID
  // cannot be part of a file name; nothing stored), 9.
  int MergeTerminalReport(TerminalReport& report, MergeOutcome* outcome = nullptr);
  // The result of an operation on the row with this address (IPv4, network
  // order) or MAC address. 0, 1, 2 no such row, 9.
  int UpdateResultByIp(const std::string& termId, std::uint32_t ipAddress, int resultKind, int resultCode);
  int UpdateResultByMac(const std::string& macAddress, int resultKind, int resultCode);

  // Appends one entry per row of the list query, in query order. 0, 1, 9;
  // after a failure the list is as it was.
  int LoadTerminalList(ListCondition& condition, std::vector<TerminalEntry>& list);
  // Manual registration and deletion with per-item codes; progress may be null.
  int AddTerminals(std::vector<TerminalAddItem>& items, ProgressSink* progress);
  int DeleteTerminals(std::vector<TerminalDeleteItem>& items, ProgressSink* progress);

  int ReadSystemSettings(SystemSettings& settings);
  // An empty editor path becomes the default editor, in `settings` too.
  int WriteSystemSettings(SystemSettings& settings);
  int ReadListCondition(ListCondition& condition);
  int WriteListCondition(const ListCondition& condition);

  // 0 found, 2 not found, 9.
  int FindTerminalById(const std::string& termId, TargetTerminalInfo& info);
  int FindTerminalByMac(const std::string& macAddress, TermInfoRecord& record);

  // Initial setup: the stored terminal IDs from `firstTermId` (the start
  // number) to the end of a range of `countText` numbers, in descending
  // order, into the slots (never more than the slots hold; `count` is the
  // number written). 0, 2 none, 9, 100 no slots.
  int ListTermIdsInRange(std::span<TermIdSlot> slots, long& count, const std::string& firstTermId,
                         const std::string& countText);
  // Initial setup: the number of each terminal ID (its rightmost 9
  // characters) in ascending ID order; slots of IDs without a number are left
  // as they are. 0, 2 none, 9, 100 no slots.
  int ListTermIdNumbers(std::span<std::int32_t> numbers, long& count);
  // 0, 2 no row, 9.
  int ReadInitInfo(std::string& startNo, std::int32_t& setRange);
  // 0; 1 not updatable; 2 no row and none can be added; 9.
  int WriteInitInfo(const std::string& startNo, std::int32_t setRange);

  // The open connection (benchmarks and tests look at plans and rows).
  DbConnection& Connection() { return m_db; }

 private:
  int Fail(const DbError& error);
  double Now() const;

  AppState& m_state;
  MessageService& m_messages;
  DbConnection m_db;
  Clock m_clock;
};

}  // namespace vx
