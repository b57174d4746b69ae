#pragma once
// The rows of one list of a project workspace's tab (its pages, files, time by person, time
// entries or activity) as a Qt model. A row is keyed by the record's "id" when it has one of at
// least 1, else by its place in the list (activity items and the time by person carry no id), so a
// new reply becomes inserts, removes, moves and changes of single rows, never a reset: a page of
// earlier activity is an insert below the rows on screen. A record whose id was seen earlier in
// the same list is keyed by its place instead, so nothing the server sent is dropped.
//
// Each row keeps its record; its title, subtitle and trailing text (what assistive technology also
// reads) are made the first time they are asked for and kept until the record changes, so a page
// of 10,000 rows formats only the rows that are shown.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class ProjectTabRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
        // The second text at the end of the title line (the time of an activity item, a total).
        TrailingRole,
    };
    struct Texts {
        QString title;
        QString subtitle;
        QString trailing;
    };
    // Makes a row's texts from its record.
    using Describe = std::function<Texts(const Json &record)>;

    explicit ProjectTabRowsModel(Describe describe, QObject *parent = nullptr);

    // Brings the rows to the records of the list, in its order.
    void setRecords(const Json &records);
    const Json &record(int row) const { return _rows[size_t(row)].record; }
    const Texts &texts(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString key;
        Json record;
        mutable std::optional<Texts> texts;
    };
    Row makeRow(const QString &key, const Json &record) const;

    Describe _describe;
    std::vector<Row> _rows;
};
