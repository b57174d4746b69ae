#pragma once
// The delegate of the chat pane's anchored lists for server messages: it has each row laid out
// once per (key, width, revision) by message_row_builder into a message_row, painted without
// widgets (Markdown text, system lines, call records, stickers, polls, attachments, quotes, link
// previews, forwarded and must-read messages, in the compact column or the bubble layout, with
// the day divider, the "New messages" divider, the metadata line and the read receipt), and
// handles the pointer and keyboard on the rows. Rows of queued messages go to the pending rows'
// delegate.
//
// The delegate makes no server call: what the user picks on a message leaves as an action id
// (actionRequested, ids as message_action_catalogue lists them), a poll vote as voteRequested,
// a person link as personRequested, a web link (checked by api::attachmentUri) as linkRequested.
//
// Desktop behaviour: text is selected by dragging and copied with Ctrl+C (the whole message when
// nothing is selected); a link shows its target in a tool tip and opens on click; a right click,
// the Menu key or Shift+F10 opens the message's actions; Enter on a row follows its quote.
//
// Text from other users is never markup: inline HTML stays literal, HTML blocks show as code, and
// an image in the Markdown loads only from the workspace's own origin (others show as a link).
// Very long bodies show their first part with "Show more", which adds one part at a time, so no
// single layout keeps the window waiting.

#include "core/base/json.h"
#include "features/chat/message_action_catalogue.h"
#include "ui/message_row_layout.h"

#include <QDate>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace chat_message_delegate {
// How a reaction pill tells that it shows who reacted.
inline constexpr auto kShowReactors = "Show who reacted";
inline constexpr auto kReactionHintDesktop = "Hover or press Shift F10 to see who reacted";
inline constexpr auto kReactionHintTouch = "Touch and hold to see who reacted";
} // namespace chat_message_delegate

class QAbstractItemModel;
class ImageCache;
class RowAttachments;
class Session;

class ChatMessageDelegate : public MessageRowDelegate {
    Q_OBJECT
public:
    // What the pane knows about the list the rows stand in.
    struct Context {
        int64_t userId = 0;
        QString userAvatarUrl;  // the signed-in user's picture, for own messages without one
        QString workspace;      // the workspace's base address: links and pictures resolve against it
        bool canManage = false; // "manage-chat"
        bool canPost = false;
        bool member = false;
        bool topLevel = true;   // the main timeline, not a thread pane
        bool compact = false;   // the compact display preference on the desktop layout
        bool desktop = true;
        bool translationAvailable = false;
        QString defaultReaction = QStringLiteral("👍");
        Json receiptMembers = Json::array();
        std::optional<int64_t> parentId;      // the thread pane's parent
        std::optional<int64_t> firstUnreadId; // the "New messages" divider stands above it
        std::optional<int64_t> highlightedId; // the target of the pane's message window
    };

    // A place in a laid-out row that reacts to the pointer.
    struct Target {
        enum class Kind { link, quote, replies, vote, acknowledge, recording, attachment, preview, copyCode, showMore,
                          reaction, person, time, receipt, hideTranslation, retryTranslation };
        Kind kind;
        QRect rect;   // in the row's coordinates
        QString value; // the link's target, the option id, the emoji, the code to copy, the time...
    };

    // What the rows share across layouts (pictures, highlighted code, the selection).
    struct Shared;

    // The translation shown under a message, as the row draws it.
    struct TranslationLook {
        QString source; // the body it was made for: shown only while the body is the same
        QString text;
        QString error;
        bool loading = false;
    };
    using TranslationAt = std::function<std::optional<TranslationLook>(int64_t messageId)>;

    // Bodies beyond these show in parts.
    static constexpr int kPartCharacters = 12000;
    static constexpr int kPartLines = 200;

    explicit ChatMessageDelegate(QObject *parent = nullptr);
    ~ChatMessageDelegate() override;

    void setContext(Context context);
    // The account attachments load, play and download with; without one they are quiet boxes.
    void setSession(Session *session);
    RowAttachments *attachments() const;
    const Context &context() const { return _context; }
    // The model whose rows the list shows (keys under keyRole); the delegate watches it so that a row
    // whose neighbours changed (its block, day divider or receipt) is laid out again.
    void setModel(QAbstractItemModel *model, int keyRole = Qt::UserRole + 1);
    // Where a row's message comes from (the pane's model keeps Json maps).
    using MessageAt = std::function<const Json *(int row)>;
    void setMessageSource(MessageAt source);
    // Rows of queued messages are laid out and painted by this delegate (not owned).
    void setPendingRows(MessageRowDelegate *pending);
    // Where the rows find the visible translation of a message (none: not shown).
    void setTranslationSource(TranslationAt source) { _translationAt = std::move(source); }
    // Who reacted to a message with an emoji, when known (the names a reaction pill is read with).
    using ReactorsAt = std::function<QStringList(int64_t messageId, const QString &emoji)>;
    void setReactorsSource(ReactorsAt source) { _reactorsAt = std::move(source); }
    // What assistive technology reads for a reaction pill: "👍, 2 reactions by Ana, Sam", or
    // ", including yours" when the people are not known.
    QString reactionName(const Json &message, const QString &emoji) const;
    std::optional<TranslationLook> translationOf(int64_t messageId) const;
    // The row of the key is laid out again (its translation or another outside part changed).
    void invalidateRow(const QString &key) { Q_EMIT rowInvalidated(key); }
    // The pointer left the list: a hovered pill or receipt line is left too.
    void pointerLeft();
    // Selection of several messages: rows show a check box (ticked for the selected ids) and a
    // click on a row toggles it instead of using the row's own controls.
    void setSelection(bool selecting, const QList<int64_t> &selected);
    bool selectionMode() const;

    std::shared_ptr<const MessageRowLayout> layout(const QModelIndex &index, int width,
                                                   const QWidget *view) const override;
    bool rowEvent(QEvent *event, const QModelIndex &index, const MessageRowLayout &layout, const QRect &rect,
                  QWidget *view) override;
    bool rowKeyEvent(QKeyEvent *event, const QModelIndex &index, QWidget *view) override;
    // On the reaction pill the keyboard is on: "Show who reacted", which opens its card.
    QStringList rowActions(const QModelIndex &index) const override;
    void rowAction(const QModelIndex &index, const QString &name, QWidget *view) override;

    // The action catalogue of a message in this context; desktopActions: its "More actions" part.
    QList<MessageActionItem> actionItems(const Json &message) const;
    QList<MessageActionItem> desktopActions(const Json &message) const;

    // For tests and the gallery: what a laid-out row shows and where it reacts.
    static QList<Target> targets(const MessageRowLayout &layout);
    static QStringList texts(const MessageRowLayout &layout);
    // The selected text of a row, or its whole text when nothing in it is selected.
    QString copyText(const QModelIndex &index, const MessageRowLayout &layout) const;

Q_SIGNALS:
    void actionRequested(const QString &actionId, qint64 messageId);
    void voteRequested(qint64 messageId, qint64 optionId);
    void personRequested(qint64 personId);
    void linkRequested(const QUrl &url);
    // On every pointer move over a row without a button held: the author whose avatar the pointer
    // rests on (0: none) and that avatar where it is painted, in the view's coordinates. The
    // person card opens from it.
    void avatarHovered(qint64 personId, const QRect &avatar, QWidget *view);
    // "Hide translation" and "Retry translation" under a message.
    void translationHideRequested(qint64 messageId);
    void translationRetryRequested(qint64 messageId);
    // The pointer rests on, or leaves, a reaction pill or the receipt line (rect in the view's
    // coordinates); a right click, the Menu key or Shift+F10 on them asks for their details.
    void reactionHovered(qint64 messageId, const QString &emoji, const QRect &rect, QWidget *view);
    void receiptHovered(qint64 messageId, const QRect &rect, QWidget *view);
    void hoverLeft();
    // A row was clicked in selection mode.
    void selectionToggled(qint64 messageId);
    void reactionDetailsRequested(qint64 messageId, const QString &emoji, const QRect &rect, QWidget *view);
    void receiptClicked(qint64 messageId, const QRect &rect, QWidget *view);

private:
    const Json *messageOf(const QModelIndex &index) const;
    QString keyOf(const QModelIndex &index) const;
    // The files of every message of the list, in list order: the media viewer pages through them.
    Json gallery() const;
    void modelChanged(int first, int last);
    void refreshReceiptRow();
    void activate(const Target &target, const QModelIndex &index, QWidget *view);
    void openLink(const QString &href);
    void showMenu(const QModelIndex &index, QWidget *view, const QPoint &globalPos);
    // Left and Right visit the current row's reaction pills and files; Enter or Space uses the one
    // visited, Shift+F10 on a pill shows who reacted, Escape leaves the parts.
    bool partKeyEvent(QKeyEvent *event, const QModelIndex &index, const Json &message, QWidget *view);
    void hoverPart(const QString &key, const Json *message, const Target *target, const QPoint &rowOrigin, QWidget *view);

    Context _context;
    QPointer<QAbstractItemModel> _model;
    int _keyRole = Qt::UserRole + 1;
    MessageAt _messageAt;
    QPointer<MessageRowDelegate> _pending;
    std::shared_ptr<Shared> _shared;
    QString _receiptKey; // the row that shows the receipt now
    TranslationAt _translationAt;
    ReactorsAt _reactorsAt;
    // The reaction pill or receipt line under the pointer ("<kind>:<key>:<value>").
    QString _hoveredPart;
};
