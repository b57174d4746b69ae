#pragma once
// Paints the rows of the records list (EmployeeRecordModel): a section's heading, a collapsed record
// card (title in semibold, subtitle, chevron), a payslip entry (icon, number, period, net pay in
// semibold, chevron), the benefits table's header and rows (columns 2 : 3 : 4, "—" for an empty
// cell) and a narrow benefit card. A row that holds a real widget (an expanded card, an empty
// state) is as high as that widget at the view's width; the widget draws it. Fonts and metrics are
// made once per theme and text scale, so measuring ten thousand rows stays cheap.

#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <optional>

class QAbstractItemView;

class EmployeeRecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit EmployeeRecordDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A row's widget covers the whole row.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Fonts {
        qreal scale = 0;
        bool dark = false;
        QFont heading, title, subtitle, strong, body, value;
        std::optional<QFontMetricsF> headingMetrics, titleMetrics, subtitleMetrics, strongMetrics, bodyMetrics, valueMetrics;
    };
    const Fonts &fonts() const;
    int rowWidth() const;
    // The height of the text wrapped in the width.
    static qreal wrapped(const QFontMetricsF &metrics, const QString &text, qreal width);
    void paintCard(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, bool payslip) const;
    void paintTableRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, bool header) const;
    void paintBenefitCard(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QAbstractItemView *_view;
    mutable Fonts _fonts;
};
