#include "ui/rich_text_embed.h"

#include "ui/image_loader.h"
#include "ui/rich_text_document.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QTextCharFormat>
#include <QTextDocument>

LabelEmbedBuilder::LabelEmbedBuilder(std::function<QString(const Json &)> label) : _label(std::move(label)) {}

QString LabelEmbedBuilder::label(const Json &embed) const {
    if (_label) return _label(embed);
    const std::string kind = embed.is_object() && !embed.empty() ? embed.begin().key() : std::string("embed");
    return QStringLiteral("[") + QString::fromStdString(kind) + QStringLiteral("]");
}

QSizeF LabelEmbedBuilder::size(const Json &embed, const QFont &font) const {
    const QFontMetricsF metrics(font);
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
    _builder = builder ? std::move(builder) : std::make_shared<LabelEmbedBuilder>();
}

void RichTextEmbedObject::setPalette(const QPalette &palette) { *_palette = palette; }

QSizeF RichTextEmbedObject::intrinsicSize(QTextDocument *document, int, const QTextFormat &format) {
    const QTextCharFormat chars = format.toCharFormat();
    QFont font = document->defaultFont();
    font = chars.font().resolve(font);
    return _builder->size(rich_text_document::embedOf(chars), font);
}

void RichTextEmbedObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int,
                                     const QTextFormat &format) {
    const QTextCharFormat chars = format.toCharFormat();
    const QFont font = chars.font().resolve(document->defaultFont());
    _builder->paint(*painter, rect, rich_text_document::embedOf(chars), font, *_palette);
}

QSizeF RichTextEmbedBuilder::lineSize(const Json &embed, const QFont &font, qreal) const { return size(embed, font); }

ProjectEmbedBuilder::ProjectEmbedBuilder(ImageLoader *) : _changes(std::make_unique<Notifier>()) {}

ProjectEmbedBuilder::~ProjectEmbedBuilder() = default;

ProjectEmbedBuilder::Kind ProjectEmbedBuilder::kindOf(const Json &) { return Kind::Retained; }

QString ProjectEmbedBuilder::imageAddress(const Json &) { return {}; }

QSizeF ProjectEmbedBuilder::size(const Json &embed, const QFont &font) const { return lineSize(embed, font, 0); }

QSizeF ProjectEmbedBuilder::lineSize(const Json &, const QFont &, qreal) const { return {0, 0}; }

void ProjectEmbedBuilder::paint(QPainter &, const QRectF &, const Json &, const QFont &, const QPalette &) const {}
