#pragma once
// The rows of the Activity page's tab: every notification of the inbox's list, or only the unread
// ones while the "Unread" tab is chosen. A notification read meanwhile (even one only being marked)
// leaves the unread view at once and comes back when the marking is rolled back.

#include <QSortFilterProxyModel>

class ActivityFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ActivityFilterModel(QObject *parent = nullptr);

    bool onlyUnread() const { return _onlyUnread; }
    void setOnlyUnread(bool onlyUnread);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool _onlyUnread = false;
};
