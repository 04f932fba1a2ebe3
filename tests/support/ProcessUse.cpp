/*
 * Samples this process's processor time and bytes read, so that two samples subtract to the cost
 * of the work between them.
 */
#include "support/ProcessUse.h"

#include <QFile>

#include <sys/resource.h>

ProcessUse ProcessUse::now()
{
    ProcessUse use;
    struct rusage r;
    // The microseconds are summed before the division: 600 and 700 make 1 ms, not 0.
    if (::getrusage(RUSAGE_SELF, &r) == 0)
        use.cpuMSecs = (qint64(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    QFile io(QStringLiteral("/proc/self/io"));
    if (io.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                use.bytesRead = line.mid(6).trimmed().toLongLong();
        }
    }
    return use;
}

ProcessUse ProcessUse::since(const ProcessUse &earlier) const
{
    ProcessUse d;
    d.cpuMSecs = cpuMSecs - earlier.cpuMSecs;
    // One unknown count makes the difference unknown too.
    d.bytesRead = bytesRead < 0 || earlier.bytesRead < 0 ? -1 : bytesRead - earlier.bytesRead;
    return d;
}
