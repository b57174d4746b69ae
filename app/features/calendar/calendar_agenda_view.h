#pragma once
// The agenda: the loaded days that have visible events, each under a header ("Monday, 2 June"),
// one row per event with its calendar's icon, title, times, calendar and place, and at the right
// "Join meeting" for a meeting that can be joined. A list view over CalendarAgendaModel, painted by
// its delegate (plain text only); Enter or a click opens an event, J or a click on the join button
// joins it. Without events and while no load runs it shows "No upcoming events".

#include "core/calendar/calendar_agenda_model.h"
#include "features/calendar/calendar_view_state.h"

#include <QDate>
#include <QListView>

class EmptyState;
class QStackedLayout;

class CalendarAgendaView : public QWidget {
    Q_OBJECT
public:
    CalendarAgendaView(const CalendarViewState &state, QWidget *parent = nullptr);

    // Lists `days` days from `first` (the agenda: 30 from the focus; the compact month: its day).
    void showDays(QDate first, int days);
    void setLoading(bool loading);
    // The empty state's texts: the agenda's, or the compact month's for one day.
    bool emptyShown() const;
    QListView *list() const { return _list; }
    CalendarAgendaModel *model() const { return _model; }
    // Where a row's "Join meeting" button lies, in the list's viewport.
    QRect joinRect(const QModelIndex &index) const;

Q_SIGNALS:
    void openEvent(const Json &event);
    void join(const Json &event);

private:
    void activate(const QModelIndex &index, QPoint at);
    void showEmpty();

    const CalendarViewState &_state;
    CalendarAgendaModel *_model;
    QListView *_list;
    EmptyState *_empty = nullptr;
    QStackedLayout *_stack;
    QWidget *_emptyHolder;
    int _days = 30;
    bool _loading = false;
};
