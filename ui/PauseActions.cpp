/*
 * Adds three pause entries to a menu, enabled by the task's pause request as it stands when the
 * menu is filled.
 */
#include "ui/PauseActions.h"

#include "common/Clock.h"
#include "engine/PassPause.h"

#include <QMenu>

void addPauseActions(QMenu &menu, int taskId)
{
    // A time of 0 or later counts as paused; only a negative one means no request.
    const bool paused = pauseRequestedUntil(taskId) >= 0;
    QAction *pause = menu.addAction(QStringLiteral("暂停"));
    QAction *hour = menu.addAction(QStringLiteral("暂停 1 小时"));
    QAction *resume = menu.addAction(QStringLiteral("继续"));
    pause->setEnabled(!paused);
    hour->setEnabled(!paused);
    resume->setEnabled(paused);
    QObject::connect(pause, &QAction::triggered, &menu, [taskId]() { requestPause(taskId, 0); });
    // The hour runs from the click, not from the menu's opening.
    QObject::connect(hour, &QAction::triggered, &menu,
                     [taskId]() { requestPause(taskId, Clock::currentMSecsSinceEpoch() + 3600 * 1000); });
    QObject::connect(resume, &QAction::triggered, &menu, [taskId]() { requestResume(taskId); });
}
