#pragma once

#include <QIcon>

class QApplication;
class QTranslator;

namespace quivane {

// The window icon at every size the program ships (32 to 256 pixels).
QIcon application_icon();

// What main() sets on the application before it builds the window: the desktop file's name,
// the window icon and the French translations of Qt's own dialogs (the save-as dialog above
// all). `translator` is installed when the translations are found; it must outlive the
// application.
void prepare_application(QApplication& application, QTranslator& translator);

}  // namespace quivane
