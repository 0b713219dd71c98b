#pragma once
// The rollout's rows in extras.sqlite: one row per rollout, per phone and per
// wave. Writes go through the store's writer thread; reads open a connection
// of their own. Internal to the controller.
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extras/extras_store.h"
#include "extras/rollout.h"

namespace vx {

struct RolloutPhoneRecord {
  RolloutPhoneRow row;
  std::int64_t batchUtcMs = 0;  // when its latest batch was posted (entries older than it are not its)
};

struct RolloutWaveRecord {
  RolloutWaveRow row;
  int planned = 0;                               // new targets it takes
  std::vector<std::pair<int, int>> members;      // seq, batch outcome (-1 until known)
};

struct RolloutRecord {
  std::int64_t id = 0;
  std::int64_t createdUtcMs = 0;
  RolloutState state = RolloutState::kNone;
  FirmwareTarget which = FirmwareTarget::kApplication;
  std::string filePath;
  std::string expected;
  RolloutParams params;
  std::vector<int> waveSizes;
  int currentWave = 0;  // index into waves; waves.size() when none is left
  int nextTarget = 0;   // the first target no wave has taken yet
  std::vector<RolloutPhoneRecord> phones;
  std::vector<RolloutTarget> skipped;
  std::vector<RolloutWaveRecord> waves;
};

// The rollout's writes that did not reach the disk, counted by the store's
// writer (which may run after the controller is gone), and how many of them
// a write of every row since covers.
class RolloutRowsLoss {
 public:
  // A loss not yet covered: true once, and the next write must carry every row.
  bool TakeNew() {
    const std::uint64_t now = m_lost->load();
    const bool fresh = now != m_covered;
    m_covered = now;
    return fresh;
  }
  // After a flush: a write lost since the last write of every row was queued.
  bool Pending() const { return m_lost->load() != m_covered; }
  ExtrasWritten Counter() const {
    return [lost = m_lost](bool stored) {
      if (!stored) ++*lost;
    };
  }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> m_lost = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t m_covered = 0;
};

// Queues the rollout's row and the given phones' and waves' rows (all of them
// and the skipped phones too when `everything`); `loss` counts them if lost.
void PostRolloutRows(ExtrasStore& store, const RolloutRecord& r, const std::set<int>& phones,
                     const std::set<int>& waves, bool everything, const RolloutRowsLoss& loss);
// The paused rollout's words when its rows could not be stored.
std::string RolloutStoreFailedNote(const ExtrasStore& store);
// The minute of the day in local time.
int LocalMinuteOfDay(std::int64_t utcMs);
// The latest rollout (id 0 when there is none); false with `error` when it
// cannot be read (`latestId` still gives the largest id stored).
// After a restart of the program: the phones of the last batch, and any
// written within the cap's window, counted as restarting at the reopening, so
// the first minute back stays under the cap whenever they really restarted.
std::size_t PhonesRestartingAtReopening(const RolloutRecord& r, std::int64_t now, int capWindowMs);

bool ReadLatestRollout(const std::string& storePath, RolloutRecord& out, std::int64_t& latestId, std::string& error);

// Phones with a final verdict (「一致」 or a failure) and the failures among them.
void CountRolloutVerdicts(const RolloutRecord& r, int& verified, int& failures);
// A terminal ID without the blanks around it.
std::string TrimmedId(const std::string& text);
RolloutSnapshot BuildRolloutSnapshot(const RolloutRecord& r, const std::string& note);

std::string RolloutParamsText(const RolloutParams& p);
bool ParseRolloutParamsText(const std::string& text, RolloutParams& p);

}  // namespace vx
