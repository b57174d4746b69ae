#pragma once
// A finance page as a card of the directory's grid: its glyph in a small tinted square, its title
// on up to three lines, and a pin button at the top right ("Pin " or "Unpin " and the title).
// The card fills its grid cell less 7 on every side, so neighbouring cards stand 14 apart. The view
// tells a click on the pin button (pinRect) from a click on the card.

#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <optional>

class FinancePageDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kInset = 7;
    static constexpr int kCardHeight = 96;

    explicit FinancePageDelegate(QWidget *view);

    // The pin button of the card drawn in a cell.
    static QRectF pinRect(const QRect &cell);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Fonts {
        qreal scale = 0;
        QFont title;
        std::optional<QFontMetricsF> titleMetrics;
    };
    const Fonts &fonts() const;

    QWidget *_view;
    mutable Fonts _fonts;
};
