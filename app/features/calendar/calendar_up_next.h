#pragma once
// "Up next" in the calendar page's sidebar: a list view over CalendarUpNextModel, one dense row per
// event with its calendar's colour, the title (at most two lines, cut with an ellipsis) over the
// start. It is as tall as its rows (the sidebar scrolls, not the list) and hidden while empty.
// A click, or Enter on the current row, opens the event.

#include "core/base/json.h"

#include <QListView>

class CalendarUpNextModel;

class CalendarUpNext : public QListView {
    Q_OBJECT
public:
    CalendarUpNext(CalendarUpNextModel *model, QWidget *parent = nullptr);

    CalendarUpNextModel *upNext() const { return _model; }

Q_SIGNALS:
    void openEvent(const Json &event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void open(const QModelIndex &index);
    void fitHeight();

    CalendarUpNextModel *_model;
    int _fittedWidth = -1;
};
