/*
 * Copies list rows into rollout targets, so a plan works on the values as they were when taken.
 */
#include "ui/extras/rollout_selection.h"

#include "db/terminal_database.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"

namespace vx {

namespace {
constexpr std::int32_t kFallbackUdpPort = 4000;
}

RolloutTarget RolloutTargetOf(const TerminalEntry& entry, std::int32_t udpPort) {
  RolloutTarget t;
  t.termId = entry.TermID;
  t.model = entry.MachineName;
  t.mac = entry.UserInfo1;
  t.ip = entry.IPAddr;
  t.ipAddress = IpValueFromText(entry.IPAddr);
  t.udpPort = udpPort;
  t.verBoot = entry.VerBoot;
  t.verApli = entry.VerApli;
  return t;
}

RolloutTargets TakeRolloutTargets(CTerminalView& view) {
  RolloutTargets taken;
  std::vector<TerminalEntry> rows = view.SelectedEntries();
  // Decided before rows without an address are dropped: a selection made up only of such rows
  // gives an empty result, not all the rows shown.
  taken.fromSelection = !rows.empty();
  if (!taken.fromSelection) rows = view.Model().Entries();
  SystemSettings settings;
  // A result of 0 means the settings were read.
  const std::int32_t port = view.Database().ReadSystemSettings(settings) == 0 ? settings.UDPPort : kFallbackUdpPort;
  for (const TerminalEntry& e : rows)
    if (!e.IPAddr.empty()) taken.rows.push_back(RolloutTargetOf(e, port));
  return taken;
}

}  // namespace vx
