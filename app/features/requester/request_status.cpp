/*
 * Shows a request's status as a coloured chip. One colour function serves both the text style and
 * the painted fill, so the two agree in whichever theme applies.
 */
#include "features/requester/request_status.h"

#include "core/requester/requester_area.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace request_status {

QColor color(const QString &status, const theme::Theme &theme) {
    if (status == QLatin1String("rejected")) return QColor::fromRgba(kRejected);
    if (status == QLatin1String("approved") || status == QLatin1String("completed") || status == QLatin1String("reviewed"))
        return QColor::fromRgba(kDone);
    return theme.color(theme.colors.primary);
}

} // namespace request_status

// The base class is initialised before _status, so the label is worked out from status before the
// text is moved into the member.
RequestStatus::RequestStatus(QString status, QWidget *parent)
    : QLabel(requester::requesterStatus(status), parent), _status(std::move(status)) {
    setObjectName(QStringLiteral("requestStatus"));
    setTextFormat(Qt::PlainText);
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The style function keeps its own copy of the status and so does not reach back into the
    // widget.
    const QString shown = _status;
    theme::styleLabel(this, [shown](const theme::Theme &t) {
        return t.text.labelSmall.withWeight(600).withColor(request_status::color(shown, t));
    });
}

QColor RequestStatus::color() const { return request_status::color(_status, theme::of(this)); }

void RequestStatus::paintEvent(QPaintEvent *event) {
    {
        // The inner block ends this painter before QLabel opens its own, as a widget takes one
        // active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = color();
        fill.setAlphaF(0.08);
        QPainterPath path;
        // Half the height as radius gives round ends: 10 at a height of 20.
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(path, fill);
    }
    QLabel::paintEvent(event);
}
