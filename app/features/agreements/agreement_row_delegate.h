#pragma once
// Paints one agreement of the list as a card: an icon in the accent colour (one for an agreement
// awaiting the signature, another for a signed one), the title in semi-bold, the line of version and
// state, and a small forward arrow. Every row is as tall as the others, so a list of ten thousand
// is measured once. Only the row's roles are read (AgreementsModel); fonts and metrics are made
// once per theme and text scale.

#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <optional>

class AgreementRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AgreementRowDelegate(QWidget *view);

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
