/*
 * Edits a task's schedule and shows, at each change of the times or weekdays, when the next run
 * would be due. load fills the widgets and remembers the setting and the last pass; store checks
 * the widgets and reads them back. showNextDue runs store on a copy of the loaded setting, so the
 * preview and the saved result follow the same rules. Weekdays are numbered 1 to 7 from Monday,
 * and an empty list stands for all seven.
 */
#include "ui/ScheduleFields.h"

#include "ui/ScheduleText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

ScheduleFields::ScheduleFields(QWidget *parent) : QWidget(parent)
{
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);

    auto *first = new QHBoxLayout;
    first->addWidget(new QLabel(QStringLiteral("定时备份："), this));
    timesLine = new QLineEdit(this);
    timesLine->setObjectName(QStringLiteral("scheduleTimesLine"));
    timesLine->setPlaceholderText(QStringLiteral("如 12:30 22:00，留空则按时间间隔"));
    timesLine->setAccessibleName(QStringLiteral("定时备份的时间"));
    first->addWidget(timesLine, 1);
    static const char16_t *names[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};
    for (int d = 0; d < 7; ++d) {
        dayBoxes[d] = new QCheckBox(QString::fromUtf16(names[d]), this);
        dayBoxes[d]->setObjectName(QStringLiteral("scheduleDay%1Chk").arg(d + 1));
        dayBoxes[d]->setAccessibleName(QStringLiteral("星期") + QString::fromUtf16(names[d]));
        first->addWidget(dayBoxes[d]);
        connect(dayBoxes[d], &QCheckBox::toggled, this, &ScheduleFields::showNextDue);
    }
    lines->addLayout(first);

    auto *second = new QHBoxLayout;
    catchUpBox = new QCheckBox(QStringLiteral("启动时补做错过的定时备份"), this);
    mountedBox = new QCheckBox(QStringLiteral("备份盘接入时备份"), this);
    nextDueLabel = new QLabel(this);
    catchUpBox->setObjectName(QStringLiteral("scheduleCatchUpChk"));
    mountedBox->setObjectName(QStringLiteral("scheduleMountedChk"));
    nextDueLabel->setObjectName(QStringLiteral("scheduleNextDueLab"));
    second->addWidget(catchUpBox);
    second->addWidget(mountedBox);
    second->addStretch(1);
    lines->addLayout(second);
    lines->addWidget(nextDueLabel);
    connect(timesLine, &QLineEdit::textChanged, this, &ScheduleFields::showNextDue);
}

// Duplicates are dropped and the result is ascending: "22:00 7:30 07:30" gives 07:30 and 22:00.
// Empty text gives an empty list and true; after false, times may hold the parts read before the
// bad one.
bool ScheduleFields::parseTimes(const QString &text, QList<QTime> &times)
{
    times.clear();
    static const QRegularExpression separators(QStringLiteral("[\\s,，、;；]+"));
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        // The format wants two hour digits, so a part of four characters gets a leading zero:
        // "7:30" becomes "07:30", while "1230" becomes "01230" and is refused.
        const QTime t = QTime::fromString(part.size() == 4 ? QLatin1Char('0') + part : part, QStringLiteral("HH:mm"));
        if (!t.isValid())
            return false;
        if (!times.contains(t))
            times.append(t);
    }
    std::sort(times.begin(), times.end());
    return true;
}

void ScheduleFields::load(const TaskSetting::AutoBak &a, int last)
{
    // Set before the widgets, whose change signals already call showNextDue while the rest is
    // still being filled.
    loaded = a;
    lastTime = last;
    QStringList times;
    for (const QTime &t : a.times)
        times << t.toString(QStringLiteral("HH:mm"));
    timesLine->setText(times.join(QLatin1Char(' ')));
    for (int d = 0; d < 7; ++d)
        dayBoxes[d]->setChecked(a.days.isEmpty() || a.days.contains(d + 1));
    catchUpBox->setChecked(a.catchUp);
    mountedBox->setChecked(a.whenMounted && mountedBox->isEnabled());
    // Needed when the new values equal those shown: no change signal fires then, yet lastTime may
    // differ.
    showNextDue();
}

bool ScheduleFields::store(TaskSetting::AutoBak &a, QString &why) const
{
    // Both checks work on local lists, and a is written only after them, so refused fields leave
    // it as it was.
    QList<QTime> times;
    if (!parseTimes(timesLine->text(), times)) {
        why = QStringLiteral("定时备份的时间格式有误，应为 时:分，如 12:30");
        return false;
    }
    QList<int> days;
    for (int d = 0; d < 7; ++d) {
        if (dayBoxes[d]->isChecked())
            days.append(d + 1);
    }
    if (!times.isEmpty() && days.isEmpty()) {
        why = QStringLiteral("定时备份至少要选择一天");
        return false;
    }
    a.times = times;
    // All seven days are stored as the empty list, for which load ticks every box; Monday and
    // Wednesday give {1, 3}.
    a.days = days.size() == 7 ? QList<int>() : days;
    a.catchUp = catchUpBox->isChecked();
    a.whenMounted = mountedBox->isChecked();
    return true;
}

// Offering the choice again does not bring back a tick cleared here; only a later load sets it
// from the setting.
void ScheduleFields::offerDriveStarts(bool offered)
{
    mountedBox->setEnabled(offered);
    if (!offered)
        mountedBox->setChecked(false);
    mountedBox->setToolTip(offered ? QString() : QStringLiteral("远程文件夹不在本机的磁盘上"));
}

QString ScheduleFields::nextDueShown() const
{
    return nextDueLabel->text();
}

void ScheduleFields::showNextDue()
{
    TaskSetting::AutoBak a = loaded;
    QString why;
    if (!store(a, why)) {
        nextDueLabel->setText(why);
        return;
    }
    nextDueLabel->setText(a.times.isEmpty() ? QStringLiteral("按时间间隔自动备份") : nextDueText(a, lastTime));
}
