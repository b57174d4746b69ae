#pragma once
// The loaded requests of one area as a list model keyed by request id, and the proxy that shows the
// visible ones: those of the chosen tab whose number, title and subject hold the search text.
// The tabs and the search never reach the server; they filter what was loaded, in server order.
//
// What a row shows and what the proxy compares is worked out once when the row is made, so a
// keystroke or a tab change over ten thousand rows reads no JSON.
//
//     RequesterRowsModel rows(RequesterArea::Profile);  rows.assign(page["requests"]);
//     RequesterRowsFilter visible;  visible.setSourceModel(&rows);  visible.setSearch("maya");

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"
#include "core/requester/requester_area.h"

#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <vector>

namespace requester {

// The tabs of a requests list, by their labels.
inline constexpr auto kAll = "All";
inline constexpr auto kDrafts = "Drafts";
inline constexpr auto kInProgress = "In progress";
inline constexpr auto kCompleted = "Completed";

// The tab a status belongs to: "Drafts" for "draft", "In progress" for "submitted" and every
// "pending..." status, "Completed" for every other status.
QString filterGroup(const QString &status);
// Whether a listed request shows under the tab and the search text (trimmed, any case; empty
// matches every request).
bool rowVisible(const Json &row, const QString &filter, const QString &search);

} // namespace requester

class RequesterRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // QString: the row's key (its "id", made unique)
        IdRole,                     // qint64 "id" (0 when missing)
        NumberRole,                 // "number"
        StatusRole,                 // "status"
        TitleRole,                  // "title", or the area's title; also Qt::DisplayRole
        SubjectRole,                // "subject_name"
        FactsRole,                  // "Created <date>" or "Submitted <date>"
        TotalRole,                  // "total" as text
        ContinueRole,               // bool: "can_edit" is true or 1
        ChangesRole,                // the profile area's "<n> profile changes"; empty elsewhere
        LadderRole,                 // QVariantList of QVariantMap levels ("level", "name", "status", "decided_at")
        GroupRole,                  // the tab the row belongs to
    };
    // Qt::AccessibleTextRole: number, title, subject, status label, facts and changes in one line.

    explicit RequesterRowsModel(RequesterArea area, QObject *parent = nullptr);
    ~RequesterRowsModel() override;

    RequesterArea area() const { return _area; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list becomes these requests, in this order. Taken by value and moved into the rows, so a
    // long list costs one copy at most (none when the caller moves it in).
    void assign(Json rows);
    // The listed request of a row, as the server gave it.
    const Json &request(int row) const { return _rows[size_t(row)].request; }
    // The lower-cased "number title subject" the search looks in.
    const QString &haystack(int row) const { return _rows[size_t(row)].haystack; }
    const QString &group(int row) const { return _rows[size_t(row)].group; }

private:
    struct Row {
        QString key;
        Json request;
        int64_t id = 0;
        QString number, status, title, subject, facts, total, changes, group, haystack, accessible;
        bool canContinue = false;
    };
    Row makeRow(const QString &key, Json request) const;

    RequesterArea _area;
    std::vector<Row> _rows;
};

class RequesterRowsFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // One of the tabs' labels ("All" shows every group).
    void setFilter(const QString &filter);
    void setSearch(const QString &search);
    const QString &filter() const { return _filter; }
    const QString &search() const { return _search; }
    // The search holds something or the tab is not "All": an empty list means nothing matched.
    bool narrowed() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString _filter = QLatin1String(requester::kAll);
    QString _search;
};
