#pragma once
#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// qinglange-cli (or passrun) run by a test as a separate process.

// What a run of the tool did: its exit code (-1 when it did not end by itself within a minute), its
// standard output and its standard error.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// The tool's environment: its LANG (LC_ALL and LC_MESSAGES unset), and its clock ahead (the test
// build's offset) so that its walk takes the files the test just wrote: a pass leaves files younger
// than two seconds.
QProcessEnvironment toolEnvironment(const QString &lang = QStringLiteral("C.UTF-8"));

// Runs tool with args in toolEnvironment(lang) and waits for its end.
ToolRun runTool(const QString &tool, const QStringList &args, const QString &lang = QStringLiteral("C.UTF-8"));

// The tool's output as items: one a line, its fields split at the tabs.
QList<QList<QByteArray>> toolItems(const QByteArray &out);
