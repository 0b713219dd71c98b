// MergeTerminalReport for 5,000 reporting terminals into registers of 5,000
// and 100,000 rows, against the least SQL that stores the same for these
// reports (MergeBare below); and the start-up (compaction and opening) of a
// 100,000-row register against VACUUM INTO alone. Pairs are named
// ".../Vextor/..." and ".../Bare/..."; run_db.sh runs them with the
// repetitions of both sides interleaved in random order and turns them into
// ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "app/terminal_report.h"
#include "bench_db_fixture.h"
#include "db/term_id.h"
#include "platform/local_time.h"

namespace vx::bench {
namespace {

constexpr long kReporting = 5000;

// The reports of 5,000 known terminals spread over the register, each with a
// new application version so that every merge changes its row.
std::vector<TerminalReport> Reports(long rows, int round) {
  std::vector<TerminalReport> reports;
  reports.reserve(kReporting);
  const long stride = rows / kReporting;
  for (long k = 0; k < kReporting; ++k) {
    const long i = k * stride;
    TerminalReport& r = reports.emplace_back();
    r.TermID = FleetId(i);
    r.IPAddr = FleetIp(i);
    r.UserInfo1 = FleetMac(i);
    r.Regist = 1;
    r.Vendor = "VENDOR-" + std::to_string(i % 3);
    r.MachineName = "SIP-" + std::to_string(100 * (i % 5));
    r.MachineType = "DESK";
    r.VerBoot = "1.0." + std::to_string(i % 7);
    r.VerApli = "3.0." + std::to_string(round);
    r.VerInfo1 = "V1";
    r.VerInfo2 = "V2";
    r.VerInfo3 = "V3";
    r.TermTypeInfo1 = "TYPE-A";
    r.TermTypeInfo2 = "TYPE-B";
    r.UserInfo2 = "user " + std::to_string(i);
  }
  return reports;
}

// A register with a round of merges behind it, so that every timed merge
// finds its row as the last merge left it and changes only the version and
// the registration date, on both sides of the pair.
BenchRegister& RegisterOf(long rows) {
  static std::map<long, std::unique_ptr<BenchRegister>> registers;
  auto& slot = registers[rows];
  if (!slot) {
    slot = std::make_unique<BenchRegister>(rows);
    for (auto& r : Reports(rows, 0)) slot->Db().MergeTerminalReport(r);
  }
  return *slot;
}

void MergeVextor(benchmark::State& state, long rows) {
  TerminalDatabase& db = RegisterOf(rows).Db();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TerminalReport> reports = Reports(rows, ++round);
    state.ResumeTiming();
    for (auto& r : reports) {
      if (db.MergeTerminalReport(r) != 0) state.SkipWithError("merge failed");
    }
  }
  state.counters["reports"] = kReporting;
}

// The least a hand-written program must do to store what a merge stores for
// these reports (the terminal known by its MAC address, only the application
// version new): one transaction of the row's look-up by MAC address and the
// update of the two columns that change (the version and the registration
// date, which every merge sets), then the terminal-ID and IP-address alert
// passes that every merge runs (a count through the covering index and an
// update of the rows whose alert differs; none here). The statements stay
// prepared; the ID and the address are formatted as stored, and the time is
// read for every report, as the register does.
void MergeBare(benchmark::State& state, long rows) {
  sqlite3* db = RegisterOf(rows).Db().Connection().Handle();
  const char* const sql[] = {
      "BEGIN",
      "UPDATE TermInfo SET VerApli=?1,EntryDate=?2 WHERE ID=(SELECT ID FROM TermInfo WHERE UserInfo1=?3 ORDER BY ID "
      "ASC LIMIT 1)",
      "SELECT count(*) FROM TermInfo WHERE TermID=?",
      "UPDATE TermInfo SET TermIDAlert=?1 WHERE TermID=?2 AND TermIDAlert IS NOT ?1",
      "SELECT count(*) FROM TermInfo WHERE IPAddr=?",
      "UPDATE TermInfo SET IPAddrAlert=?1 WHERE IPAddr=?2 AND IPAddrAlert IS NOT ?1",
      "COMMIT"};
  enum { kBegin, kUpdate, kCountId, kAlertId, kCountIp, kAlertIp, kCommit, kStatements };
  sqlite3_stmt* st[kStatements] = {};
  for (int k = 0; k < kStatements; ++k) {
    if (sqlite3_prepare_v3(db, sql[k], -1, SQLITE_PREPARE_PERSISTENT, &st[k], nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      return;
    }
  }
  auto run = [&](sqlite3_stmt* s) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(s);
  };
  auto alert = [&](sqlite3_stmt* count, sqlite3_stmt* update, const std::string& value) {
    sqlite3_bind_text(count, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    const int n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : 0;
    sqlite3_reset(count);
    if (n == 0) return;
    sqlite3_bind_int(update, 1, n >= 2 ? 1 : 0);
    sqlite3_bind_text(update, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    run(update);
  };
  int round = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TerminalReport> reports = Reports(rows, ++round);
    state.ResumeTiming();
    for (const auto& r : reports) {
      const std::string id = PadTermId(r.TermID);
      const std::string ip = IpText(r.IPAddr);
      const double now = LocalTimeToOleDate(GetLocalTime());
      run(st[kBegin]);
      sqlite3_bind_text(st[kUpdate], 1, r.VerApli.data(), static_cast<int>(r.VerApli.size()), SQLITE_STATIC);
      sqlite3_bind_double(st[kUpdate], 2, now);
      sqlite3_bind_text(st[kUpdate], 3, r.UserInfo1.data(), static_cast<int>(r.UserInfo1.size()), SQLITE_STATIC);
      run(st[kUpdate]);
      if (sqlite3_changes(db) != 1) state.SkipWithError("no row for the MAC address");
      alert(st[kCountId], st[kAlertId], id);
      alert(st[kCountIp], st[kAlertIp], ip);
      run(st[kCommit]);
    }
  }
  for (sqlite3_stmt* s : st) sqlite3_finalize(s);
  state.counters["reports"] = kReporting;
}

void StartUpVextor(benchmark::State& state, long rows) {
  BenchRegister& reg = RegisterOf(rows);
  reg.CloseDb();
  for (auto _ : state) {
    TerminalDatabase db(reg.State(), reg.Messages());
    if (db.StartUp() != 1) state.SkipWithError("start-up failed");
  }
}

void StartUpBare(benchmark::State& state, long rows) {
  BenchRegister& reg = RegisterOf(rows);
  reg.CloseDb();
  const std::string copy = reg.Folder() + "bare_copy.db";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(reg.Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, copy.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.PauseTiming();
    std::remove(copy.c_str());
    state.ResumeTiming();
  }
}

// Smallest and largest repetition beside the mean and median.
void AddRange(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void RegisterAll() {
  for (long rows : {5000L, 100000L}) {
    std::string vextor = "Merge/Vextor/";
    vextor += std::to_string(rows);
    std::string bare = "Merge/Bare/";
    bare += std::to_string(rows);
    AddRange(benchmark::RegisterBenchmark(vextor.c_str(), MergeVextor, rows)->Unit(benchmark::kMillisecond)->Iterations(3));
    AddRange(benchmark::RegisterBenchmark(bare.c_str(), MergeBare, rows)->Unit(benchmark::kMillisecond)->Iterations(3));
  }
  AddRange(benchmark::RegisterBenchmark("StartUp/Vextor/100000", StartUpVextor, 100000L)
               ->Unit(benchmark::kMillisecond)
               ->Iterations(5));
  AddRange(benchmark::RegisterBenchmark("StartUp/Bare/100000", StartUpBare, 100000L)
               ->Unit(benchmark::kMillisecond)
               ->Iterations(5));
}

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vx::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
