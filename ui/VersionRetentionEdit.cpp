/*
 * Edits the age rules for keeping versions and previews what they would remove. load fills the
 * fields from a setting and store writes them back. Edits to the fields, a new count and a new
 * version list all end in showRemovals, which builds a temporary setting through store, so the
 * preview follows the same values that would be saved.
 */
#include "ui/VersionRetentionEdit.h"

#include "common/Time.h"
#include "engine/Versions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The values a user most often wants, shown while the rules are off.
constexpr int kHours = 24, kDays = 7, kWeeks = 4, kMonths = 12;

QSpinBox *ruleSpin(const char *objectName, const QString &accessibleName, int maximum, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(objectName));
    spin->setRange(0, maximum);
    spin->setAccessibleName(accessibleName);
    spin->setMinimumSize(50, 24);
    return spin;
}

} // namespace

VersionRetentionEdit::VersionRetentionEdit(QWidget *parent)
    : QWidget(parent), byAge(new QCheckBox(QStringLiteral("按时间保留："), this)),
      hours(ruleSpin("verKeepHoursSpin", QStringLiteral("保留全部版本的小时数"), 8760, this)),
      days(ruleSpin("verKeepDaysSpin", QStringLiteral("每天保留一个版本的天数"), 3650, this)),
      weeks(ruleSpin("verKeepWeeksSpin", QStringLiteral("每周保留一个版本的周数"), 520, this)),
      months(ruleSpin("verKeepMonthsSpin", QStringLiteral("每月保留一个版本的月数"), 1200, this)), removals(new QLabel(this))
{
    byAge->setObjectName(QStringLiteral("verByAgeChk"));
    removals->setObjectName(QStringLiteral("verRemovalsLab"));
    byAge->setToolTip(QStringLiteral("按时间保留时，保留版本数不再限制版本的数量；最新的版本总会保留"));
    auto *rules = new QHBoxLayout;
    rules->setContentsMargins(0, 0, 0, 0);
    rules->setSpacing(4);
    rules->addWidget(byAge);
    const auto text = [this](const QString &t) { return new QLabel(t, this); };
    rules->addWidget(text(QStringLiteral("最近")));
    rules->addWidget(hours);
    rules->addWidget(text(QStringLiteral("小时内全部，之后每天一个保留")));
    rules->addWidget(days);
    rules->addWidget(text(QStringLiteral("天，每周一个保留")));
    rules->addWidget(weeks);
    rules->addWidget(text(QStringLiteral("周，每月一个保留")));
    rules->addWidget(months);
    rules->addWidget(text(QStringLiteral("个月")));
    rules->addStretch();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addLayout(rules);
    column->addWidget(removals);
    removals->setWordWrap(true);
    removals->hide();

    // The fields start disabled to match the unchecked box; later only its toggled signal changes
    // that.
    for (QSpinBox *spin : {hours, days, weeks, months}) {
        spin->setEnabled(false);
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, &VersionRetentionEdit::showRemovals);
    }
    connect(byAge, &QCheckBox::toggled, this, [this](bool on) {
        for (QSpinBox *spin : {hours, days, weeks, months})
            spin->setEnabled(on);
        // The preview is brought up to date before listeners hear of the switch. This also runs
        // when load changes the box.
        showRemovals();
        emit byAgeToggled(on);
    });
}

void VersionRetentionEdit::load(const TaskSetting::Version &v)
{
    const bool on = retentionRulesOf(v).any();
    hours->setValue(on ? v.keepHours : kHours);
    days->setValue(on ? v.keepDays : kDays);
    weeks->setValue(on ? v.keepWeeks : kWeeks);
    months->setValue(on ? v.keepMonths : kMonths);
    byAge->setChecked(on);
    count = v.num;
    // The field signals above may already have refreshed the line with the old box state or count.
    // This last call is needed to show the final state, also when no value changed and no signal
    // fired.
    showRemovals();
}

void VersionRetentionEdit::store(TaskSetting::Version &v) const
{
    const bool on = byAge->isChecked();
    // The fields keep their numbers while the box is off, so switching it on again brings them
    // back. v.num is left alone.
    v.keepHours = on ? hours->value() : 0;
    v.keepDays = on ? days->value() : 0;
    v.keepWeeks = on ? weeks->value() : 0;
    v.keepMonths = on ? months->value() : 0;
}

void VersionRetentionEdit::setCount(int num)
{
    count = num;
    showRemovals();
}

void VersionRetentionEdit::setVersions(const QList<VersionRow> &rows)
{
    versions = rows;
    haveVersions = true;
    showRemovals();
}

void VersionRetentionEdit::showRemovals()
{
    // A flag rather than an empty list decides this: a task whose list was set but is empty still
    // gets a line.
    if (!haveVersions) {
        removals->hide();
        return;
    }
    TaskSetting::Version v;
    // store does not write the count, so it is filled in here.
    v.num = count;
    store(v);
    QStringList names;
    // Ages are judged at the moment of this call, in whole seconds; no timer refreshes the line as
    // versions grow older.
    for (const VersionRow &row : versionsToRemove(v, versions, qint64(std::trunc(nowSeconds()))))
        names.append(row.name);
    // The number goes in before the names, so a percent sign in a version name is not taken for a
    // placeholder.
    removals->setText(names.isEmpty() ? QStringLiteral("下次创建版本时不会删除已有版本")
                                      : QStringLiteral("下次创建版本时将删除 %1 个版本：%2")
                                            .arg(names.size())
                                            .arg(names.join(QStringLiteral("、"))));
    removals->setToolTip(removals->text());
    removals->show();
}
