/*
 * Rewrites a single terminal line in place, under a lock because reports and the end may come from
 * different threads.
 */
#include "app/cli/CliProgress.h"

#include "platform/Terminal.h"

#include <cstdio>

ProgressLine::ProgressLine() : shown(standardErrorIsTerminal()) {}

ProgressLine::~ProgressLine()
{
    end();
}

void ProgressLine::show(const QString &text)
{
    if (!shown || text.isEmpty())
        return;
    std::lock_guard<std::mutex> hold(lock);
    const QByteArray line = "\r\033[K" + text.toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    used = true;
}

void ProgressLine::end()
{
    std::lock_guard<std::mutex> hold(lock);
    // Cleared once only: the destructor's call after an explicit end() writes nothing.
    if (used)
        std::fputs("\r\033[K", stderr);
    used = false;
}
