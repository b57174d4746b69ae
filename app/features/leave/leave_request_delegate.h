#pragma once
// Paints one leave request of the history (LeaveHistoryModel) as a card: the type in semibold with
// its status chip at the right; the details as label and value pairs, one to three a row by width
// ("From", "To", "Working days", "Level 1" and "Level 2" when given, "Reason" across the card,
// wrapped); and, for a request that can be cancelled, a text button at the right, "Cancel request"
// or "Cancelling…", drawn disabled while the view refuses cancelling. Rows are as tall as their
// content at the view's width; fonts and metrics are made once per theme and text scale, so
// measuring ten thousand rows stays cheap.

#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <optional>

class LeaveHistoryView;

class LeaveRequestDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LeaveRequestDelegate(LeaveHistoryView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the row's cancel button is drawn in a row of that rectangle; empty without one.
    QRectF cancelRect(const QRect &row, const QModelIndex &index) const;

private:
    struct Fonts {
        qreal scale = 0;
        bool dark = false;
        QFont title, chip, label, value, button;
        std::optional<QFontMetricsF> titleMetrics, labelMetrics, valueMetrics, buttonMetrics;
    };
    const Fonts &fonts() const;
    int rowWidth(const QStyleOptionViewItem &option) const;
    // Lays the card out in a row of the rectangle; paints it with a painter. Gives the row's
    // height and, through `button`, the cancel button's place.
    qreal layout(const QRectF &row, const QModelIndex &index, QPainter *painter, QRectF *button) const;
    // The bottom of what the card shows above its cancel button, in a row measured before.
    qreal contentBottom(const QRectF &row, const QModelIndex &index) const;

    LeaveHistoryView *_view;
    mutable Fonts _fonts;
};
