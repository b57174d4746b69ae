/*
 * Paints a round photo from one of two sources, or a person mark when there is none. Bytes given
 * to the constructor are decoded at once; otherwise a url that is not blank starts a fetch that
 * can finish after the constructor has returned. Both results go through the same decode into one
 * image, which painting only reads.
 */
#include "features/requester/avatar_preview.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/requester/profile_photo.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Larger pictures are refused rather than decoded: the preview is 64 across.
constexpr qint64 kMaxPhotoBytes = 10 * 1024 * 1024;

// The limit applies to the encoded size, and exactly 10 MiB still passes. Unreadable data gives a
// null image as well, so callers need no separate error path.
QImage decode(const QByteArray &bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxPhotoBytes) return {};
    return QImage::fromData(bytes);
}

// The parameters are taken by value so that they live in the coroutine's frame. The session may be
// gone by the time the fetch is called.
QCoro::Task<QByteArray> fetchPhoto(QPointer<Session> owner, QString link) {
    if (!owner) co_return QByteArray();
    co_return co_await profile_photo::bytes(*owner, std::move(link));
}

} // namespace

AvatarPreview::Fetch AvatarPreview::fetchFor(Session &session) {
    QPointer<Session> owner(&session);
    return [owner](QString link) { return fetchPhoto(owner, std::move(link)); };
}

AvatarPreview::AvatarPreview(std::optional<QString> url, std::optional<QByteArray> bytes, const QString &caption,
                             Fetch fetch, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("avatarPreview"));
    auto *column = new QVBoxLayout(this);
    // Leaves 72 above the caption: the 64 that paintEvent draws the circle in, and a gap of 8.
    column->setContentsMargins(0, kSide + 8, 0, 0);
    _caption = new QLabel(caption);
    _caption->setObjectName(QStringLiteral("avatarCaption"));
    _caption->setTextFormat(Qt::PlainText);
    _caption->setAlignment(Qt::AlignHCenter);
    theme::styleLabel(_caption, [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); });
    column->addWidget(_caption);
    setMinimumWidth(kSide);
    setAccessibleName(caption);
    // Given bytes win even when they cannot be decoded; the url is not tried then.
    if (bytes) {
        _picture = decode(*bytes);
    } else if (url && !url->trimmed().isEmpty() && fetch) {
        // Must come before the spawn: a load that ends without suspending sets this to true, and a
        // later assignment would undo it.
        _settled = false;
        async::spawn(load(*url, std::move(fetch)));
    }
}

QCoro::Task<> AvatarPreview::load(QString url, Fetch fetch) {
    QPointer self(this);
    QByteArray bytes;
    try {
        bytes = co_await fetch(std::move(url));
    } catch (const std::exception &) {
        bytes.clear(); // the person mark stays
    }
    // The widget can be destroyed during the fetch, so no member may be touched before this check.
    if (!self) co_return;
    _picture = decode(bytes);
    _settled = true;
    update();
    Q_EMIT settledChanged();
}

void AvatarPreview::paintEvent(QPaintEvent *) {
    const theme::Theme &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle((width() - kSide) / 2.0, 0, kSide, kSide);
    QPainterPath round;
    round.addEllipse(circle);
    if (!_picture.isNull()) {
        // Cover the circle: the shorter side fills it, the rest is cut.
        const QSizeF source = _picture.size();
        // A 200 by 100 picture gives 0.32 and 0.64; the larger makes it 128 by 64, and the clip
        // cuts 32 from each side.
        const qreal scale = std::max(kSide / source.width(), kSide / source.height());
        const QSizeF drawn = source * scale;
        painter.setClipPath(round);
        painter.drawImage(QRectF(circle.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), _picture);
        return;
    }
    QColor fill = t.muted();
    fill.setAlphaF(0.12);
    painter.fillPath(round, fill);
    icons::paint(painter, icons::kPerson, circle.adjusted(16, 16, -16, -16), t.muted());
}
