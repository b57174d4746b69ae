/*
 * Turns a JSON list of requests into rows whose texts, tab and search string are worked out in
 * makeRow(), and filters those rows by tab and text. assign() gives each entry a unique key and
 * lets syncKeyedRows pair the entries with the rows already held, so unchanged requests keep their
 * row. data() hands out the finished fields, except the ladder, which it builds from the stored
 * request. The proxy reads a row's group and haystack from its source model and passes them to the
 * same matches() that rowVisible() uses, so both follow one rule.
 */
#include "core/requester/requester_rows_model.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>

namespace requester {

// The comparison is case-sensitive, and a status that is empty or unfamiliar falls through to the
// last tab: "pending_hr" is in progress, "Draft" with a capital is completed.
QString filterGroup(const QString &status) {
    if (status == QLatin1String("draft")) return QLatin1String(kDrafts);
    if (status.startsWith(QLatin1String("pending")) || status == QLatin1String("submitted")) return QLatin1String(kInProgress);
    return QLatin1String(kCompleted);
}

namespace {

// The fields are joined by single blanks, so a search may run across a joint: number "R-7" and
// title "Bonus" give "r-7 bonus", which "7 bonus" finds.
QString haystackOf(const Json &row) {
    const JsonValues values(row);
    return (values.text("number") + QLatin1Char(' ') + values.text("title") + QLatin1Char(' ') + values.text("subject_name"))
        .toLower();
}

// Expects a haystack already in lower case, since only the needle is lowered here. The tab is
// compared first, which spares the text scan for rows of other tabs.
bool matches(const QString &group, const QString &haystack, const QString &filter, const QString &search) {
    if (filter != QLatin1String(kAll) && group != filter) return false;
    const QString needle = search.trimmed().toLower();
    return needle.isEmpty() || haystack.contains(needle);
}

} // namespace

bool rowVisible(const Json &row, const QString &filter, const QString &search) {
    return matches(filterGroup(JsonValues(row).text("status")), haystackOf(row), filter, search);
}

} // namespace requester

namespace {

// A level of the ladder as the delegate reads it; the texts are plain server values.
QVariantList ladderOf(const Json &request) {
    QVariantList levels;
    for (const Json &level : JsonValues(request).list("ladder")) {
        const JsonValues values(level);
        QVariantMap entry;
        entry.insert(QStringLiteral("level"), values.text("level"));
        entry.insert(QStringLiteral("name"), values.text("name"));
        entry.insert(QStringLiteral("status"), values.text("status"));
        // An undecided level has no "decided_at" key at all, so a reader must test for its
        // presence instead of expecting an empty text.
        if (!values.value("decided_at").is_null()) entry.insert(QStringLiteral("decided_at"), values.text("decided_at"));
        levels.append(entry);
    }
    return levels;
}

} // namespace

RequesterRowsModel::RequesterRowsModel(RequesterArea area, QObject *parent) : KeyedListModel(parent), _area(area) {}

RequesterRowsModel::~RequesterRowsModel() = default;

// A flat list has no children: a valid parent must give 0, or tree-aware views would find the
// whole list again under each row.
int RequesterRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

RequesterRowsModel::Row RequesterRowsModel::makeRow(const QString &key, Json request) const {
    const JsonValues values(request);
    Row row;
    row.key = key;
    row.id = values.number("id");
    row.number = values.text("number");
    row.status = values.text("status");
    row.title = values.text("title");
    // Only the displayed title gets this fallback. The haystack is read from the request itself,
    // so the area's title is not searchable through it.
    if (row.title.isEmpty()) row.title = requester::title(_area);
    row.subject = values.text("subject_name");
    // A request without a submission time shows its creation time instead, which is how a draft
    // gets the date behind "Created".
    const Json &submitted = values.value("submitted_at");
    const QString date = employee::employeeDate(submitted.is_null() ? values.value("created_at") : submitted);
    row.facts = (row.status == QLatin1String("draft") ? QStringLiteral("Created ") : QStringLiteral("Submitted ")) + date;
    row.total = values.text("total");
    row.canContinue = values.flag("can_edit");
    if (_area == RequesterArea::Profile) {
        const Json &items = values.value("items");
        row.changes = QString::number(items.is_array() ? items.size() : 0) + QStringLiteral(" profile changes");
    }
    row.group = requester::filterGroup(row.status);
    row.haystack = requester::haystackOf(request);
    QStringList parts{row.number, row.title, row.subject, requester::requesterStatus(row.status), row.facts};
    if (!row.total.isEmpty()) parts << row.total;
    if (row.canContinue) parts << QStringLiteral("Continue draft");
    if (!row.changes.isEmpty()) parts << row.changes;
    // Missing texts would leave ", , " in the spoken line. An empty QString equals a null one, so
    // this removes both.
    parts.removeAll(QString());
    row.accessible = parts.join(QStringLiteral(", "));
    // The move comes last because the reads above, through values and haystackOf(), need the
    // request intact.
    row.request = std::move(request);
    return row;
}

QVariant RequesterRowsModel::data(const QModelIndex &index, int role) const {
    // Rejects an index that is invalid, out of range, from another model or below a parent, so the
    // access to _rows stays within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case Qt::AccessibleTextRole: return row.accessible;
    case KeyRole: return row.key;
    // On some platforms int64_t is long while qint64 is long long; the cast gives QVariant a type
    // it can take without ambiguity.
    case IdRole: return qint64(row.id);
    case NumberRole: return row.number;
    case StatusRole: return row.status;
    case SubjectRole: return row.subject;
    case FactsRole: return row.facts;
    case TotalRole: return row.total;
    case ContinueRole: return row.canContinue;
    case ChangesRole: return row.changes;
    // Made when asked: only the cards being measured or painted need it, not every listed one.
    case LadderRole: return ladderOf(row.request);
    case GroupRole: return row.group;
    default: return {};
    }
}

QHash<int, QByteArray> RequesterRowsModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(IdRole, "id");
    names.insert(NumberRole, "number");
    names.insert(StatusRole, "status");
    names.insert(TitleRole, "title");
    names.insert(SubjectRole, "subject");
    names.insert(FactsRole, "facts");
    names.insert(TotalRole, "total");
    names.insert(ContinueRole, "canContinue");
    names.insert(ChangesRole, "changes");
    names.insert(LadderRole, "ladder");
    names.insert(GroupRole, "group");
    return names;
}

void RequesterRowsModel::assign(Json rows) {
    // As api::rows reads a list (an element that is not a map counts as an empty one), in place.
    Json listed = rows.is_array() ? std::move(rows) : Json::array();
    for (Json &element : listed) {
        // Replaced in place, so positions stay the same and makeRow() finds missing fields instead
        // of a value of the wrong type.
        if (!element.is_object()) element = Json::object();
    }
    // A request listed twice (pages that overlap while requests arrive) keeps both rows, under
    // distinct keys; a request without an id is keyed by its place.
    std::vector<QString> keys;
    keys.reserve(listed.size());
    QSet<QString> seen;
    seen.reserve(qsizetype(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i) {
        const Json &id = JsonValues(listed[i]).value("id");
        // Ids 7, none, 7 become "7", "#1" and "7#2". The suffix is the position in the list, so
        // such a row gets another key when it moves.
        QString key = id.is_null() ? QStringLiteral("#%1").arg(i) : json::toQString(json::textForm(id));
        if (seen.contains(key)) key += QStringLiteral("#%1").arg(i);
        seen.insert(key);
        keys.push_back(std::move(key));
    }
    // Each incoming entry is made or refreshed exactly once: it is moved out of the list then.
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return makeRow(keys[size_t(i)], std::move(listed[size_t(i)])); },
        [&](int i) {
            // One index serves _rows, keys and listed, so the row must already stand at its
            // incoming place here. Equal JSON returns without a signal, which keeps views from
            // redrawing; otherwise the whole row is rebuilt and dataChanged, sent without roles,
            // covers them all.
            Row &row = _rows[size_t(i)];
            if (row.request == listed[size_t(i)]) return;
            row = makeRow(keys[size_t(i)], std::move(listed[size_t(i)]));
            Q_EMIT dataChanged(index(i), index(i));
        });
}

void RequesterRowsFilter::setFilter(const QString &filter) {
    // Without this return, setting the same tab again would run the filter over every row for
    // nothing.
    if (filter == _filter) return;
    _filter = filter;
    invalidateRowsFilter();
}

void RequesterRowsFilter::setSearch(const QString &search) {
    if (search == _search) return;
    _search = search;
    invalidateRowsFilter();
}

bool RequesterRowsFilter::narrowed() const {
    // The search is trimmed as in matches(), so a search of blanks alone does not count as
    // narrowing.
    return _filter != QLatin1String(requester::kAll) || !_search.trimmed().isEmpty();
}

bool RequesterRowsFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    // With no source model, or one of another class, there is no group or haystack to compare, so
    // the row is let through.
    const auto *rows = qobject_cast<const RequesterRowsModel *>(sourceModel());
    if (!rows) return true;
    return requester::matches(rows->group(sourceRow), rows->haystack(sourceRow), _filter, _search);
}
