/*
 * Turns the JSON list of approvals into rows and gives a view a filtered, sorted window on them.
 * The model's assign() matches incoming items to existing rows by a unique row key, and makeRow()
 * derives the shown texts and the compare and search fields together, so they always come from the
 * same item. The proxy reads those fields straight from the model through its typed pointer rather
 * than through data() and roles. It turns approval keys into its own row numbers by way of the
 * model's key index, which assign() rebuilds last.
 */
#include "core/approvals/approval_queue_model.h"

#include "core/approvals/approval_records.h"
#include "core/base/api.h"

namespace {

// Empty parts are dropped before joining, so "A", "", "B" gives "A, B" and not "A, , B".
QString joined(const QStringList &parts, QLatin1String separator) {
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty()) kept << part;
    }
    return kept.join(separator);
}

} // namespace

ApprovalQueueModel::ApprovalQueueModel(QObject *parent) : KeyedListModel(parent) {}

ApprovalQueueModel::~ApprovalQueueModel() = default;

int ApprovalQueueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

ApprovalQueueModel::Row ApprovalQueueModel::makeRow(const Json &item, QString rowKey) const {
    const JsonValues values(item);
    Row row;
    row.rowKey = std::move(rowKey);
    row.key = approval_records::approvalKey(item);
    row.item = item;
    row.title = values.text("title");
    const Json &requester = values.value("requester"); // read in place: ten thousand rows copy no record
    row.requester = requester.is_object() ? JsonValues(requester).text("name") : QString();
    // The formatter runs only when a row is made, so set it before assign(); rows already built
    // keep their old summary until their item changes.
    row.summary = _summary ? _summary(item) : values.text("summary");
    const QString submitted = values.text("submitted_at");
    // Parsed once for both the shown text and the sort.
    const std::optional<QDateTime> moment = api::isoTime(submitted);
    const bool readable = moment && moment->isValid();
    row.submittedShown = readable ? approval_records::queueDate(*moment) : QStringLiteral("—");
    Fields &fields = row.fields;
    fields.type = values.text("type");
    fields.number = values.text("number");
    fields.typeName = approval_records::approvalTypeName(fields.type);
    fields.lowerRequester = row.requester.toLower();
    fields.submittedText = submitted;
    fields.submitted = readable ? std::optional<qint64>(moment->toMSecsSinceEpoch()) : std::nullopt;
    fields.level = values.number("level");
    // Searches look at the item's own "summary" text, not at what the formatter made of it.
    // Lower-casing here must go with the lower-casing in setSearch(), because the match itself is
    // case-sensitive.
    fields.haystack = QStringList{fields.number, row.title, values.text("summary"), values.text("amount"), row.requester,
                                  fields.typeName}
                          .join(QLatin1Char(' '))
                          .toLower();
    return row;
}

void ApprovalQueueModel::assign(const Json &items) {
    // The list read in place (an entry that is not a record reads as an empty one), not copied.
    static const Json kNone = Json::array();
    static const Json kEmpty = Json::object();
    const Json &given = items.is_array() ? items : kNone;
    // The explicit reference return type avoids copying a record, and kEmpty is static so that the
    // reference outlives the call.
    const auto entry = [&given](size_t i) -> const Json & { return given[i].is_object() ? given[i] : kEmpty; };
    std::vector<QString> keys;
    keys.reserve(given.size());
    QHash<QString, int> seen;
    seen.reserve(int(given.size()));
    for (size_t i = 0; i < given.size(); ++i) {
        const Json &item = entry(i);
        QString key = approval_records::approvalKey(item);
        const int times = seen.value(key);
        seen.insert(key, times + 1);
        // A repeated key gets a counter: "k", "k", "k" become "k", "k\n1", "k\n2". The first
        // occurrence keeps the plain key, so its row is still matched when later duplicates come
        // or go.
        if (times > 0) key += QLatin1Char('\n') + QString::number(times);
        keys.push_back(std::move(key));
    }
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.rowKey; }, [&](int i) { return makeRow(entry(size_t(i)), keys[size_t(i)]); },
        [&](int i) {
            Row &row = _rows[size_t(i)];
            // An equal item leaves the row alone and emits nothing, so views repaint only what
            // differs.
            if (row.item == entry(size_t(i))) return;
            row = makeRow(entry(size_t(i)), keys[size_t(i)]);
            const QModelIndex changed = index(i);
            Q_EMIT dataChanged(changed, changed);
        });
    _index.clear();
    _index.reserve(int(_rows.size()));
    // Walks backwards because insert() replaces an earlier value: with one key at rows 0 and 3,
    // row 0 is written last and is the one rowOf() finds.
    for (int i = int(_rows.size()) - 1; i >= 0; --i) _index.insert(_rows[size_t(i)].key, i);
}

int ApprovalQueueModel::rowOf(const QString &approvalKey) const { return _index.value(approvalKey, -1); }

QVariant ApprovalQueueModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case KeyRole: return row.key;
    case TypeRole: return row.fields.type;
    case TypeNameRole: return row.fields.typeName;
    case IconRole: return uint(approval_records::approvalTypeIcon(row.fields.type));
    case NumberRole: return row.fields.number;
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case RequesterRole: return row.requester;
    case SummaryRole: return row.summary;
    case SubmittedRole: return row.submittedShown;
    case LevelRole: return qint64(row.fields.level);
    case Qt::AccessibleTextRole:
        return joined({row.title, row.fields.number, row.fields.typeName, row.requester, row.summary,
                       row.fields.level >= 1 ? QStringLiteral("Level %1").arg(row.fields.level) : QString()},
                      QLatin1String(", "));
    default: return {};
    }
}

QHash<int, QByteArray> ApprovalQueueModel::roleNames() const {
    return {{KeyRole, "key"},         {TypeRole, "type"},       {TypeNameRole, "typeName"},
            {IconRole, "icon"},       {NumberRole, "number"},   {TitleRole, "title"},
            {RequesterRole, "requester"}, {SummaryRole, "summary"}, {SubmittedRole, "submitted"},
            {LevelRole, "level"}};
}

ApprovalQueueProxy::ApprovalQueueProxy(QObject *parent) : QSortFilterProxyModel(parent) { setDynamicSortFilter(true); }

// With any other kind of model the cast gives null, and the proxy then accepts every row in source
// order. The pointer is set before the base call so that filtering and sorting triggered there
// already read the new model. Qt leaves rows unsorted until sort() names a column.
void ApprovalQueueProxy::setSourceModel(QAbstractItemModel *model) {
    _queue = qobject_cast<ApprovalQueueModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);
    sort(0, Qt::AscendingOrder);
}

void ApprovalQueueProxy::setTypeFilter(const QString &type) {
    if (type == _type) return;
    _type = type;
    invalidateRowsFilter();
}

void ApprovalQueueProxy::setSearch(const QString &text) {
    const QString query = text.trimmed().toLower();
    if (query == _query) return;
    _query = query;
    invalidateRowsFilter();
}

// Qt is always asked for ascending order, and lessThan() applies the direction itself; a
// descending Qt sort would also reverse ties. Since column and order passed to Qt never change,
// invalidate() is what forces the re-sort. The call is qualified because the parameter hides the
// method's name.
void ApprovalQueueProxy::setSort(Sort sort, bool ascending) {
    if (sort == _sort && ascending == _ascending) return;
    _sort = sort;
    _ascending = ascending;
    invalidate();
    QSortFilterProxyModel::sort(0, Qt::AscendingOrder);
}

int ApprovalQueueProxy::compare(const ApprovalQueueModel::Fields &left, const ApprovalQueueModel::Fields &right, Sort sort) {
    const auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    switch (sort) {
    case Sort::Request: return sign(left.number, right.number);
    case Sort::Type: return sign(left.typeName, right.typeName);
    case Sort::Requester: return sign(left.lowerRequester, right.lowerRequester);
    case Sort::Level: return sign(left.level, right.level);
    case Sort::Submitted:
        if (left.submitted && right.submitted) return sign(*left.submitted, *right.submitted);
        // Here at least one time is missing, so unequal means exactly one is readable, and that
        // one goes first. lessThan() negates the result for descending order, which puts
        // unreadable times at the top.
        if (left.submitted != right.submitted) return left.submitted ? -1 : 1;
        return sign(left.submittedText, right.submittedText);
    }
    return 0;
}

bool ApprovalQueueProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    if (!_queue) return left.row() < right.row();
    int order = compare(_queue->fields(left.row()), _queue->fields(right.row()), _sort);
    // Levels 1 and 2 compare as -1; descending turns that into 1, so level 2 comes first. A tie
    // stays 0 and falls through to the row numbers.
    if (!_ascending) order = -order;
    // Equal values keep the server's order in both directions.
    return order != 0 ? order < 0 : left.row() < right.row();
}

bool ApprovalQueueProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    if (!_queue) return true;
    const ApprovalQueueModel::Fields &fields = _queue->fields(sourceRow);
    // Matches the raw type exactly, not its display name, and the search must pass as well.
    if (!_type.isEmpty() && fields.type != _type) return false;
    return _query.isEmpty() || fields.haystack.contains(_query);
}

int ApprovalQueueProxy::rowOfKey(const QString &approvalKey) const {
    if (!_queue) return -1;
    const int source = _queue->rowOf(approvalKey);
    if (source < 0) return -1;
    // A row that is filtered out maps to an invalid index, whose row() is -1.
    return mapFromSource(_queue->index(source)).row();
}
