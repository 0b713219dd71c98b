#pragma once
// The staged firmware rollout (段階ロールアウト), GUI-free: a canary, then waves
// that grow by a factor up to a largest size, each wave one firmware batch
// (kind 24 or 26) through the engine's request path followed by the
// verification of all its phones; a failure threshold over the verified phones
// stops it, a restart cap paces how the phones of a wave enter their batch,
// and the state per rollout and per phone is kept in extras.sqlite so that a
// rollout cut by a crash comes back as 「中断」 and goes on with 再開.
//
// Threads: the controller runs on a thread of its own. The batch port and the
// sink are called on that thread (never the UI thread): the window queues
// what it is told onto its own thread. Every public method may be called from
// any thread and returns at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extras/verification.h"

namespace vx {
class AuditTrail;
}

namespace vx {

class ExtrasStore;

// ---------------------------------------------------------------- parameters

struct RolloutRange {
  int low;
  int high;
};
constexpr RolloutRange kCanarySizeRange{1, 10000};
constexpr RolloutRange kGrowthFactorRange{1, 100};
constexpr RolloutRange kMaxWaveRange{1, 100000};
constexpr RolloutRange kFailPercentRange{0, 100};  // whole percent
constexpr RolloutRange kMinSampleRange{1, 100000};
constexpr RolloutRange kSoakMinutesRange{0, 10080};
constexpr RolloutRange kRestartsPerMinuteRange{1, 10000};

// [Rollout] of Config/Extras.ini.
struct RolloutParams {
  int canarySize = 5;          // CanarySize 「カナリア台数」
  int growthFactor = 4;        // GrowthFactor 「拡大率」
  int maxWave = 200;           // MaxWave 「最大波サイズ」
  int failPercent = 2;         // FailPercent 「失敗閾値(%)」
  int minSample = 5;           // MinSample 「最小母数」
  int soakMinutes = 0;         // SoakMinutes 「待機(分)」
  // Hours 「実行可能時間帯」 "hh:mm-hh:mm" in local time, as minutes of the day;
  // the end may be 24:00 and may lie before the start (over midnight).
  // Start equal to end is not a valid range; "00:00-24:00" is the whole day.
  int hoursStart = 0;
  int hoursEnd = 24 * 60;
  int restartsPerMinute = 30;  // RestartsPerMinute 「再起動上限(台/分)」
};

// "hh:mm-hh:mm" <-> minutes; false for a malformed or empty range.
bool ParseRolloutHours(const std::string& text, int& startMinute, int& endMinute);
std::string RolloutHoursText(int startMinute, int endMinute);
// Whether a wave may start at this minute of the (local) day.
bool InRolloutHours(const RolloutParams& params, int minuteOfDay);

// Out-of-range or malformed values read as their defaults.
RolloutParams LoadRolloutParams(const std::string& programFolder);
// Writes the section (every other key of the file is kept); false when the file cannot be written.
bool SaveRolloutParams(const std::string& programFolder, const RolloutParams& params);

// The wave sizes for `count` phones: the canary, then each wave the growth
// factor times the one before, at most the largest wave, the last one what is left.
std::vector<int> RolloutWaveSizes(std::size_t count, const RolloutParams& params);

// The threshold rule, over the phones with a final verdict (「一致」 or a
// failure; deferred and 「保留」 phones are not counted): exceeded when
// failures * 100 > percent * verified, once at least the minimum sample has a
// verdict; while only the canary is judged and it is smaller than the
// minimum sample, any failure in it exceeds.
bool RolloutThresholdExceeded(const RolloutParams& params, int verified, int failures, bool canaryOnly);

// ---------------------------------------------------------------- targets

// A copy of one list row, as the maintenance commands take it.
struct RolloutTarget {
  std::string termId;
  std::string model;  // MachineName
  std::string mac;    // UserInfo1
  std::string ip;     // "%03d.%03d.%03d.%03d"
  std::uint32_t ipAddress = 0;
  std::int32_t udpPort = 0;
  std::string verBoot;
  std::string verApli;
};

struct RolloutPlan {
  FirmwareTarget which = FirmwareTarget::kApplication;
  std::string filePath;
  std::string expected;                // the file's version; empty when unreadable (nothing can start)
  std::vector<RolloutTarget> targets;  // in ascending row order
  std::vector<RolloutTarget> skipped;  // 「対象外（同一版数）」: already report the expected version
  std::vector<int> waveSizes;
};

// `rows` in ascending row order (selected rows, or every row the filter shows).
RolloutPlan PlanRollout(const std::vector<RolloutTarget>& rows, FirmwareTarget which, const std::string& filePath,
                        const RolloutParams& params);

// Whether Config/FirmFilePath.ini registers this firmware file (same path, or
// a file of the same version) for the kind: phones that ask for updates
// themselves would then bypass the rollout. The window warns before 開始.
bool FirmwareRegisteredForSelfUpdate(const std::string& programFolder, FirmwareTarget which,
                                     const std::string& filePath);

// ---------------------------------------------------------------- states

enum class RolloutState : int {
  kNone = 0,         // 「未開始」 no rollout yet
  kRunning = 1,      // 「実行中」
  kPausing = 2,      // 「一時停止中」 the running wave finishes, no new one starts
  kPaused = 3,       // 「一時停止」
  kAborting = 4,     // 「中止中」 the batch is being cancelled
  kAborted = 5,      // 「中止」
  kThreshold = 6,    // 「閾値超過により停止」
  kInterrupted = 7,  // 「中断」 found running after a restart of the program
  kDone = 8,         // 「完了」
};
const char* RolloutStateText(RolloutState state);
// Active: the window keeps the main frame disabled.
bool RolloutActive(RolloutState state);

enum class RolloutPhoneState : int {
  kWaiting = 0,    // 「待機」 in no wave yet
  kWriting = 1,    // 「書込中」 in the running batch (or waiting for its sub-batch)
  kVerifying = 2,  // 「検証中」 written, its verdict awaited
  kMatch = 3,      // 「一致」
  kFailed = 4,     // 「失敗」 版数不一致, 応答なし, 書込失敗 (the file never arrived), 版数不明
  kDeferred = 5,   // 「延期」 in use / another session: retried in a later wave
  kHeld = 6,       // 「保留」 still busy after its retries (never a failure)
  kNotRun = 7,     // 「未実施」 the rollout stopped before its wave
};
const char* RolloutPhoneStateText(RolloutPhoneState state);

enum class RolloutWaveState : int {
  kPlanned = 0,     // 「予定」
  kWaitHours = 1,   // 「時間帯待ち」
  kWriting = 2,     // 「書込中」
  kVerifying = 3,   // 「検証中」
  kSoaking = 4,     // 「待機中」 soak after the verification
  kDone = 5,        // 「完了」
  kStopped = 6,     // 「停止」 threshold, abort or pause before it started
  kCut = 7,         // 「中断」 cut by a restart of the program; re-run for its unverified phones
};
const char* RolloutWaveStateText(RolloutWaveState state);

struct RolloutPhoneRow {
  int seq = 0;  // position in the targets (ascending row order)
  RolloutTarget target;
  RolloutPhoneState state = RolloutPhoneState::kWaiting;
  int wave = 0;       // 1-based wave of its latest attempt (0: none); the canary is wave 1
  int attempts = 0;   // batches it was in
  int deferrals = 0;  // attempts that ended in use / another session
  std::int32_t outcome = -1;  // the latest batch outcome (SessionError), -1 none
  Verdict verdict = Verdict::kPending;
  std::string reported;  // the version the verification saw
};

struct RolloutWaveRow {
  int wave = 0;  // 1-based; the last retry wave is the one after the planned ones
  bool retryWave = false;
  int phones = 0;    // phones in its batch (new ones and retried ones)
  int written = 0;   // outcome 0
  int match = 0;     // 一致
  int failed = 0;    // 失敗
  int held = 0;      // 保留 (and still deferred)
  RolloutWaveState state = RolloutWaveState::kPlanned;
};

struct RolloutSnapshot {
  std::int64_t id = 0;  // the store's rollout id, 0 when none
  RolloutState state = RolloutState::kNone;
  // 「実行中: 第3波 書込中」, 「閾値超過により停止」, 「中断」 ...
  std::string stateText;
  FirmwareTarget which = FirmwareTarget::kApplication;
  std::string filePath;
  std::string expected;
  RolloutParams params;
  int currentWave = 0;
  int verified = 0;  // phones with a final verdict
  int failures = 0;
  std::vector<RolloutWaveRow> waves;
  std::vector<RolloutPhoneRow> phones;
  std::vector<RolloutTarget> skipped;
  // The failing phones, one line each: "<ID> <address>: 応答なし"
  std::vector<std::string> failingPhones;
  // Why the last start or step was refused, or what waits ("" when nothing).
  std::string note;
};

// ---------------------------------------------------------------- ports

// One batch target's end as the manager returned it.
struct RolloutOutcome {
  std::string termId;
  std::uint32_t ipAddress = 0;
  std::int32_t outcome = 7;  // SessionError; 7: never processed (cancelled)
};

// How the controller reaches the phones; the window implements it with the
// specified request path. Called on the controller's thread; never blocks.
class RolloutBatchPort {
 public:
  virtual ~RolloutBatchPort() = default;
  // Posts one firmware batch (`requestKind` 24 boot or 26 application) that
  // writes `filePath` to these phones, in this order, as the menu's write
  // does but without its question. False when it could not be posted now (the
  // controller tries again a little later). Once posted, its end is told
  // through RolloutController::BatchEnded, or BatchRefused when the manager
  // refused it as busy.
  virtual bool StartBatch(std::int32_t requestKind, const std::string& filePath,
                          const std::vector<RolloutTarget>& phones) = 0;
  // Cancels the running batch through the specified cancel request (kind 28).
  virtual void CancelBatch() = 0;
};

// Told of every change (a copy); called on the controller's thread.
using RolloutSink = std::function<void(const RolloutSnapshot&)>;

struct RolloutOptions {
  std::function<std::int64_t()> nowUtcMs;       // null: the system clock
  std::function<int(std::int64_t)> minuteOfDay;  // local minute of the day of a time; null: the local time zone
  int tickMs = 200;          // the controller's own pace
  int capWindowMs = 60000;   // the restart cap's window (tests shorten it)
  int retryMs = 1000;        // a batch that could not be posted is tried again after this
  AuditTrail* audit = nullptr;  // 「監査ログ」: a row at each start and each end; null: none
};

// ---------------------------------------------------------------- controller

class RolloutController {
 public:
  // Reads the latest rollout of the store: one that was active comes back as
  // 「中断」, its cut wave marked for re-running. Null with `error` set when the
  // store cannot be read. The store and port outlive the controller.
  static std::unique_ptr<RolloutController> Open(ExtrasStore& store, RolloutBatchPort& port,
                                                 RolloutOptions options, std::string& error);
  ~RolloutController();
  RolloutController(const RolloutController&) = delete;
  RolloutController& operator=(const RolloutController&) = delete;

  void SetSink(RolloutSink sink);

  // A new rollout from the plan and parameters; false with `error` when one is
  // still active or interrupted (中断: 再開 or 中止 it first), the plan has no
  // target or the file's version is unreadable.
  bool Start(const RolloutPlan& plan, const RolloutParams& params, std::string& error);
  // 一時停止: the running wave finishes, no new one starts.
  void Pause();
  // 再開: after a pause or an interruption.
  void Resume();
  // 中止: cancels the running batch and starts nothing more.
  void Abort();

  // From the window: the posted batch ended with these outcomes (every target
  // of the batch; those never processed with 7), or was refused as busy.
  void BatchEnded(std::vector<RolloutOutcome> outcomes);
  void BatchRefused();
  // From the hub's verdict sink: every verification entry created or changed.
  void OnVerdict(const VerificationEntry& entry);

  RolloutSnapshot Snapshot() const;
  // Runs one step now (tests; the thread steps every tickMs).
  void TickNow();
  // Waits until the controller's rows are on disk (tests and the end).
  void Flush();

 private:
  struct Impl;
  explicit RolloutController(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vx
