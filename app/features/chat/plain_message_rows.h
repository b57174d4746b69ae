#pragma once
// The plain rows of the chat pane's message lists until the full message tile replaces them: the
// author's name above the body as plain text, and for a message still in the send queue its state
// ("Sending…" or the server's refusal) with the buttons "Retry message" (refused ones only) and
// "Remove pending message". Pending rows stand at the trailing edge in a tinted bubble, or at the
// leading edge under the user's name in the compact layout.
//
// The pending row shows the user's avatar (26 px on the desktop, 30 otherwise) beside the column,
// and its buttons tell what they do in a tool tip.
//
// Keyboard: on the current row, Delete removes a pending message and Ctrl+R retries a refused one.

#include "ui/image_loader.h"
#include "ui/message_row_layout.h"

class PlainMessageRows : public MessageRowDelegate {
    Q_OBJECT
public:
    struct Options {
        bool desktop = true;
        bool compact = false; // the compact chat layout on the desktop
    };

    explicit PlainMessageRows(QObject *parent = nullptr);
    PlainMessageRows(Options options, QObject *parent);

    void setOptions(Options options);
    const Options &options() const { return _options; }

    std::shared_ptr<const MessageRowLayout> layout(const QModelIndex &index, int width,
                                                   const QWidget *view) const override;
    bool rowEvent(QEvent *event, const QModelIndex &index, const MessageRowLayout &layout, const QRect &rect,
                  QWidget *view) override;
    bool rowKeyEvent(QKeyEvent *event, const QModelIndex &index, QWidget *view) override;

    static constexpr auto kRetryTip = "Retry message";
    static constexpr auto kRemoveTip = "Remove pending message";

    // Where the buttons and the avatar of a pending row are, relative to the row's top left (empty
    // when none).
    static QRect retryButtonRect(const MessageRowLayout &layout);
    static QRect removeButtonRect(const MessageRowLayout &layout);
    static QRect avatarRect(const MessageRowLayout &layout);
    // The tool tip of the button at the point of the row (relative to its top left); empty elsewhere.
    static QString buttonTip(const MessageRowLayout &layout, const QPoint &point);

Q_SIGNALS:
    // The client reference of the pending message.
    void retryRequested(const QString &clientRef);
    void removeRequested(const QString &clientRef);

private:
    Options _options;
    // The user's picture on pending rows; rows repaint when it comes.
    mutable ImageCache _avatars{64};
};
