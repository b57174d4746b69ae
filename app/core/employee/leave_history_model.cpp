/*
 * Holds an employee's leave requests as rows of ready-made texts and serves them to Qt views by
 * role. assign() takes a new list, drops repeated ids and brings the rows in line with it by id;
 * makeRow() reads the JSON, and data() only hands out what is stored. Views learn of changes from
 * the signals sent on the way, so _rows must change through assign() alone.
 */
#include "core/employee/leave_history_model.h"

#include "core/base/api.h"
#include "core/base/keyed_rows.h"
#include "core/business_common/business.h"

namespace {

const QString kHalfDay = QStringLiteral(" · Half day");

} // namespace

LeaveHistoryModel::LeaveHistoryModel(QObject *parent) : KeyedListModel(parent) {}

LeaveHistoryModel::~LeaveHistoryModel() = default;

int LeaveHistoryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QHash<int, QByteArray> LeaveHistoryModel::roleNames() const {
    return {{IdRole, "requestId"},       {TypeRole, "typeName"},       {StatusRole, "status"},
            {FromRole, "from"},          {ToRole, "to"},               {StartDateRole, "startDate"},
            {EndDateRole, "endDate"},    {WorkingDaysRole, "workingDays"}, {Level1Role, "level1"},
            {Level2Role, "level2"},      {ReasonRole, "reason"},       {CanCancelRole, "canCancel"}};
}

QVariant LeaveHistoryModel::data(const QModelIndex &index, int role) const {
    // Turns away invalid indexes, rows out of range, child indexes and indexes of another model
    // before _rows is read without a bounds check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TypeRole:
        return row.type;
    case IdRole:
        // int64_t is a plain long on some platforms; the cast fixes the variant's type to the
        // qint64 the role promises.
        return qint64(row.id);
    case StatusRole:
        return row.status;
    case FromRole:
        return row.from;
    case ToRole:
        return row.to;
    case StartDateRole:
        return row.startDate;
    case EndDateRole:
        return row.endDate;
    case WorkingDaysRole:
        return row.workingDays;
    case Level1Role:
        return row.level1;
    case Level2Role:
        return row.level2;
    case ReasonRole:
        return row.reason;
    case CanCancelRole:
        return row.canCancel;
    case Qt::AccessibleTextRole:
        return row.accessible;
    default:
        return {};
    }
}

int LeaveHistoryModel::rowOf(int64_t id) const {
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].id == id) return int(i);
    }
    return -1;
}

LeaveHistoryModel::Row LeaveHistoryModel::makeRow(const Json &request) {
    const JsonValues values(request);
    Row row;
    row.id = values.number("id");
    row.type = values.text("type_name");
    row.status = values.text("status");
    row.startDate = values.text("start_date");
    row.endDate = values.text("end_date");
    // Only from and to carry the half-day mark, while startDate and endDate stay as sent:
    // "2025-03-10" with a start half day gives from "2025-03-10 · Half day".
    row.from = row.startDate + (values.flag("start_half_day") ? kHalfDay : QString());
    row.to = row.endDate + (values.flag("end_half_day") ? kHalfDay : QString());
    row.workingDays = values.text("working_days");
    row.level1 = values.text("l1_approver");
    row.level2 = values.text("l2_approver");
    row.reason = values.text("reason");
    row.canCancel = values.flag("can_cancel");
    // These five parts are always spoken. The approvers and the reason follow only when they have
    // text, so no label is read out without its value.
    QStringList parts{row.type, business::businessStatus(row.status), QStringLiteral("From ") + row.from,
                      QStringLiteral("To ") + row.to, QStringLiteral("Working days ") + row.workingDays};
    if (!row.level1.isEmpty()) parts << QStringLiteral("Level 1 ") + row.level1;
    if (!row.level2.isEmpty()) parts << QStringLiteral("Level 2 ") + row.level2;
    if (!row.reason.isEmpty()) parts << QStringLiteral("Reason ") + row.reason;
    if (row.canCancel) parts << QStringLiteral("Press Enter to cancel this request");
    row.accessible = parts.join(QStringLiteral(", "));
    return row;
}

void LeaveHistoryModel::assign(const Json &requests) {
    const keyed_rows::ById unique = keyed_rows::firstOfEachId(requests);
    syncKeyedRows(
        _rows, unique.keys, [](const Row &row) { return row.id; },
        [&](int i) { return makeRow(*unique.rows[size_t(i)]); },
        [&](int i) {
            // The same i indexes the new list and _rows, so row i must already hold the request
            // with key i when this runs. Comparing whole rows means a reload without changes emits
            // nothing; a field added to Row joins the comparison by itself.
            Row fresh = makeRow(*unique.rows[size_t(i)]);
            Row &kept = _rows[size_t(i)];
            if (fresh == kept) return;
            kept = std::move(fresh);
            const QModelIndex at = index(i, 0);
            // No roles are named, which tells views that any of them may have changed.
            Q_EMIT dataChanged(at, at);
        });
}
