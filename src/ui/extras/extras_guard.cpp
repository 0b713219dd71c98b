/*
 * Decides whether a command for many terminals needs a second question. PassBulkGuard combines the
 * fixed list of guarded ids with the count, and asks through MessageService only when both call
 * for it.
 */
#include "ui/extras/extras_guard.h"

#include "app/message_service.h"
#include "ui/common/command_ids.h"

namespace vx {

namespace {
const char kGuardCaption[] = "一括操作の確認";
constexpr int kGuardWidth = 400;
}  // namespace

bool IsGuardedCommand(int menuId) {
  switch (menuId) {
    case ID_RESTART:
    case ID_FORCE_CLOSE:
    case ID_WRITE_BOOT:
    case ID_WRITE_APP:
    case ID_WRITE_SYS:
    case ID_WRITE_USER:
    case ID_WRITE_DIAL:
    case ID_WRITE_COMMON_SYS:
    case ID_WRITE_COMMON_USER: return true;
    default: return false;
  }
}

std::string BulkGuardText(std::size_t count) {
  return "選択中の " + std::to_string(count) + " 台の端末に対して実行します。\n本当によろしいですか？";
}

bool PassBulkGuard(MessageService& messages, int menuId, std::size_t count, int threshold) {
  // A negative threshold counts as 0, since a direct cast would give a huge limit. With 5, five
  // terminals pass and six ask.
  if (!IsGuardedCommand(menuId) || count <= static_cast<std::size_t>(threshold < 0 ? 0 : threshold)) return true;
  return messages.AppMessageBox(kGuardWidth, 2, BulkGuardText(count), kGuardCaption,
                                MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

}  // namespace vx
