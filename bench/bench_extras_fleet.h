/*
 * Builds a complete program folder from a pure function of the phone's index and holds the report
 * built on it against an independent count. `PhoneOf` supplies both halves of the data: the
 * `Fleet` constructor first writes the register, then the extras store, flushes it, and finally
 * loads the list's rows through `TerminalDatabase`. Callers pass `entries` and `store` to the
 * report and give the result to `CheckAgainstSql`, which opens the files on a connection of its
 * own. Nothing is random, so two fleets of the same size hold the same phones.
 */
#pragma once
// A generated fleet for the fleet-report benchmarks, in a real register and a
// real extras store: 20 models, 50 application and 50 boot versions (about
// 1 % empty), every 20th phone without a MAC, every 7th with an unknown SIP
// state, every 50th never heard, the others last heard 0-14 days before kNow.
// `CheckAgainstSql` computes the report's counts again with SQL on the
// register file with the store attached.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "app/app_state.h"
#include "app/message_service.h"
#include "db/db_connection.h"
#include "db/register_schema.h"
#include "db/term_id.h"
#include "db/terminal_database.h"
#include "extras/extras_store.h"
#include "extras/fleet_report.h"
#include "platform/file_util.h"

namespace vx::bench {

// Times are UTC milliseconds. A fixed present keeps the counts the same on whatever day the
// benchmark runs.
inline constexpr std::int64_t kNow = 1'798'000'000'000;
inline constexpr std::int64_t kDay = 86'400'000;
// The limit is half of the 14 days over which the last reports are spread, so about half of the
// phones that were heard count as silent.
inline constexpr std::int64_t kLimit = 7 * kDay;

// Message boxes go to stderr and are answered with IDOK at once, so loading the list can't wait
// for a user.
class FleetQuietMessages : public MessageService {
 public:
  int AppMessageBox(int, int, const std::string& text, const std::string& caption, unsigned) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
  }
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
  }
};

// A negative number stands for an empty version; 13 gives "V1013".
inline std::string Version(long v) { return v < 0 ? std::string() : "V" + std::to_string(1000 + v); }

// Phone i of the generated fleet.
struct Phone {
  // The id is kept without padding here; the register gets it through `PadTermId`.
  std::string termId, ip, model, apli, boot, mac;
  int regist;
  // Counted in milliseconds back from `kNow`.
  std::int64_t heardAgo;  // -1: never heard
};

inline Phone PhoneOf(long i) {
  Phone p;
  p.termId = std::to_string(20000000 + i);
  // The first octet sits in the lowest byte: phone 258 has the bytes 10, 0, 1, 2 from the low end
  // up. Addresses repeat only after 2^24 phones.
  p.ip = IpText(10u | static_cast<std::uint32_t>((i >> 16) & 255) << 8 |
                static_cast<std::uint32_t>((i >> 8) & 255) << 16 | static_cast<std::uint32_t>(i & 255) << 24);
  p.model = "VX-" + std::to_string(100 + (i * 7) % 20);
  p.apli = Version(i % 97 == 0 ? -1 : (i * 13) % 50);
  p.boot = Version(i % 89 == 0 ? -1 : (i * 31) % 50);
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:1B:%02X:%02X:%02X:%02X", static_cast<int>((i >> 24) & 255),
                static_cast<int>((i >> 16) & 255), static_cast<int>((i >> 8) & 255), static_cast<int>(i & 255));
  p.mac = i % 20 == 0 ? std::string() : mac;
  // 5 is neither 1 nor 2, so the check's SQL counts it under state 0, together with a plain 0.
  p.regist = static_cast<int>(i % 7 == 0 ? 5 : i % 3);
  // The large factor scatters neighbouring phones over the 14 days; the product needs 64 bits.
  p.heardAgo = i % 50 == 0 ? -1 : (static_cast<std::int64_t>(i) * 2'654'435'761LL) % (14 * kDay);
  return p;
}

// A program folder with the register and the store of `rows` phones, and the
// list's rows as the list loads them.
class Fleet {
 public:
  explicit Fleet(long rows) {
    // `mkdtemp` writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/vextor-bench-reports-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    m_folder = std::string(tmpl) + "/";
    std::filesystem::create_directories(m_folder + "Log");
    std::string error;
    if (!CreateRegisterFile(m_folder + kDatabaseFileName, error)) throw std::runtime_error(error);
    {
      // The inner block closes this connection before the store and `TerminalDatabase` are opened
      // on the folder.
      DbConnection db;
      if (!db.OpenExisting(m_folder + kDatabaseFileName, error)) throw std::runtime_error(error);
      // One transaction covers all inserts; a commit for each row would make building 100,000
      // phones far slower.
      DbTransaction t(db);
      Statement st = db.Prepare(
          "INSERT INTO TermInfo (TermID,IPAddr,MachineName,VerBoot,VerApli,UserInfo1,Regist,TermEntryType)"
          " VALUES (?,?,?,?,?,?,?,1)");
      for (long i = 0; i < rows; ++i) {
        const Phone p = PhoneOf(i);
        st.Bind(1, std::string_view(PadTermId(p.termId)));
        st.Bind(2, std::string_view(p.ip));
        st.Bind(3, std::string_view(p.model));
        st.Bind(4, std::string_view(p.boot));
        st.Bind(5, std::string_view(p.apli));
        st.Bind(6, std::string_view(p.mac));
        st.Bind(7, std::int64_t{p.regist});
        st.Step();
        st.Reset();
      }
      // The prepared statement is dropped here so that none is open at the commit.
      st = Statement();
      t.Commit();
    }
    store = ExtrasStore::Open(ExtrasStorePath(m_folder), error);
    if (!store) throw std::runtime_error(error);
    for (long i = 0; i < rows; ++i) {
      const Phone p = PhoneOf(i);
      // A phone never heard gets no row at all, which is how the check's LEFT JOIN recognises it.
      if (p.heardAgo < 0) continue;
      LastReportRow r;
      r.key = LastReportKey(p.mac, p.termId, p.ip);
      r.mac = p.mac;
      r.termId = p.termId;
      r.ip = p.ip;
      r.model = p.model;
      r.reportedUtcMs = kNow - p.heardAgo;
      store->PutLastReport(std::move(r));
    }
    // The check reads the store's file through another connection, so the rows must have been
    // written out by then.
    store->Flush();
    AppState state(m_folder);
    TerminalDatabase db(state, m_messages);
    // The two calls signal success differently: `StartUp` with 1, `LoadTerminalList` with 0.
    if (db.StartUp() != 1) throw std::runtime_error("start-up failed");
    ListCondition condition;
    condition.SetStandardConditions();
    if (db.LoadTerminalList(condition, entries) != 0) throw std::runtime_error("load failed");
  }
  ~Fleet() {
    // The store is closed before its folder is deleted. The `error_code` overload keeps a failed
    // removal from throwing out of the destructor.
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

  // The counts by SQL on the register file and the store, the report's way
  // of matching and bucketing written out again.
  std::string CheckAgainstSql(const FleetReport& report) const {
    // An empty result means that the report agrees; otherwise the text names the parts that
    // differ.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((m_folder + kDatabaseFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      return "cannot open the register";
    const std::string attach = "ATTACH '" + ExtrasStorePath(m_folder) + "' AS x";
    // If the attach fails, the queries on x.last_report can't be prepared and leave SQLite's
    // message in `failure`.
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
    std::string failure;
    // Calls `each` for every row. After a failed prepare `st` is null, so the loop is skipped, and
    // finalizing null does nothing.
    const auto rows = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& each) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) failure = sqlite3_errmsg(db);
      while (st && sqlite3_step(st) == SQLITE_ROW) each(st);
      sqlite3_finalize(st);
    };
    const auto text = [](sqlite3_stmt* st, int c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };

    // The middle value is 0 for application and 1 for boot versions and must agree with the
    // numbers of `VersionCount::kind`. Whole maps are compared, so a line missing or added on
    // either side shows up.
    std::map<std::tuple<std::string, int, std::string>, int> versions, got;
    rows("SELECT MachineName, 0, VerApli, count(*) FROM TermInfo GROUP BY 1, 3 UNION ALL "
         "SELECT MachineName, 1, VerBoot, count(*) FROM TermInfo GROUP BY 1, 3",
         [&](sqlite3_stmt* st) {
           versions[{text(st, 0), sqlite3_column_int(st, 1), text(st, 2)}] = sqlite3_column_int(st, 3);
         });
    for (const VersionCount& v : report.versions) got[{v.model, static_cast<int>(v.kind), v.version}] = v.count;
    if (versions != got) failure += " versions differ;";

    std::map<std::pair<std::string, int>, int> sip, gotSip;
    rows("SELECT MachineName, CASE Regist WHEN 1 THEN 1 WHEN 2 THEN 2 ELSE 0 END, count(*) FROM TermInfo"
         " GROUP BY 1, 2",
         [&](sqlite3_stmt* st) { sip[{text(st, 0), sqlite3_column_int(st, 1)}] = sqlite3_column_int(st, 2); });
    // GROUP BY returns no row for a state without phones, so the report's zero counts are left out
    // before comparing.
    for (const SipModelCount& m : report.sip)
      for (int s = 0; s < kSipStateCount; ++s)
        if (m.counts[s] > 0) gotSip[{m.model, s}] = m.counts[s];
    if (sip != gotSip) failure += " SIP states differ;";

    // -1 can't equal a real count, so a query that gave no row is noticed.
    int never = -1, silent = -1;
    // The register's id is padded on the left, hence the `ltrim` before it is matched with the
    // store's key.
    const std::string join =
        "FROM TermInfo t LEFT JOIN x.last_report r ON r.key = CASE WHEN t.UserInfo1 = '' THEN"
        " 'ID:' || ltrim(t.TermID) || '@' || t.IPAddr ELSE t.UserInfo1 END ";
    rows("SELECT count(*) " + join + "WHERE r.key IS NULL", [&](sqlite3_stmt* st) { never = sqlite3_column_int(st, 0); });
    // A phone without a store row yields NULL here and isn't counted twice. The comparison is
    // strict: exactly 7 days is not yet silent.
    rows("SELECT count(*) " + join + "WHERE " + std::to_string(kNow) + " - r.reported_utc_ms > " +
             std::to_string(kLimit),
         [&](sqlite3_stmt* st) { silent = sqlite3_column_int(st, 0); });
    // The report marks a phone never heard with time 0, which also puts those phones first in the
    // ascending order checked below.
    int gotNever = 0;
    for (const SilentPhone& p : report.silent) gotNever += p.reportedUtcMs == 0;
    if (never != gotNever || never + silent != static_cast<int>(report.silent.size()))
      failure += " phones not seen differ (sql " + std::to_string(never) + "+" + std::to_string(silent) +
                 ", report " + std::to_string(report.silent.size()) + ");";
    for (std::size_t i = 1; i < report.silent.size(); ++i)
      if (report.silent[i - 1].reportedUtcMs > report.silent[i].reportedUtcMs) {
        failure += " not oldest first;";
        break;
      }
    sqlite3_close(db);
    return failure;
  }

  // The list's rows, the report's input; they stay valid after the database object that loaded
  // them is gone.
  std::vector<TerminalEntry> entries;
  std::unique_ptr<ExtrasStore> store;
  const std::string& Folder() const { return m_folder; }

 private:
  std::string m_folder;
  FleetQuietMessages m_messages;
};

}  // namespace vx::bench
