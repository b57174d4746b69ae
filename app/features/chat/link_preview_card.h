#pragma once
// The preview the server attached to a message for a link in its body, under the message's
// content: the site, the title (two lines at most) and the description (three at most), with the
// page's picture cropped to 64 px at the right. The server makes the preview; the client only
// draws it and opens the link. A link that does not resolve to http(s) without user info shows no
// card; a picture that does not resolve (or fails to load) is left out.

#include "core/base/json.h"
#include "features/chat/tile_text.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QUrl>
#include <optional>

class QPainter;
namespace theme {
struct Theme;
}

class LinkPreviewCard {
public:
    static constexpr int kMaxWidth = 440;
    static constexpr int kTopGap = 8;
    static constexpr int kPadding = 10;
    static constexpr int kRule = 3;
    static constexpr int kPicture = 64;

    // The preview's fields resolved against the workspace address.
    struct Content {
        QUrl link;
        std::optional<QUrl> picture;
        QString site;
        QString title;
        QString description;
    };
    // None when the link does not resolve (no card at all).
    static std::optional<Content> resolve(const Json &preview, const QString &workspace);

    // The card laid out for a row at most maxWidth wide; empty() when there is no card.
    LinkPreviewCard(const Json &preview, const QString &workspace, int maxWidth, bool desktop, qreal textScale);
    LinkPreviewCard(const LinkPreviewCard &) = delete;

    bool empty() const { return !_content; }
    const std::optional<Content> &content() const { return _content; }
    // The whole block with the gap above it; the card itself is below the gap.
    QSize size() const { return _size; }
    QRect cardRect() const { return _card; }
    QRect pictureRect() const { return _picture; }
    // Paints with the block's top left at the point; picture: the loaded image, or null (then the
    // picture's place stays empty).
    void paint(QPainter &painter, const QPoint &topLeft, const theme::Theme &theme, const QImage &picture) const;

private:
    std::optional<Content> _content;
    QSize _size;
    QRect _card;
    QRect _picture;
    QFont _siteFont;
    QRect _siteRect;
    QString _siteShown;
    tile_text::Laid _title;
    QPoint _titleAt;
    tile_text::Laid _description;
    QPoint _descriptionAt;
};
