// LoadTerminalList against the same SQL run by a bare prepared-statement loop,
// for registers of 10,000 and 100,000 terminals, with the standard condition
// and a filtered one; and the plans SQLite chooses, with and without a sort
// index. Pairs are named ".../Vextor/..." and ".../Bare/..."; run_db.sh runs
// them with the repetitions of both sides interleaved in random order and
// turns them into ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bench_db_fixture.h"
#include "db/jet_sql.h"
#include "db/list_query_builder.h"
#include "db/term_id.h"

namespace vx::bench {
namespace {

// Builds each register once per process and keeps it for later benchmarks. The key includes
// sortIndex, so the extra index never reaches the plain register of the same size. The references
// stay valid as the map grows, because the map holds pointers.
BenchRegister& RegisterOf(long rows, bool sortIndex = false) {
  static std::map<std::pair<long, bool>, std::unique_ptr<BenchRegister>> registers;
  auto& slot = registers[{rows, sortIndex}];
  if (!slot) {
    slot = std::make_unique<BenchRegister>(rows);
    if (sortIndex) {
      // The columns follow the standard list order, so SQLite can read the rows already sorted
      // instead of sorting them. ANALYZE then stores the statistics by which the planner weighs
      // this index.
      slot->Db().Connection().Exec("CREATE INDEX TermInfo_EntryDate ON TermInfo (EntryDate DESC, TermID, ID)");
      slot->Db().Connection().Exec("ANALYZE");
    }
  }
  return *slot;
}

// The values index kConditionNames, so both must keep the same order.
enum Condition { kStandard, kFiltered, kByTermId };
const char* const kConditionNames[] = {"standard", "filtered", "by_termid"};

// kStandard returns the condition as default-constructed; the other two cases override single
// fields of it.
ListCondition MakeCondition(Condition which) {
  ListCondition c;
  if (which == kFiltered) {
    // Every sixteenth MAC address, through the Jet LIKE, sorted by terminal ID.
    c.FInfoMACAddr1 = "*0";
    // The pattern fits addresses whose last hex digit is 0: rows 0, 16, 32 and so on, which is 625
    // of 10,000 rows or 6,250 of 100,000.
    c.FCndMACAddr1 = 3;
    c.SortColNo = 1;
    c.SortDirect = 2;
  } else if (which == kByTermId) {
    c.SortColNo = 1;
    c.SortDirect = 2;
  }
  return c;
}

// The register is built and started before the loop, so neither is timed. Each pass makes a new
// condition and an empty list, and freeing the list counts towards the time, as it does in
// LoadBare.
void LoadVextor(benchmark::State& state, long rows, Condition which) {
  TerminalDatabase& db = RegisterOf(rows).Db();
  std::size_t count = 0;
  for (auto _ : state) {
    ListCondition c = MakeCondition(which);
    std::vector<TerminalEntry> list;
    if (db.LoadTerminalList(c, list) != 0) state.SkipWithError("load failed");
    count = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  // Reported on both sides, so that a pair returning different numbers of rows shows up in the
  // output.
  state.counters["rows"] = static_cast<double>(count);
}

// A NULL column gives an empty view. The text is fetched before its length, because
// sqlite3_column_bytes then counts the bytes of that text form. The view points into the statement
// and is good only until the next step or finalize, so callers copy or print it at once.
std::string_view ColumnText(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

// The same statement, stepped by hand into the same entries.
std::size_t BareLoop(sqlite3* db, const std::string& sql, std::vector<TerminalEntry>& list) {
  // The list must come in empty, since the result is its final size. A statement that cannot be
  // prepared gives 0.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    TerminalEntry& e = list.emplace_back();
    e.ID = sqlite3_column_int(st, 0);
    // The fixture stores IDs through PadTermId, so the padding is taken off again here. The column
    // numbers in this loop are positions in the select list of TerminalListSql; a change there
    // must be followed here. Columns 6, 7 and 10 to 14 are not read.
    e.TermID.assign(TrimTermId(ColumnText(st, 1)));
    e.IPAddr.assign(ColumnText(st, 2));
    e.Vendor.assign(ColumnText(st, 3));
    e.MachineName.assign(ColumnText(st, 4));
    e.MachineType.assign(ColumnText(st, 5));
    e.VerBoot.assign(ColumnText(st, 8));
    e.VerApli.assign(ColumnText(st, 9));
    e.UserInfo1.assign(ColumnText(st, 15));
    e.UserInfo2.assign(ColumnText(st, 16));
    e.Regist = sqlite3_column_int(st, 17);
    e.EntryDate = sqlite3_column_double(st, 18);
    e.TermIDAlert = sqlite3_column_int(st, 19);
    e.IPAddrAlert = sqlite3_column_int(st, 20);
    e.TermEntryType = sqlite3_column_int(st, 21);
    e.ResultKind = sqlite3_column_int(st, 22);
    e.ResultCode = sqlite3_column_int(st, 23);
    e.ResultDate = sqlite3_column_double(st, 24);
  }
  sqlite3_finalize(st);
  return list.size();
}

// The bare side knows the number of rows beforehand and sizes its list
// exactly: no loop that builds the list can do less.
void LoadBare(benchmark::State& state, long rows, Condition which, bool sortIndex, bool notIndexed) {
  // Borrows the connection of the register object, so without the sort index both sides of a pair
  // read the same file through the same connection. The handle stays owned by that object and must
  // not be closed here.
  sqlite3* db = RegisterOf(rows, sortIndex).Db().Connection().Handle();
  ListCondition c = MakeCondition(which);
  std::string sql = RewriteTop(TerminalListSql(c));
  // NOT INDEXED forbids SQLite to use an index on the table, which forces a scan and a separate
  // sort. The first TermInfo in the text has to be the table name after FROM; if the word were
  // absent, replace would throw.
  if (notIndexed) sql.replace(sql.find("TermInfo"), 8, "TermInfo NOT INDEXED");
  std::size_t count = 0;
  {
    // An untimed pass that counts the rows for the reserve below. It also brings the pages into
    // the cache before timing starts, and the block frees its list.
    std::vector<TerminalEntry> list;
    count = BareLoop(db, sql, list);
  }
  for (auto _ : state) {
    std::vector<TerminalEntry> list;
    list.reserve(count);
    count = BareLoop(db, sql, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["rows"] = static_cast<double>(count);
}

// The statement is only planned, not run, so its placeholders can stay unbound. Column 3 of each
// result row is SQLite's description of one step of the plan.
void PrintPlan(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::printf("  (cannot explain: %s)\n", sqlite3_errmsg(db));
    return;
  }
  std::printf("%s\n", sql.c_str());
  while (sqlite3_step(st) == SQLITE_ROW) std::printf("    %s\n", ColumnText(st, 3).data());
  sqlite3_finalize(st);
}

// Runs before the benchmarks and leaves both registers it uses in the cache of RegisterOf, so the
// benchmarks find them ready.
void PrintPlans() {
  sqlite3* db = RegisterOf(10000).Db().Connection().Handle();
  std::printf("# Query plans (register of 10,000 rows, indexes on TermID, IPAddr, UserInfo1)\n");
  for (Condition which : {kStandard, kFiltered, kByTermId}) {
    ListCondition c = MakeCondition(which);
    PrintPlan(db, TerminalListSql(c));
  }
  for (const char* sql : {"SELECT * FROM TermInfo WHERE UserInfo1=? ORDER BY ID ASC",
                          "SELECT ID FROM TermInfo WHERE TermID=? AND TermEntryType=0 ORDER BY ID ASC LIMIT 2",
                          "SELECT count(*) FROM TermInfo WHERE TermID=?", "SELECT count(*) FROM TermInfo WHERE IPAddr=?",
                          "SELECT * FROM TermInfo WHERE IPAddr=? ORDER BY ID ASC",
                          "SELECT TermID FROM TermInfo WHERE TermID BETWEEN ? AND ? ORDER BY TermID DESC",
                          "SELECT * FROM TermInfo ORDER BY TermID ASC LIMIT 65535"}) {
    PrintPlan(db, sql);
  }
  std::printf("# With a sort index on (EntryDate DESC, TermID, ID)\n");
  ListCondition standard;
  // Uses the larger register with the extra index, the one that the sort_index benchmark times.
  PrintPlan(RegisterOf(100000, true).Db().Connection().Handle(), TerminalListSql(standard));
  // Pushes the plans out before the benchmark library starts printing its results.
  std::fflush(stdout);
}

// Smallest and largest repetition beside the mean and median.
void AddRange(benchmark::internal::Benchmark* b) {
  // The library works out these statistics over the repetitions of a benchmark, so they appear
  // only when it is run with more than one.
  b->Unit(benchmark::kMillisecond);
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// Two sizes, three conditions and two sides give twelve Load benchmarks, with names such as
// Load/Vextor/10000/filtered. The two sides of a pair differ only in the second part of the name,
// which is what lets them be matched.
void RegisterAll() {
  for (long rows : {10000L, 100000L}) {
    for (Condition which : {kStandard, kFiltered, kByTermId}) {
      std::string suffix = "/";
      suffix += std::to_string(rows);
      suffix += "/";
      suffix += kConditionNames[which];
      std::string vextor = "Load/Vextor";
      vextor += suffix;
      std::string bare = "Load/Bare";
      bare += suffix;
      AddRange(benchmark::RegisterBenchmark(vextor.c_str(), LoadVextor, rows, which));
      AddRange(benchmark::RegisterBenchmark(bare.c_str(), LoadBare, rows, which, false, false));
    }
  }
  // Plan choices, bare loops only: the standard order with a sort index, and
  // the terminal-ID order without its index.
  AddRange(benchmark::RegisterBenchmark("Plan/Bare/100000/standard/sort_index", LoadBare, 100000L, kStandard, true,
                                        false));
  // Same condition and size as the one above but on the plain register, so the difference between
  // the two is the effect of the sort index.
  AddRange(benchmark::RegisterBenchmark("Plan/Bare/100000/standard/scan_and_sort", LoadBare, 100000L, kStandard,
                                        false, false));
  AddRange(benchmark::RegisterBenchmark("Plan/Bare/100000/by_termid/termid_index", LoadBare, 100000L, kByTermId,
                                        false, false));
  // The last argument turns on NOT INDEXED. This run shares its register with the one above, so
  // only the access path differs.
  AddRange(benchmark::RegisterBenchmark("Plan/Bare/100000/by_termid/scan_and_sort", LoadBare, 100000L, kByTermId,
                                        false, true));
}

}  // namespace
}  // namespace vx::bench

// Initialize comes first because it takes the library's own options out of argv. The benchmarks
// must be registered before the run, as the run picks from those known by then.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vx::bench::PrintPlans();
  vx::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
