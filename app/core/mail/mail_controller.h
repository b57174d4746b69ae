#pragma once
// The state of one open mail page of one account: the mailbox rail, the view and its loaded rows,
// the message open in the reader, the selection, and the work that keeps them current (refresh,
// paging, search, flags, moves, server sync). Every successful read is kept in the account's
// offline copy and read back from it when the workspace cannot be reached.
//
//     MailController controller(session, [page] { return page->isVisible(); });
//     connect(&controller, &Notifier::changed, page, &MailPage::showState);
//     co_await controller.refresh();
//     controller.navigate(QStringLiteral("role:inbox"));
//
// Nothing here fails toward the page: failures become one line in error() or readerError().
// Loads, opens and refreshes carry generations, so only the latest may change the state; an access
// change (401, 403) refuses every reply requested before it.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

struct MailFlagChange {
    std::optional<bool> seen{};
    std::optional<bool> flagged{};
};

struct MailMutation {
    QString method = QStringLiteral("POST");
    std::optional<Json> body{};
    // A 404 means the change was made already (a deletion of something gone elsewhere).
    bool goneIsDone = false;
};

class MailController : public Notifier {
    Q_OBJECT
public:
    static constexpr int kBatchSize = 200;

    MailController(Session &session, std::function<bool()> visible, QObject *parent = nullptr);
    ~MailController() override;

    // The state the page reads.
    const Json &rail() const { return _rail; }
    const Json &page() const { return _page; }
    const std::optional<Json> &message() const { return _message; }
    const Json &localDrafts() const { return _localDrafts; }
    const QString &view() const { return _view; }
    const QString &query() const { return _query; }
    const QString &bucket() const { return _bucket; }
    const QString &range() const { return _range; }
    const QString &error() const { return _error; }
    const QString &readerError() const { return _readerError; }
    const QString &storageWarning() const { return _storageWarning; }
    bool loading() const { return _loading; }
    bool readerLoading() const { return _readerLoading; }
    bool busy() const { return _busy; }
    bool disposed() const { return _disposed; }
    std::optional<int64_t> messageId() const { return _messageId; }
    const QSet<int64_t> &selected() const { return _selected; }
    bool selecting() const { return _selecting; }
    const QDateTime &lastRefresh() const { return _lastRefresh; }

    // Derived values.
    Json entries() const;
    Json mailboxes() const;
    Json folders() const;
    Json folder() const;
    bool isInbox() const;
    bool isMessages() const;
    std::optional<int64_t> mailboxId() const;
    bool offline() const;
    bool readerOffline() const;
    QString title() const;
    // The rail's mailbox with that id; an empty map when none.
    Json mailbox(int64_t id) const;

    QCoro::Task<> warm();
    QCoro::Task<> refresh();
    QCoro::Task<> load(bool more = false);
    QString listPath(int pageNumber) const;
    QCoro::Task<Json> cachedGet(QString path);
    QCoro::Task<Json> savedMessages();
    QCoro::Task<> open(Json row);
    void clearReader();
    void changed();

    void navigate(const QString &view);
    void filter(const QString &bucket);
    void search(const QString &text, std::optional<QString> range = std::nullopt);

    void setSelectionMode(bool on);
    void toggleSelection(int64_t id);
    void selectLoaded(bool all);

    QCoro::Task<bool> batch(QString path, QList<int64_t> ids, Json body);
    QCoro::Task<> flags(QList<int64_t> ids, MailFlagChange change);
    QCoro::Task<> moveRole(QList<int64_t> ids, QString role);
    // True only when the server took the change: a change skipped while another runs, refused
    // offline or failed is not done.
    QCoro::Task<bool> mutate(QString path, MailMutation mutation = {});
    // mutate once no other change runs: for a change the user has confirmed, which must not be
    // skipped because another started while the question was open.
    QCoro::Task<bool> mutateInTurn(QString path, MailMutation mutation = {});
    QCoro::Task<> sync();
    // Moves messages of one source folder to a folder of the same mailbox: one request, whose
    // failure reaches the caller (the page moves in slices and stops at the first failure).
    QCoro::Task<> moveToFolder(int64_t folderId, int64_t destinationId, QList<int64_t> ids);
    // Forgets the shown page and the open message (saved mail was removed from the device).
    void clearPage();

    void dispose();

private:
    bool live() const;
    void onRefreshSignal();
    void setBusy(bool busy);
    void keepSelectedRows();

    QPointer<Session> _session;
    std::function<bool()> _visible;
    QMetaObject::Connection _refreshSubscription;
    QDateTime _lastRefresh;
    Json _rail = Json::object();
    Json _page = Json::object();
    std::optional<Json> _message;
    Json _localDrafts = Json::array();
    QString _view;
    QString _query;
    QString _bucket = QStringLiteral("focused");
    QString _range = QStringLiteral("view");
    QString _error;
    QString _readerError;
    QString _storageWarning;
    uint64_t _accessGeneration = 0;
    bool _loading = false;
    bool _readerLoading = false;
    bool _busy = false;
    bool _disposed = false;
    // Completed, and replaced, each time a change ends.
    async::Completer<> _changeEnded;
    async::Generation _listGeneration;
    async::Generation _readerGeneration;
    async::Generation _refreshGeneration;
    std::optional<int64_t> _messageId;
    QSet<int64_t> _selected;
    bool _selecting = false;
};

// The rows of expanded conversations, fetched once per thread between two clears; concurrent
// callers of one thread share one fetch.
class MailThreads {
public:
    explicit MailThreads(Session &session);

    QCoro::Task<Json> load(int64_t mailboxId, QString threadId);
    std::optional<Json> cached(int64_t mailboxId, const QString &threadId) const;
    static QString key(int64_t mailboxId, const QString &threadId);
    void clear();

    struct State;

private:
    std::shared_ptr<State> _state;
};

namespace mail_controller {

QString offlineChangeMessage();   // "Connect to update mail."
QString accessChangedMessage();   // "Mail access changed. Refresh to continue."
QString storageWarningMessage();  // "Mail is available online, but could not be saved on this device."

} // namespace mail_controller
