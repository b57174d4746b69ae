#pragma once
// How the rich-text editor shows embedded objects: one builder for every embed of an editor (the
// mail composer shows each as "[Inline image]", project documents draw a divider or the picture).
// The embed itself stays in the document, whatever the builder shows.

#include "core/base/json.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTextObjectInterface>
#include <functional>
#include <memory>

class QFont;
class QPainter;
class QPalette;
class QRectF;

class RichTextEmbedBuilder {
public:
    virtual ~RichTextEmbedBuilder() = default;
    virtual QSizeF size(const Json &embed, const QFont &font) const = 0;
    virtual void paint(QPainter &painter, const QRectF &rect, const Json &embed, const QFont &font,
                       const QPalette &palette) const = 0;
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
    std::shared_ptr<const RichTextEmbedBuilder> _builder;
    std::unique_ptr<QPalette> _palette;
};
