#pragma once
#include "store/TaskRecord.h"
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TaskRun;
struct PassProgress;
struct VerifyOutcome;

// 校验备份: reads a task's copy folder back (engine/Verify) on a thread of its own, under the task's
// lock (engine/TaskRun, which keeps the verify in the task's history), with its progress, a stop that
// is honoured within about a second, and a message of what it found. The share of the files each
// verify reads is chosen here, 100 % by default.
class QWDialogVerify : public QDialog
{
    Q_OBJECT

public:
    explicit QWDialogVerify(const TaskRecord &task, const QString &label, QWidget *parent = nullptr);
    ~QWDialogVerify() override;

    // Starts the verify as the button does.
    void startVerify();
    bool isVerifying() const;

protected:
    void reject() override;

private:
    void showProgress(const PassProgress &p);
    void showEnd(const VerifyOutcome &outcome);
    void setRunning(bool running);

    TaskRecord task;
    QSpinBox *percent;
    QProgressBar *bar;
    QLabel *state;
    QPushButton *startBtn;
    QPushButton *stopBtn;
    std::unique_ptr<TaskRun> owner;
    BackgroundWork work;
};
