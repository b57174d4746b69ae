#pragma once
// The "Tasks" section of an initiative: the tasks of all its projects, filtered together and shown
// as one board per project, as a list or as a Gantt chart. It loads its own data.

#include <QWidget>
#include <cstdint>

class Session;

class ProjectInitiativeTasks : public QWidget {
    Q_OBJECT
public:
    ProjectInitiativeTasks(Session &session, int64_t initiativeId, QWidget *parent = nullptr);
    ~ProjectInitiativeTasks() override;

private:
    Session &_session;
    int64_t _initiativeId;
};
