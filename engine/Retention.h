#pragma once
#include <QList>
#include <QString>
#include <QTimeZone>

// Which versions the rules by age keep: every version of the last `hours` hours, the newest of each
// of the last `days` calendar days, of each of the last `weeks` weeks (Monday to Sunday) and of each
// of the last `months` calendar months, today, this week and this month counted first. A rule of 0 keeps
// nothing by itself; all four 0 is no rule by age (the count of versions decides then).
struct RetentionRules {
    int hours = 0;
    int days = 0;
    int weeks = 0;
    int months = 0;

    bool any() const { return hours > 0 || days > 0 || weeks > 0 || months > 0; }
};

// What the rules say of one version.
struct RetentionVerdict {
    qint64 time = 0; // the version's time, seconds since the epoch
    bool keep = false;
    QString why;     // the rule that keeps it (the first that does), or why it goes
};

// The verdict on each version time (any order; the result keeps it) at the moment now, days, weeks
// and months read in zone. The newest version is always kept. Each rule keeps the newest version of
// each of its periods that holds one, so no period of a rule is left without a version while one
// existed; a version newer than another of the same day stands for it in every rule, so the
// verdicts do not depend on how often the rules were applied before.
QList<RetentionVerdict> applyRetention(const QList<qint64> &times, qint64 now, const RetentionRules &rules,
                                       const QTimeZone &zone = QTimeZone::systemTimeZone());
