/*
 * Filters and orders the source rows for display. filterAcceptsRow and lessThan both read the Row
 * structs of _source directly instead of asking data(), so the list model given to the constructor
 * must outlive this proxy and stay its source model.
 */
#include "core/chat/conversation_filter_model.h"

#include "core/chat/conversation_list_model.h"

namespace conversation_inbox {

bool passes(const ConversationListModel::Row &row, Filter filter) {
    switch (filter) {
    case Filter::all: return true;
    case Filter::unread: return row.unread > 0 || row.markedUnread;
    case Filter::favourites: return row.favorite;
    case Filter::groups: return row.group;
    }
    // A value outside the enum hides the row.
    return false;
}

bool sortsBefore(const ConversationListModel::Row &a, const ConversationListModel::Row &b) {
    if (a.selfNote != b.selfNote) return a.selfNote;
    if (a.favorite != b.favorite) return a.favorite;
    // A row with a time precedes one without. Between two times the greater text wins, so
    // "2024-05-02" comes before "2024-05-01".
    if (a.time.empty() != b.time.empty()) return b.time.empty();
    return a.time > b.time;
}

} // namespace conversation_inbox

ConversationFilterModel::ConversationFilterModel(ConversationListModel &source, QObject *parent)
    : QSortFilterProxyModel(parent), _source(source) {
    setSourceModel(&source);
    // Only a change of a sort key re-sorts a row; any change re-filters it.
    setSortRole(ConversationListModel::SortKeyRole);
    setDynamicSortFilter(true);
    // The proxy keeps the source order until sort() is given a column, so without this call
    // lessThan would have no effect.
    sort(0);
}

void ConversationFilterModel::setFilter(Filter filter) {
    if (_filter == filter) return;
    _filter = filter;
    invalidateFilter();
}

bool ConversationFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    if (sourceParent.isValid()) return false;
    return conversation_inbox::passes(_source.row(sourceRow), _filter);
}

bool ConversationFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const auto &a = _source.row(left.row());
    const auto &b = _source.row(right.row());
    if (conversation_inbox::sortsBefore(a, b)) return true;
    if (conversation_inbox::sortsBefore(b, a)) return false;
    // Equal keys keep the server's order.
    return left.row() < right.row();
}
