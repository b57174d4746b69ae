#pragma once
// One of the four server-driven sections of a project workspace: "documents" (the project's pages,
// made from templates under a parent, moved and deleted), "files" (uploaded and deleted here),
// "time" (hours by person and entry by entry, logged and edited here) and "activity" (the
// project's history, paged back). A header row gives the tab's summary, a refresh button and the
// one action the reply allows ("can_edit", "can_upload", "can_log"); below it the tab's lists.
//
// Every change is a server write followed by a full reload of the tab; nothing is kept on the
// device. Deletes and uploads set the tab busy: its delete buttons for files and its filled action
// are disabled until they end. An upload checks each file's size on disk against the reply's
// "max_upload_mb" before a byte of it is read (reading happens off the user-interface thread), and
// the tab reloads after any run that sent a file, also when a later file failed.

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class IconButton;
class OrvelButton;
class OrvelUploadProgress;
class ProjectLoadState;
class ProjectTabList;
class ProjectTabRowsModel;
class ProjectWorkspaceTabLoader;
class QLabel;
class QStackedWidget;
class Session;

class ProjectWorkspaceTab : public QWidget {
    Q_OBJECT
public:
    // Opens a task over the workspace; completes when it is closed.
    using OpenTask = std::function<QCoro::Task<>(int64_t taskId)>;
    // The paths the user picked (the platform's file dialog unless a test puts its own).
    using FilePicker = std::function<QStringList(QWidget *parent)>;
    static void setFilePickerForTesting(FilePicker picker);

    // `tab` is "documents", "files", "time" or "activity"; the tab starts loading at once.
    ProjectWorkspaceTab(Session &session, int64_t projectId, QString tab, OpenTask openTask, QWidget *parent = nullptr);
    ~ProjectWorkspaceTab() override;

    const QString &tab() const { return _tab; }
    ProjectWorkspaceTabLoader &loader() const { return *_loader; }
    const Json &data() const;
    bool busy() const { return _busy; }
    const std::optional<FileUploadProgress> &upload() const { return _upload; }

    // The whole tab again (refresh, retry, and after every change).
    QCoro::Task<> load();
    // "Load earlier activity".
    QCoro::Task<> loadEarlier();
    // Opens a page in the editor and reloads once it closes.
    QCoro::Task<> document(int64_t documentId);
    // "New page": the template and parent form, then the new page in the editor.
    QCoro::Task<> createDocument();
    // "Move": the parent form (never the page itself or a page below it); reloads when it closes.
    QCoro::Task<> moveDocument(Json document);
    // Asks, then deletes the path through the tab's one delete write; reloads on success.
    QCoro::Task<> remove(QString path, QString noun);
    // "Upload": the file picker, then attachFiles.
    QCoro::Task<> attach();
    // Uploads the files one by one, in order; the first failure ends the run.
    QCoro::Task<> attachFiles(QStringList paths);
    // "Log time" without an entry, "Edit time" with one; reloads when the form closes.
    QCoro::Task<> time(std::optional<Json> entry = std::nullopt);

    QLabel *titleLabel() const { return _title; }
    IconButton *refreshButton() const { return _refresh; }
    // "New page", "Upload" or "Log time"; null on "activity".
    OrvelButton *actionButton() const { return _action; }
    ProjectLoadState *loadState() const { return _loadState; }
    EmptyState *emptyState() const { return _empty; }
    // The tab's list: pages, files, time entries or activity.
    ProjectTabList *list() const { return _list; }
    // The time tab's rows by person.
    ProjectTabList *pivotList() const { return _pivot; }
    OrvelButton *earlierButton() const { return _earlier; }
    OrvelUploadProgress *uploadCard() const { return _uploadCard; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildContent();
    void redraw();
    void setBusy(bool busy);
    void placeUploadCard();
    void showUpload();
    void rowActivated(const Json &record);
    QCoro::Task<> openFile(QString link);
    QCoro::Task<> openTask(int64_t taskId);

    Session &_session;
    int64_t _projectId;
    QString _tab;
    OpenTask _openTask;
    ProjectWorkspaceTabLoader *_loader;
    bool _busy = false;
    std::optional<FileUploadProgress> _upload;

    QLabel *_title;
    IconButton *_refresh;
    OrvelButton *_action = nullptr;
    ProjectLoadState *_loadState;
    QStackedWidget *_stack = nullptr;
    EmptyState *_empty = nullptr;
    ProjectTabRowsModel *_rows = nullptr;
    ProjectTabRowsModel *_pivotRows = nullptr;
    ProjectTabList *_list = nullptr;
    ProjectTabList *_pivot = nullptr;
    OrvelButton *_earlier = nullptr;
    OrvelUploadProgress *_uploadCard;
};
