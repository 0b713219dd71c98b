// MergeTerminalReport for 5,000 reporting terminals into registers of 5,000
// and 100,000 rows, against a bare "update the row with this MAC" loop; and
// the start-up (compaction and opening) of a 100,000-row register against
// VACUUM INTO alone. Pairs are named ".../Vextor/..." and ".../Bare/...";
// run_db.sh turns them into ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "app/terminal_report.h"
#include "bench_db_fixture.h"
#include "db/term_id.h"

namespace vx::bench {
namespace {

constexpr long kReporting = 5000;

BenchRegister& RegisterOf(long rows) {
  static std::map<long, std::unique_ptr<BenchRegister>> registers;
  auto& slot = registers[rows];
  if (!slot) slot = std::make_unique<BenchRegister>(rows);
  return *slot;
}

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

void MergeBare(benchmark::State& state, long rows) {
  sqlite3* db = RegisterOf(rows).Db().Connection().Handle();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "UPDATE TermInfo SET TermID=?,IPAddr=?,Vendor=?,MachineName=?,MachineType=?,VerBoot=?,"
                     "VerApli=?,VerInfo1=?,VerInfo2=?,VerInfo3=?,TermTypeInfo1=?,TermTypeInfo2=?,UserInfo2=?,"
                     "Regist=?,EntryDate=?,TermEntryType=1 WHERE UserInfo1=?",
                     -1, &st, nullptr);
  int round = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TerminalReport> reports = Reports(rows, ++round);
    state.ResumeTiming();
    for (const auto& r : reports) {
      const std::string id = PadTermId(r.TermID);
      const std::string ip = IpText(r.IPAddr);
      const std::string* texts[] = {&id,         &ip,         &r.Vendor,   &r.MachineName,   &r.MachineType,
                                    &r.VerBoot,  &r.VerApli,  &r.VerInfo1, &r.VerInfo2,      &r.VerInfo3,
                                    &r.TermTypeInfo1, &r.TermTypeInfo2, &r.UserInfo2};
      int k = 1;
      for (const std::string* t : texts) sqlite3_bind_text(st, k++, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 14, r.Regist);
      sqlite3_bind_double(st, 15, 45500.0);
      sqlite3_bind_text(st, 16, r.UserInfo1.data(), static_cast<int>(r.UserInfo1.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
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

void RegisterAll() {
  for (long rows : {5000L, 100000L}) {
    std::string vextor = "Merge/Vextor/";
    vextor += std::to_string(rows);
    std::string bare = "Merge/Bare/";
    bare += std::to_string(rows);
    benchmark::RegisterBenchmark(vextor.c_str(), MergeVextor, rows)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark(bare.c_str(), MergeBare, rows)->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  benchmark::RegisterBenchmark("StartUp/Vextor/100000", StartUpVextor, 100000L)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("StartUp/Bare/100000", StartUpBare, 100000L)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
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
