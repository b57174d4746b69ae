/*
 * Shows a list of JSON records as rows keyed by id, with their texts worked out once when a row is
 * made. setRecords matches a new list against the rows held and rebuilds only records that differ.
 * The filter sits on top and passes each record and its prepared search text to a replaceable
 * test.
 */
#include "core/projects/project_records_model.h"

#include "core/base/api.h"
#include "core/base/keyed_rows.h"

ProjectRecordsModel::ProjectRecordsModel(Options options, QObject *parent)
    : KeyedListModel(parent), _options(std::move(options)) {}

ProjectRecordsModel::Row ProjectRecordsModel::makeRow(const Json &record) const {
    Row row;
    row.id = JsonValues(record).number("id");
    row.record = record;
    // The options' functions may be empty: the title then stays empty, and it stands in for the
    // spoken text and, in lower case, for the search text.
    row.title = _options.title ? _options.title(record) : QString();
    row.accessible = _options.accessibleText ? _options.accessibleText(record) : row.title;
    row.search = _options.searchText ? _options.searchText(record) : row.title.toLower();
    return row;
}

void ProjectRecordsModel::setRecords(const Json &records) {
    // Held in a local until the sync is over, because the incoming rows are pointers to records.
    const Json list = api::rows(records);
    const keyed_rows::ById unique = keyed_rows::firstOfEachId(list);
    const std::vector<const Json *> &incoming = unique.rows;
    syncKeyedRows(
        _rows, unique.keys, [](const Row &row) { return row.id; }, [&](int i) { return makeRow(*incoming[size_t(i)]); },
        [&](int i) {
            Row &row = _rows[size_t(i)];
            // Compares whole records, so an unchanged one costs no new texts and no signal.
            if (row.record == *incoming[size_t(i)]) return;
            row = makeRow(*incoming[size_t(i)]);
            const QModelIndex changed = index(i);
            Q_EMIT dataChanged(changed, changed);
        });
}

void ProjectRecordsModel::accessibleStateChanged() {
    // Without rows there is no first or last index to name.
    if (_rows.empty()) return;
    // Only these two roles include the state text, so views need not read the others again.
    Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1), {Qt::AccessibleTextRole, Qt::ToolTipRole});
}

int ProjectRecordsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant ProjectRecordsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        // The state is asked for at each read and not stored in the row, which is why
        // accessibleStateChanged() must be called when it changes.
        return _options.accessibleState ? row.accessible + QStringLiteral(", ") + _options.accessibleState(row.record) : row.accessible;
    case IdRole:
        return QVariant::fromValue<qint64>(row.id);
    case SearchTextRole:
        return row.search;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectRecordsModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(SearchTextRole, "searchText");
    return names;
}

ProjectRecordsFilter::ProjectRecordsFilter(ProjectRecordsModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), _source(source) {
    setSourceModel(source);
    setDynamicSortFilter(true);
}

void ProjectRecordsFilter::setTest(Test test) {
    _test = std::move(test);
    refilter();
}

void ProjectRecordsFilter::refilter() { invalidateFilter(); }

const Json &ProjectRecordsFilter::record(const QModelIndex &index) const {
    // The index belongs to the filter: with source row 0 hidden, its row 0 is source row 1.
    return _source->record(mapToSource(index).row());
}

bool ProjectRecordsFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    // Until a test is set, every record passes.
    if (sourceParent.isValid() || !_test) return true;
    return _test(_source->record(sourceRow), _source->searchText(sourceRow));
}
