#pragma once
// The leave requests of the employee's leave record as a list model keyed by id, in the server's
// order. What a row shows is worked out once when the row is made, so painting and measuring ten
// thousand rows reads no JSON.
//
//     LeaveHistoryModel history;  history.assign(JsonValues(record).list("requests"));

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QString>
#include <cstdint>
#include <vector>

class LeaveHistoryModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // qint64 "id" read as a whole number (0 when it is not one)
        TypeRole,                  // "type_name"; also Qt::DisplayRole
        StatusRole,                // "status" as sent (the chip labels and colours it)
        FromRole,                  // "start_date", and " · Half day" when "start_half_day" is true or 1
        ToRole,                    // "end_date", likewise with "end_half_day"
        StartDateRole,             // "start_date" as sent
        EndDateRole,               // "end_date" as sent
        WorkingDaysRole,           // "working_days"
        Level1Role,                // "l1_approver" (may be empty)
        Level2Role,                // "l2_approver" (may be empty)
        ReasonRole,                // "reason" (may be empty)
        CanCancelRole,             // bool: "can_cancel" is true or 1
    };
    // Qt::AccessibleTextRole: the type, the status label and the details in one line.

    explicit LeaveHistoryModel(QObject *parent = nullptr);
    ~LeaveHistoryModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list becomes these requests, in this order; a later request with an id already listed is
    // left out.
    void assign(const Json &requests);
    int64_t idAt(int row) const { return _rows[size_t(row)].id; }
    // The row of the request, or -1.
    int rowOf(int64_t id) const;

private:
    struct Row {
        int64_t id = 0;
        QString type, status, from, to, startDate, endDate, workingDays, level1, level2, reason, accessible;
        bool canCancel = false;
        bool operator==(const Row &) const = default;
    };
    static Row makeRow(const Json &request);

    std::vector<Row> _rows;
};
