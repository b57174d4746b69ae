#pragma once
// A grid of finance page cards (FinancePageDelegate) on a list view, in rows that fill its width:
// 3 columns from 660 logical pixels of available width, 2 from 420, else 1, cards 14 apart and 96
// high. The available width is the viewport's less the 7 the outer cards keep at each side, so a
// card is (width − 14 × (columns − 1)) / columns wide.
//
// A click on a card or Enter on the current one opens it; a click on its pin button, or P on the
// current card, pins or unpins it. Grown to its content (fitContent) it scrolls with the page
// around it instead of by itself.

#include <QListView>

class FinancePageGrid : public QListView {
    Q_OBJECT
public:
    static int columns(int availableWidth);
    static int cardWidth(int availableWidth);

    explicit FinancePageGrid(QWidget *parent = nullptr);

    // Whether the grid is as high as its rows (no scrolling of its own).
    void setFitContent(bool fit);
    int columnCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void opened(const QModelIndex &index);
    void pinRequested(const QModelIndex &index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void relayout();
    int contentHeight() const;

    bool _fit = false;
    QPersistentModelIndex _pressed;
    bool _pressedPin = false;
};
