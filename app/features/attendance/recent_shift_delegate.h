#pragma once
// Paints one recent shift as a card: the check-in time in semi-bold with the duration (or "In
// progress") 16 to its right; 8 below, the check-out ("Check-out pending" while open); when late,
// the minutes late in the accent red; when there are notes, the notes on one line, cut with an
// ellipsis (the whole text is the row's tooltip and part of its accessible name). A row is as high
// as the lines it has, which its roles tell without measuring any text, so ten thousand rows are
// measured cheaply. Fonts and metrics are made once per theme and text scale.

#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <optional>

class RecentShiftDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RecentShiftDelegate(QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Fonts {
        qreal scale = 0;
        bool dark = false;
        QFont title, detail;
        std::optional<QFontMetricsF> titleMetrics, detailMetrics;
    };
    const Fonts &fonts() const;

    QWidget *_view;
    mutable Fonts _fonts;
};
