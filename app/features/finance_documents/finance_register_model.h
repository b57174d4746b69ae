#pragma once
// The rows of one page of a document register, keyed by the record id: a new page becomes removes,
// inserts, moves and changes of single rows. Every text a row shows is worked out once when the
// page arrives, so painting and measuring ten thousand rows reads ready-made strings.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace finance_register {

// The "Document" column: the row's "number" when not empty, else "Draft #" and its id.
QString documentText(const Json &row);
// The row's "date", else its "transfer_date", else empty.
QString dateText(const Json &row);
// The row's "payee", else "payer", else "description", else "from", " → " and "to".
QString counterpartyText(const Json &row);
// The row's "total" (else "amount") as money, in the register's total currency when there is one,
// else in the row's "currency_code".
QString amountText(const Json &row, const QString &totalCurrency);
// The card's title: the "number" ("Draft" without one), " · ", and the "payee", else "payer", else
// "description", else "from".
QString cardTitle(const Json &row);

} // namespace finance_register

class FinanceRegisterModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DocumentRole,
        DateRole,
        CounterpartyRole,
        AmountRole,
        CardTitleRole,
    };

    explicit FinanceRegisterModel(QObject *parent = nullptr);

    // The page's rows (maps) with the currency the server totals them in (empty: each row's own).
    void setRows(const Json &rows, const QString &totalCurrency);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int64_t idAt(int row) const;

private:
    struct Row {
        QString key;
        int64_t id = 0;
        QString document, date, counterparty, amount, cardTitle;
        bool operator==(const Row &other) const {
            return id == other.id && document == other.document && date == other.date &&
                   counterparty == other.counterparty && amount == other.amount && cardTitle == other.cardTitle;
        }
    };
    static Row rowOf(const Json &row, const QString &totalCurrency);

    std::vector<Row> _rows;
};
