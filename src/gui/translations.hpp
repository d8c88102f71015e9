#pragma once
// Qt's own texts (standard buttons, file dialogs, context menus of edit boxes) in
// Chinese, like every caption of the program.

namespace tessaly {

// Loads Qt's zh_CN translations into the application; false when they are not installed
// (the program still runs, with those texts in English).
bool installQtTranslations();

}  // namespace tessaly
