#pragma once
#include "store/TaskSetting.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

// The schedule part of the settings dialog's automatic group: times of day ("12:30 22:00"; empty keeps
// the interval), the weekdays they hold on, catch-up of a missed time, a pass when the copy folder's
// drive comes back, and the next due time as the fields stand.
class ScheduleFields : public QWidget
{
    Q_OBJECT

public:
    explicit ScheduleFields(QWidget *parent = nullptr);

    // The fields from a; lastTime (the task's last pass, 0: never) is what the next due time counts from.
    void load(const TaskSetting::AutoBak &a, int lastTime);
    // The fields into a (its interval stays); false, with why, when the times cannot be read.
    bool store(TaskSetting::AutoBak &a, QString &why) const;
    QString nextDueShown() const;
    // Whether a pass when the copy folder's drive comes back can be chosen: not for a copy folder on
    // another machine, which lies on no drive here (the box is then off, and stored off).
    void offerDriveStarts(bool offered);

    // Times of day in the text, separated by spaces, commas or "、"; false on one that is not H:MM or HH:MM.
    static bool parseTimes(const QString &text, QList<QTime> &times);

private:
    void showNextDue();

    QLineEdit *timesLine;
    QCheckBox *dayBoxes[7];
    QCheckBox *catchUpBox;
    QCheckBox *mountedBox;
    QLabel *nextDueLabel;
    TaskSetting::AutoBak loaded;
    int lastTime = 0;
};
