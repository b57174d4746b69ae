#pragma once
// The compact preview of a quoted message: the quoted author ("You" for the user's own) and up
// to two lines of its text, on a lightly tinted box with a red bar at its left edge. Inside a
// message the row paints it (MessageQuoteLook) and a click on it jumps to the quoted message;
// above the composer it is a widget (MessageQuote) with a "Cancel quote" button and fills the
// width.

#include "core/base/json.h"

#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;
class QTextLayout;
namespace theme {
struct Theme;
}

namespace message_quote {

// The label over the preview: "You" when the quoted author is the user, else the author's name,
// "author_name", or "Message" when neither is there (or the name is empty).
QString authorLabel(const Json &quoted, int64_t userId);
// The text under it: "preview" (even when empty) or "body", trimmed; "Message deleted" for a
// deleted message; for an empty text the first attachment's file name, "Poll", "Sticker" or
// "Attachment".
QString previewText(const Json &quoted);

} // namespace message_quote

// The quote laid out at a width, painted by a message row or by MessageQuote.
class MessageQuoteLook {
public:
    struct Options {
        bool desktop = true;
        bool fill = false;     // take the whole width (above the composer), else shrink to the text
        int trailingRoom = 0;  // room kept at the right end (the cancel button)
        qreal textScale = 1.0;
    };

    MessageQuoteLook(const Json &quoted, int64_t userId, int maxWidth, Options options);
    ~MessageQuoteLook();

    QSize size() const { return _size; }
    QString label() const { return _label; }
    QString preview() const { return _preview; }
    // Paints the box with its top left at the point.
    void paint(QPainter &painter, const QPoint &topLeft, const theme::Theme &theme) const;

    // The accent of the bar and the label.
    static constexpr QRgb kAccent = 0xFFD54C48;

private:
    QString _label;
    QString _preview;
    QFont _labelFont;
    QRect _labelRect;
    std::unique_ptr<QTextLayout> _text;
    int _lines = 0;
    QPoint _textOrigin;
    QSize _size;
    // The box and the bar along its rounded left edge, made with the size: a frame only fills them.
    QPainterPath _box;
    QPainterPath _bar;
};

class MessageQuote : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onTap;
        std::function<void()> onCancel; // none: no "Cancel quote" button
    };

    MessageQuote(Json quoted, int64_t userId, Options options, QWidget *parent = nullptr);

    QString label() const;
    QString preview() const;
    QWidget *cancelButton() const { return _cancel; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const MessageQuoteLook &look(int width) const;

    Json _quoted;
    int64_t _userId;
    Options _options;
    QWidget *_cancel = nullptr;
    mutable std::unique_ptr<MessageQuoteLook> _look;
    mutable int _lookWidth = -1;
};
