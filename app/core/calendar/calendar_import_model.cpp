/*
 * Reads a calendar file as text and, in a separate step, turns previewed events into rows ready to
 * show. setEvents formats every label once, so data() only hands out stored texts. The selection
 * is a set of keys kept beside the rows, not a flag in them, and it must never hold a duplicate's
 * key. Changes to the rows, the lock or the selection end in dataChanged for the views and
 * selectionChanged for whoever shows the count.
 */
#include "core/calendar/calendar_import_model.h"

#include "core/base/api.h"
#include "core/base/date_skeleton.h"
#include "core/base/errors.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>
#include <algorithm>

namespace calendar_import {

namespace {

// Fixed rather than the system's locale, so month names and AM/PM read the same on every device.
const QLocale &english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

std::optional<QDateTime> momentOf(const Json &value) {
    if (!value.is_string()) return std::nullopt;
    const QString text = json::toQString(value.get<std::string>()).trimmed();
    if (const auto time = api::isoTime(text); time && time->isValid()) return time;
    // A date alone (an all-day event's) reads as its midnight.
    const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
    // "2026-03-07" gives 7 March 00:00 UTC. The length test keeps longer text that failed as a
    // time from passing on its first ten characters alone.
    if (text.size() == 10 && day.isValid()) return day.startOfDay(Qt::UTC);
    return std::nullopt;
}

// Takes the day as written, with no zone conversion, so an all-day event cannot slip to the day
// before or after on a device far from UTC. Anything but a string gives an invalid date.
QDate dayOf(const Json &value) {
    return value.is_string() ? QDate::fromString(json::toQString(value.get<std::string>()).left(10), Qt::ISODate) : QDate();
}

} // namespace

QString readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FormatException(file.errorString());
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) throw FormatException(QString::fromUtf8(kTooLargeMessage));
    // A failed read can return no bytes or only some of them; this check tells that apart from an
    // empty or short file.
    if (file.error() != QFileDevice::NoError) throw FormatException(file.errorString());
    // Stateless makes a character cut off at the end of the file an error; otherwise the decoder
    // would hold the partial bytes back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding runs on the conversion to QString, so the result must be stored as one before
    // hasError() means anything.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw FormatException(QString::fromUtf8(kNotUtf8Message));
    return text;
}

QString dayLabel(const QDate &day) { return date_skeleton::format(day, QStringLiteral("yMMMd"), english()); }

QString importDateLabel(const Json &event) {
    const JsonValues values(event);
    const auto start = momentOf(values.value("starts_at"));
    const auto end = momentOf(values.value("ends_at"));
    if (!start || !end) return QStringLiteral("Date unavailable");
    if (values.flag("all_day")) {
        const QDate first = dayOf(values.value("starts_at"));
        // The end day is exclusive: 7 March to 8 March gives last = 7 March and one label, and 7
        // March to 10 March gives "Mar 7, 2026 – Mar 9, 2026". An end equal to the start falls
        // before first and also shows the single day.
        const QDate last = dayOf(values.value("ends_at")).addDays(-1);
        if (!first.isValid() || !last.isValid()) return QStringLiteral("Date unavailable");
        if (last <= first) return dayLabel(first);
        return dayLabel(first) + QStringLiteral(" – ") + dayLabel(last);
    }
    const QDateTime from = start->toLocalTime();
    const QDateTime until = end->toLocalTime();
    return english().toString(from, QStringLiteral("d MMM yyyy, h:mm AP")) + QStringLiteral(" – ") +
           english().toString(until, QStringLiteral("d MMM, h:mm AP")) + QStringLiteral(" (") +
           QTimeZone::systemTimeZone().abbreviation(from) + QLatin1Char(')');
}

QString importDetail(const Json &event) {
    const JsonValues values(event);
    // Being a duplicate outranks being all-day, and the zone is shown only when neither holds. The
    // series suffix is added to whichever was chosen, so a line can read "Already imported ·
    // skipped · recurring occurrence".
    QString detail = values.flag("duplicate") ? QStringLiteral("Already imported · skipped")
                     : values.flag("all_day") ? QStringLiteral("All day")
                                              : values.text("timezone");
    if (values.flag("from_series")) detail += QStringLiteral(" · recurring occurrence");
    return detail;
}

} // namespace calendar_import

CalendarImportModel::CalendarImportModel(QObject *parent) : KeyedListModel(parent) {}

int CalendarImportModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant CalendarImportModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.title + QLatin1Char('\n') + row.date + QLatin1Char('\n') + row.detail;
    case Qt::AccessibleTextRole: return row.title + QStringLiteral(", ") + row.date + QStringLiteral(", ") + row.detail;
    case Qt::CheckStateRole: return _selected.contains(row.key) ? Qt::Checked : Qt::Unchecked;
    case KeyRole: return row.key;
    case TitleRole: return row.title;
    case DateRole: return row.date;
    case DetailRole: return row.detail;
    case DuplicateRole: return row.duplicate;
    default: return {};
    }
}

Qt::ItemFlags CalendarImportModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    // A duplicate's box, and every box while locked, is shown but cannot change.
    if (!_rows[size_t(index.row())].duplicate && !_locked) flags |= Qt::ItemIsEnabled;
    return flags;
}

bool CalendarImportModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    // flags() carries the whole rule here: it lacks ItemIsEnabled for an index out of range, a
    // duplicate, or any row while locked.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsEnabled)) return false;
    setSelected(index.row(), value.toInt() == Qt::Checked);
    return true;
}

// Replaces rows and selection together; choices made on an earlier preview are dropped even for
// keys that return. The lock is left as it was.
void CalendarImportModel::setEvents(const Json &events) {
    std::vector<Row> incoming;
    std::vector<QString> keys;
    QSet<QString> seen;
    for (const Json &event : api::rows(events)) {
        const JsonValues values(event);
        const QString key = values.text("key");
        // One row per key: a key the preview lists twice is the same event.
        if (seen.contains(key)) continue;
        seen.insert(key);
        keys.push_back(key);
        incoming.push_back({.key = key,
                            .title = values.text("title"),
                            .date = calendar_import::importDateLabel(event),
                            .detail = calendar_import::importDetail(event),
                            .duplicate = values.flag("duplicate")});
    }
    // The selection is rebuilt before the rows, so a row read during the sync already has its new
    // check state.
    _selected.clear();
    for (const Row &row : incoming) {
        if (!row.duplicate) _selected.insert(row.key);
    }
    // keys[i] and incoming[i] describe the same event because they are pushed together above; the
    // callbacks rely on that shared index.
    syncKeyedRows(_rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return incoming[size_t(i)]; },
                  [&](int i) { _rows[size_t(i)] = incoming[size_t(i)]; });
    // A row whose key and texts stayed the same may still have a new check state, so all rows are
    // announced.
    allChanged();
}

void CalendarImportModel::clear() { setEvents(Json::array()); }

void CalendarImportModel::setLocked(bool locked) {
    if (_locked == locked) return;
    _locked = locked;
    // Item flags have no signal of their own; dataChanged is what makes views ask for them again.
    allChanged();
}

void CalendarImportModel::toggleAll() {
    QSet<QString> selectable;
    for (const Row &row : _rows) {
        if (!row.duplicate) selectable.insert(row.key);
    }
    // With keys a and b selectable and only a selected, this is false and both become selected;
    // the next call clears them. With nothing selectable it is true, and the empty selection is
    // cleared again.
    const bool all = std::all_of(selectable.cbegin(), selectable.cend(), [this](const QString &key) { return _selected.contains(key); });
    if (all) {
        _selected.clear();
    } else {
        _selected.unite(selectable);
    }
    allChanged();
}

void CalendarImportModel::setSelected(int row, bool selected) {
    if (row < 0 || row >= int(_rows.size()) || _rows[size_t(row)].duplicate) return;
    const QString &key = _rows[size_t(row)].key;
    // An unchanged state emits nothing, so a handler that writes the same value back does not
    // start a loop.
    if (_selected.contains(key) == selected) return;
    if (selected) {
        _selected.insert(key);
    } else {
        _selected.remove(key);
    }
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
    Q_EMIT selectionChanged();
}

bool CalendarImportModel::isSelected(int row) const {
    return row >= 0 && row < int(_rows.size()) && _selected.contains(_rows[size_t(row)].key);
}

QStringList CalendarImportModel::selectedKeys() const {
    QStringList keys(_selected.cbegin(), _selected.cend());
    // QSet has no dependable order; sorting makes the same selection give the same list. The order
    // is by text, so "10" comes before "9".
    std::sort(keys.begin(), keys.end());
    return keys;
}

void CalendarImportModel::allChanged() {
    // An empty list has no first or last index to announce, but the count may just have dropped to
    // zero, so selectionChanged is still sent.
    if (!_rows.empty()) Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1));
    Q_EMIT selectionChanged();
}
