#pragma once
// The rows of a project list (the directory's projects, a list of tasks) as a Qt model keyed by the
// records' "id": a new reply becomes inserts, removes, moves and changes of single rows, never a
// reset. Each row keeps its record, the text a search looks in (lower-cased once, when the row
// arrives, so a keystroke over 10,000 rows compares texts and reads no JSON) and its accessible
// name. A record seen twice in one reply is shown once, where it first appears.
//
// ProjectRecordsFilter shows the rows that pass a test; the screen changes the test's inputs and
// calls refilter().

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class ProjectRecordsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SearchTextRole,
    };
    struct Options {
        // The row's title (its display role).
        std::function<QString(const Json &record)> title = {};
        // What assistive technology reads for the row; the title when empty.
        std::function<QString(const Json &record)> accessibleText = {};
        // The lower-cased text a search looks in.
        std::function<QString(const Json &record)> searchText = {};
        // What the row's accessible text says last that its record does not hold (whether the user
        // starred the project); asked each time the text is read, so it follows the user's changes.
        std::function<QString(const Json &record)> accessibleState = {};
    };

    explicit ProjectRecordsModel(Options options, QObject *parent = nullptr);

    // Brings the rows to the records of the list, in its order.
    void setRecords(const Json &records);
    // The accessible state of the rows changed: their accessible texts are announced as changed.
    void accessibleStateChanged();
    const Json &record(int row) const { return _rows[size_t(row)].record; }
    int64_t idAt(int row) const { return _rows[size_t(row)].id; }
    const QString &searchText(int row) const { return _rows[size_t(row)].search; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        int64_t id = 0;
        Json record;
        QString title;
        QString accessible;
        QString search;
    };
    Row makeRow(const Json &record) const;

    Options _options;
    std::vector<Row> _rows;
};

class ProjectRecordsFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using Test = std::function<bool(const Json &record, const QString &searchText)>;

    explicit ProjectRecordsFilter(ProjectRecordsModel *source, QObject *parent = nullptr);

    void setTest(Test test);
    // Applies the test again after its inputs changed.
    void refilter();
    ProjectRecordsModel *records() const { return _source; }
    // The record behind a row of this filter.
    const Json &record(const QModelIndex &index) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    ProjectRecordsModel *_source;
    Test _test;
};
