#pragma once
#include "engine/PassReport.h"

#include <QList>
#include <QString>

// A path or name as the window shows it. Names that are not valid UTF-8 are carried in their
// reversible text form, each byte that is no character as a lone surrogate U+DC80..U+DCFF; shown, such
// a byte reads "\xNN" (two hex digits), so that the user sees which bytes they are instead of a box.
QString displayText(const QString &text);

// The first items of a report (each path with why), one a line for a message; the rest counted, with
// where the whole list is.
QString failedItemsText(const QList<FailedItem> &items, int total);
