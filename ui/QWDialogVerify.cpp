/*
 * Runs a verify of one task's copy on a background thread and shows its progress and result.
 * startVerify claims the task through a TaskRun and hands the work to BackgroundWork. The worker
 * never touches a widget: it posts copies of its progress and outcome to the dialog's thread,
 * where showProgress and showEnd use them. The TaskRun in owner has to outlive the worker's use of
 * it, so it is dropped in showEnd or after the destructor has waited.
 */
#include "ui/QWDialogVerify.h"

#include "common/ByteText.h"
#include "engine/TaskRun.h"
#include "engine/Verify.h"
#include "ui/DisplayText.h"
#include "ui/Message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

QWDialogVerify::QWDialogVerify(const TaskRecord &task, const QString &label, QWidget *parent)
    : QDialog(parent), task(task), percent(new QSpinBox(this)), bar(new QProgressBar(this)), state(new QLabel(this)),
      startBtn(new QPushButton(QStringLiteral("开始校验"), this)), stopBtn(new QPushButton(QStringLiteral("停止校验"), this))
{
    setWindowTitle(QStringLiteral("校验备份 - %1（任务编号 %2）").arg(label).arg(task.id));
    setMinimumWidth(520);
    auto *intro = new QLabel(QStringLiteral("读出备份目录中的文件，与备份时记录的 MD5 或源文件逐字节比较；"
                                            "已损坏的副本从源文件重新复制，源文件内容变了而时间没变的只提示，不覆盖副本。"),
                             this);
    intro->setWordWrap(true);
    percent->setObjectName(QStringLiteral("verifyPercentSpin"));
    percent->setRange(1, 100);
    percent->setValue(100);
    percent->setSuffix(QStringLiteral(" %"));
    percent->setAccessibleName(QStringLiteral("每次校验的文件比例"));
    startBtn->setObjectName(QStringLiteral("verifyStartBtn"));
    stopBtn->setObjectName(QStringLiteral("verifyStopBtn"));
    state->setObjectName(QStringLiteral("verifyStateLab"));
    auto *share = new QHBoxLayout;
    share->addWidget(new QLabel(QStringLiteral("每次校验："), this));
    share->addWidget(percent);
    share->addWidget(new QLabel(QStringLiteral("（不足 100% 时轮流校验，100/比例 次覆盖全部文件）"), this));
    share->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(startBtn);
    buttons->addWidget(stopBtn);
    auto *column = new QVBoxLayout(this);
    column->addWidget(intro);
    column->addLayout(share);
    column->addWidget(bar);
    column->addWidget(state);
    column->addLayout(buttons);
    // The bar counts thousandths, not bytes, because QProgressBar holds an int and byte totals can
    // exceed its range.
    bar->setRange(0, 1000);
    bar->hide();
    startBtn->setDefault(true);
    // Puts the buttons in their idle state: start and the percentage enabled, stop disabled.
    setRunning(false);
    connect(startBtn, &QPushButton::clicked, this, &QWDialogVerify::startVerify);
    connect(stopBtn, &QPushButton::clicked, this, [this]() { work.stopAll(); });
}

// The worker's function uses this dialog and the TaskRun in owner, so it has to end before the
// members are destroyed. Queued calls still pending for the dialog are then discarded by Qt.
QWDialogVerify::~QWDialogVerify()
{
    work.stopAndWait();
}

bool QWDialogVerify::isVerifying() const
{
    return work.busy();
}

// The outcome posted by the worker may still be queued when this returns. showEnd then runs once
// the event loop gets control again, unless the dialog is destroyed first.
void QWDialogVerify::reject()
{
    // Closing stops the verify; its end is still recorded.
    work.stopAndWait();
    QDialog::reject();
}

void QWDialogVerify::setRunning(bool running)
{
    startBtn->setEnabled(!running);
    percent->setEnabled(!running);
    stopBtn->setEnabled(running);
    bar->setVisible(running);
}

// Also callable from outside the button, so it checks busy itself instead of relying on the
// disabled button.
void QWDialogVerify::startVerify()
{
    if (work.busy())
        return;
    owner = std::make_unique<TaskRun>(task.id);
    // A refused claim leaves the controls idle and drops the TaskRun at once; nothing was started
    // that would reach showEnd.
    if (!owner->claim()) {
        owner.reset();
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("该任务正在备份，或正由命令行工具使用，请等它结束后再校验"),
                    QStringLiteral("information"));
        return;
    }
    setRunning(true);
    bar->setValue(0);
    state->setText(QStringLiteral("正在读取备份记录…"));
    // The worker gets the plain pointer while owner keeps the object alive. The request is
    // captured by value, so the percentage is fixed at the start.
    TaskRun *run = owner.get();
    const VerifyRequest request{task, percent->value()};
    work.start([this, run, request](const std::atomic<bool> &stop) {
        const VerifyOutcome out = run->verify(request, stop, [this](const PassProgress &p) {
            // p is a reference that need not outlive the callback, so the queued call carries a
            // copy. Calls posted earlier from the same thread run earlier, so this progress is
            // shown before the end.
            QMetaObject::invokeMethod(this, [this, p]() { showProgress(p); }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(this, [this, out]() { showEnd(out); }, Qt::QueuedConnection);
    });
}

void QWDialogVerify::showProgress(const PassProgress &p)
{
    if (p.bytesTotal > 0)
        bar->setValue(int(p.bytesDone * 1000 / p.bytesTotal));
    state->setText(QStringLiteral("%1 %2 / %3 个文件，%4 / %5")
                       .arg(p.phase == Phase::Copying ? QStringLiteral("正在重新复制损坏的副本")
                                                      : QStringLiteral("正在校验"))
                       .arg(p.itemsDone)
                       .arg(p.itemsTotal)
                       .arg(byteText(p.bytesDone), byteText(p.bytesTotal)));
}

void QWDialogVerify::showEnd(const VerifyOutcome &out)
{
    setRunning(false);
    // The TaskRun is dropped before the message appears, so it is not kept while the user reads. r
    // refers to out, not to the TaskRun, and stays valid.
    owner.reset();
    const PassReport &r = out.report;
    // share counts from 0: share 0 of 4 reads as part 1 / 4. A verify that takes all files in one
    // go has no such note.
    const QString share = out.shares > 1 ? QStringLiteral("（第 %1 / %2 部分）").arg(out.share + 1).arg(out.shares) : QString();
    QString text;
    QString kind = QStringLiteral("information");
    switch (r.outcome) {
    case Outcome::Success:
        text = QStringLiteral("校验完成%1：读取 %2 个文件，共 %3，全部与备份时一致。")
                   .arg(share)
                   .arg(out.checked)
                   .arg(byteText(out.checkedBytes));
        break;
    case Outcome::Warning:
        // The item list is filled in last, so a "%1" inside a file name is not taken for a
        // placeholder by a later arg.
        text = QStringLiteral("校验完成%1：读取 %2 个文件，发现 %3 个问题，已重新复制 %4 个损坏的副本。\n\n%5")
                   .arg(share)
                   .arg(out.checked)
                   .arg(r.failedCount)
                   .arg(r.changedItems)
                   .arg(failedItemsText(r.items, r.failedCount));
        kind = QStringLiteral("fail");
        break;
    case Outcome::Cancelled:
        text = QStringLiteral("校验已停止：读取了 %1 个文件。").arg(out.checked);
        break;
    case Outcome::Failed:
        text = QStringLiteral("校验失败：%1").arg(r.failure);
        kind = QStringLiteral("fail");
        break;
    }
    // The label takes only the first line; the list of failed items after the blank line appears
    // in the message alone.
    state->setText(text.section(QLatin1Char('\n'), 0, 0));
    showMessage(QStringLiteral("校验备份"), text, kind);
}
