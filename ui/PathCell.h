#pragma once
#include "store/TaskRecord.h"

#include <QFontMetrics>
#include <QLabel>
#include <QString>

// "任务编号 N": how the window names a task's id, the one qinglange-cli takes.
QString taskNumberText(int id);

// The path cell's (文件夹路径) tool tip: the whole source and copy folders and the task's number.
QString pathCellTip(const TaskRecord &task);

// text elided to width: whole when it fits; else the middle of path gives way, so that the caption
// before it and its last folder name stay; only when even those do not fit is the whole line elided
// in its middle.
QString elidedPathLine(const QString &caption, const QString &path, const QFontMetrics &metrics, int width);

// A label that shows a caption and a path in the width it is given (elidedPathLine). Its text, and so
// what a screen reader says, is the whole line.
class PathLabel : public QLabel
{
public:
    PathLabel(const QString &caption, const QString &path, QWidget *parent = nullptr);
    // The line as it is painted now.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString caption;
    QString path;
};
