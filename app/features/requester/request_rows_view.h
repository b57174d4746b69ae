#pragma once
// The requests of a list screen as cards (RequestRowDelegate) on a list view: pixel scrolling, rows
// as tall as their content at the view's width, no selection (a row opens; it is not picked), the
// hovered card marked, and Enter on the current row reported as a click is.

#include <QListView>

class RequestRowsView : public QListView {
    Q_OBJECT
public:
    explicit RequestRowsView(QWidget *parent = nullptr);

Q_SIGNALS:
    // A row was clicked, or Enter pressed on the current one.
    void opened(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void doItemsLayout() override;
};
