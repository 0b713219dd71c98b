#pragma once
// The extras' guard against one key press reaching the whole fleet: a command
// that restarts, ends the maintenance of, or writes to more terminals than
// `[Guard] Threshold` asks a second question after its own confirmation.
#include <cstddef>
#include <string>

namespace vx {

class MessageService;

// Restart, forced end, boot and application write, setting and common-file writes.
bool IsGuardedCommand(int menuId);
// "選択中の 34 台の端末に対して実行します。\n本当によろしいですか？"
std::string BulkGuardText(std::size_t count);
// True when the command may go on: not guarded, at most `threshold`
// terminals, or "はい" to the question ("いいえ" is its default).
bool PassBulkGuard(MessageService& messages, int menuId, std::size_t count, int threshold);

}  // namespace vx
