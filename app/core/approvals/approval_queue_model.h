#pragma once
// The pending approvals as a list model keyed by approval key, and the proxy that filters them by
// type and search text and sorts them for the desktop queue.
//
// A new pending list becomes removes, inserts, moves and dataChanged on the rows whose item
// changed, never a reset. What the proxy compares and searches is worked out once per row when the
// row is made, so a keystroke or a sort over ten thousand rows reads no JSON.
//
//     ApprovalQueueModel model;  model.assign(items);
//     ApprovalQueueProxy visible;  visible.setSourceModel(&model);
//     visible.setSort(ApprovalQueueProxy::Sort::Submitted, /*ascending*/ false);

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ApprovalQueueModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // QString: the approval key
        TypeRole,                   // "type"
        TypeNameRole,               // the type's display name
        IconRole,                   // uint: the type's glyph
        NumberRole,                 // "number"
        TitleRole,                  // "title", also Qt::DisplayRole
        RequesterRole,              // the requester's "name"
        SummaryRole,                // the summary as the queue shows it
        SubmittedRole,              // "submitted_at" as the queue shows it ("—" when it does not parse)
        LevelRole,                  // qint64 "level" (0 when missing)
    };
    // Qt::AccessibleTextRole: title, number, type, requester, summary and level in one line.

    // How the queue shows an item's summary (the money formatting lives with the screens); the
    // item's "summary" text when none is given.
    using SummaryText = std::function<QString(const Json &item)>;

    explicit ApprovalQueueModel(QObject *parent = nullptr);
    ~ApprovalQueueModel() override;

    void setSummaryText(SummaryText summary) { _summary = std::move(summary); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list becomes these items, in this order.
    void assign(const Json &items);

    const Json &item(int row) const { return _rows[size_t(row)].item; }
    QString key(int row) const { return _rows[size_t(row)].key; }
    // The first row of the approval key, or -1.
    int rowOf(const QString &approvalKey) const;

    // What the proxy reads, worked out once per row.
    struct Fields {
        QString number;
        QString typeName;
        QString lowerRequester;
        QString submittedText;
        std::optional<qint64> submitted; // the parsed instant
        int64_t level = 0;
        QString type;
        QString haystack; // number, title, summary, amount, requester and type name, lower-cased
    };
    const Fields &fields(int row) const { return _rows[size_t(row)].fields; }

private:
    struct Row {
        QString rowKey; // the approval key, made unique when the server lists one twice
        QString key;
        Json item;
        Fields fields;
        QString title;
        QString requester;
        QString summary;
        QString submittedShown;
    };
    Row makeRow(const Json &item, QString rowKey) const;

    std::vector<Row> _rows;
    QHash<QString, int> _index;
    SummaryText _summary;
};

class ApprovalQueueProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum class Sort { Request, Type, Requester, Submitted, Level };

    explicit ApprovalQueueProxy(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    // Empty: every type.
    void setTypeFilter(const QString &type);
    // Trimmed and lower-cased; empty matches every item.
    void setSearch(const QString &text);
    void setSort(Sort sort, bool ascending);
    Sort sortColumn() const { return _sort; }
    bool ascending() const { return _ascending; }
    QString typeFilter() const { return _type; }
    QString search() const { return _query; }

    // -1, 0 or 1 for two rows of the source by the sort's value, ascending; items with equal values
    // compare 0 (their order in the list decides). Submitted compares parsed instants (a time that
    // does not parse comes after every one that does, by its text among its kind); Level compares
    // numbers.
    static int compare(const ApprovalQueueModel::Fields &left, const ApprovalQueueModel::Fields &right, Sort sort);

    // The proxy row of an approval key, or -1.
    int rowOfKey(const QString &approvalKey) const;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    ApprovalQueueModel *_queue = nullptr;
    QString _type;
    QString _query;
    Sort _sort = Sort::Submitted;
    bool _ascending = false;
};
