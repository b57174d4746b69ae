#pragma once
// One task of a project with everything the workspace returns for it.

#include "ui/navigation.h"

#include <QList>
#include <QWidget>
#include <cstdint>

class Session;

class ProjectTaskScreen : public QWidget {
    Q_OBJECT
public:
    ProjectTaskScreen(Session &session, int64_t taskId, QList<OrvelBreadcrumb> ancestors = {}, QWidget *parent = nullptr);

    int64_t taskId() const { return _taskId; }

private:
    Session &_session;
    int64_t _taskId;
};
