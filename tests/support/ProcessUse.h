#pragma once
#include <QtGlobal>

// What this process has used so far, its threads that ended included: the measure of the work a
// stopped pass still does, which a loaded machine does not stretch as it stretches the clock's time.
struct ProcessUse {
    qint64 cpuMSecs = 0;   // processor time, in the process and in the kernel for it
    qint64 bytesRead = -1; // bytes read by any call that reads (in-kernel copies too); -1 when unknown

    static ProcessUse now();
    // What was used from since until now.
    ProcessUse since(const ProcessUse &earlier) const;
};
