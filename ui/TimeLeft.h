#pragma once
#include <QList>
#include <QtGlobal>

// How long a phase of a pass still takes, from how fast its bytes went over the last seconds only: a
// pause fades out of the estimate instead of weighing on it until the end, and the time before the
// first byte moved (opening files, the first small ones) does not count at all. Reads the current
// clock (common/Clock), so tests move it.
class TimeLeft
{
public:
    // windowMSecs: how far back the speed is averaged; settleMSecs: how long bytes must have moved
    // before an estimate is given.
    explicit TimeLeft(qint64 windowMSecs = 5000, qint64 settleMSecs = 3000);

    // Starts over for a new phase; its bytes done so far count as the start.
    void restart(qint64 bytesDone = 0);
    // True once restart was called.
    bool started() const { return !samples.isEmpty(); }
    // The phase's bytes done now.
    void add(qint64 bytesDone);

    // Bytes per second over the window; -1 before bytes have moved for settleMSecs.
    double bytesPerSecond() const;
    // Whole seconds until bytesTotal are done at that speed; -1 when there is no speed yet, or none at
    // all, or nothing is left.
    qint64 secondsLeft(qint64 bytesTotal) const;

private:
    struct Sample {
        qint64 msecs;
        qint64 bytes;
    };
    qint64 windowMSecs;
    qint64 settleMSecs;
    qint64 startMSecs = 0; // the last report before the first byte moved
    bool moving = false;
    QList<Sample> samples; // oldest first: the newest before the window, then those inside it
};
