#pragma once
// "Linked records": the workspace records a chat message or a conversation is linked to, a search
// of the workspace's records by number or name, linking a found record and unlinking a linked one.
// Which records exist and which links may be removed is the server's decision. A linked record
// opens in the browser, only as an http(s) address of the workspace's rules.

#include "core/base/async.h"
#include "core/base/json.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class JsonRowsModel;
class Notice;
class OrvelInput;
class QProgressBar;
class QUrl;
class Resource;
class RowListView;
class Session;

class RecordLinksDialog : public OrvelDialog {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    RecordLinksDialog(QWidget *context, Session &session, int64_t sourceId, bool conversation);
    ~RecordLinksDialog() override;

    QCoro::Task<> search();
    // Links a search result, or unlinks a linked record (remove).
    QCoro::Task<> change(Json record, bool remove);
    // Opens a linked record's "url" (resolved against the workspace) in the browser.
    bool openRecord(const Json &linked);

    bool busy() const { return _busy; }
    bool searching() const { return _searching; }
    Resource *linked() const { return _linked; }
    OrvelInput *input() const { return _input; }
    Notice *notice() const { return _notice; }
    RowListView *linkedList() const { return _linkedList; }
    RowListView *resultList() const { return _resultList; }
    JsonRowsModel *linkedRows() const { return _linkedRows; }
    JsonRowsModel *resultRows() const { return _resultRows; }
    QWidget *divider() const { return _divider; }
    // Opens an address in the browser; tests replace it.
    std::function<void(const QUrl &)> openUrl;

private:
    void update();
    bool alreadyLinked(const Json &result) const;

    QPointer<Session> _session;
    int64_t _sourceId;
    bool _conversation;
    Resource *_linked;
    async::Generation _generation;
    async::Debouncer *_debounce;
    bool _busy = false;
    bool _searching = false;
    QString _error;
    OrvelInput *_input;
    Notice *_notice;
    QProgressBar *_progress;
    RowListView *_linkedList;
    QWidget *_divider;
    RowListView *_resultList;
    JsonRowsModel *_linkedRows;
    JsonRowsModel *_resultRows;
};

namespace record_links {
// Shows the dialog for a message (or, with conversation set, a conversation); completes when it closes.
QCoro::Task<> linkChatRecord(QWidget *context, Session &session, int64_t id, bool conversation = false);
} // namespace record_links
