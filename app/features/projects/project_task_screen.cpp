#include "features/projects/project_task_screen.h"

#include "ui/navigation.h"

#include <QVBoxLayout>

ProjectTaskScreen::ProjectTaskScreen(Session &session, int64_t taskId, QList<OrvelBreadcrumb> ancestors, QWidget *parent)
    : QWidget(parent), _session(session), _taskId(taskId) {
    setObjectName(QStringLiteral("projectTaskScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Task #") + QString::number(taskId), {.ancestors = std::move(ancestors)}));
    column->addStretch(1);
}
