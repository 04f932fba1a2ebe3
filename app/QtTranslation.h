#pragma once

// Installs Qt's own texts in Simplified Chinese (qtbase_zh_CN from the toolkit's translations folder) in
// the running application, so that the toolkit's file pickers, input dialogs and standard buttons match
// the Chinese interface. Call before any window. False when they could not be loaded (Debian ships them
// in qt6-translations-l10n); the toolkit's English texts then stay.
bool installQtTranslation();
