#pragma once
// The agenda's rows: for each day of a range that has events of visible calendars, a header row
// and one row per event of that day (an event of several days under each of them), in start
// order. Rows are keyed by day and occurrence, so a reload changes only the rows that changed.

#include "core/base/keyed_list_model.h"
#include "core/base/json.h"

#include <QDate>
#include <QRgb>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

class CalendarEvents;

class CalendarAgendaModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        HeaderRole = Qt::UserRole + 1, // bool: a day's header
        DayRole,                       // QDate
        TitleRole,                     // the event's title, or the header's day text
        TimesRole,                     // "All day" or "HH:mm – HH:mm", " · " the calendar, " · " the place
        ColorRole,                     // QRgb of the calendar
        MeetingRole,                   // bool
        CanJoinRole,                   // bool
        KeyRole,                       // the occurrence's key
    };

    using KeyedListModel::KeyedListModel;

    // The rows of `days` days from `first`, of calendars not in `hidden`.
    void assign(const CalendarEvents &events, const QSet<int64_t> &hidden, QDate first, int days);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The event of an event row, or null.
    const Json *event(int row) const;
    // The rows of events (headers not counted).
    int eventRows() const;

    // "Monday, 2 June" and the times line of an event row, as the rows show them.
    static QString dayText(QDate day);
    static QString timesText(const Json &event);

private:
    struct Row {
        QString key;
        bool header = false;
        QDate day;
        QString title;
        QString times;
        QRgb color = 0;
        bool meeting = false;
        bool canJoin = false;
        Json event;
        bool operator==(const Row &other) const;
    };
    std::vector<Row> _rows;
};
