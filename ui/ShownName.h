#pragma once
#include <QString>

// A name or path in its stored text form, as the window shows it: each byte that was not UTF-8 (kept
// as the lone surrogate U+DC00 + byte) appears as "\xNN", so that the user sees where the name's
// encoding could not be read instead of a replacement character.
QString shownName(const QString &text);
