#pragma once
// One task of a project with everything the workspace returns for it: its summary (project,
// number, priority, status, following and muting), dates, time and assignees, the description,
// tags, subtasks and parent, relationships, custom properties, attachments, time entries and the
// activity trail. Every change is a write followed by a fresh load; the screen never edits its
// copy of the task.
//
// Quick actions (follow, mute, assign me, status, tags, removing a relationship or an attachment,
// deleting the task) share the screen's one BusinessWrite: after one whose outcome stayed unknown,
// only the same action goes out again (under the same request id). The forms (edit, property,
// relationship, time, subtask) carry a write of their own for as long as they are open. While a
// write of the screen runs it is busy: its edit controls are disabled and it refuses to close.
//
// Attachments: every chosen file's size is checked against the account's upload limit before any
// is read, off the user-interface thread; files are then read and sent one at a time, and the task
// reloads after any run that sent a file, also when a later one failed. The discussion
// (ProjectDiscussion) keeps its composer across reloads. The description goes
// through the Markdown renderer: markup in it stays text, images show only from the workspace
// itself, and links are not opened.

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class OrvelButton;
class OrvelUploadProgress;
class ProjectDiscussion;
class ProjectLoadState;
class ProjectsController;
class ProjectTaskController;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class Session;

class ProjectTaskScreen : public QWidget {
    Q_OBJECT
public:
    // What "Attach file" asks the user for; the platform's file dialog unless a test puts its own.
    using FilePicker = std::function<QStringList(QWidget *parent)>;
    static void setFilePickerForTesting(FilePicker picker);
    // The files the user picks (the test's picker when one is set).
    static QStringList pickFiles(QWidget *parent, const QString &title);

    ProjectTaskScreen(Session &session, int64_t taskId, QList<OrvelBreadcrumb> ancestors = {}, QWidget *parent = nullptr);
    ~ProjectTaskScreen() override;

    int64_t taskId() const { return _taskId; }
    ProjectsController &state() const;
    // The loaded task ({} while none) and its members.
    Json task() const;
    bool busy() const { return _busy; }
    const std::optional<FileUploadProgress> &upload() const { return _upload; }

    ProjectTaskController &controller() const { return *_controller; }

    QCoro::Task<> reload();
    // A quick action through the screen's write: the suffix after the task's path, then a reload.
    // Ignored while busy.
    QCoro::Task<> mutate(QString suffix, Json body = Json::object(), QString method = QStringLiteral("POST"));
    // A quick action the controller makes (it runs only when not busy), then a reload.
    QCoro::Task<> quickAction(std::function<QCoro::Task<Json>(ProjectTaskController &)> write);
    QCoro::Task<> deleteTask();
    QCoro::Task<> edit();
    QCoro::Task<> editField(Json field);
    QCoro::Task<> setTags();
    QCoro::Task<> addRelation();
    QCoro::Task<> logTime();
    QCoro::Task<> addSubtask();
    // "Attach file": the picker, then attachFiles.
    QCoro::Task<> attach();
    QCoro::Task<> attachFiles(QStringList paths);
    QCoro::Task<> openFile(QString link);

    QLabel *titleLabel() const { return _title; }
    IconButton *editButton() const { return _edit; }
    IconButton *deleteButton() const { return _delete; }
    ProjectLoadState *loadState() const { return _loadState; }
    // The details' controls by their accessible names ("Follow", "Edit tags", "Edit Story points", ...).
    QWidget *control(const QString &name) const;
    // The details' content, rebuilt after every load.
    QWidget *details() const { return _details; }
    QScrollArea *detailsScroll() const { return _scroll; }
    OrvelUploadProgress *uploadCard() const { return _uploadCard; }
    // The task's discussion and comment composer; it lives as long as the screen.
    ProjectDiscussion *discussion() const { return _discussion; }
    // The text the description shows (after the HTML is turned into light Markdown).
    QString descriptionText() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The discussion posts through the screen's busy flag, reload and quick-action write.
    friend class ProjectDiscussion;

    void redraw();
    void rebuild();
    void setBusy(bool busy);
    QWidget *buildSummary(const Json &task);
    QWidget *buildDescription(const Json &task);
    QWidget *section(const QString &title, QWidget *content, QWidget *action = nullptr);
    OrvelButton *action(const QString &text, std::function<void()> run, std::optional<char32_t> glyph = std::nullopt);
    IconButton *rowButton(char32_t glyph, const QString &tooltip, std::function<void()> run);
    QWidget *row(const QString &title, const QString &subtitle, std::function<void()> onOpen, QWidget *trailing = nullptr);
    void showGantt(bool shown);
    // A task chosen in the Gantt view: this one goes back to Details, another opens (then a reload).
    QCoro::Task<> openFromGantt(int64_t taskId);

    Session &_session;
    int64_t _taskId;
    ProjectTaskController *_controller;
    bool _busy = false;
    bool _ganttShown = false;
    bool _ganttOpened = false;
    std::optional<FileUploadProgress> _upload;

    QLabel *_title;
    IconButton *_edit;
    IconButton *_delete;
    ProjectLoadState *_loadState;
    QStackedWidget *_content;
    QWidget *_empty;
    QWidget *_loaded;
    OrvelButton *_detailsButton;
    OrvelButton *_ganttButton;
    QStackedWidget *_views;
    QScrollArea *_scroll;
    int _detailsPosition = -1; // where the remade details are to stand, until they can

    QWidget *_gantt = nullptr;
    QWidget *_details = nullptr;
    OrvelUploadProgress *_uploadCard = nullptr;
    ProjectDiscussion *_discussion = nullptr;
    QList<QPointer<QWidget>> _editControls;
    QString _description;
};
