#pragma once
// The attendance record's recent shifts as a list model, in the record's order, keyed by the
// shift's "id". What a row shows is worked out when the row is made, except its two dates, which
// are formatted the first time a row is shown (a date with its time zone costs more than the rest
// of a row together) and kept; measuring a row reads one number and no JSON.
//
//     RecentShiftsModel shifts;  shifts.assign(record["recent"]);

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QString>
#include <cstdint>
#include <vector>

class RecentShiftsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // qint64 "id" read as a whole number (0 when it is not one)
        CheckedInRole,             // employee::employeeDate of "checked_in_at"; also Qt::DisplayRole
        DurationRole,              // "In progress" while open, else "<h>h <m>m" of "duration_minutes"
        CheckedOutRole,            // "Check-out pending" while open, else "Checked out <date>"
        LateRole,                  // "<n> minutes late" when "is_late", else empty
        NotesRole,                 // the text of "notes"; empty when none
        OpenRole,                  // bool: "is_open" is true or 1
        LinesRole,                 // int: the optional lines a row has (HasLate | HasNotes)
    };
    enum Line { HasLate = 1, HasNotes = 2 };
    // Qt::AccessibleTextRole: every shown line in one sentence; Qt::ToolTipRole: the notes.

    explicit RecentShiftsModel(QObject *parent = nullptr);
    ~RecentShiftsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows become these shifts, in this order (anything but a list: none). A shift whose id is
    // missing, not a whole number or listed before keeps its own place, keyed by its position.
    void assign(const Json &shifts);

    // "2h 5m" for 125 minutes; a negative count reads as 0.
    static QString duration(int64_t minutes);

private:
    struct Row {
        QString key;
        int64_t id = 0;
        // The server's "checked_in_at" and "checked_out_at", as sent.
        Json checkedInAt, checkedOutAt;
        QString duration, late, notes;
        bool open = false;
        // Worked out on first use (dates()).
        mutable QString checkedIn, checkedOut, accessible;
        mutable bool formatted = false;

        bool sameAs(const Row &other) const;
        void format() const;
    };
    static Row makeRow(const Json &shift, QString key);

    std::vector<Row> _rows;
};
