#include "extras/rollout_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <sstream>

#include "extras/extras_store.h"

namespace vx {

namespace {

std::string Text(sqlite3_stmt* st, int column) {
  const unsigned char* text = sqlite3_column_text(st, column);
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

std::string IntsText(const std::vector<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

std::vector<int> ParseInts(const std::string& text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      values.push_back(std::stoi(item));
    } catch (...) {
      values.push_back(0);
    }
  }
  return values;
}

void Bind(sqlite3_stmt* st, int i, const std::string& text) {
  sqlite3_bind_text(st, i, text.c_str(), -1, SQLITE_TRANSIENT);
}

bool WritePhone(sqlite3_stmt* st, std::int64_t id, int skipped, int seq, const RolloutTarget& t,
                const RolloutPhoneRecord* p) {
  sqlite3_reset(st);
  int i = 1;
  sqlite3_bind_int64(st, i++, id);
  sqlite3_bind_int(st, i++, seq);
  sqlite3_bind_int(st, i++, skipped);
  for (const std::string* s : {&t.termId, &t.model, &t.mac, &t.ip}) Bind(st, i++, *s);
  sqlite3_bind_int64(st, i++, t.ipAddress);
  sqlite3_bind_int(st, i++, t.udpPort);
  Bind(st, i++, t.verBoot);
  Bind(st, i++, t.verApli);
  sqlite3_bind_int(st, i++, p ? static_cast<int>(p->row.state) : 0);
  sqlite3_bind_int(st, i++, p ? p->row.wave : 0);
  sqlite3_bind_int(st, i++, p ? p->row.attempts : 0);
  sqlite3_bind_int(st, i++, p ? p->row.deferrals : 0);
  sqlite3_bind_int(st, i++, p ? p->row.outcome : -1);
  sqlite3_bind_int(st, i++, p ? static_cast<int>(p->row.verdict) : 0);
  Bind(st, i++, p ? p->row.reported : std::string());
  sqlite3_bind_int64(st, i++, p ? p->batchUtcMs : 0);
  return ExtrasStepOk(st);
}

// The statement's step and its end; false when either failed.
bool Finish(sqlite3_stmt* st, bool ok) {
  sqlite3_finalize(st);
  return ok;
}

}  // namespace

std::string RolloutParamsText(const RolloutParams& p) {
  return IntsText({p.canarySize, p.growthFactor, p.maxWave, p.failPercent, p.minSample, p.soakMinutes, p.hoursStart,
                   p.hoursEnd, p.restartsPerMinute});
}

bool ParseRolloutParamsText(const std::string& text, RolloutParams& p) {
  const std::vector<int> v = ParseInts(text);
  if (v.size() != 9) return false;
  p = RolloutParams{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
  return true;
}

void PostRolloutRows(ExtrasStore& store, const RolloutRecord& r, const std::set<int>& phones,
                     const std::set<int>& waves, bool everything, const RolloutRowsLoss& loss) {
  // A copy of what changed: the writer thread runs later.
  struct Rows {
    RolloutRecord head;
    std::vector<RolloutPhoneRecord> phones;
    std::vector<RolloutWaveRecord> waves;
    std::vector<RolloutTarget> skipped;
  };
  auto rows = std::make_shared<Rows>();
  rows->head.id = r.id;
  rows->head.createdUtcMs = r.createdUtcMs;
  rows->head.state = r.state;
  rows->head.which = r.which;
  rows->head.filePath = r.filePath;
  rows->head.expected = r.expected;
  rows->head.params = r.params;
  rows->head.waveSizes = r.waveSizes;
  rows->head.currentWave = r.currentWave;
  rows->head.nextTarget = r.nextTarget;
  for (std::size_t i = 0; i < r.phones.size(); ++i)
    if (everything || phones.count(static_cast<int>(i))) rows->phones.push_back(r.phones[i]);
  for (std::size_t i = 0; i < r.waves.size(); ++i)
    if (everything || waves.count(static_cast<int>(i))) rows->waves.push_back(r.waves[i]);
  if (everything) rows->skipped = r.skipped;
  store.Post(
      [rows](sqlite3* db) {
        const RolloutRecord& h = rows->head;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "INSERT OR REPLACE INTO rollout(id,created_utc_ms,kind,file_path,expected,params,state,"
                               "current_wave,next_target,wave_sizes) VALUES(?,?,?,?,?,?,?,?,?,?)",
                               -1, &st, nullptr) != SQLITE_OK)
          return false;
        sqlite3_bind_int64(st, 1, h.id);
        sqlite3_bind_int64(st, 2, h.createdUtcMs);
        sqlite3_bind_int(st, 3, static_cast<int>(h.which));
        Bind(st, 4, h.filePath);
        Bind(st, 5, h.expected);
        Bind(st, 6, RolloutParamsText(h.params));
        sqlite3_bind_int(st, 7, static_cast<int>(h.state));
        sqlite3_bind_int(st, 8, h.currentWave);
        sqlite3_bind_int(st, 9, h.nextTarget);
        Bind(st, 10, IntsText(h.waveSizes));
        if (!Finish(st, ExtrasStepOk(st))) return false;

        if (sqlite3_prepare_v2(db,
                               "INSERT OR REPLACE INTO rollout_phone(rollout_id,seq,skipped,term_id,model,mac,ip,"
                               "ip_address,udp_port,ver_boot,ver_apli,state,wave,attempts,deferrals,outcome,verdict,"
                               "reported,batch_utc_ms) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                               -1, &st, nullptr) != SQLITE_OK)
          return false;
        for (const RolloutPhoneRecord& p : rows->phones)
          if (!WritePhone(st, h.id, 0, p.row.seq, p.row.target, &p)) return Finish(st, false);
        for (std::size_t i = 0; i < rows->skipped.size(); ++i)
          if (!WritePhone(st, h.id, 1, static_cast<int>(i), rows->skipped[i], nullptr)) return Finish(st, false);
        sqlite3_finalize(st);

        if (sqlite3_prepare_v2(db,
                               "INSERT OR REPLACE INTO rollout_wave(rollout_id,wave,retry,planned,state,members)"
                               " VALUES(?,?,?,?,?,?)",
                               -1, &st, nullptr) != SQLITE_OK)
          return false;
        for (const RolloutWaveRecord& w : rows->waves) {
          sqlite3_reset(st);
          sqlite3_bind_int64(st, 1, h.id);
          sqlite3_bind_int(st, 2, w.row.wave);
          sqlite3_bind_int(st, 3, w.row.retryWave ? 1 : 0);
          sqlite3_bind_int(st, 4, w.planned);
          sqlite3_bind_int(st, 5, static_cast<int>(w.row.state));
          std::string members;
          for (const auto& [seq, outcome] : w.members)
            members += (members.empty() ? "" : ",") + std::to_string(seq) + ":" + std::to_string(outcome);
          Bind(st, 6, members);
          if (!ExtrasStepOk(st)) return Finish(st, false);
        }
        return Finish(st, true);
      },
      loss.Counter());
}

std::string RolloutStoreFailedNote(const ExtrasStore& store) {
  return "拡張データ (extras.sqlite) に書き込めないため一時停止しました（" + store.WriteFailures().lastError + "）";
}

bool ReadLatestRollout(const std::string& storePath, RolloutRecord& out, std::int64_t& latestId, std::string& error) {
  out = RolloutRecord{};
  latestId = 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  bool ok = true;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT id,created_utc_ms,kind,file_path,expected,params,state,current_wave,next_target,"
                         "wave_sizes FROM rollout ORDER BY id DESC LIMIT 1",
                         -1, &st, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    ok = false;
  } else if (sqlite3_step(st) == SQLITE_ROW) {
    out.id = sqlite3_column_int64(st, 0);
    latestId = out.id;
    out.createdUtcMs = sqlite3_column_int64(st, 1);
    out.which = sqlite3_column_int(st, 2) == 1 ? FirmwareTarget::kBoot : FirmwareTarget::kApplication;
    out.filePath = Text(st, 3);
    out.expected = Text(st, 4);
    if (!ParseRolloutParamsText(Text(st, 5), out.params)) out.params = RolloutParams{};
    const int state = sqlite3_column_int(st, 6);
    out.state = state >= 0 && state <= static_cast<int>(RolloutState::kDone) ? static_cast<RolloutState>(state)
                                                                              : RolloutState::kInterrupted;
    out.currentWave = sqlite3_column_int(st, 7);
    out.nextTarget = sqlite3_column_int(st, 8);
    out.waveSizes = ParseInts(Text(st, 9));
  }
  sqlite3_finalize(st);
  if (ok && out.id != 0) {
    sqlite3_prepare_v2(db,
                       "SELECT seq,skipped,term_id,model,mac,ip,ip_address,udp_port,ver_boot,ver_apli,state,wave,"
                       "attempts,deferrals,outcome,verdict,reported,batch_utc_ms FROM rollout_phone"
                       " WHERE rollout_id=? ORDER BY skipped, seq",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, out.id);
    while (sqlite3_step(st) == SQLITE_ROW) {
      RolloutTarget t;
      t.termId = Text(st, 2);
      t.model = Text(st, 3);
      t.mac = Text(st, 4);
      t.ip = Text(st, 5);
      t.ipAddress = static_cast<std::uint32_t>(sqlite3_column_int64(st, 6));
      t.udpPort = sqlite3_column_int(st, 7);
      t.verBoot = Text(st, 8);
      t.verApli = Text(st, 9);
      if (sqlite3_column_int(st, 1) != 0) {
        out.skipped.push_back(t);
        continue;
      }
      RolloutPhoneRecord p;
      p.row.seq = sqlite3_column_int(st, 0);
      p.row.target = t;
      const int ps = sqlite3_column_int(st, 10);
      p.row.state = ps >= 0 && ps <= static_cast<int>(RolloutPhoneState::kNotRun) ? static_cast<RolloutPhoneState>(ps)
                                                                                  : RolloutPhoneState::kWaiting;
      p.row.wave = sqlite3_column_int(st, 11);
      p.row.attempts = sqlite3_column_int(st, 12);
      p.row.deferrals = sqlite3_column_int(st, 13);
      p.row.outcome = sqlite3_column_int(st, 14);
      const int v = sqlite3_column_int(st, 15);
      p.row.verdict = v >= 0 && v < kVerdictCount ? static_cast<Verdict>(v) : Verdict::kPending;
      p.row.reported = Text(st, 16);
      p.batchUtcMs = sqlite3_column_int64(st, 17);
      if (p.row.seq != static_cast<int>(out.phones.size())) ok = false;  // rows must run 0..n-1
      out.phones.push_back(std::move(p));
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT wave,retry,planned,state,members FROM rollout_wave WHERE rollout_id=? ORDER BY wave",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, out.id);
    while (sqlite3_step(st) == SQLITE_ROW) {
      RolloutWaveRecord w;
      w.row.wave = sqlite3_column_int(st, 0);
      w.row.retryWave = sqlite3_column_int(st, 1) != 0;
      w.planned = sqlite3_column_int(st, 2);
      const int ws = sqlite3_column_int(st, 3);
      w.row.state = ws >= 0 && ws <= static_cast<int>(RolloutWaveState::kCut) ? static_cast<RolloutWaveState>(ws)
                                                                              : RolloutWaveState::kCut;
      std::stringstream in(Text(st, 4));
      std::string item;
      while (std::getline(in, item, ',')) {
        const std::size_t colon = item.find(':');
        try {
          const int seq = std::stoi(item.substr(0, colon));
          const int outcome = colon == std::string::npos ? -1 : std::stoi(item.substr(colon + 1));
          if (seq >= 0 && seq < static_cast<int>(out.phones.size())) w.members.emplace_back(seq, outcome);
        } catch (...) {
          ok = false;
        }
      }
      out.waves.push_back(std::move(w));
    }
    sqlite3_finalize(st);
    if (!ok) error = "段階ロールアウトの記録が壊れています";
  }
  sqlite3_close(db);
  if (!ok) out = RolloutRecord{};
  return ok;
}

void CountRolloutVerdicts(const RolloutRecord& r, int& verified, int& failures) {
  verified = 0;
  failures = 0;
  for (const RolloutPhoneRecord& p : r.phones) {
    verified += p.row.state == RolloutPhoneState::kMatch || p.row.state == RolloutPhoneState::kFailed;
    failures += p.row.state == RolloutPhoneState::kFailed;
  }
}

std::string TrimmedId(const std::string& text) {
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return text.substr(a, b - a);
}

RolloutSnapshot BuildRolloutSnapshot(const RolloutRecord& r, const std::string& note) {
  RolloutSnapshot s;
  s.id = r.id;
  s.state = r.state;
  s.which = r.which;
  s.filePath = r.filePath;
  s.expected = r.expected;
  s.params = r.params;
  s.currentWave = std::min(r.currentWave + 1, static_cast<int>(r.waves.size()));
  CountRolloutVerdicts(r, s.verified, s.failures);
  for (const RolloutPhoneRecord& p : r.phones) {
    s.phones.push_back(p.row);
    if (p.row.state == RolloutPhoneState::kFailed)
      s.failingPhones.push_back(TrimmedId(p.row.target.termId) + " " + p.row.target.ip + ": " +
                                (p.row.outcome == 0 ? std::string(VerdictText(p.row.verdict))
                                                    : "書込失敗（結果 " + std::to_string(p.row.outcome) + "）"));
  }
  s.skipped = r.skipped;
  for (const RolloutWaveRecord& w : r.waves) {
    RolloutWaveRow row = w.row;
    row.phones = w.members.empty() ? w.planned : static_cast<int>(w.members.size());
    for (const auto& [seq, outcome] : w.members) {
      row.written += outcome == 0;
      const RolloutPhoneRow& p = r.phones[static_cast<std::size_t>(seq)].row;
      if (p.wave != w.row.wave) continue;
      row.match += p.state == RolloutPhoneState::kMatch;
      row.failed += p.state == RolloutPhoneState::kFailed;
      row.held += p.state == RolloutPhoneState::kHeld || p.state == RolloutPhoneState::kDeferred;
    }
    s.waves.push_back(row);
  }
  s.stateText = RolloutStateText(r.state);
  if ((r.state == RolloutState::kRunning || r.state == RolloutState::kPausing) &&
      r.currentWave < static_cast<int>(r.waves.size())) {
    const RolloutWaveRecord& w = r.waves[static_cast<std::size_t>(r.currentWave)];
    s.stateText += ": 第" + std::to_string(w.row.wave) + "波" +
                   (w.row.retryWave ? "（再試行）" : r.currentWave == 0 ? "（カナリア）" : "") + " " +
                   RolloutWaveStateText(w.row.state);
  }
  s.note = note;
  return s;
}

std::size_t PhonesRestartingAtReopening(const RolloutRecord& r, std::int64_t now, int capWindowMs) {
  std::int64_t latest = 0;
  for (const RolloutPhoneRecord& p : r.phones) latest = std::max(latest, p.batchUtcMs);
  std::size_t count = 0;
  for (const RolloutPhoneRecord& p : r.phones) {
    const RolloutPhoneState s = p.row.state;
    if (p.batchUtcMs == 0 || s == RolloutPhoneState::kWaiting || s == RolloutPhoneState::kDeferred ||
        s == RolloutPhoneState::kHeld || s == RolloutPhoneState::kNotRun)
      continue;
    if (p.batchUtcMs == latest || p.batchUtcMs > now - capWindowMs) ++count;
  }
  return count;
}

}  // namespace vx
