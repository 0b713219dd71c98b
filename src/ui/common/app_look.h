#pragma once
// What every window of the tool looks like, set once at start-up: the
// Japanese proportional font the tool's texts are laid out for, Qt's own
// dialogs and menus in Japanese, and the program icon.
class QApplication;

namespace vx {

// Sets the application font, the Japanese locale (always, as the translation),
// installs Qt's Japanese translation (file dialogs, standard buttons, context
// menus of text fields) and the window icon.
// Returns false when Qt's Japanese translation could not be loaded; the tool
// then runs with Qt's English texts.
bool ApplyAppLook(QApplication& app);

}  // namespace vx
