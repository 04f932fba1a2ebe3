#pragma once
#include <QString>

#include <mutex>

// One line of progress on standard error that each report rewrites, shown only when standard error
// is a terminal: a log file or a pipe gets none. Reports may come from any thread.
class ProgressLine
{
public:
    ProgressLine();
    // Leaves the line (end).
    ~ProgressLine();

    void show(const QString &text);
    // Clears the line, so that what follows starts on a line of its own.
    void end();

private:
    const bool shown;
    bool used = false;
    std::mutex lock;
};
