#pragma once
// The loads of one tab of a project workspace: the whole tab (GET /api/v1/projects/<id>/<tab>)
// into a ProjectsController, and for "activity" the earlier pages, appended under "activity".
//
// Paging: the first load asks for page 1 alone; "Load earlier activity" asks for the page after the
// last one that arrived, 40 items to a page. Only one earlier page is asked for at a time (a second
// press while one is on its way does nothing), and the page number moves on only once its page
// has arrived: two quick presses never skip a page, and after a failure the next press asks for the
// same page again. A full load starts again at page 1 and makes a running earlier page stale.
//
// It also holds the tab's one delete write, so a delete whose outcome stayed uncertain is sent
// again under its request id, and any other delete waits until that one is settled. The tab's
// forms get their submits here, each holding a write of its own for as long as the form holds it.

#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusinessWrite;
class ProjectsController;
class Session;

class ProjectWorkspaceTabLoader : public Notifier {
    Q_OBJECT
public:
    // A form's submit: given the form's values, the reply of its write. A search: given the text,
    // the reply.
    using Submit = std::function<QCoro::Task<Json>(Json)>;
    using Search = std::function<QCoro::Task<Json>(QString)>;

    ProjectWorkspaceTabLoader(ApiClient &client, int64_t projectId, QString tab, QObject *parent = nullptr);
    ProjectWorkspaceTabLoader(Session &session, int64_t projectId, QString tab, QObject *parent = nullptr);
    ~ProjectWorkspaceTabLoader() override;

    const QString &tab() const { return _tab; }
    int64_t projectId() const { return _projectId; }
    ApiClient &client() const { return *_client; }
    ProjectsController &state() const { return *_state; }
    const Json &data() const;
    // The last activity page that arrived.
    int page() const { return _page; }
    // An earlier page is on its way.
    bool loadingEarlier() const { return _earlier; }
    BusinessWrite &deleteWrite() const { return *_deleteWrite; }

    // The whole tab again (activity from page 1).
    QCoro::Task<> load();
    // The page after the last one that arrived, appended; does nothing while one is on its way.
    QCoro::Task<> loadEarlier();
    // Sends the DELETE of the path through the tab's delete write; fails as the write does.
    QCoro::Task<Json> remove(QString path);
    // One file to the project's files (multipart field "file", no request id), with its progress
    // (bytes sent, bytes in all).
    QCoro::Task<Json> upload(QString fileName, QByteArray bytes, std::function<void(qint64, qint64)> onProgress);
    // The new document form ("template_key", "parent_id"), the move of a document under another
    // ("parent_id"), and a time entry of a task (a new one when entryId is 0).
    Submit newDocumentSubmit() const;
    Submit moveDocumentSubmit(int64_t documentId) const;
    Submit timeEntrySubmit(int64_t entryId, int64_t taskId) const;
    // The project's tasks a time entry may be logged on.
    Search taskSearch() const;
    // Stops for good: nothing running can change anything any more.
    void dispose();

private:
    ApiClient *_client;
    int64_t _projectId;
    QString _tab;
    ProjectsController *_state;
    std::unique_ptr<BusinessWrite> _deleteWrite;
    int _page = 1;
    bool _earlier = false;
    // Moves on with every full load, so an earlier page started before it is not counted.
    uint64_t _round = 0;
};
