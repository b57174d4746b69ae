#pragma once
// One initiative in seven sections: "Overview", "Projects", "Tasks", "Documents", "Files", "Time"
// and "Members". Each section but "Tasks" is one reply of the workspace, loaded when the section is
// chosen (and by "Retry" and after a member change); "Tasks" is the initiative's task boards
// (ProjectInitiativeTasks), which load themselves. From the lists the user opens a project (through
// the open-project callback: the caller closes this screen and shows the project), a project
// document, a file, a logged task or a member's profile, and, where "can_edit" allows it, adds
// members, changes their roles and removes them.
//
// One loader holds the section's reply, so of overlapping loads only the newest is shown. The reply
// is kept with the section it answers and drawn only under that section: after a change of
// section the new section stays empty until its own reply arrives (and stays so when that load
// fails), never showing the previous section's records in its layout. The title reads the
// initiative's name from the last successful Overview reply alone, so a failed Overview load keeps
// the name (or "Initiative" until the first reply). Each member action keeps its request id per
// member while its outcome is unknown (ProjectMemberWrites), so a retry after a lost reply is
// recognised by the workspace.

#include "core/base/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class InitiativeController;
class OrvelButton;
class ProjectInitiativeTasks;
class ProjectLoadState;
class ProjectTabList;
class ProjectsController;
class QLabel;
class QScrollArea;
class QStackedWidget;
class Session;

class InitiativeScreen : public QWidget {
    Q_OBJECT
public:
    using OpenProject = std::function<void(int64_t projectId)>;

    InitiativeScreen(Session &session, int64_t initiativeId, OpenProject openProject, QWidget *parent = nullptr);
    ~InitiativeScreen() override;

    // Loads the section now chosen ("Tasks": nothing).
    QCoro::Task<> load();
    // A press on a section's button: the section is shown and loaded.
    void setSection(const QString &section);
    // Adds a member (no member: the people picker), changes a member's role (a role code) or
    // removes a member (role "remove", after a confirmation); then loads the section again.
    // Failures are shown as a toast.
    QCoro::Task<> member(std::optional<Json> member, QString role = {});

    int64_t initiativeId() const { return _initiativeId; }
    const QString &section() const { return _section; }
    // The last successful Overview reply (the title's source).
    const Json &overview() const { return _overview; }
    ProjectsController &state() const { return *_state; }
    // The reply of the section shown, or an empty map while it has none.
    Json sectionReply() const;
    QLabel *titleLabel() const { return _title; }
    OrvelButton *sectionButton(const QString &section) const;
    ProjectLoadState *loadState() const { return _loadState; }
    // The list of a list section ("Projects", "Documents", "Files", "Time", "Members"), or null
    // before the section was first shown.
    ProjectTabList *list(const QString &section) const;
    // The Overview's two grids' labels and values in order, as shown (empty before a reply).
    QList<std::pair<QString, QString>> overviewItems() const;
    OrvelButton *addMemberButton() const { return _addMember; }
    QLabel *totalLogged() const { return _total; }
    ProjectInitiativeTasks *tasksView() const { return _tasks; }
    // The page the body shows now.
    QWidget *shownPage() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *pageFor(const QString &section);
    ProjectTabList *makeList(const QString &section);
    void redraw();
    void drawOverview(const Json &reply);
    void activate(const QString &section, const Json &record);
    QCoro::Task<> openDocument(int64_t projectId, int64_t documentId);
    QCoro::Task<> openFile(QString url);

    Session &_session;
    int64_t _initiativeId;
    OpenProject _openProject;
    InitiativeController *_controller;
    ProjectsController *_state;
    Json _overview = Json::object();
    QString _section;
    bool _canEdit = false;
    QStringList _roles;

    QLabel *_title;
    QList<OrvelButton *> _sectionButtons;
    ProjectLoadState *_loadState;
    QStackedWidget *_body;
    QHash<QString, QWidget *> _pages;
    QHash<QString, ProjectTabList *> _lists;
    QScrollArea *_overviewPage = nullptr;
    Json _overviewDrawn;
    QList<std::pair<QString, QString>> _overviewItems;
    OrvelButton *_addMember = nullptr;
    QLabel *_total = nullptr;
    ProjectInitiativeTasks *_tasks = nullptr;
};
