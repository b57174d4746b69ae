#pragma once
// The signed-in user's saved (bookmarked) chat messages: the live list of "/api/v1/chat/saved"
// (device copy first), a search filter on the device, and removal.
//
// Removal goes through the server's save toggle, so a message must never be "removed" twice: a
// message whose removal succeeded leaves the list at once and stays out of it until a live load
// no longer lists it (if the reload right after the removal fails, the device copy
// still lists it, and a second removal would save it again).

#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/people/json_rows_model.h"

#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <functional>
#include <qcoro/qcorotask.h>

class Resource;
class Session;

// Rows whose lower-cased body, a space and conversation title contain the lower-cased search text.
class SavedFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSearch(const QString &text);
    const QString &search() const { return _search; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString _search;
};

class SavedMessages : public Notifier {
    Q_OBJECT
public:
    // visibleWhen: whether the screen is on screen (the list polls only then).
    SavedMessages(Session &session, std::function<bool()> visibleWhen, QObject *parent = nullptr);
    ~SavedMessages() override;

    JsonRowsModel *model() const { return _model; }
    SavedFilterModel *shown() const { return _shown; }
    Resource *resource() const { return _resource; }

    // The screen's own error (a failed removal), shown before the list's load error.
    const QString &error() const { return _error; }
    bool removing(int64_t messageId) const { return _running.contains(messageId); }

    // Removes the message from the saved list: one request per message at a time, then a reload
    // of the list and a refresh of the account. A failure becomes error().
    QCoro::Task<> unsave(int64_t messageId);
    QCoro::Task<> reload();
    void dispose();

private:
    void apply();

    QPointer<Session> _session;
    Resource *_resource = nullptr;
    JsonRowsModel *_model;
    SavedFilterModel *_shown;
    QSet<int64_t> _running;
    // Removed on the server; kept out of the list until a live document no longer lists them.
    QSet<int64_t> _removed;
    QString _error;
};

namespace saved_messages {
// The card's title ("conversation_title", "Conversation" when missing or null) and body ("body",
// "Attachment" when missing or null).
QString title(const Json &message);
QString body(const Json &message);
} // namespace saved_messages
