/*
 * Turns the server's JSON rows into ready strings and serves them to the view by role. setRows
 * converts the whole page first, gives each row a unique key and then lets syncKeyedRows bring
 * _rows in line with it, so the view keeps the rows that stay. The free functions hold the
 * fallback rules for each text, and rowOf calls them once per row. data afterwards only reads
 * those strings, so a change of format shows after the next setRows.
 */
#include "features/finance_documents/finance_register_model.h"

#include "core/base/api.h"
#include "core/business_common/money.h"

#include <QSet>

namespace finance_register {

namespace {

// The first non-empty text of the keys, in order.
QString registerFirstText(const JsonValues &values, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        QString text = values.text(key);
        if (!text.isEmpty()) return text;
    }
    return {};
}

} // namespace

QString documentText(const Json &row) {
    const JsonValues values(row);
    const QString number = values.text("number");
    if (!number.isEmpty()) return number;
    // A row without a number is named by its id: id 12 gives "Draft #12".
    return QStringLiteral("Draft #") + QString::number(values.number("id"));
}

QString dateText(const Json &row) { return registerFirstText(JsonValues(row), {"date", "transfer_date"}); }

QString counterpartyText(const Json &row) {
    const JsonValues values(row);
    const QString named = registerFirstText(values, {"payee", "payer", "description"});
    if (!named.isEmpty()) return named;
    // Reached by rows that name no party and have no description: "Main" and "Till" give "Main →
    // Till". cardTitle shows just "Main" for the same row.
    return values.text("from") + QStringLiteral(" → ") + values.text("to");
}

QString amountText(const Json &row, const QString &totalCurrency) {
    const JsonValues values(row);
    const Json &total = values.value("total");
    // The test is for null, not for zero: a total of 0 beside an amount of 50 is shown as 0.
    const Json &amount = total.is_null() ? values.value("amount") : total;
    return money::formatMoney(amount, totalCurrency.isEmpty() ? values.text("currency_code") : totalCurrency);
}

QString cardTitle(const Json &row) {
    const JsonValues values(row);
    const QString number = values.text("number");
    return (number.isEmpty() ? QStringLiteral("Draft") : number) + QStringLiteral(" · ") +
           registerFirstText(values, {"payee", "payer", "description", "from"});
}

} // namespace finance_register

FinanceRegisterModel::FinanceRegisterModel(QObject *parent) : KeyedListModel(parent) {}

FinanceRegisterModel::Row FinanceRegisterModel::rowOf(const Json &row, const QString &totalCurrency) {
    // key stays empty here, because it depends on the rows before this one; setRows fills it in.
    Row made;
    made.id = JsonValues(row).number("id");
    made.document = finance_register::documentText(row);
    made.date = finance_register::dateText(row);
    made.counterparty = finance_register::counterpartyText(row);
    made.amount = finance_register::amountText(row, totalCurrency);
    made.cardTitle = finance_register::cardTitle(row);
    return made;
}

void FinanceRegisterModel::setRows(const Json &rows, const QString &totalCurrency) {
    const Json list = api::rows(rows);
    std::vector<Row> incoming;
    incoming.reserve(list.size());
    std::vector<QString> keys;
    keys.reserve(list.size());
    // A server that lists one id twice still gives each row a key of its own.
    QSet<QString> seen;
    seen.reserve(int(list.size()));
    for (const Json &item : list) {
        Row row = rowOf(item, totalCurrency);
        QString key = QString::number(row.id);
        // The row's position makes a repeated key unique: ids 7, 7 and 9 become "7", "7#1" and
        // "9". A plain id holds no "#", so the two forms cannot clash.
        if (seen.contains(key)) key += QLatin1Char('#') + QString::number(incoming.size());
        seen.insert(key);
        row.key = key;
        keys.push_back(key);
        incoming.push_back(std::move(row));
    }
    // keys and incoming run in parallel, so one position i serves both. The last callback compares
    // the kept row with the new one and signals only real differences, which spares unchanged rows
    // a repaint.
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return incoming[size_t(i)]; },
        [&](int i) {
            Row &kept = _rows[size_t(i)];
            if (kept == incoming[size_t(i)]) return;
            kept = incoming[size_t(i)];
            Q_EMIT dataChanged(index(i), index(i));
        });
}

// Goes through setRows rather than emptying _rows directly, so that views are told of the removed
// rows.
void FinanceRegisterModel::clear() { setRows(Json::array(), {}); }

int FinanceRegisterModel::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant FinanceRegisterModel::data(const QModelIndex &index, int role) const {
    // checkIndex also tests the row against rowCount, which keeps the access to _rows below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case DocumentRole: return row.document;
    case Qt::AccessibleTextRole:
        // The rows are painted, not made of labels, so a screen reader gets all four columns as
        // one text.
        return row.document + QStringLiteral(", ") + row.date + QStringLiteral(", ") + row.counterparty +
               QStringLiteral(", ") + row.amount;
    // The cast fixes the type stored in the QVariant, as int64_t is not the same type as qint64 on
    // every platform.
    case IdRole: return qint64(row.id);
    case DateRole: return row.date;
    case CounterpartyRole: return row.counterparty;
    case AmountRole: return row.amount;
    case CardTitleRole: return row.cardTitle;
    default: return {};
    }
}

QHash<int, QByteArray> FinanceRegisterModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(DocumentRole, "document");
    names.insert(DateRole, "date");
    names.insert(CounterpartyRole, "counterparty");
    names.insert(AmountRole, "amount");
    names.insert(CardTitleRole, "cardTitle");
    return names;
}

int64_t FinanceRegisterModel::idAt(int row) const {
    // A row outside the page gives 0 instead of reading past the vector.
    return row >= 0 && row < int(_rows.size()) ? _rows[size_t(row)].id : 0;
}
