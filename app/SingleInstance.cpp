#include "app/SingleInstance.h"

#include "ui/Message.h"

#include <QSharedMemory>

bool acquireSingleInstance(QSharedMemory &guard)
{
    if (guard.create(1, QSharedMemory::ReadWrite))
        return true;
    if (guard.error() != QSharedMemory::AlreadyExists)
        return false;
#ifndef Q_OS_WIN
    // On Unix a segment outlives a killed owner. Attaching and detaching again removes it when no
    // other process is attached, which is exactly the case of a stale segment.
    if (guard.attach())
        guard.detach();
    return guard.create(1, QSharedMemory::ReadWrite);
#else
    return false;
#endif
}

bool claimSingleInstance(QSharedMemory &guard)
{
    if (acquireSingleInstance(guard))
        return true;
    showMessage(QStringLiteral("温馨提示"), QStringLiteral("软件运行中，请不要重复打开"), QStringLiteral("information"));
    return false;
}
