#pragma once
// The loaded agreements as a list model keyed by id, in list order. What a row shows is worked out
// once when the row is made, so painting and measuring ten thousand rows reads no JSON.
//
//     AgreementsModel rows;  rows.assign(agreements::mergeById(current, page["agreements"]));

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QString>
#include <cstdint>
#include <vector>

class AgreementsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // qint64 "id" read as a whole number (0 when it is not one)
        TitleRole,                 // "title", or "Agreement"; also Qt::DisplayRole
        DetailRole,                // "Version <version> · Awaiting your signature" or "... · Signed <date>"
        AwaitingRole,              // bool: "can_sign" is true or 1
    };
    // Qt::AccessibleTextRole: the title and the detail in one line.

    explicit AgreementsModel(QObject *parent = nullptr);
    ~AgreementsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list becomes these agreements, in this order; each id once (agreements::mergeById gives
    // such a list; a later row with an id already listed is left out).
    void assign(const Json &rows);
    int64_t idAt(int row) const { return _rows[size_t(row)].id; }

private:
    struct Row {
        int64_t id = 0;
        QString title, detail, accessible;
        bool awaiting = false;
    };
    static Row makeRow(const Json &agreement);

    std::vector<Row> _rows;
};
