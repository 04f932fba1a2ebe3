/*
 * Turns timed byte counts into a speed over a sliding window. The seconds left follow from that
 * speed. Both are measured up to the last sample, not the present, so a stall shows only through
 * further add calls.
 */
#include "ui/TimeLeft.h"

#include "common/Clock.h"

#include <cmath>

TimeLeft::TimeLeft(qint64 windowMSecs, qint64 settleMSecs) : windowMSecs(windowMSecs), settleMSecs(settleMSecs)
{
}

void TimeLeft::restart(qint64 bytesDone)
{
    startMSecs = Clock::currentMSecsSinceEpoch();
    samples = {{startMSecs, bytesDone}};
    moving = false;
}

void TimeLeft::add(qint64 bytesDone)
{
    if (!started())
        restart();
    const qint64 now = Clock::currentMSecsSinceEpoch();
    // Until the count passes the baseline, each report replaces it, so idle time before the first
    // byte stays out of the speed.
    if (!moving && bytesDone <= samples.first().bytes) {
        startMSecs = now;
        samples = {{now, bytesDone}};
        return;
    }
    moving = true;
    samples.append({now, bytesDone});
    // One sample at or before the window's edge stays, so that the window is always spanned whole.
    while (samples.size() > 2 && samples.at(1).msecs <= now - windowMSecs)
        samples.removeFirst();
}

double TimeLeft::bytesPerSecond() const
{
    if (samples.size() < 2)
        return -1;
    const Sample &last = samples.last();
    if (last.msecs - startMSecs < settleMSecs)
        return -1;
    // From the window's edge, the bytes there read off the line between the samples around it.
    const Sample &first = samples.first();
    // With samples of 0, 4000 and 12000 bytes at 0, 4000 and 8000 ms and a 5000 ms window, the
    // edge is 3000 ms with 3000 bytes, giving 9000 bytes in 5 s, or 1800 per second.
    const qint64 edge = qMax(first.msecs, last.msecs - windowMSecs);
    double bytesAtEdge = double(first.bytes);
    if (edge > first.msecs) {
        const Sample &next = samples.at(1);
        bytesAtEdge += double(next.bytes - first.bytes) * double(edge - first.msecs) / double(next.msecs - first.msecs);
    }
    const qint64 span = last.msecs - edge;
    if (span <= 0)
        return -1;
    return qMax(0.0, double(last.bytes) - bytesAtEdge) * 1000.0 / double(span);
}

qint64 TimeLeft::secondsLeft(qint64 bytesTotal) const
{
    const double speed = bytesPerSecond();
    if (speed <= 0 || samples.isEmpty() || bytesTotal <= samples.last().bytes)
        return -1;
    return qint64(std::ceil(double(bytesTotal - samples.last().bytes) / speed));
}
