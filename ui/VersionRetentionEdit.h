#pragma once
#include "store/TaskSetting.h"
#include "store/VersionTable.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;

// The version settings' rules by age, beside the count of versions, and a line naming the versions
// that the next version made would remove under the rules shown (or, without rules by age, under the
// count).
class VersionRetentionEdit : public QWidget
{
    Q_OBJECT

public:
    explicit VersionRetentionEdit(QWidget *parent = nullptr);

    // Shows the rules of v; a setting without rules by age shows them off, with the usual values
    // ready for when they are switched on.
    void load(const TaskSetting::Version &v);
    // Writes the rules shown into v: all 0 when they are off.
    void store(TaskSetting::Version &v) const;
    // The count of versions kept while there are no rules by age, as the form shows it now.
    void setCount(int num);
    // The task's versions, newest first: from now on the line names those the next version would
    // remove. Without them (a new task) there is no such line.
    void setVersions(const QList<VersionRow> &rows);

signals:
    // The rules by age were switched on or off: the count of versions decides only while they are off.
    void byAgeToggled(bool on);

private:
    void showRemovals();

    QCheckBox *byAge;
    QSpinBox *hours, *days, *weeks, *months;
    QLabel *removals;
    QList<VersionRow> versions;
    bool haveVersions = false;
    int count = 5;
};
