// The extras' switch file and their own store: the switch keeps every other
// setting, a store is created at the current schema and refuses a newer one,
// and the latest report per terminal survives any storm of reports.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <future>

#include "app/terminal_report.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "extras/extras_store.h"
#include "platform/profile_file.h"
#include "support/store_lock.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

// Holds the store's writer inside a write of its own (a slow disk) until released.
class WriterHold {
 public:
  explicit WriterHold(ExtrasStore& store) {
    std::shared_future<void> released = m_release.get_future().share();
    store.Post([this, released](sqlite3*) {
      m_holding.set_value();
      released.wait();
      return true;
    });
    m_holding.get_future().wait();
  }
  ~WriterHold() { Release(); }
  void Release() {
    if (m_released) return;
    m_released = true;
    m_release.set_value();
  }

 private:
  std::promise<void> m_release;
  std::promise<void> m_holding;
  bool m_released = false;
};

TEST(ExtrasSwitch, OnAndOffKeepTheOtherSettingsAndAFolderWithoutTheSwitchIsOff) {
  TempProgramFolder home;
  EXPECT_FALSE(LoadExtrasSettings(home.Path()).enabled);
  EXPECT_FALSE(std::filesystem::exists(ExtrasIniPath(home.Path())));

  std::string report;
  ASSERT_EQ(SetExtrasSwitch(home.Path(), "on", report), 0) << report;
  EXPECT_NE(report.find("on"), std::string::npos);
  EXPECT_TRUE(LoadExtrasSettings(home.Path()).enabled);
  ASSERT_TRUE(profile::WriteValue(ExtrasIniPath(home.Path()), "Verify", "ReportWaitSec", "30"));

  ASSERT_EQ(SetExtrasSwitch(home.Path(), "off", report), 0) << report;
  const ExtrasSettings off = LoadExtrasSettings(home.Path());
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.reportWaitSec, 30);
  EXPECT_EQ(home.ReadFile("Config/Extras.ini"), "[Extras]\r\nEnabled=0\r\n[Verify]\r\nReportWaitSec=30\r\n");

  EXPECT_EQ(SetExtrasSwitch(home.Path(), "maybe", report), 2);
  TempProgramFolder bare(false);
  EXPECT_EQ(SetExtrasSwitch(bare.Path(), "on", report), 1);
  EXPECT_NE(report.find("--init-home"), std::string::npos);
}

TEST(ExtrasSwitch, ParametersOutsideTheirRangeFallBackToTheDefaults) {
  TempProgramFolder home;
  home.WriteFile("Config/Extras.ini",
                 "[Extras]\r\nEnabled=2\r\n[Verify]\r\nReportWaitSec=-5\r\nQueryRounds=3\r\n"
                 "QueryIntervalSec=abc\r\n[Guard]\r\nThreshold=0\r\n");
  const ExtrasSettings s = LoadExtrasSettings(home.Path());
  EXPECT_FALSE(s.enabled);  // only 1 switches them on
  EXPECT_EQ(s.reportWaitSec, 120);
  EXPECT_EQ(s.queryRounds, 3);
  EXPECT_EQ(s.queryIntervalSec, 60);
  EXPECT_EQ(s.guardThreshold, 10);
}

int StoredVersion(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  const int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

TEST(ExtrasStore, ANewStoreHasTheCurrentSchemaAndANewerOneIsRefused) {
  TempProgramFolder home;
  const std::string path = ExtrasStorePath(home.Path());
  std::string error;
  ASSERT_NE(ExtrasStore::Open(path, error), nullptr) << error;
  EXPECT_EQ(StoredVersion(path), kExtrasSchemaVersion);
  ASSERT_NE(ExtrasStore::Open(path, error), nullptr) << error;  // opening again migrates nothing

  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(kExtrasSchemaVersion + 1)).c_str(), nullptr, nullptr,
               nullptr);
  sqlite3_close(db);
  EXPECT_EQ(ExtrasStore::Open(path, error), nullptr);
  EXPECT_NE(error.find("より新しい"), std::string::npos) << error;
  EXPECT_EQ(StoredVersion(path), kExtrasSchemaVersion + 1);  // left as it was
}

TerminalReport Report(const std::string& id, std::uint32_t ip, const std::string& mac, const std::string& apli) {
  TerminalReport r;
  r.TermID = "  " + id;
  r.IPAddr = ip;
  r.UserInfo1 = mac;
  r.MachineName = "VX-100";
  r.VerBoot = "B1.00";
  r.VerApli = apli;
  r.Regist = 1;
  return r;
}

TEST(ExtrasHub, EveryTerminalKeepsItsLatestReportWhateverTheStormsLength) {
  TempProgramFolder home;
  std::string error;
  std::int64_t now = 1000;
  auto hub = ExtrasHub::Start(home.Path(), error, [&now] { return now; });
  ASSERT_NE(hub, nullptr) << error;

  constexpr int kTerminals = 50;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    for (int t = 0; t < kTerminals; ++t) {
      ++now;
      const std::string mac = t % 10 == 0 ? "" : "00:11:22:33:44:" + std::to_string(10 + t);
      // Terminals without a MAC are told apart by ID and address.
      hub->OnTerminalReport(Report("T" + std::to_string(t), 0x0100007f + (t % 5 << 24), mac,
                                   "A" + std::to_string(round)));
    }
  }
  hub->Store().Flush();
  const auto rows = hub->Store().ReadLastReports();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTerminals));
  for (const LastReportRow& row : rows) {
    EXPECT_EQ(row.verApli, "A" + std::to_string(kRounds - 1)) << row.key;
    EXPECT_EQ(row.termId.rfind('T', 0), 0u) << "blanks trimmed: " << row.termId;
    if (row.mac.empty()) {
      EXPECT_EQ(row.key, "ID:" + row.termId + "@" + row.ip);
    }
  }
  EXPECT_GT(rows.front().reportedUtcMs, 1000 + (kRounds - 1) * kTerminals);
}

// While the writer is busy (a slow disk), a storm queues no more than one row
// per terminal: each newer report replaces the one waiting, and the newest
// is what is written once the writer goes on.
TEST(ExtrasStore, WhatWaitsForTheWriterIsAtMostOneRowPerTerminal) {
  TempProgramFolder home;
  std::string error;
  auto store = ExtrasStore::Open(ExtrasStorePath(home.Path()), error);
  ASSERT_NE(store, nullptr) << error;
  WriterHold hold(*store);

  constexpr int kTerminals = 100;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    for (int t = 0; t < kTerminals; ++t) {
      LastReportRow row;
      row.mac = "00:52:00:00:" + std::to_string(10 + t / 50) + ":" + std::to_string(10 + t % 50);
      row.termId = "W" + std::to_string(t);
      row.ip = "127.000.000.001";
      row.key = LastReportKey(row.mac, row.termId, row.ip);
      row.verApli = "A" + std::to_string(round);
      row.reportedUtcMs = round;
      store->PutLastReport(std::move(row));
    }
  }
  EXPECT_EQ(store->PeakWaitingReports(), static_cast<std::size_t>(kTerminals));
  hold.Release();
  store->Flush();
  const auto rows = store->ReadLastReports();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTerminals));
  for (const LastReportRow& row : rows) EXPECT_EQ(row.verApli, "A" + std::to_string(kRounds - 1)) << row.key;
  EXPECT_LE(store->PeakWaitingReports(), static_cast<std::size_t>(kTerminals));
}

VerificationEntry Entry(std::int64_t id) {
  VerificationEntry e;
  e.id = id;
  e.writtenUtcMs = 1000 + id;
  e.termId = "T" + std::to_string(id);
  e.filePath = "/x/app.s";
  return e;
}

std::vector<std::int64_t> StoredIds(const ExtrasStore& store) {
  std::vector<std::int64_t> ids;
  for (const VerificationEntry& e : store.ReadVerifications(false)) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Another connection holds the write lock past the busy timeout: the rows of
// that slice are lost and counted with SQLite's text, the listener hears of
// it, and once the lock goes the store writes again on its own.
TEST(ExtrasStoreFailures, ALockedStoreLosesTheSliceCountsItWithItsErrorAndWritesAgainAfterwards) {
  TempProgramFolder home;
  std::string error;
  auto store = ExtrasStore::Open(ExtrasStorePath(home.Path()), error);
  ASSERT_NE(store, nullptr) << error;
  std::mutex heardMutex;
  std::vector<ExtrasWriteFailures> heard;
  store->SetFailureListener([&](const ExtrasWriteFailures& f) {
    std::lock_guard lock(heardMutex);
    heard.push_back(f);
  });
  EXPECT_EQ(store->WriteFailures().count, 0u);

  auto lock = std::make_unique<StoreLock>(store->Path());
  ASSERT_TRUE(lock->Held());
  store->PutVerification(Entry(1));
  LastReportRow row;
  row.mac = "00:52:00:00:00:01";
  row.key = row.mac;
  store->PutLastReport(row);
  store->Flush();  // returns although nothing could be written
  ExtrasWriteFailures f = store->WriteFailures();
  EXPECT_EQ(f.count, 2u);
  EXPECT_NE(f.firstError.find("locked"), std::string::npos) << f.firstError;
  EXPECT_EQ(f.lastError, f.firstError);
  EXPECT_GT(f.firstUtcMs, 0);
  // The writer may have woken between the two: one slice or two.
  EXPECT_GE(f.lastUtcMs, f.firstUtcMs);

  lock->Release();
  store->PutVerification(Entry(2));
  store->PutLastReport(row);
  store->Flush();
  EXPECT_EQ(store->WriteFailures().count, 2u) << "writes after the cause went are stored";
  EXPECT_EQ(StoredIds(*store), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(store->ReadLastReports().size(), 1u);

  lock = std::make_unique<StoreLock>(store->Path());
  ASSERT_TRUE(lock->Held());
  store->PutVerification(Entry(3));
  store->Flush();
  f = store->WriteFailures();
  EXPECT_EQ(f.count, 3u);
  EXPECT_GE(f.lastUtcMs, f.firstUtcMs);
  lock.reset();
  // Told once per slice with failures: never twice of the same loss, and the
  // last time with every loss (the first two writes in one slice or two).
  std::lock_guard guard(heardMutex);
  ASSERT_GE(heard.size(), 2u);
  ASSERT_LE(heard.size(), 3u);
  for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_GT(heard[i].count, heard[i - 1].count);
  EXPECT_EQ(heard[heard.size() - 2].count, 2u);
  EXPECT_EQ(heard.back().count, 3u);
}

// In one slice, a write whose statement fails is undone alone (also what it
// wrote before failing); the writes beside it are stored and told so.
TEST(ExtrasStoreFailures, AFailingWriteIsUndoneAloneAndItsNeighboursInTheSliceAreStored) {
  TempProgramFolder home;
  std::string error;
  auto store = ExtrasStore::Open(ExtrasStorePath(home.Path()), error);
  ASSERT_NE(store, nullptr) << error;
  WriterHold hold(*store);  // what follows waits for one slice

  std::vector<int> told;  // the writer's thread, read after the flush
  store->PutVerification(Entry(1));
  store->Post(
      [](sqlite3* db) {
        sqlite3_exec(db, "INSERT INTO verification(id,written_utc_ms,term_id,mac,ip,ip_address,udp_port,model,kind,"
                         "file_path,file_sha256,expected,outcome,verdict) VALUES(9,0,'','','',0,0,'',0,'','','',0,0)",
                     nullptr, nullptr, nullptr);
        return sqlite3_exec(db, "INSERT INTO no_such_table VALUES(1)", nullptr, nullptr, nullptr) == SQLITE_OK;
      },
      [&told](bool stored) { told.push_back(stored ? 1 : 0); });
  store->Post(
      [](sqlite3* db) {
        return sqlite3_exec(db, "INSERT INTO audit_anchor(id,installation_id) VALUES(1,'x')", nullptr, nullptr,
                            nullptr) == SQLITE_OK;
      },
      [&told](bool stored) { told.push_back(stored ? 1 : 0); });
  store->PutVerification(Entry(3));
  hold.Release();
  store->Flush();

  const ExtrasWriteFailures f = store->WriteFailures();
  EXPECT_EQ(f.count, 1u);
  EXPECT_NE(f.firstError.find("no_such_table"), std::string::npos) << f.firstError;
  EXPECT_EQ(StoredIds(*store), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(told, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace vx::test
