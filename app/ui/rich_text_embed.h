#pragma once
// How the rich-text editor shows embedded objects: one builder for every embed of an editor (the
// mail composer shows each as "[Inline image]", project documents draw a divider or the picture).
// The embed itself stays in the document, whatever the builder shows.

#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <functional>
#include <memory>

class QFont;
class QPainter;
class QPalette;
class QRectF;
class ImageCache;
class ImageLoader;

class RichTextEmbedBuilder {
public:
    virtual ~RichTextEmbedBuilder() = default;
    virtual QSizeF size(const Json &embed, const QFont &font) const = 0;
    virtual void paint(QPainter &painter, const QRectF &rect, const Json &embed, const QFont &font,
                       const QPalette &palette) const = 0;
    // The size on a line of the given width (the document's text width); by default size().
    virtual QSizeF lineSize(const Json &embed, const QFont &font, qreal lineWidth) const;
    // Emits changed() when what the builder draws may have changed (a picture arrived), so the
    // editor lays its embeds out again; null for a builder whose drawing never changes.
    virtual Notifier *changes() const { return nullptr; }
};

// Shows an embed as a short muted text; by default its kind in brackets ("[image]").
class LabelEmbedBuilder : public RichTextEmbedBuilder {
public:
    explicit LabelEmbedBuilder(std::function<QString(const Json &)> label = {});
    QString label(const Json &embed) const;
    QSizeF size(const Json &embed, const QFont &font) const override;
    void paint(QPainter &painter, const QRectF &rect, const Json &embed, const QFont &font,
               const QPalette &palette) const override;

private:
    std::function<QString(const Json &)> _label;
};

// The document layout's handler of embed characters: asks the editor's builder.
class RichTextEmbedObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit RichTextEmbedObject(QObject *parent = nullptr);
    void setBuilder(std::shared_ptr<const RichTextEmbedBuilder> builder);
    void setPalette(const QPalette &palette);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    // Lays out every embed of the document again: the builder's drawing changed.
    void relayoutEmbeds();

    std::shared_ptr<const RichTextEmbedBuilder> _builder;
    std::unique_ptr<QPalette> _palette;
    // The document whose embeds this object lays out (the editor's one).
    QPointer<QTextDocument> _document;
    QMetaObject::Connection _builderChanges;
};

// The builder of every embed of a project document, by the embed's data:
//  - an image whose source is exactly "orvel-divider": a horizontal divider line, 24 px high,
//    across the line;
//  - an image whose source is an https address: the picture (decoded at no more than 1600 px),
//    fitted in the line without cropping and at most 280 px high; "Image unavailable" in its place
//    when it cannot be loaded;
//  - anything else (another kind, a relative or http address, a source that is not text): the
//    muted text "Embedded content retained" with 8 px of padding.
// The embed itself always stays in the document, whatever is shown for it.
class ProjectEmbedBuilder : public RichTextEmbedBuilder {
public:
    enum class Kind { Divider, Image, Retained };

    static constexpr auto kImageUnavailable = "Image unavailable";
    static constexpr auto kRetained = "Embedded content retained";
    static constexpr qreal kDividerHeight = 24;
    static constexpr qreal kMaxImageHeight = 280;
    static constexpr int kMaxDecodedSide = 1600;
    static constexpr qreal kRetainedPadding = 8;

    // loader: none takes the application's image loader.
    explicit ProjectEmbedBuilder(ImageLoader *loader = nullptr);
    ~ProjectEmbedBuilder() override;

    static Kind kindOf(const Json &embed);
    // The https address of an image embed, or "" for any other embed.
    static QString imageAddress(const Json &embed);

    QSizeF size(const Json &embed, const QFont &font) const override;
    QSizeF lineSize(const Json &embed, const QFont &font, qreal lineWidth) const override;
    void paint(QPainter &painter, const QRectF &rect, const Json &embed, const QFont &font,
               const QPalette &palette) const override;
    Notifier *changes() const override { return _changes.get(); }

private:
    std::unique_ptr<ImageCache> _images;
    std::unique_ptr<Notifier> _changes;
};
