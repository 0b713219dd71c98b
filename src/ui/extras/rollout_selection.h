#pragma once
// What a staged rollout acts on, copied from the list when its window opens
// (or on 「一覧から取得」): the selected rows, or every row the filter shows
// when none is selected, in ascending row order as the maintenance commands
// take them; rows without an address are left out as those commands leave
// them out. Each copy carries the UDP port of the system settings (4000 when
// they cannot be read), as the commands' target records do.
#include <vector>

#include "extras/rollout.h"

namespace vx {

class CTerminalView;
struct TerminalEntry;

struct RolloutTargets {
  bool fromSelection = false;  // the selected rows, else every row shown
  std::vector<RolloutTarget> rows;
};

RolloutTargets TakeRolloutTargets(CTerminalView& view);
RolloutTarget RolloutTargetOf(const TerminalEntry& entry, std::int32_t udpPort);

}  // namespace vx
