#pragma once
// The messages a chat pane shows, as the list model its views read: one row per message, oldest
// first, pending messages of the send queue last. A new list from the pane becomes inserts,
// removes, moves and dataChanged on the rows whose message changed, never a reset, so the views
// keep their place and their cached row layouts.
//
// A row is known by its key: "client:" followed by the message's "client_ref" when it has one, else
// its id. A message sent from this device keeps its key from pending row to delivered message to
// the server's copy, so its row neither moves nor is made anew when one replaces the other.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

class MessageModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // QString
        RevisionRole,               // qint64, changes with the row's message
        IdRole,                     // qint64; -1 for a pending message
        PendingRole,                // bool: queued, not sent yet
        FailedRole,                 // QString: the server's refusal of a queued message
        ClientRefRole,              // QString
        AuthorIdRole,               // qint64
        AuthorNameRole,             // QString
        AuthorAvatarUrlRole,        // QString
        CreatedAtRole,              // QString, ISO 8601 as the server sent it
    };

    explicit MessageModel(QObject *parent = nullptr);

    // The row key of a message.
    static QString keyOf(const Json &message);

    // Replaces the shown list (message maps in display order). The model keeps the list and its
    // rows read their messages in it: a row costs no copy of its message.
    void setMessages(SharedJson messages);
    void setMessages(const Json &messages) { setMessages(json::share(messages)); }
    // The message of a row (an empty map outside the rows).
    const Json &message(int row) const;
    QString key(int row) const;
    int rowOfKey(const QString &key) const;
    // The row of the first message with the id, or -1.
    int rowOfId(int64_t id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString key;
        const Json *message; // in _list
        qint64 revision;
    };

    void rebuildIndex();

    // The list the rows' messages stand in.
    SharedJson _list;
    std::vector<Row> _rows;
    QHash<QString, int> _byKey;
    qint64 _nextRevision = 1;
};
