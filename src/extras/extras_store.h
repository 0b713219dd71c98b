#pragma once
// The extras' own store, "Data/Extras/extras.sqlite": never the register. Its
// schema carries a version (PRAGMA user_version) that is moved forward step by
// step on open; a store written by a newer Vextor is refused with a message.
// One writer thread owns the connection: callers queue and return at once, so
// nothing the window or the engine does waits for a disk write.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "extras/verification.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vx {

constexpr int kExtrasSchemaVersion = 4;

// A terminal's latest unprompted report as the extras keep it.
struct LastReportRow {
  std::string key;  // the MAC, or "ID:<terminal ID>@<address>" for a terminal without one
  std::string mac;
  std::string termId;  // blanks trimmed
  std::string ip;      // "%03d.%03d.%03d.%03d"
  std::string model;
  std::string verBoot;
  std::string verApli;
  int regist = 0;
  std::int64_t reportedUtcMs = 0;
};

// The writes that did not reach the disk since the store was opened (a
// statement or its commit failed): rows lost, never reported as stored.
struct ExtrasWriteFailures {
  std::uint64_t count = 0;  // rows (or posted writes) lost
  std::string firstError;   // SQLite's text
  std::string lastError;
  std::int64_t firstUtcMs = 0;
  std::int64_t lastUtcMs = 0;
};

// A write of its own on the writer thread: false when a statement failed,
// with the connection's error still current (return at once, before any
// further statement). Its changes are undone then, the other writes stay.
using ExtrasWork = std::function<bool(sqlite3*)>;
// Told on the writer thread after the commit: whether the write is on disk.
using ExtrasWritten = std::function<void(bool stored)>;
// A statement's step that went through (a row or its end).
bool ExtrasStepOk(sqlite3_stmt* st);

// Opens (and creates or migrates) the store at `path`; null with `error` set
// when it cannot be used.
class ExtrasStore {
 public:
  static std::unique_ptr<ExtrasStore> Open(const std::string& path, std::string& error);
  ~ExtrasStore();
  ExtrasStore(const ExtrasStore&) = delete;
  ExtrasStore& operator=(const ExtrasStore&) = delete;

  // Queues the row; a terminal whose earlier row still waits has it replaced,
  // so what waits is bounded by the number of terminals.
  void PutLastReport(LastReportRow row);
  // Queues a write of its own on the writer thread, in order with the others.
  void Post(ExtrasWork work, ExtrasWritten written = nullptr);
  // Waits until everything queued before the call is on disk.
  void Flush();

  // Queues the entry's row, inserted or replaced by its id.
  void PutVerification(const VerificationEntry& entry);

  // Reads on a connection of the caller's own (WAL lets it beside the writer).
  std::vector<LastReportRow> ReadLastReports() const;
  // Newest first; only those still waiting when `pendingOnly`.
  std::vector<VerificationEntry> ReadVerifications(bool pendingOnly) const;
  std::int64_t LargestVerificationId() const;
  // The most report rows that ever waited for the writer at once (at most one
  // per terminal), for the storm's benchmark and its test.
  std::size_t PeakWaitingReports() const;
  const std::string& Path() const { return m_path; }

  // Any thread. The store goes on writing after a failure.
  ExtrasWriteFailures WriteFailures() const;
  // Called on the writer thread after a slice in which writes failed (the
  // totals so far); it must return soon and never call back into the store.
  void SetFailureListener(std::function<void(const ExtrasWriteFailures&)> listener);

 private:
  ExtrasStore(std::string path, sqlite3* db);
  struct Item {
    ExtrasWork work;
    ExtrasWritten written;
    std::size_t rows = 1;
    bool stored = false;
  };
  void Run();
  void WriteSlice(std::vector<Item>& items);
  void Failed(Item& item, const std::string& error);
  template <typename Row>
  void Query(const char* sql, const std::function<Row(sqlite3_stmt*)>& read, std::vector<Row>& rows) const;

  std::string m_path;
  sqlite3* m_db;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_drained;
  std::unordered_map<std::string, LastReportRow> m_reports;  // waiting, by key
  std::vector<std::string> m_reportOrder;                    // keys in first-arrival order
  std::size_t m_peakReports = 0;
  int m_flushing = 0;  // callers waiting in Flush: the writer does not pause for its slice
  std::deque<Item> m_work;
  std::uint64_t m_queued = 0;   // items queued so far
  std::uint64_t m_written = 0;  // items committed so far
  bool m_stop = false;
  // The writer thread's, published under m_failMutex.
  mutable std::mutex m_failMutex;
  ExtrasWriteFailures m_failures;
  std::function<void(const ExtrasWriteFailures&)> m_failureListener;
  bool m_failedInSlice = false;
  std::thread m_thread;
};

std::string ExtrasStorePath(const std::string& programFolder);
// "この実行中に N 件を記録できませんでした", or empty when nothing was lost.
std::string ExtrasLostRowsText(const ExtrasWriteFailures& failures);
std::string LastReportKey(const std::string& mac, const std::string& termId, const std::string& ip);

}  // namespace vx
