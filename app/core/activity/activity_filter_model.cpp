#include "core/activity/activity_filter_model.h"

#include "core/activity/activity_list_model.h"

ActivityFilterModel::ActivityFilterModel(QObject *parent) : QSortFilterProxyModel(parent) {
    // Re-filtered when a row's read state changes; the inbox's order is kept (nothing sorts).
    setFilterRole(ActivityListModel::UnreadRole);
    setDynamicSortFilter(true);
}

void ActivityFilterModel::setOnlyUnread(bool onlyUnread) {
    if (onlyUnread == _onlyUnread) return;
    _onlyUnread = onlyUnread;
    invalidateRowsFilter();
}

bool ActivityFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    if (!_onlyUnread) return true;
    return sourceModel()->index(sourceRow, 0, sourceParent).data(ActivityListModel::UnreadRole).toBool();
}
