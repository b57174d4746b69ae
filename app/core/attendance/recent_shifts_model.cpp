/*
 * Turns the server's list of shifts into rows a view can show, and carries later lists over into
 * the rows already there. assign gives each shift a key, makeRow reads its JSON into plain fields,
 * and sameAs decides whether a kept row has to change at all. data answers from those fields; for
 * the dates and the accessible sentence it first calls format, which fills them once per row. A
 * changed shift replaces its row whole, and so is formatted anew.
 */
#include "core/attendance/recent_shifts_model.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"

#include <QSet>

RecentShiftsModel::RecentShiftsModel(QObject *parent) : KeyedListModel(parent) {}

RecentShiftsModel::~RecentShiftsModel() = default;

int RecentShiftsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QHash<int, QByteArray> RecentShiftsModel::roleNames() const {
    return {{IdRole, "shiftId"},   {CheckedInRole, "checkedIn"}, {DurationRole, "duration"}, {CheckedOutRole, "checkedOut"},
            {LateRole, "late"},    {NotesRole, "notes"},         {OpenRole, "open"},           {LinesRole, "lines"}};
}

QVariant RecentShiftsModel::data(const QModelIndex &index, int role) const {
    // Turns away an invalid index, one with a parent and a row past the end, so the unchecked
    // access to _rows below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case CheckedInRole:
        row.format();
        return row.checkedIn;
    case IdRole:
        return qint64(row.id);
    case DurationRole:
        return row.duration;
    case CheckedOutRole:
        row.format();
        return row.checkedOut;
    case LateRole:
        return row.late;
    case NotesRole:
        return row.notes;
    case OpenRole:
        return row.open;
    case LinesRole:
        // One int tells a view which optional lines a row has: late and notes together give 1 | 2
        // = 3.
        return (row.late.isEmpty() ? 0 : int(HasLate)) | (row.notes.isEmpty() ? 0 : int(HasNotes));
    case Qt::AccessibleTextRole:
        row.format();
        return row.accessible;
    case Qt::ToolTipRole:
        return row.notes.isEmpty() ? QVariant() : QVariant(row.notes);
    default:
        return {};
    }
}

QString RecentShiftsModel::duration(int64_t minutes) {
    if (minutes < 0) minutes = 0;
    return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60) + QStringLiteral("m");
}

RecentShiftsModel::Row RecentShiftsModel::makeRow(const Json &shift, QString key) {
    const JsonValues values(shift);
    Row row;
    row.key = std::move(key);
    row.id = values.number("id");
    // Only true or the number 1: the text "1" is not an open shift.
    row.open = values.flag("is_open");
    row.checkedInAt = values.value("checked_in_at");
    row.checkedOutAt = values.value("checked_out_at");
    row.duration = row.open ? QStringLiteral("In progress") : duration(values.number("duration_minutes"));
    if (values.flag("is_late")) row.late = QString::number(values.number("minutes_late")) + QStringLiteral(" minutes late");
    row.notes = values.text("notes");
    return row;
}

// The key is left out because the rows compared already share it, and the formatted texts because
// they derive from the fields compared here.
bool RecentShiftsModel::Row::sameAs(const Row &other) const {
    return id == other.id && open == other.open && checkedInAt == other.checkedInAt && checkedOutAt == other.checkedOutAt &&
           duration == other.duration && late == other.late && notes == other.notes;
}

void RecentShiftsModel::Row::format() const {
    if (formatted) return;
    formatted = true;
    checkedIn = employee::employeeDate(checkedInAt);
    checkedOut = open ? QStringLiteral("Check-out pending") : QStringLiteral("Checked out ") + employee::employeeDate(checkedOutAt);
    // Built from checkedIn and checkedOut, so it has to come after both.
    accessible = checkedIn + QStringLiteral(", ") + duration + QStringLiteral(", ") + checkedOut;
    if (!late.isEmpty()) accessible += QStringLiteral(", ") + late;
    if (!notes.isEmpty()) accessible += QStringLiteral(", ") + notes;
}

void RecentShiftsModel::assign(const Json &shifts) {
    std::vector<QString> keys;
    if (shifts.is_array()) {
        keys.reserve(shifts.size());
        QSet<int64_t> seen;
        for (size_t i = 0; i < shifts.size(); ++i) {
            const int64_t id = api::numberOf(JsonValues(shifts[i]).value("id"));
            // Two shifts the server sent under one id are still two shifts.
            if (id > 0 && !seen.contains(id)) {
                seen.insert(id);
                keys.push_back(QStringLiteral("id:") + QString::number(id));
            } else {
                // For the ids 7, 7 and none the keys are id:7, at:1 and at:2. The prefixes keep
                // position 7 from being mistaken for id 7.
                keys.push_back(QStringLiteral("at:") + QString::number(i));
            }
        }
    }
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; },
        [&](int i) { return makeRow(shifts[size_t(i)], keys[size_t(i)]); },
        [&](int i) {
            Row fresh = makeRow(shifts[size_t(i)], keys[size_t(i)]);
            Row &kept = _rows[size_t(i)];
            // An equal row stays as it is, with its formatted dates and without a signal to the
            // view.
            if (fresh.sameAs(kept)) return;
            kept = std::move(fresh);
            const QModelIndex at = index(i, 0);
            // No roles are named, which tells the view that all of them may have changed.
            Q_EMIT dataChanged(at, at);
        });
}
