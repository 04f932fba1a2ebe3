#pragma once
#include "engine/Restore.h"

#include <QString>
#include <QStringList>

// One command of the tool, as its arguments give it.
struct CliCommand {
    enum class Kind { Help, Version, List, Add, Run, History, Versions, Restore, Verify, Schedule, Pause, Resume };
    Kind kind = Kind::Help;
    int taskId = 0;
    QString taskSource;  // instead of taskId: the task's source folder, as given
    QString path;        // versions, restore: as given, relative to the task's source folder
    bool full = false;   // run --full
    bool diff = false;   // run --diff
    bool allowDeletions = false; // run --allow-deletions: the deletions the guard held back are made
    QString version;     // restore --version: a version's name; empty for the copy folder
    QString to;          // restore --to: the folder to restore into; empty for the original place
    ExistingFiles existing = ExistingFiles::Skip;
    int percent = 100;   // verify --percent: the share of the copy read, 1 to 100
    int forMinutes = 0;  // pause --for: minutes; 0 until resumed
    QString source;      // add --source: the new task's source folder, as given
    QString copy;        // add --copy: its copy folder, a path as given or an sftp:// address
    QString identity;    // --identity: the key file for an sftp:// copy folder, kept by add, for this run
                         // alone on the others; empty for the one stored (add: the SSH agent)
    QString note;        // add --note
    QString acceptHostKey; // add --accept-host-key: the fingerprint of an unknown host key to trust
};

// Reads the arguments after the program's name. "--help" or "-h" anywhere, or "help", give Help;
// "--version" first gives Version. Where a command takes a task, a whole number is the task's id and
// anything else its source folder. False on a usage error (no arguments at all is one), with why saying
// what is wrong.
bool parseCommandLine(const QStringList &args, CliCommand &command, QString &why);

// The command's path relative to the task's source folder sourceRoot, "" for the whole folder; false,
// after saying so on standard error, for a path outside it.
bool sourceRelativePath(const CliCommand &command, const QString &sourceRoot, QString &relative);

// The text of --help.
QString helpText();
