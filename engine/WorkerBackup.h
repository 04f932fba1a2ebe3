#pragma once
#include "engine/PassResult.h"
#include "store/TaskRecord.h"

#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

// A worker's status report: its task id and one status keyword.
struct MysignalRetType {
    int taskId = 0;
    QString keyword;
};
Q_DECLARE_METATYPE(MysignalRetType)

// The thread that runs backup passes for one task: one pass (manual) or a loop of passes (automatic).
class WorkerBackup : public QThread
{
    Q_OBJECT

public:
    explicit WorkerBackup(QObject *parent = nullptr);
    ~WorkerBackup() override;

    void setTask(const TaskRecord &record);
    void setAutoMode(bool automatic);
    void requestStop();
    PassResult passResult() const;

signals:
    void signalRet(MysignalRetType status);

protected:
    void run() override;

    // ... pass steps are private members (see WorkerBackup.cpp)
};
