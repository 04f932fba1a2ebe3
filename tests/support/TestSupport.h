#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// Test mode for standard paths and the database driver registered. Call in initTestCase.
void initTestEnvironment();

// Makes the test executable's folder current with a fresh data/ (main.db with its tables and rows),
// the way the application finds it beside its executable. Any connection "main" is closed first.
QString freshAppFolder();

// Writes a file (making its folders) and returns its path.
QString writeFile(const QString &path, const QByteArray &content = QByteArray());

// Runs action on the next modal dialog or message box that appears (polled from a timer), e.g. to
// click a button. The action gets the modal widget.
void onNextModal(const std::function<void(class QWidget *)> &action, int timeoutMs = 10000);

// Clicks the button with this text in the next modal message box; stores the box's text in *seen.
void answerNextMessage(const QString &buttonText, QString *seen = nullptr);
