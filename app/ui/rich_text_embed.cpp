/*
 * Measures and paints the embeds of a rich-text document. The text layout calls
 * RichTextEmbedObject, which reads the embed's JSON from the character format, resolves the font
 * and passes both to the current builder. One builder draws a bracketed label; the other draws
 * dividers, pictures from an image cache, or a fixed text for what it does not show. When a
 * picture arrives or fails, the builder's notifier makes the object mark the embeds dirty, and the
 * layout asks for their sizes again. Measuring and painting must therefore classify an embed
 * alike.
 */
#include "ui/rich_text_embed.h"

#include "ui/image_loader.h"
#include "ui/rich_text_document.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QPen>
#include <algorithm>

LabelEmbedBuilder::LabelEmbedBuilder(std::function<QString(const Json &)> label) : _label(std::move(label)) {}

QString LabelEmbedBuilder::label(const Json &embed) const {
    if (_label) return _label(embed);
    // Without a label function the first key names the embed: an object whose first key is "image"
    // shows "[image]", while an empty object or any other JSON shows "[embed]".
    const std::string kind = embed.is_object() && !embed.empty() ? embed.begin().key() : std::string("embed");
    return QStringLiteral("[") + QString::fromStdString(kind) + QStringLiteral("]");
}

QSizeF LabelEmbedBuilder::size(const Json &embed, const QFont &font) const {
    const QFontMetricsF metrics(font);
    // The 4 extra units end up half on each side, since paint centres the label.
    return {metrics.horizontalAdvance(label(embed)) + 4, metrics.height()};
}

void LabelEmbedBuilder::paint(QPainter &painter, const QRectF &rect, const Json &embed, const QFont &font,
                              const QPalette &palette) const {
    painter.save();
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.drawText(rect, Qt::AlignCenter, label(embed));
    painter.restore();
}

RichTextEmbedObject::RichTextEmbedObject(QObject *parent)
    : QObject(parent), _builder(std::make_shared<LabelEmbedBuilder>()), _palette(std::make_unique<QPalette>()) {}

void RichTextEmbedObject::setBuilder(std::shared_ptr<const RichTextEmbedBuilder> builder) {
    // A null builder falls back to labels, so _builder can be used everywhere without a check.
    _builder = builder ? std::move(builder) : std::make_shared<LabelEmbedBuilder>();
    // Must come before the new connection overwrites the handle, or a former builder still held
    // elsewhere could go on causing layouts.
    disconnect(_builderChanges);
    if (Notifier *changes = _builder->changes()) {
        // Queued: a picture may arrive while the layout asks for its size (a loader that answers
        // from memory), and the layout must not be changed under itself.
        _builderChanges = connect(changes, &Notifier::changed, this, &RichTextEmbedObject::relayoutEmbeds,
                                  Qt::QueuedConnection);
    }
    relayoutEmbeds();
}

void RichTextEmbedObject::setPalette(const QPalette &palette) { *_palette = palette; }

void RichTextEmbedObject::relayoutEmbeds() {
    // The document becomes known from the first intrinsicSize or drawObject call; before that no
    // embed has been measured, so there is nothing to renew.
    if (!_document) return;
    // Only the embeds' characters: a long document is not laid out again for each picture.
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && rich_text_document::isEmbed(fragment.charFormat())) {
                // Neighbouring embeds with equal formats can share one fragment, so its whole
                // length is marked, not one character.
                _document->markContentsDirty(fragment.position(), fragment.length());
            }
        }
    }
}

QSizeF RichTextEmbedObject::intrinsicSize(QTextDocument *document, int, const QTextFormat &format) {
    // Remembered for relayoutEmbeds, which a builder's signal calls without naming a document.
    _document = document;
    const QTextCharFormat chars = format.toCharFormat();
    QFont font = document->defaultFont();
    // What the character's font leaves unset comes from the document's default; drawObject
    // resolves it the same way, so the text painted fits the size measured here.
    font = chars.font().resolve(font);
    // The room on a line: the text width less the document's margins and a little slack, so a
    // full-width embed never wraps onto a line of its own inside an indented block.
    const qreal lineWidth = document->textWidth() > 0 ? document->textWidth() - 2 * document->documentMargin() - 4 : 0;
    // A text width of 600 with a margin of 4 leaves 600 - 8 - 4 = 588. An unset text width gives
    // 0, and one too narrow for the margins is raised to 0; builders read 0 as "not known".
    return _builder->lineSize(rich_text_document::embedOf(chars), font, std::max<qreal>(lineWidth, 0));
}

void RichTextEmbedObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int,
                                     const QTextFormat &format) {
    _document = document;
    const QTextCharFormat chars = format.toCharFormat();
    const QFont font = chars.font().resolve(document->defaultFont());
    _builder->paint(*painter, rect, rich_text_document::embedOf(chars), font, *_palette);
}

// For builders whose size does not depend on the line; those that fill or fit the line override
// this.
QSizeF RichTextEmbedBuilder::lineSize(const Json &embed, const QFont &font, qreal) const { return size(embed, font); }

namespace {

// The builder's change signal, raised from outside the notifier.
class EmbedChanges : public Notifier {
public:
    using Notifier::Notifier;
    void raise() { notifyChanged(); }
};

QString projectEmbedText(const char *text) { return QString::fromUtf8(text); }

} // namespace

ProjectEmbedBuilder::ProjectEmbedBuilder(ImageLoader *loader)
    : _images(std::make_unique<ImageCache>(kMaxDecodedSide, loader)), _changes(std::make_unique<EmbedChanges>()) {
    // The cast holds because the constructor has just created _changes as an EmbedChanges.
    auto *changes = static_cast<EmbedChanges *>(_changes.get());
    QObject::connect(_images.get(), &ImageCache::loaded, changes, [changes] { changes->raise(); });
    // A failure changes the size too: the loading box gives way to a line of text, so it must be
    // announced like an arrival.
    QObject::connect(_images.get(), &ImageCache::failed, changes, [changes] { changes->raise(); });
}

ProjectEmbedBuilder::~ProjectEmbedBuilder() = default;

// The one place that decides how an embed is treated; lineSize, paint and imageAddress all go
// through it. Whatever it does not recognise is Retained, which shows a fixed text and leaves the
// JSON as it is.
ProjectEmbedBuilder::Kind ProjectEmbedBuilder::kindOf(const Json &embed) {
    if (!embed.is_object()) return Kind::Retained;
    const auto image = embed.find("image");
    if (image == embed.end() || !image->is_string()) return Kind::Retained;
    const std::string &source = image->get_ref<const std::string &>();
    if (source == "orvel-divider") return Kind::Divider;
    // Strict parsing rejects a malformed address where the default mode would try to repair it. A
    // relative path, another scheme or a missing host also ends as Retained, so no picture is
    // requested for it.
    const QUrl address(QString::fromStdString(source), QUrl::StrictMode);
    if (address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty()) return Kind::Image;
    return Kind::Retained;
}

QString ProjectEmbedBuilder::imageAddress(const Json &embed) {
    if (kindOf(embed) != Kind::Image) return {};
    // kindOf has already established that "image" exists and is a string, so neither at() nor
    // get() can throw here.
    return QString::fromStdString(embed.at("image").get<std::string>());
}

// A line width of 0 stands for unknown, so this measures against the 320 fallback.
QSizeF ProjectEmbedBuilder::size(const Json &embed, const QFont &font) const { return lineSize(embed, font, 0); }

QSizeF ProjectEmbedBuilder::lineSize(const Json &embed, const QFont &font, qreal lineWidth) const {
    const QFontMetricsF metrics(font);
    // Without a known line width (a document not yet laid out) a picture gets a modest box.
    const qreal width = lineWidth > 0 ? lineWidth : 320;
    switch (kindOf(embed)) {
    case Kind::Divider:
        return {width, kDividerHeight};
    case Kind::Image: {
        const QString address = imageAddress(embed);
        const QImage image = _images->image(address);
        if (image.isNull()) {
            // Sized for the text that paint writes in this case; the two must use the same string.
            if (_images->hasFailed(address)) return {metrics.horizontalAdvance(projectEmbedText(kImageUnavailable)) + 4, metrics.height()};
            // Still loading: at most 160 by 90, and less on a narrow line. The real size follows
            // when the cache reports the picture.
            return {std::min<qreal>(width, 160), std::min<qreal>(kMaxImageHeight, 90)};
        }
        // Fitted without cropping: no wider than the line, no higher than the cap, never enlarged.
        const qreal scale = std::min({1.0, width / image.width(), kMaxImageHeight / image.height()});
        // A picture of 1200 by 400 on a line of 600 scales by 0.5 to 600 by 200, if the height cap
        // allows; one of 100 by 50 keeps its size. The lower bound of 1 keeps a very thin picture
        // visible: 4000 by 1 on a line of 400 would otherwise be 0.1 high. The null check above
        // rules out a zero divisor.
        return {std::max<qreal>(1, image.width() * scale), std::max<qreal>(1, image.height() * scale)};
    }
    case Kind::Retained:
        break;
    }
    // Padding is counted on both sides here and taken off both sides again in paint.
    return {metrics.horizontalAdvance(projectEmbedText(kRetained)) + 2 * kRetainedPadding,
            metrics.height() + 2 * kRetainedPadding};
}

void ProjectEmbedBuilder::paint(QPainter &painter, const QRectF &rect, const Json &embed, const QFont &font,
                                const QPalette &palette) const {
    // The painter belongs to the text layout, so the font, pen and render hint set below must not
    // leak into the text drawn next.
    painter.save();
    painter.setFont(font);
    switch (kindOf(embed)) {
    case Kind::Divider: {
        const qreal y = rect.center().y();
        painter.setPen(QPen(palette.color(QPalette::Mid), 1));
        painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
        break;
    }
    case Kind::Image: {
        const QString address = imageAddress(embed);
        const QImage image = _images->image(address);
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Stretches the picture to the rectangle; its proportions hold because lineSize
            // derived that rectangle from the same picture.
            painter.drawImage(rect, image);
        } else if (_images->hasFailed(address)) {
            painter.setPen(palette.color(QPalette::PlaceholderText));
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, projectEmbedText(kImageUnavailable));
        } else {
            // Loading: a faint box holds the place.
            painter.fillRect(rect, palette.color(QPalette::AlternateBase));
        }
        break;
    }
    case Kind::Retained:
        painter.setPen(palette.color(QPalette::PlaceholderText));
        painter.drawText(rect.adjusted(kRetainedPadding, kRetainedPadding, -kRetainedPadding, -kRetainedPadding),
                         Qt::AlignLeft | Qt::AlignVCenter, projectEmbedText(kRetained));
        break;
    }
    painter.restore();
}
