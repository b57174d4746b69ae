#pragma once
// The inbox as it is shown: the rows of a ConversationListModel that pass the chosen filter, self
// notes first, then favourites, then by "last_message_at" from the newest (compared as text), rows
// without a time last, and rows equal in all three in the server's order. Follows the source's
// changes as they come (a changed sort key moves only its row).

#include "core/chat/conversation_inbox.h"

#include <QSortFilterProxyModel>

class ConversationListModel;

namespace conversation_inbox {
bool passes(const ConversationListModel::Row &row, Filter filter);
// Whether a sorts before b; rows equal in every key are not ordered.
bool sortsBefore(const ConversationListModel::Row &a, const ConversationListModel::Row &b);
} // namespace conversation_inbox

class ConversationFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using Filter = conversation_inbox::Filter;

    explicit ConversationFilterModel(ConversationListModel &source, QObject *parent = nullptr);

    Filter filter() const { return _filter; }
    void setFilter(Filter filter);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    const ConversationListModel &_source;
    Filter _filter = Filter::all;
};
