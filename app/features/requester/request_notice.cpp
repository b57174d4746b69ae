/*
 * Shows a message on a rounded band that the widget paints itself, beneath a mark and a selectable
 * label. The error flag is fixed at construction and chooses the object name, the mark and the
 * colour. Mark and band both take their colour from tint(), so they cannot drift apart.
 */
#include "features/requester/request_notice.h"

#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr QRgb kErrorRed = 0xFFD32F2F;
} // namespace

RequestNotice::RequestNotice(const QString &text, bool error, QWidget *parent) : QWidget(parent), _error(error) {
    setObjectName(error ? QStringLiteral("requestError") : QStringLiteral("requestInfo"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *mark = new IconView(error ? icons::kErrorCircle : icons::kNote, 18);
    // tint() is nearly transparent, which suits the band but would hide the mark, so the alpha is
    // put back to 255 here.
    theme::follow(mark, [this, mark] {
        QColor color = tint();
        color.setAlpha(255);
        mark->setColor(color);
    });
    row->addWidget(mark, 0, Qt::AlignTop);
    _label = new QLabel(text);
    _label->setObjectName(QStringLiteral("noticeText"));
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::styleLabel(_label, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); });
    row->addWidget(_label, 1);
    setAccessibleName(text);
}

QString RequestNotice::text() const { return _label->text(); }

QColor RequestNotice::tint() const {
    // The error red is the same in every theme, while the information colour is looked up at each
    // call.
    QColor color = _error ? QColor::fromRgba(kErrorRed) : theme::of(this).color(theme::of(this).colors.primary);
    color.setAlphaF(0.08);
    return color;
}

void RequestNotice::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    // Asking for the tint at each paint lets a repaint pick up a changed theme.
    painter.fillPath(path, tint());
}
