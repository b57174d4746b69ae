/*
 * Resolves a preview record to plain content, lays it out once, and paints it any number of times.
 * The constructor does the measuring and stores every rectangle relative to the block's own top
 * left; paint() only shifts them to the row's position, so a new width or text scale needs a new
 * card. When the link does not resolve, the constructor stops before the layout, size() stays an
 * invalid QSize and paint() draws nothing.
 */
#include "features/chat/link_preview_card.h"

#include "core/base/api.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// An exception from attachmentUri ends here as an empty result, so a bad address costs the card or
// the picture and does not escape into the layout.
std::optional<QUrl> previewResolvedLink(const QString &link, const QString &workspace) {
    try {
        return api::attachmentUri(link, workspace);
    } catch (const std::exception &) {
        return std::nullopt; // not an address at all
    }
}

// The key's text when present and not null; the fallback when absent (or null).
QString previewTextOr(const Json &record, const char *key, const QString &fallback) {
    // The tests run in this order so that at() is reached only for an object that has the key.
    if (!record.is_object() || !record.contains(key) || record.at(key).is_null()) return fallback;
    return JsonValues(record).text(key);
}

} // namespace

std::optional<LinkPreviewCard::Content> LinkPreviewCard::resolve(const Json &preview, const QString &workspace) {
    const JsonValues values(preview);
    const auto link = previewResolvedLink(values.text("url"), workspace);
    if (!link) return std::nullopt;
    Content out;
    out.link = *link;
    out.picture = previewResolvedLink(values.text("image_url"), workspace);
    // The host stands in for a missing site name and a missing title alike, so a bare preview
    // shows it on both lines.
    const QString host = link->host();
    out.site = previewTextOr(preview, "site_name", host);
    out.title = previewTextOr(preview, "title", host);
    out.description = values.text("description");
    return out;
}

LinkPreviewCard::LinkPreviewCard(const Json &preview, const QString &workspace, int maxWidth, bool desktop,
                                 qreal textScale)
    : _content(resolve(preview, workspace)) {
    if (!_content) return;
    Q_UNUSED(desktop);
    const int width = std::min(maxWidth, kMaxWidth);
    const int pictureRoom = _content->picture ? kPicture + 8 : 0;
    // At maxWidth 600 the width is capped to 440; with a picture the text gets 440 - 3 - 20 - 72 =
    // 345, without one 417. The lower bound of 1 keeps a very narrow row from giving a zero or
    // negative width.
    const int text = std::max(1, width - kRule - 2 * kPadding - pictureRoom);
    _siteFont = theme::font(theme::TextStyle{.size = 10}, textScale);
    const QFont titleFont = theme::font(theme::TextStyle{.size = 12, .weight = 600}, textScale);
    const QFont descriptionFont = theme::font(theme::TextStyle{.size = 11}, textScale);
    const QFontMetrics siteMetrics(_siteFont);
    _siteShown = siteMetrics.elidedText(QString(_content->site).replace(u'\n', u' '), Qt::ElideRight, text);
    const int x = kRule + kPadding;
    int y = kTopGap + kPadding;
    _siteRect = QRect(x, y, text, siteMetrics.height());
    y += siteMetrics.height() + 2;
    _title = tile_text::layOut(_content->title, titleFont, text, 2);
    _titleAt = QPoint(x, y);
    y += _title.height;
    if (!_content->description.isEmpty()) {
        y += 2;
        _description = tile_text::layOut(_content->description, descriptionFont, text, 3);
        _descriptionAt = QPoint(x, y);
        y += _description.height;
    }
    int bottom = y + kPadding;
    if (_content->picture) {
        // Short text must not cut the picture off: the bottom is at least 8 + 10 + 64 + 10 = 92,
        // which makes the card 84 high below its gap.
        bottom = std::max(bottom, kTopGap + kPadding + kPicture + kPadding);
        _picture = QRect(x + text + 8, kTopGap + kPadding, kPicture, kPicture);
    }
    _card = QRect(0, kTopGap, width, bottom - kTopGap);
    _size = QSize(width, bottom);
}

void LinkPreviewCard::paint(QPainter &painter, const QPoint &topLeft, const theme::Theme &theme,
                            const QImage &picture) const {
    if (!_content) return;
    painter.save();
    const QRect card = _card.translated(topLeft);
    painter.fillRect(QRect(card.left(), card.top(), kRule, card.height()), theme.outline());
    painter.setFont(_siteFont);
    painter.setPen(theme.muted());
    painter.drawText(_siteRect.translated(topLeft), Qt::AlignLeft | Qt::AlignVCenter, _siteShown);
    tile_text::draw(painter, _title, _titleAt + topLeft, theme.color(theme.colors.onSurface));
    if (_description.layout) tile_text::draw(painter, _description, _descriptionAt + topLeft, theme.muted());
    if (_picture.isValid() && !picture.isNull()) {
        // Cropped to fill the square.
        const QRect target = _picture.translated(topLeft);
        // A 200 x 100 picture scales to 128 x 64 for the 64 px square, so the source is the middle
        // 100 x 100, starting at x = 32 * 200 / 128 = 50.
        const QSize scaled = picture.size().scaled(target.size(), Qt::KeepAspectRatioByExpanding);
        const QRect source((scaled.width() - target.width()) / 2 * picture.width() / std::max(1, scaled.width()),
                           (scaled.height() - target.height()) / 2 * picture.height() / std::max(1, scaled.height()),
                           target.width() * picture.width() / std::max(1, scaled.width()),
                           target.height() * picture.height() / std::max(1, scaled.height()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, picture, source);
    }
    painter.restore();
}
