// Starting and stopping backup workers, and turning their status reports into the row's display.
#include "ui/MainWindow.h"

#include "store/TaskTable.h"
#include "common/Time.h"
#include "engine/StatusKeywords.h"
#include "engine/WorkerBackup.h"
#include "ui/RowCodes.h"

namespace {

// The first match is the only one, since launchWorker adds no second entry for an id. Null means
// the task has no worker.
WorkerBackup *workerOf(const QList<QPair<int, WorkerBackup *>> &workers, int id)
{
    for (const auto &entry : workers) {
        if (entry.first == id)
            return entry.second;
    }
    return nullptr;
}

} // namespace

void MainWindow::launchWorker(int id, bool automatic)
{
    const int row = rowOfTask(id);
    // One worker per task: a start before the first report of a running worker is refused.
    if (row < 0 || workerOf(workers, id))
        return;
    auto *worker = new WorkerBackup(this);
    // Listed before it starts, so a second launch or a cancel finds the worker from the moment it
    // can run.
    workers.append({id, worker});
    worker->setTask(tasks.at(row));
    worker->setAutoMode(automatic);
    // With the window as context, a status emitted in the worker's thread is handled in the
    // window's thread, where widgets may be changed.
    connect(worker, &WorkerBackup::signalRet, this,
            [this](const MysignalRetType &status) { onWorkerStatus(status.taskId, status.keyword); });
    worker->start(QThread::InheritPriority);
}

void MainWindow::startManualBackup(int id)
{
    launchWorker(id, false);
}

void MainWindow::startAutoBackup(int id)
{
    // Checked here as well as in launchWorker, so a refused start does not repaint the row of the
    // running task.
    if (workerOf(workers, id))
        return;
    // Has to precede launchWorker: it sets the scan flags in the record that the worker is then
    // given.
    setScanModeCell(id, rowcode::scan::diffOnly);
    setOperationButtons(id, rowcode::operation::none);
    setCancelDeleteButtons(id, rowcode::cancelDelete::cancel);
    launchWorker(id, true);
}

// Does nothing for an id without a worker, so callers need not check first.
void MainWindow::cancelTask(int id)
{
    for (int i = 0; i < workers.size(); ++i) {
        if (workers.at(i).first != id)
            continue;
        WorkerBackup *worker = workers.at(i).second;
        worker->requestStop();
        // Blocks the caller until the thread has ended, because destroying a QThread that still
        // runs would bring the program down.
        worker->wait();
        delete worker;
        workers.removeAt(i);
        return;
    }
}

void MainWindow::stopAllWorkers()
{
    for (const auto &entry : std::as_const(workers)) {
        entry.second->requestStop();
        entry.second->wait();
        delete entry.second;
    }
    // Until this line the list holds pointers to deleted workers, so nothing may look one up in
    // between.
    workers.clear();
}

void MainWindow::recordPassTime(int id, int t)
{
    storeLastTime(id, t);
}

// Turns each status keyword into changes of the row; a keyword not listed here changes nothing.
void MainWindow::onWorkerStatus(int taskId, const QString &keyword)
{
    const auto running = [this, taskId]() {
        setOperationButtons(taskId, rowcode::operation::none);
        setCancelDeleteButtons(taskId, rowcode::cancelDelete::cancel);
        setSettingsButton(taskId, rowcode::settings::off);
    };
    const auto idle = [this, taskId]() {
        setOperationButtons(taskId, rowcode::operation::both);
        setCancelDeleteButtons(taskId, rowcode::cancelDelete::remove);
        setSettingsButton(taskId, rowcode::settings::on);
    };
    // The end of a pass that leaves the task idle; a worker still listed is stopped and released.
    const auto finish = [this, taskId, idle]() {
        // One reading of the clock serves both the stored time and the cell, so they cannot
        // differ.
        const int t = static_cast<int>(nowSeconds());
        recordPassTime(taskId, t);
        setLastTimeCell(taskId, t);
        setStateText(taskId, QStringLiteral("空闲中"));
        idle();
        // Comes last because it deletes the worker; anything that still needs it belongs above.
        cancelTask(taskId);
    };

    if (keyword == keyword::firstBak) {
        setStateText(taskId, QStringLiteral("首次备份计算中"));
        running();
    } else if (keyword == keyword::updateMd5) {
        setStateText(taskId, QStringLiteral("正在计算MD5"));
        running();
    } else if (keyword == keyword::computing) {
        setStateText(taskId, QStringLiteral("计算中"));
        running();
    } else if (keyword == keyword::inBackup) {
        // A worker already cancelled leaves the former count in place.
        if (WorkerBackup *worker = workerOf(workers, taskId))
            setUpdateCountCell(taskId, worker->passResult());
        setStateText(taskId, QStringLiteral("备份中"));
    } else if (keyword == keyword::bakOver) {
        finish();
    } else if (keyword == keyword::recover) {
        setScanModeCell(taskId, rowcode::scan::fullOnly);
        idle();
    } else if (keyword == keyword::autoRunning) {
        setStateText(taskId, QStringLiteral("自动备份中"));
    } else if (keyword == keyword::oneTimeOver) {
        const int t = static_cast<int>(nowSeconds());
        recordPassTime(taskId, t);
        // This step has to run before setLastTimeCell, which writes t to the record. The other way
        // round lastTime would no longer be 0, and the worker would not get the updated task.
        const int row = rowOfTask(taskId);
        WorkerBackup *worker = workerOf(workers, taskId);
        // After the first pass of a task never backed up, later passes are differential.
        if (row >= 0 && tasks.at(row).lastTime == 0 && worker) {
            tasks[row].lastTime = t;
            worker->setTask(tasks.at(row));
        }
        setLastTimeCell(taskId, t);
        setStateText(taskId, QStringLiteral("干一会歇一会"));
    } else if (keyword == keyword::recoverAuto) {
        // Ends the restriction to differential set by startAutoBackup: differential stays chosen,
        // but full can be picked again.
        setScanModeCell(taskId, rowcode::scan::diffChosen);
        finish();
    }
}
