#pragma once
// Helpers of the tests that drive the window side; only those tests link the window library.
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Runs action on the next modal dialog or message box that appears (polled from a timer), e.g. to
// click a button. The action gets the modal widget.
void onNextModal(const std::function<void(QWidget *)> &action, int timeoutMs = 10000);

// Clicks the button with this text in the next modal message box; stores the box's text in *seen.
void answerNextMessage(const QString &buttonText, QString *seen = nullptr);

// What keeps an assistive technology from finding window's visible controls (buttons, line edits, spin
// and combo boxes, checkable group boxes, item views) by name, one line per fault: a control without an
// accessible name, one that the accessible tree from window down does not reach, or one whose name
// another control has too. A control inside an item view's cell is only checked for its name, and a
// button there for a name that has every word its text shows, in that order. Empty when
// there is nothing to find fault with; *checked, when given, counts the controls looked at.
QStringList accessibilityFaults(QWidget *window, int *checked = nullptr);
