/*
 * Draws a titled card for a request page. The constructor builds the header and stacks the
 * children under it, and paintEvent fills and outlines the rounded background in the theme read at
 * that moment.
 */
#include "features/requester/request_section.h"

#include "features/requester/request_status.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The children are taken over by this card through its layout, in the order given. Without a
// status no chip is made and status() stays null, so callers must test it.
RequestSection::RequestSection(const QString &title, char32_t icon, const QList<QWidget *> &children,
                               std::optional<QString> status, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("requestSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconView(icon, 20));
    _title = new QLabel(title);
    _title->setObjectName(QStringLiteral("sectionTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.titleMedium.withColor(t.color(t.colors.onSurface)); });
    header->addWidget(_title, 1);
    if (status) {
        _status = new RequestStatus(*status);
        header->addWidget(_status, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);
    for (QWidget *child : children) column->addWidget(child);
}

void RequestSection::paintEvent(QPaintEvent *) {
    const theme::Theme &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1 px outline inside the widget: at a width of 300 the path
    // runs from 0.5 to 299.5 and the stroke covers 0 to 300.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, t.color(t.colors.surface));
    painter.setPen(QPen(t.outline(), 1));
    painter.drawPath(path);
}
