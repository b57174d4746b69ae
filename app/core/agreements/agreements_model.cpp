/*
 * Keeps one prepared Row per agreement and answers data from those rows alone. assign drops
 * repeated ids and lets syncKeyedRows bring _rows into line with the new keys, using makeRow both
 * for new rows and to refresh kept ones.
 */
#include "core/agreements/agreements_model.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"
#include "core/base/keyed_rows.h"

AgreementsModel::AgreementsModel(QObject *parent) : KeyedListModel(parent) {}

AgreementsModel::~AgreementsModel() = default;

// A flat list: a valid parent is a row, and rows have no children.
int AgreementsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QHash<int, QByteArray> AgreementsModel::roleNames() const {
    return {{IdRole, "agreementId"}, {TitleRole, "title"}, {DetailRole, "detail"}, {AwaitingRole, "awaiting"}};
}

QVariant AgreementsModel::data(const QModelIndex &index, int role) const {
    // Keeps a foreign or out-of-range index from reading outside the vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case IdRole:
        // int64_t can be a different type from qint64 (long on 64-bit Linux), so the cast fixes
        // the type the variant holds.
        return qint64(row.id);
    case DetailRole:
        return row.detail;
    case AwaitingRole:
        return row.awaiting;
    case Qt::AccessibleTextRole:
        return row.accessible;
    default:
        return {};
    }
}

AgreementsModel::Row AgreementsModel::makeRow(const Json &agreement) {
    const JsonValues values(agreement);
    Row row;
    row.id = values.number("id");
    row.title = values.text("title");
    if (row.title.isEmpty()) row.title = QStringLiteral("Agreement");
    row.awaiting = values.flag("can_sign");
    // Version "2" with can_sign set reads "Version 2 · Awaiting your signature"; without it, the
    // second half is the signing date.
    row.detail = QStringLiteral("Version ") + values.text("version") + QStringLiteral(" · ") +
                 (row.awaiting ? QStringLiteral("Awaiting your signature")
                               : QStringLiteral("Signed ") + employee::employeeDate(values.value("signed_at")));
    row.accessible = row.title + QStringLiteral(", ") + row.detail;
    return row;
}

void AgreementsModel::assign(const Json &rows) {
    const keyed_rows::ById unique = keyed_rows::firstOfEachId(rows);
    syncKeyedRows(
        _rows, unique.keys, [](const Row &row) { return row.id; },
        [&](int i) { return makeRow(*unique.rows[size_t(i)]); },
        [&](int i) {
            Row fresh = makeRow(*unique.rows[size_t(i)]);
            Row &kept = _rows[size_t(i)];
            // An unchanged row emits nothing and so causes no repaint. The accessible text needs
            // no comparison, being built from title and detail.
            if (fresh.title == kept.title && fresh.detail == kept.detail && fresh.awaiting == kept.awaiting) return;
            kept = std::move(fresh);
            const QModelIndex at = index(i, 0);
            Q_EMIT dataChanged(at, at, {Qt::DisplayRole, TitleRole, DetailRole, AwaitingRole, Qt::AccessibleTextRole});
        });
}
