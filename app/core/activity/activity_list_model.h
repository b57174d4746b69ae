#pragma once
// The notifications an ActivityInbox holds, as a list model keyed by their "id".
//
// The inbox hands it whole pages; the model turns each into row inserts, removes, moves and
// dataChanged on the roles whose shown value differs, never a reset, so a view keeps its scroll
// position, current row and hover across a refresh. A notification repeated in a page is kept once,
// where it first appears.
//
// A read marking shows at once: markPending makes the rows it concerns read for every view, and the
// server's answer either confirms it (confirmRead: the maps get "read" true) or rolls it back.
// items() stays what the server confirmed.
//
//     model.assign(page);                  // first page: fine-grained changes against what is shown
//     model.append(nextPage);              // unseen ids at the end
//     model.markPending(42);               // row 42 reads as read now
//     model.confirmRead(42);               // ... and for good; or model.rollBack()

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class ActivityListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // qint64, the "id" read as an integer
        TitleRole,                 // activity::itemTitle; also Qt::DisplayRole
        BodyRole,                  // "body" as text
        TimeRole,                  // activity::activityDate of "created_at"; empty when it does not parse
        UnreadRole,                // bool: not read, and no read marking for it is pending
        ApprovalRole,              // bool: its "url" leads to an approval
    };
    // Qt::AccessibleTextRole: the title, followed by ", unread" while unread.

    explicit ActivityListModel(QObject *parent = nullptr);
    ~ActivityListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The notification maps in list order, with the read markings the server confirmed.
    Json items() const;
    // The map of a row; an empty map outside the list.
    const Json &item(int row) const;
    // The row of a notification id; -1 when it is not listed.
    int rowOf(int64_t id) const;

    // The list becomes the given notification maps (anything else in it is skipped).
    void assign(const Json &items);
    // Adds the maps whose id is not listed yet, at the end, in order.
    void append(const Json &items);
    // Empties the list.
    void clear();

    // Shows one notification, or every one without an id, as read until confirmRead or rollBack.
    void markPending(std::optional<int64_t> id);
    // The server confirmed the marking: the notification (or every one) is read from now on.
    void confirmRead(std::optional<int64_t> id);
    // The marking failed: rows read again as the server last said.
    void rollBack();

private:
    struct Row {
        int64_t id = 0;
        Json item;
        QString title;
        QString body;
        QString time;
        bool read = false;
        bool approval = false;
    };
    struct Pending {
        std::optional<int64_t> id; // none: every notification
    };

    static Row makeRow(const Json &item);
    bool unread(const Row &row) const;
    QString accessibleName(const Row &row) const;
    // Emits dataChanged for the rows whose shown read state differs from `before`, in runs.
    void readStateChanged(const std::vector<bool> &before);
    void update(int row, Row fresh);
    void reindex();

    std::vector<Row> _rows;
    QHash<int64_t, int> _index; // id -> row
    std::optional<Pending> _pending;
};
