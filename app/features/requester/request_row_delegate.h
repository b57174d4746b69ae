#pragma once
// Paints one request of a requests list as a card: its number with the status chip at the right,
// its title (or the area's), its subject, one line of facts ("Created"/"Submitted" and the date,
// the total in weight 600, "Continue draft", "<n> profile changes") and, when it has one, the
// compact approval ladder, wrapping. Only the row's roles are read (RequesterRowsModel); the fonts
// and metrics are made once per theme and text scale, so measuring ten thousand rows stays cheap.

#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <optional>

class RequestRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RequestRowDelegate(QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Fonts {
        qreal scale = 0;
        bool dark = false;
        QFont number, title, subject, facts, strong, ladder;
        std::optional<QFontMetricsF> numberMetrics, titleMetrics, subjectMetrics, factsMetrics, strongMetrics, ladderMetrics;
    };
    const Fonts &fonts() const;
    int rowWidth(const QStyleOptionViewItem &option) const;
    // The ladder's height when laid out in the width (0 without levels), and with a painter its
    // drawing at the origin.
    qreal ladder(const QVariantList &levels, qreal width, QPainter *painter, QPointF origin) const;

    QWidget *_view;
    mutable Fonts _fonts;
};
