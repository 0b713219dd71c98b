#pragma once
// The menu bar of the main frame: its pop-ups, items, mnemonics and command
// identifiers. Every item is always enabled and is handled by the list view.
#include <QString>

#include <functional>
#include <vector>

#include "ui/common/command_ids.h"

class QMenuBar;
class QMenu;

namespace vx {

// One line of the menu table: the pop-up path (top level first), the item
// text, and its identifier; a separator has an empty text and identifier 0.
struct MenuItemDef {
  std::vector<QString> path;
  QString text;
  int id = 0;
};
const std::vector<MenuItemDef>& MainMenuTable();

// Adds these items to the menu bar, pop-ups created as their paths need;
// callbacks as for BuildMainMenu.
void BuildMenuItems(QMenuBar* bar, const std::vector<MenuItemDef>& items, const std::function<void(int)>& command,
                    const std::function<void()>& menuShown, const std::function<void()>& menuHidden);

// Fills the menu bar from the table. Each chosen item calls `command` with its
// identifier; pop-ups report opening and closing through `menuShown` and `menuHidden`.
void BuildMainMenu(QMenuBar* bar, const std::function<void(int)>& command, const std::function<void()>& menuShown,
                   const std::function<void()>& menuHidden);

}  // namespace vx
