#pragma once
#include "engine/Restore.h"
#include "engine/RestorePoints.h"
#include "engine/RestoreSearch.h"
#include "engine/RestoreStates.h"
#include "store/TaskRecord.h"
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <QHash>
#include <QTimer>
#include <memory>

class QTreeWidgetItem;
class TaskRun;

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogRestore;
}
QT_END_NAMESPACE

// "恢复文件" for one task: the tree of what the copy folder and the versions keep (loaded folder by
// folder as it is opened), a search of their names, and for the chosen file every state kept of it,
// newest first, with how each compares with the source file now. The chosen files and folders are
// restored from the chosen state to their original place or to another folder, after a question that
// says how many files and bytes go where; the restore holds the task's lock, shows its progress, can
// be stopped, and goes into the task's history. Everything that reads or writes the disk runs off the
// window's thread; results come in as they are found.
class QWDialogRestore : public QDialog
{
    Q_OBJECT

public:
    explicit QWDialogRestore(QWidget *parent = nullptr);
    // Stops the dialog's work on the disk and waits for it.
    ~QWDialogRestore() override;

    // The task shown: its points from table ver on the connection "main", and the tree's first level.
    void setTask(const TaskRecord &task);

    // The relative paths chosen in the tree (or in the search results while a search is shown).
    QStringList selectedPaths() const;
    // The index, in the task's points, of the state chosen in the states list: the copy folder
    // unless a version's row is chosen.
    int chosenPoint() const;
    const QList<RestorePoint> &pointList() const { return points; }
    // What a restore does with files that stand in the target: the choice of the radio buttons.
    ExistingFiles existingChoice() const;
    // Restores the chosen items from the chosen state into target (keepPaths: each at its own path,
    // the original place): the plan, the question, then the restore.
    void startRestore(const QString &target, bool keepPaths);

public slots:
    // Also Esc and the close button: a restore that runs is stopped first.
    void reject() override;

private slots:
    void on_searchLine_textChanged(const QString &text);
    void on_restoreBtn_clicked();
    void on_restoreToBtn_clicked();
    void on_cancelBtn_clicked();

private:
    // Loads the folder relative (its item, or the tree's top for "") off the window's thread.
    void loadChildren(const QString &relative);
    void showChildren(const QString &relative, const QList<KeptChild> &children);
    // Lists the states of the current item off the window's thread.
    void loadStates(const QString &relative);
    void showStates(const QString &relative, const QList<KeptState> &states, const QList<CurrentMatch> &matches);
    void startSearch();
    void addFound(quint64 generation, const QList<FoundItem> &found, bool finished);
    // Where an item is kept, for its second column.
    QString keptWhereText(const QList<int> &pointsHolding) const;
    // The buttons and the progress while a restore is planned or runs; its end lets the lock go.
    void setRunning(bool running);
    void confirmRestore(const RestorePlan &plan);
    void showRestoreProgress(const PassProgress &progress);
    void showRestoreEnd(const PassReport &report);

    Ui::QWDialogRestore *ui;
    TaskRecord task;
    QList<RestorePoint> points;
    QHash<QString, QTreeWidgetItem *> folderItems;   // tree folders by relative path ("" absent: the top)
    QHash<QString, QTreeWidgetItem *> resultItems;   // search results by relative path
    QHash<QString, QList<int>> resultPoints;         // the points each result was found in
    bool moreResults = false;                        // finds beyond the results shown
    QString statesPath;                              // the path whose states the list shows
    int statesChoice = -1;                           // the point to choose again when they come
    quint64 searchGeneration = 0;
    QTimer searchDelay;
    std::unique_ptr<TaskRun> owner; // holds the task's lock from a restore's plan to its end
    // After the members the pieces use: they are stopped and waited for first.
    BackgroundWork childrenWork;
    BackgroundWork statesWork;
    BackgroundWork searchWork;
    BackgroundWork restoreWork;
};
