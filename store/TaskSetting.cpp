/*
 * Converts a TaskSetting to compact JSON text and back. Writing fills one JSON object per settings
 * group, joins them under a top object and leaves out some members that hold their default.
 * Reading fetches each group and passes its members through small typed readers, which turn a
 * missing or wrongly typed value into a fixed fallback instead of reporting an error. The two
 * directions have to agree: a member may only be left out in writing if reading restores the same
 * value without it.
 */
#include "store/TaskSetting.h"

#include "store/Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <cmath>


// Only a JSON true gives true; the number 1 and the text "true" read as false, just like a missing
// member.
static bool readBool(const QJsonObject &group, const char *key)
{
    const QJsonValue v = group.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// Accepts whole numbers that fit a 32-bit int: 3.0 reads as 3, while 2.5, 3000000000 and the text
// "7" all read as 0.
static int readInt(const QJsonObject &group, const char *key)
{
    const QJsonValue v = group.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    // Range first: converting an out-of-range double to an integer is undefined.
    const double d = v.toDouble();
    if (d < -2147483648.0 || d > 2147483647.0 || d != std::trunc(d))
        return 0;
    return static_cast<int>(d);
}

// A number is not turned into its digits: 5 reads as a null string.
static QString readString(const QJsonObject &group, const char *key)
{
    const QJsonValue v = group.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

namespace {

// Shared by writing and reading so that both agree. Seconds are not kept: 08:30:45 is written as
// "08:30".
const QString timeFormat = QStringLiteral("HH:mm");

// Leaves out exactly the values that readSchedule gives for a missing member: empty lists, catchUp
// true and whenMounted false.
void writeSchedule(const TaskSetting::AutoBak &a, QJsonObject &group)
{
    if (!a.times.isEmpty()) {
        QJsonArray times;
        for (const QTime &t : a.times)
            times.append(t.toString(timeFormat));
        group.insert(QLatin1String("times"), times);
    }
    if (!a.days.isEmpty()) {
        QJsonArray days;
        for (const int d : a.days)
            days.append(d);
        group.insert(QLatin1String("days"), days);
    }
    if (!a.catchUp)
        group.insert(QLatin1String("catchUp"), false);
    if (a.whenMounted)
        group.insert(QLatin1String("whenMounted"), true);
}

// Appends to both lists, so they must be empty on entry, as they are in the new TaskSetting that
// settingFromJson passes.
void readSchedule(const QJsonObject &group, TaskSetting::AutoBak &a)
{
    for (const QJsonValue &v : group.value(QLatin1String("times")).toArray()) {
        const QString text = v.toString();
        const QTime t = QTime::fromString(text, timeFormat);
        // The length check demands two digits on both sides of the colon, so "8:30" is left out
        // whatever the parser makes of it; "24:00" fails isValid.
        if (text.size() == 5 && t.isValid() && !a.times.contains(t))
            a.times.append(t);
    }
    // Lists compare element by element in operator==, so without sorting, the same times in
    // another order would count as a changed setting.
    std::sort(a.times.begin(), a.times.end());
    for (const QJsonValue &v : group.value(QLatin1String("days")).toArray()) {
        // The fallback 0 lies below the accepted range, so an entry that is no number is dropped
        // by the same test as 8 or 2.5.
        const double d = v.toDouble(0);
        if (d >= 1 && d <= 7 && d == std::trunc(d) && !a.days.contains(int(d)))
            a.days.append(int(d));
    }
    std::sort(a.days.begin(), a.days.end());
    const QJsonValue catchUp = group.value(QLatin1String("catchUp"));
    // Only an explicit false switches it off. readBool would not do here, as it reads a missing
    // member as false.
    a.catchUp = !catchUp.isBool() || catchUp.toBool();
    a.whenMounted = readBool(group, "whenMounted");
}

} // namespace

QString settingToJson(const TaskSetting &s)
{
    QJsonObject contrast{{"info", s.contrast.info}, {"md5", s.contrast.md5}};
    QJsonObject autoBak{{"hour", s.autoBak.hour}, {"minute", s.autoBak.minute},
                        {"second", s.autoBak.second}, {"whenStart", s.autoBak.whenStart}};
    writeSchedule(s.autoBak, autoBak);
    QJsonObject version{{"enable", s.version.enable}, {"num", s.version.num}, {"day", s.version.day},
                        {"hour", s.version.hour}, {"minute", s.version.minute},
                        {"saveDir", s.version.saveDir}, {"nameTpl", s.version.nameTpl}};
    // Only rules that are set are written: a text without them reads as the count rule alone, as
    // older versions of the program wrote and read it.
    for (const auto &[key, value] : {std::pair{"keepHours", s.version.keepHours}, {"keepDays", s.version.keepDays},
                                     {"keepWeeks", s.version.keepWeeks}, {"keepMonths", s.version.keepMonths}}) {
        // A negative value is left out like 0, which matches the lower bound settingFromJson
        // applies when reading.
        if (value > 0)
            version.insert(QLatin1String(key), value);
    }
    QJsonObject redundance{{"notDel", s.redundance.notDel}, {"atOnce", s.redundance.atOnce},
                           {"recycle", s.redundance.recycle}};
    QJsonObject admit{{"enable", s.admit.enable}, {"ext", s.admit.ext}};
    QJsonObject exclude{{"enable", s.exclude.enable}, {"hide", s.exclude.hide}, {"lnk", s.exclude.lnk},
                        {"sub", s.exclude.sub}, {"ext", s.exclude.ext}};
    // Built in full: once one member differs from its default, all four are stored.
    QJsonObject guard{{"enable", s.guard.enable}, {"minCount", s.guard.minCount}, {"percent", s.guard.percent},
                      {"maxCount", s.guard.maxCount}};
    QJsonArray exclPaths;
    for (const ExclPath &e : s.exclPaths)
        exclPaths.append(QJsonObject{{"type", e.type}, {"path", e.path}});

    // The top object takes copies of the groups, so the schedule and retention members must
    // already be in theirs; anything inserted into a group after this would not reach the text.
    QJsonObject top{{"contrast", contrast}, {"autoBak", autoBak}, {"version", version},
                    {"redundance", redundance}, {"admit", admit}, {"exclude", exclude},
                    {"exclPaths", exclPaths}};
    // Written only when set: the text of a task without it stays as older versions wrote it.
    if (s.verify.percent > 0)
        top.insert(QStringLiteral("verify"), QJsonObject{{"percent", s.verify.percent}});
    // Likewise only when it is not the default.
    if (!(s.guard == TaskSetting::Guard()))
        top.insert(QStringLiteral("guard"), guard);
    if (!s.remote.identity.isEmpty())
        top.insert(QStringLiteral("remote"), QJsonObject{{"identity", s.remote.identity}});
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

// Text that does not parse gives an empty top object, and so the same result as "{}". The struct's
// own defaults are those of a new task, not of a missing member: version.num starts as 5 but reads
// as 0 when absent. A new field therefore needs its own line here, or absent text would silently
// leave the struct's default.
TaskSetting settingFromJson(const QString &text)
{
    const QJsonObject top = QJsonDocument::fromJson(text.toUtf8()).object();
    // A group that is missing or is no object comes back as an empty object, so its members take
    // their fallbacks without further checks.
    auto group = [&top](const char *name) { return top.value(QLatin1String(name)).toObject(); };

    TaskSetting s;
    const QJsonObject contrast = group("contrast");
    s.contrast.info = readBool(contrast, "info");
    s.contrast.md5 = readBool(contrast, "md5");
    const QJsonObject autoBak = group("autoBak");
    s.autoBak.hour = readInt(autoBak, "hour");
    s.autoBak.minute = readInt(autoBak, "minute");
    s.autoBak.second = readInt(autoBak, "second");
    s.autoBak.whenStart = readBool(autoBak, "whenStart");
    readSchedule(autoBak, s.autoBak);
    const QJsonObject version = group("version");
    s.version.enable = readBool(version, "enable");
    s.version.num = readInt(version, "num");
    s.version.day = readInt(version, "day");
    s.version.hour = readInt(version, "hour");
    s.version.minute = readInt(version, "minute");
    s.version.saveDir = readString(version, "saveDir");
    s.version.nameTpl = readString(version, "nameTpl");
    // Clamped rather than rejected: 250 becomes 100 and -5 becomes 0.
    s.verify.percent = qBound(0, readInt(group("verify"), "percent"), 100);
    s.version.keepHours = qMax(0, readInt(version, "keepHours"));
    s.version.keepDays = qMax(0, readInt(version, "keepDays"));
    s.version.keepWeeks = qMax(0, readInt(version, "keepWeeks"));
    s.version.keepMonths = qMax(0, readInt(version, "keepMonths"));
    const QJsonObject redundance = group("redundance");
    s.redundance.notDel = readBool(redundance, "notDel");
    s.redundance.atOnce = readBool(redundance, "atOnce");
    s.redundance.recycle = readBool(redundance, "recycle");
    const QJsonObject admit = group("admit");
    s.admit.enable = readBool(admit, "enable");
    s.admit.ext = readString(admit, "ext");
    const QJsonObject exclude = group("exclude");
    s.exclude.enable = readBool(exclude, "enable");
    s.exclude.hide = readBool(exclude, "hide");
    s.exclude.lnk = readBool(exclude, "lnk");
    s.exclude.sub = readBool(exclude, "sub");
    s.exclude.ext = readString(exclude, "ext");
    // Newer than the rest: a text written before it knew nothing of it and keeps the defaults.
    const QJsonObject guard = group("guard");
    // Taken from the struct at reading time, so a change to Guard's defaults also changes what
    // every text without these members means.
    const TaskSetting::Guard defaults;
    // The type is checked before readBool, whose false for a missing member would turn the guard
    // off for older texts.
    s.guard.enable = guard.value(QLatin1String("enable")).isBool() ? readBool(guard, "enable") : defaults.enable;
    // A stored 0 is kept as a limit, while -1 or a text value gives the fallback. Without the
    // isDouble test a missing member would read as 0 and pass for a stored limit.
    const auto limit = [&guard](const char *key, int fallback) {
        return guard.value(QLatin1String(key)).isDouble() && readInt(guard, key) >= 0 ? readInt(guard, key) : fallback;
    };
    s.guard.minCount = limit("minCount", defaults.minCount);
    s.guard.percent = limit("percent", defaults.percent);
    s.guard.maxCount = limit("maxCount", defaults.maxCount);
    s.remote.identity = readString(group("remote"), "identity");
    // Order and repeats are kept as stored, unlike in the schedule's lists.
    const QJsonArray paths = top.value(QLatin1String("exclPaths")).toArray();
    for (const QJsonValue &v : paths) {
        const QJsonObject o = v.toObject();
        s.exclPaths.append(ExclPath{readString(o, "type"), readString(o, "path")});
    }
    // The text carries no such flag, so a setting with enable true does not compare equal to
    // itself after a round trip through JSON.
    s.enable = false;
    return s;
}
