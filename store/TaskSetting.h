#pragma once
#include <QList>
#include <QString>
#include <QTime>

struct ExclPath {
    QString type; // "dir" or "file"
    QString path;
    bool operator==(const ExclPath &o) const { return type == o.type && path == o.path; }
};

// Every setting of one backup task. Field defaults are those of a new installation.
struct TaskSetting {
    struct Contrast {
        bool info = true;
        bool md5 = false;
        bool operator==(const Contrast &o) const { return info == o.info && md5 == o.md5; }
    } contrast;
    struct AutoBak {
        int hour = 0;
        int minute = 0;
        int second = 15;
        bool whenStart = false;
        // Times of day of an automatic run, ascending, whole minutes; empty: the interval above.
        QList<QTime> times;
        // The weekdays the times hold on, 1 = Monday ... 7 = Sunday, ascending; empty: every day.
        QList<int> days;
        // A run missed while the program was not running is made once when the automatic run starts.
        bool catchUp = true;
        // A pass starts when the copy folder's drive is mounted again.
        bool whenMounted = false;
        bool operator==(const AutoBak &o) const
        {
            return hour == o.hour && minute == o.minute && second == o.second && whenStart == o.whenStart
                && times == o.times && days == o.days && catchUp == o.catchUp && whenMounted == o.whenMounted;
        }
    } autoBak;
    struct Version {
        bool enable = false;
        int num = 5;
        int day = 0;
        int hour = 0;
        int minute = 5;
        QString saveDir;
        QString nameTpl;
        // Retention by age (see engine/Retention): all versions of the last keepHours hours, then one
        // a day, a week, a month for as many; all 0 (settings written before them) keeps num versions.
        int keepHours = 0;
        int keepDays = 0;
        int keepWeeks = 0;
        int keepMonths = 0;
        bool operator==(const Version &o) const
        {
            return enable == o.enable && num == o.num && day == o.day && hour == o.hour
                && minute == o.minute && saveDir == o.saveDir && nameTpl == o.nameTpl && keepHours == o.keepHours
                && keepDays == o.keepDays && keepWeeks == o.keepWeeks && keepMonths == o.keepMonths;
        }
    } version;
    // A share of the copy read back (engine/Verify) once a day while automatic backup runs: percent
    // of the files, 0 for none (settings written before it).
    struct Verify {
        int percent = 0;
        bool operator==(const Verify &o) const { return percent == o.percent; }
    } verify;
    struct Redundance {
        bool notDel = false;
        bool atOnce = true;
        bool recycle = false;
        bool operator==(const Redundance &o) const
        {
            return notDel == o.notDel && atOnce == o.atOnce && recycle == o.recycle;
        }
    } redundance;
    struct Admit {
        bool enable = false;
        QString ext;
        bool operator==(const Admit &o) const { return enable == o.enable && ext == o.ext; }
    } admit;
    struct Exclude {
        bool enable = true;
        bool hide = true;
        bool lnk = true;
        bool sub = false;
        QString ext;
        bool operator==(const Exclude &o) const
        {
            return enable == o.enable && hide == o.hide && lnk == o.lnk && sub == o.sub && ext == o.ext;
        }
    } exclude;
    // The deletion guard: a pass whose redundant items number at least minCount and more than
    // percent of the copy folder's entries, or more than maxCount at any share, deletes nothing until
    // the user confirms. Stored under "guard"; a text without it (or without one of its members)
    // reads as these defaults.
    struct Guard {
        bool enable = true;
        int minCount = 10;
        int percent = 50;
        int maxCount = 1000;
        bool operator==(const Guard &o) const
        {
            return enable == o.enable && minCount == o.minCount && percent == o.percent && maxCount == o.maxCount;
        }
    } guard;
    // How a copy or version folder on another machine (sftp://) is reached: identity is the private key
    // file the user picked; empty, the SSH agent. Stored under "remote" only when set, so that the text
    // of every other task stays as earlier versions wrote it.
    struct Remote {
        QString identity;
        bool operator==(const Remote &o) const { return identity == o.identity; }
    } remote;
    QList<ExclPath> exclPaths;
    // True only in the result of a confirmed settings dialog; never written to JSON.
    bool enable = false;

    bool operator==(const TaskSetting &o) const
    {
        return contrast == o.contrast && autoBak == o.autoBak && version == o.version
            && redundance == o.redundance && admit == o.admit && exclude == o.exclude
            && guard == o.guard && exclPaths == o.exclPaths && enable == o.enable && verify == o.verify
            && remote == o.remote;
    }
    bool operator!=(const TaskSetting &o) const { return !(*this == o); }
};

// Compact JSON text, members in ascending key order. The schedule's members (autoBak times, days,
// catchUp, whenMounted) are written only when they differ from a new task's, so that a task without a schedule
// keeps the text earlier versions wrote.
QString settingToJson(const TaskSetting &setting);
// Every field is overwritten from the text: a missing member reads as false, 0 or empty, but those of
// "guard" as the defaults of Guard, and autoBak.catchUp as true. Times that are not "HH:MM" and days
// outside 1 to 7 are left out; both lists come sorted and without repeats.
TaskSetting settingFromJson(const QString &text);
