#pragma once
// Verification after a firmware write: a terminal whose write ended with its
// restart must come back with the version of the file it was given. It is
// judged by its next report; without one within T1 it is asked up to Q times,
// R apart, with the information query, and a terminal silent R after the last
// query has not answered. Deadlines count from the write's end, so entries
// read back after a restart of the program go on where they were; a query
// that waits for the user's window to be free holds its entry's verdict back
// until it went out and had its interval.
// Plain logic without threads or storage: the hub feeds it and keeps its entries.
#include <cstdint>
#include <string>
#include <vector>

#include "extras/extras_settings.h"

namespace vx {

struct TerminalReport;
struct TargetRecord;

enum class Verdict : int {
  kPending = 0,         // 「検証中」
  kMatch = 1,           // 「一致」
  kMismatch = 2,        // 「版数不一致」
  kNoAnswer = 3,        // 「応答なし」
  kWriteFailed = 4,     // 「書込失敗」
  kUnknownVersion = 5,  // 「版数不明」
};
constexpr int kVerdictCount = 6;
const char* VerdictText(Verdict verdict);

enum class FirmwareTarget : int { kBoot = 1, kApplication = 2 };

struct VerificationEntry {
  std::int64_t id = 0;  // the store's row id, 0 until stored
  std::int64_t writtenUtcMs = 0;
  std::string termId;
  std::string mac;
  std::string ip;  // "%03d.%03d.%03d.%03d"
  std::uint32_t ipAddress = 0;
  std::int32_t udpPort = 0;
  std::string model;
  FirmwareTarget target = FirmwareTarget::kApplication;
  std::string filePath;
  std::string fileSha256;
  std::string expected;
  std::int32_t outcome = 0;
  Verdict verdict = Verdict::kPending;
  std::string reported;
  std::int64_t verdictUtcMs = 0;
  int roundsSent = 0;             // information queries that went out
  std::int64_t lastQueryUtcMs = 0;  // when the last of them ended
  bool asked = false;  // a query is wanted and has not gone out yet (not stored)
};

// A terminal to ask again with the information query.
struct QueryTarget {
  std::string termId;
  std::string model;
  std::string mac;
  std::uint32_t ipAddress = 0;
  std::int32_t udpPort = 0;
};

// The target record of the information query for that terminal, as the
// menu's query builds it from a list entry.
TargetRecord QueryTargetRecord(const QueryTarget& q);

// Which program a file is, from the folder it was chosen in ("Boot/", "Apli/");
// false for any other file, which is not verified.
bool FirmwareTargetOfPath(const std::string& path, FirmwareTarget& target);

class Verifier {
 public:
  explicit Verifier(const ExtrasSettings& settings) : m_settings(settings) {}
  void SetSettings(const ExtrasSettings& settings) { m_settings = settings; }

  // Entries still waiting, as the store kept them.
  void Resume(std::vector<VerificationEntry> pending);
  // A firmware write of one program to one terminal has ended. `expected` is the
  // file's version (empty when unreadable). Returns the new entry, already final
  // when the write failed or the version is unknown.
  VerificationEntry Begin(const TargetRecord& target, FirmwareTarget which, const std::string& filePath,
                          const std::string& fileSha256, const std::string& expected, std::int32_t outcome,
                          std::int64_t nowMs);
  // Keeps a pending entry that the store has just numbered.
  void Track(const VerificationEntry& entry);
  // A report: every pending entry of that terminal is judged. Returns them.
  std::vector<VerificationEntry> OnReport(const TerminalReport& report, std::int64_t nowMs);

  struct TickResult {
    std::vector<VerificationEntry> changed;  // judged, or a query round sent
    std::vector<QueryTarget> queries;        // one per terminal, however many entries wait for it
  };
  TickResult Tick(std::int64_t nowMs);
  // The queries asked of these addresses went out and ended now. Returns the
  // entries concerned.
  std::vector<VerificationEntry> QueriesSent(const std::vector<std::uint32_t>& addresses, std::int64_t nowMs);

  std::size_t PendingCount() const { return m_pending.size(); }

 private:
  ExtrasSettings m_settings;
  std::vector<VerificationEntry> m_pending;
};

}  // namespace vx
