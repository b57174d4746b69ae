#pragma once
// "Up next" beside the calendar: the first five loaded events, in start order, of calendars that
// are not hidden and whose end is still to come (an event without a readable end is left out).
// Only events of the loaded window can appear. Rows are keyed by occurrence, so a reload or a
// minute passing changes only the rows that changed.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QDateTime>
#include <QRgb>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

class CalendarEvents;

class CalendarUpNextModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // the title, also Qt::DisplayRole
        WhenRole,                     // the local start as "EEE d, HH:mm" (empty when unreadable)
        ColorRole,                    // QRgb of the calendar
        KeyRole,                      // the occurrence's key
    };
    // Qt::AccessibleTextRole: "title, when".

    static constexpr int kLimit = 5;

    using KeyedListModel::KeyedListModel;

    void assign(const CalendarEvents &events, const QSet<int64_t> &hidden, const QDateTime &now);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The event of a row, or null.
    const Json *event(int row) const;

private:
    struct Row {
        QString key;
        QString title;
        QString when;
        QRgb color = 0;
        Json event;
    };
    std::vector<Row> _rows;
};
