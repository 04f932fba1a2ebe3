#pragma once
#include "engine/RestorePoints.h"
#include "engine/RestoreSearch.h"
#include "engine/RestoreStates.h"
#include "store/TaskRecord.h"
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <QHash>
#include <QTimer>

class QTreeWidgetItem;

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogRestore;
}
QT_END_NAMESPACE

// "恢复文件" for one task: the tree of what the copy folder and the versions keep (loaded folder by
// folder as it is opened), a search of their names, and for the chosen file every state kept of it,
// newest first, with how each compares with the source file now. Everything that reads the disk runs
// off the window's thread; results come in as they are found.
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

private slots:
    void on_searchLine_textChanged(const QString &text);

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
    // The item chosen last in the tree or the search results; nullptr when none is.
    QTreeWidgetItem *currentItem() const;

    Ui::QWDialogRestore *ui;
    TaskRecord task;
    QList<RestorePoint> points;
    QHash<QString, QTreeWidgetItem *> folderItems;   // tree folders by relative path ("" absent: the top)
    QHash<QString, QTreeWidgetItem *> resultItems;   // search results by relative path
    QHash<QString, QList<int>> resultPoints;         // the points each result was found in
    bool moreResults = false;                        // finds beyond the results shown
    QString statesPath;                              // the path whose states the list shows
    quint64 searchGeneration = 0;
    QTimer searchDelay;
    // After the members the pieces use: they are stopped and waited for first.
    BackgroundWork childrenWork;
    BackgroundWork statesWork;
    BackgroundWork searchWork;
};
