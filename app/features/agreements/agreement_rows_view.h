#pragma once
// The agreements of the list as cards (AgreementRowDelegate) on a list view: pixel scrolling, rows
// of one height, no selection (a row opens; it is not picked), the hovered card marked, and Enter
// on the current row reported as a click is.

#include <QListView>

class AgreementRowsView : public QListView {
    Q_OBJECT
public:
    explicit AgreementRowsView(QWidget *parent = nullptr);

Q_SIGNALS:
    // A row was clicked, or Enter pressed on the current one.
    void opened(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
