#include "ui/app/main_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace vx {

const std::vector<MenuItemDef>& MainMenuTable() {
  static const QString file = QStringLiteral("ﾌｧｲﾙ(&F)");
  static const QString edit = QStringLiteral("編集(&E)");
  static const QString termFile = QStringLiteral("端末ファイル編集(&E)");
  static const QString commonFile = QStringLiteral("共通ファイル編集(&C)");
  static const QString view = QStringLiteral("表示(&V)");
  static const QString maint = QStringLiteral("保守(&M)");
  static const QString read = QStringLiteral("設定ファイル読込(&R)");
  static const QString write = QStringLiteral("設定ファイル書込(&W)");
  static const QString common = QStringLiteral("共通ファイル書込(&C)");
  static const QString firm = QStringLiteral("ファームバージョンアップ(&V)");
  static const QString sched = QStringLiteral("ｽｹｼﾞｭｰﾘﾝｸﾞ(&S)");
  static const QString help = QStringLiteral("ﾍﾙﾌﾟ(&H)");
  static const QString sys = QStringLiteral("システム設定(&S)");
  static const QString user = QStringLiteral("ユーザ設定(&U)");
  static const QString dial = QStringLiteral("電話帳(&D)");
  static const std::vector<MenuItemDef> table = {
      {{file}, QStringLiteral("端末一覧テキスト出力(&T)"), ID_LIST_EXPORT},
      {{file}, QStringLiteral("設定(&S)"), ID_SYSTEM_SETTINGS},
      {{file}, {}, 0},
      {{file}, QStringLiteral("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"), ID_APP_EXIT},
      {{edit}, QStringLiteral("端末追加(&A)"), ID_TERMINAL_ADD},
      {{edit}, QStringLiteral("端末削除(&D)"), ID_TERMINAL_DELETE},
      {{edit}, {}, 0},
      {{edit, termFile}, sys, ID_EDIT_TERMINAL_SYS},
      {{edit, termFile}, user, ID_EDIT_TERMINAL_USER},
      {{edit, termFile}, dial, ID_EDIT_TERMINAL_DIAL},
      {{edit, commonFile}, sys, ID_EDIT_COMMON_SYS},
      {{edit, commonFile}, user, ID_EDIT_COMMON_USER},
      {{edit}, {}, 0},
      {{edit}, QStringLiteral("処理結果のクリア(&C)"), ID_CLEAR_RESULTS},
      {{view}, QStringLiteral("端末詳細表示(&D)"), ID_TERMINAL_DETAILS},
      {{view}, QStringLiteral("一覧表示項目選択(&S)"), ID_COLUMN_SELECT},
      {{view}, QStringLiteral("フィルタ・ソート全解除(&Q)"), ID_CLEAR_FILTERS},
      {{maint}, QStringLiteral("初期設定実行(&U)"), ID_INITIAL_SETUP},
      {{maint}, QStringLiteral("自動更新ファームウェア登録(&F)"), ID_FIRMWARE_REGISTER},
      {{maint}, QStringLiteral("端末情報取得(&S)"), ID_GET_TERMINAL_INFO},
      {{maint, read}, sys, ID_READ_SYS},
      {{maint, read}, user, ID_READ_USER},
      {{maint, read}, dial, ID_READ_DIAL},
      {{maint, write}, sys, ID_WRITE_SYS},
      {{maint, write}, user, ID_WRITE_USER},
      {{maint, write}, dial, ID_WRITE_DIAL},
      {{maint, common}, sys, ID_WRITE_COMMON_SYS},
      {{maint, common}, user, ID_WRITE_COMMON_USER},
      {{maint, firm}, QStringLiteral("ブートプログラム(&B)"), ID_WRITE_BOOT},
      {{maint, firm}, QStringLiteral("アプリケーションプログラム(&A)"), ID_WRITE_APP},
      {{maint}, QStringLiteral("端末再起動(&B)"), ID_RESTART},
      {{maint}, QStringLiteral("保守強制終了(&Z)"), ID_FORCE_CLOSE},
      {{sched}, QStringLiteral("スケジュール設定(&U)"), ID_SCHEDULE_SETTINGS},
      {{sched}, QStringLiteral("スケジュール実行(&R)"), ID_SCHEDULE_RUN},
      {{help}, QStringLiteral("ログ表示(&L)"), ID_LOG_VIEW},
      {{help}, QStringLiteral("ロメリア 管理用ツールのﾊﾞｰｼﾞｮﾝ情報(&A)..."), ID_APP_ABOUT},
  };
  return table;
}

void BuildMainMenu(QMenuBar* bar, const std::function<void(int)>& command, const std::function<void()>& menuShown,
                   const std::function<void()>& menuHidden) {
  BuildMenuItems(bar, MainMenuTable(), command, menuShown, menuHidden);
}

void BuildMenuItems(QMenuBar* bar, const std::vector<MenuItemDef>& items, const std::function<void(int)>& command,
                    const std::function<void()>& menuShown, const std::function<void()>& menuHidden) {
  auto watch = [&](QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, menuShown);
    QObject::connect(menu, &QMenu::hovered, menu, [menuShown](QAction*) { menuShown(); });
    QObject::connect(menu, &QMenu::aboutToHide, menu, menuHidden);
  };
  for (const MenuItemDef& def : items) {
    // Find or create the pop-up chain of this item.
    QMenu* menu = nullptr;
    for (const QString& title : def.path) {
      const QList<QAction*> actions = menu ? menu->actions() : bar->actions();
      QMenu* found = nullptr;
      for (QAction* a : actions) {
        if (a->menu() != nullptr && a->text() == title) found = a->menu();
      }
      if (found == nullptr) {
        found = menu ? menu->addMenu(title) : bar->addMenu(title);
        watch(found);
      }
      menu = found;
    }
    if (def.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(def.text);
    action->setData(def.id);
    action->setObjectName(QStringLiteral("action%1").arg(def.id));
    // Queued, so that the menu has closed (and said so) before the command runs.
    const int id = def.id;
    QObject::connect(action, &QAction::triggered, bar, [command, id] { command(id); }, Qt::QueuedConnection);
  }
}

}  // namespace vx
