#pragma once
// The menu bar of the main frame: its pop-ups, items, mnemonics and command
// identifiers. Every item is always enabled and is handled by the list view.
#include <QString>

#include <functional>
#include <vector>

class QMenuBar;
class QMenu;

namespace vx {

enum MenuCommand : int {
  ID_LIST_EXPORT = 32771,
  ID_SYSTEM_SETTINGS = 32772,
  ID_APP_EXIT = 57665,
  ID_TERMINAL_ADD = 32773,
  ID_TERMINAL_DELETE = 32774,
  ID_EDIT_TERMINAL_SYS = 32777,
  ID_EDIT_TERMINAL_USER = 32778,
  ID_EDIT_TERMINAL_DIAL = 32804,
  ID_EDIT_COMMON_SYS = 32806,
  ID_EDIT_COMMON_USER = 32805,
  ID_CLEAR_RESULTS = 32796,
  ID_TERMINAL_DETAILS = 32779,
  ID_COLUMN_SELECT = 32780,
  ID_CLEAR_FILTERS = 32781,
  ID_INITIAL_SETUP = 32801,
  ID_FIRMWARE_REGISTER = 32797,
  ID_GET_TERMINAL_INFO = 32782,
  ID_READ_SYS = 32784,
  ID_READ_USER = 32785,
  ID_READ_DIAL = 32792,
  ID_WRITE_SYS = 32786,
  ID_WRITE_USER = 32787,
  ID_WRITE_DIAL = 32793,
  ID_WRITE_COMMON_SYS = 32802,
  ID_WRITE_COMMON_USER = 32803,
  ID_WRITE_BOOT = 32788,
  ID_WRITE_APP = 32789,
  ID_RESTART = 32790,
  ID_FORCE_CLOSE = 32791,
  ID_SCHEDULE_SETTINGS = 32798,
  ID_SCHEDULE_RUN = 32799,
  ID_LOG_VIEW = 32776,
  ID_APP_ABOUT = 57664,
};

// One line of the menu table: the pop-up path (top level first), the item
// text, and its identifier; a separator has an empty text and identifier 0.
struct MenuItemDef {
  std::vector<QString> path;
  QString text;
  int id = 0;
};
const std::vector<MenuItemDef>& MainMenuTable();

// Fills the menu bar from the table. Each chosen item calls `command` with its
// identifier; pop-ups report opening and closing through `menuShown` and `menuHidden`.
void BuildMainMenu(QMenuBar* bar, const std::function<void(int)>& command, const std::function<void()>& menuShown,
                   const std::function<void()>& menuHidden);

}  // namespace vx
