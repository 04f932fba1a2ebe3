#pragma once
#include <QString>

// Modal message box of the given kind ("success", "fail", "information", "question"), at least wide
// enough for its title beside the window manager's icon and buttons.
// Returns QMessageBox::Yes or QMessageBox::No; an unknown kind shows nothing and returns 0.
int showMessage(const QString &title, const QString &text, const QString &kind);
