/*
 * Lays out the rows of a chat's messages and turns mouse and keyboard input on them into signals.
 * layout() reads a message through the installed source and has the row builder fill a TileRow,
 * whose targets are the places that answer to a pointer; rowEvent() and rowKeyEvent() look those
 * targets up again and either emit a signal or act directly, as with files and the clipboard.
 * Selection, pressed target, keyboard part and picture caches live in one shared state that each
 * tile row also holds, so many changes need only a repaint. Model changes, a new context and the
 * receipt's move are announced as row or layout invalidations. Queued messages go to a second
 * delegate when one is set.
 */
#include "features/chat/chat_message_delegate.h"

#include "core/base/api.h"
#include "core/chat/display_preference.h"
#include "core/chat/message_mentions.h"
#include "core/chat/message_permissions.h"
#include "features/chat/message_row.h"
#include "features/chat/message_row_builder.h"
#include "features/chat/message_texts.h"
#include "features/chat/message_tile_attachments.h"
#include "features/chat/sticky_avatar.h"
#include "ui/anchored_message_list.h"
#include "ui/theme.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSet>
#include <QStaticText>
#include <QToolTip>
#include <cmath>

// The row attachments are a child of the delegate, while the rest of the shared state is reference
// counted because each laid out row keeps a pointer to it. A finished picture is traced back to
// its rows through pictureUsers, which maps an address to the keys of the rows that show it.
ChatMessageDelegate::ChatMessageDelegate(QObject *parent) : MessageRowDelegate(parent), _shared(std::make_shared<Shared>()) {
    _shared->attachments = new RowAttachments(this);
    connect(_shared->attachments, &RowAttachments::repaintRow, this, &MessageRowDelegate::repaintRequested);
    connect(_shared->attachments, &RowAttachments::relayoutRow, this, &MessageRowDelegate::rowInvalidated);
    auto repaintUsers = [this](const QString &address) {
        for (const QString &key : _shared->pictureUsers.value(address))
            Q_EMIT repaintRequested(key);
    };
    connect(&_shared->pictures, &ImageCache::loaded, this, repaintUsers);
    // A sticker that cannot be loaded is replaced by a line of text: its rows are laid out again.
    connect(&_shared->pictures, &ImageCache::failed, this, [this](const QString &address) {
        for (const QString &key : _shared->pictureUsers.value(address))
            Q_EMIT rowInvalidated(key);
    });
    // Avatars come from a cache of their own but share the pictureUsers map, so their addresses
    // carry the prefix "avatar:" there. Without it a loaded avatar would look up the rows of an
    // ordinary picture with the same address.
    connect(&_shared->avatars, &ImageCache::loaded, this,
            [repaintUsers](const QString &address) { repaintUsers(QStringLiteral("avatar:") + address); });
}

ChatMessageDelegate::~ChatMessageDelegate() = default;

// A new session drops all layouts, after the attachments have it, so that rows laid out in answer
// to the signal already meet the new session.
void ChatMessageDelegate::setSession(Session *session) {
    _shared->attachments->setSession(session);
    Q_EMIT layoutsInvalidated();
}

RowAttachments *ChatMessageDelegate::attachments() const { return _shared->attachments; }

void ChatMessageDelegate::setContext(Context context) {
    const Context before = std::exchange(_context, std::move(context));
    // What changes often (receipts as people read, the unread divider, the window's target) lays
    // out only the rows it touches; anything else every row.
    Context rest = before;
    rest.receiptMembers = _context.receiptMembers;
    rest.firstUnreadId = _context.firstUnreadId;
    rest.highlightedId = _context.highlightedId;
    // These fields are compared one by one, and a difference in one of them lays out every row. A
    // field added to Context that changes how rows look has to join this list; otherwise its
    // change passes as "only rows" and the rows keep their old layout.
    const bool onlyRows = rest.userId == _context.userId && rest.userAvatarUrl == _context.userAvatarUrl &&
                          rest.workspace == _context.workspace && rest.canManage == _context.canManage &&
                          rest.canPost == _context.canPost && rest.member == _context.member &&
                          rest.topLevel == _context.topLevel && rest.compact == _context.compact &&
                          rest.desktop == _context.desktop && rest.translationAvailable == _context.translationAvailable &&
                          rest.defaultReaction == _context.defaultReaction && rest.parentId == _context.parentId;
    // The old key is kept because refreshReceiptRow() itself invalidates both rows when the
    // receipt moves. The test further down then only has to deal with a receipt that stayed on its
    // row while its readers changed.
    const QString receiptBefore = _receiptKey;
    refreshReceiptRow();
    if (!onlyRows || !_model || !_messageAt) {
        Q_EMIT layoutsInvalidated();
        return;
    }
    if (before.receiptMembers != _context.receiptMembers && !_receiptKey.isEmpty() && _receiptKey == receiptBefore)
        Q_EMIT rowInvalidated(_receiptKey);
    // Both the old and the new ids are collected, since the row that loses the divider or
    // highlight changes as much as the one that gains it. When the first unread message goes from
    // 40 to 55, rows 40 and 55 are both laid out again. If neither id changed the set is emptied,
    // which saves the walk over the model.
    QSet<int64_t> ids;
    for (const auto &id : {before.firstUnreadId, _context.firstUnreadId, before.highlightedId, _context.highlightedId}) {
        if (id) ids.insert(*id);
    }
    if (before.firstUnreadId == _context.firstUnreadId && before.highlightedId == _context.highlightedId) ids.clear();
    if (ids.isEmpty()) return;
    for (int row = 0; row < _model->rowCount(); ++row) {
        const Json *message = _messageAt(row);
        if (message && ids.contains(JsonValues(*message).number("id"))) Q_EMIT rowInvalidated(keyOf(_model->index(row, 0)));
    }
}

// Leaves the former model before joining the new one, so a delegate never listens to two. The
// handlers translate each model change into the one row that follows the changed range; the
// changed rows themselves are not announced from here. Moves and resets can alter any
// neighbourhood and invalidate all layouts.
void ChatMessageDelegate::setModel(QAbstractItemModel *model, int keyRole) {
    if (_model) disconnect(_model, nullptr, this, nullptr);
    _model = model;
    _keyRole = keyRole;
    if (!model) return;
    // After rows 3 to 5 are inserted, row 6 has a new predecessor, so last + 1 is the row to lay
    // out again.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int, int last) { modelChanged(last + 1, last + 1); });
    // The signal arrives once the rows are gone: after removing rows 3 to 5, the row that followed
    // them now sits at 3, which is why first is used and not last + 1.
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int) { modelChanged(first, first); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &bottom) { modelChanged(bottom.row() + 1, bottom.row() + 1); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] {
        refreshReceiptRow();
        Q_EMIT layoutsInvalidated();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        refreshReceiptRow();
        Q_EMIT layoutsInvalidated();
    });
    refreshReceiptRow();
}

// The receipt's row can be found only with both a model and a source. This method and setModel()
// each look for it at the end, so either may be called first.
void ChatMessageDelegate::setMessageSource(MessageAt source) {
    _messageAt = std::move(source);
    refreshReceiptRow();
}

// The pending delegate's signals are passed on as this delegate's own, so whoever listens here
// also hears about queued rows. A former pending delegate is disconnected first, or its rows would
// go on being announced.
void ChatMessageDelegate::setPendingRows(MessageRowDelegate *pending) {
    if (_pending) disconnect(_pending, nullptr, this, nullptr);
    _pending = pending;
    if (!pending) return;
    connect(pending, &MessageRowDelegate::rowInvalidated, this, &MessageRowDelegate::rowInvalidated);
    connect(pending, &MessageRowDelegate::repaintRequested, this, &MessageRowDelegate::repaintRequested);
    connect(pending, &MessageRowDelegate::layoutsInvalidated, this, &MessageRowDelegate::layoutsInvalidated);
}

// Null for an invalid index or before a source is set; the source may also return null for a row.
// Callers check the result before they read from it.
const Json *ChatMessageDelegate::messageOf(const QModelIndex &index) const {
    if (!index.isValid() || !_messageAt) return nullptr;
    return _messageAt(index.row());
}

QString ChatMessageDelegate::keyOf(const QModelIndex &index) const { return index.data(_keyRole).toString(); }

// Gathers the files of all loaded messages into one flat array in row order. It walks the whole
// model, so it is built at the moment a file is activated and not kept.
Json ChatMessageDelegate::gallery() const {
    Json files = Json::array();
    if (!_model || !_messageAt) return files;
    for (int row = 0; row < _model->rowCount(); ++row) {
        const Json *message = _messageAt(row);
        // Queued entries and deleted messages show no files of the server's to page through.
        if (!message || JsonValues(*message).flag("_pending") || JsonValues(*message).flag("deleted")) continue;
        for (const Json &file : JsonValues(*message).list("attachments")) files.push_back(file);
    }
    return files;
}

// A row's block start and day divider follow the row before it: when that one changes, the row
// after it is laid out again. The receipt moves to the user's newest message.
void ChatMessageDelegate::modelChanged(int first, int last) {
    if (_model) {
        // The range may lie past the end: appending row 9 to a model of nine rows asks for row 10,
        // the loop does not run, and only the receipt is looked for again.
        for (int row = first; row <= last && row < _model->rowCount(); ++row) {
            const QString key = keyOf(_model->index(row, 0));
            if (!key.isEmpty()) Q_EMIT rowInvalidated(key);
        }
    }
    refreshReceiptRow();
}

// Walks from the newest row back and stops at the first message of the user's that is not queued.
// Without a model, a source or a positive user id the key stays empty, and no row shows the
// receipt.
void ChatMessageDelegate::refreshReceiptRow() {
    QString key;
    if (_model && _messageAt && _context.userId > 0) {
        for (int row = _model->rowCount() - 1; row >= 0; --row) {
            const Json *message = _messageAt(row);
            if (!message || JsonValues(*message).flag("_pending")) continue;
            if (message_texts::authorId(*message) == _context.userId) {
                key = keyOf(_model->index(row, 0));
                break;
            }
        }
    }
    if (key == _receiptKey) return;
    // The new key is stored before the signals go out, because layout() compares each row with
    // _receiptKey. A listener that lays out at once would otherwise draw the receipt on the old
    // row again.
    const QString before = std::exchange(_receiptKey, key);
    if (!before.isEmpty()) Q_EMIT rowInvalidated(before);
    if (!key.isEmpty()) Q_EMIT rowInvalidated(key);
}

// Builds a fresh row on each call and caches nothing here. A missing message, or one that is not
// an object, is laid out as an empty object, so the caller still gets a row. Queued messages
// return the pending delegate's layout, which is why other methods check whether they were given a
// tile row.
std::shared_ptr<const MessageRowLayout> ChatMessageDelegate::layout(const QModelIndex &index, int width,
                                                            const QWidget *view) const {
    const Json *found = messageOf(index);
    static const Json kEmpty = Json::object();
    const Json &message = found && found->is_object() ? *found : kEmpty;
    if (_pending && JsonValues(message).flag("_pending")) return _pending->layout(index, width, view);
    auto row = std::make_shared<TileRow>();
    row->key = keyOf(index);
    {
        const QString kind = JsonValues(message).text("type");
        const bool selectable = !JsonValues(message).flag("deleted") && kind != QLatin1String("system") &&
                                kind != QLatin1String("call");
        // Zero marks a row that cannot be ticked in selection mode: deleted messages, system lines
        // and calls. rowEvent() toggles only ids above zero.
        row->messageId = selectable ? JsonValues(message).number("id") : 0;
    }
    row->shared = _shared;
    row->desktop = _context.desktop;
    const Json *previous = index.row() > 0 && _messageAt ? _messageAt(index.row() - 1) : nullptr;
    if (previous && !previous->is_object()) previous = nullptr;
    const JsonValues values(message);
    // A block normally starts by comparing the message with the one before it. In a thread the
    // parent message also stands alone: it starts a block, and so does the first reply below it,
    // even where the comparison would have joined the two.
    bool starts = chat_display::startsMessageBlock(message, previous);
    if (_context.parentId) {
        const int64_t parent = *_context.parentId;
        if (values.number("id") == parent || (previous && JsonValues(*previous).number("id") == parent)) starts = true;
    }
    const bool unread = _context.firstUnreadId && *_context.firstUnreadId == values.number("id");
    // The receipt test excludes empty keys because _receiptKey is empty when there is no receipt,
    // and a row without a key would then match it. The width never goes below 120, so a view only
    // 90 wide still gets a row laid out for 120.
    message_row_builder::build(*row, *this, view,
                               {.message = message,
                                .previous = previous,
                                .startsBlock = starts,
                                .showReceipt = !row->key.isEmpty() && row->key == _receiptKey,
                                .dayDivider = message_texts::startsDay(message, previous),
                                .unread = unread,
                                .width = std::max(120, width)});
    return row;
}

// Returns copies in the row's own coordinates, in the order the row holds them. A layout that is
// not a tile row, such as one from the pending delegate, has none.
QList<ChatMessageDelegate::Target> ChatMessageDelegate::targets(const MessageRowLayout &layout) {
    const TileRow *row = tileRow(layout);
    if (!row) return {};
    return QList<Target>(row->targets.begin(), row->targets.end());
}

QStringList ChatMessageDelegate::texts(const MessageRowLayout &layout) {
    const TileRow *row = tileRow(layout);
    return row ? row->texts : QStringList();
}

// Prefers the selected part of the body, but only when the selection belongs to this very row and
// is not empty. In other cases it gives the message's whole body, or an empty string without a
// message.
QString ChatMessageDelegate::copyText(const QModelIndex &index, const MessageRowLayout &layout) const {
    const TileRow *row = tileRow(layout);
    if (row && row->body && _shared->selectionKey == row->key && !_shared->selection.empty())
        return row->body->text(_shared->selection);
    const Json *message = messageOf(index);
    return message ? JsonValues(*message).text("body") : QString();
}

QList<MessageActionItem> ChatMessageDelegate::actionItems(const Json &message) const {
    // The user id must be positive for a message to count as the user's own. Otherwise an unset id
    // of 0 would match a message whose author also reads as 0.
    const bool mine = _context.userId > 0 && message_texts::authorId(message) == _context.userId;
    const MessagePermissions permissions(message, mine, _context.canManage, _context.member, _context.canPost,
                                         _context.topLevel);
    return message_action_catalogue::items(permissions, _context.translationAvailable);
}

QList<MessageActionItem> ChatMessageDelegate::desktopActions(const Json &message) const {
    if (JsonValues(message).flag("deleted")) return {};
    return message_action_catalogue::moreActions(actionItems(message));
}

// ---- events ----

namespace {

// The point is in the row's coordinates, like the targets. The result points into the row, so it
// must not be used after that row is gone.
const ChatMessageDelegate::Target *tileTargetAt(const TileRow &row, const QPoint &point) {
    // Later targets lie over earlier ones (a link over its body): search from the end.
    for (auto it = row.targets.rbegin(); it != row.targets.rend(); ++it) {
        if (it->rect.contains(point)) return &*it;
    }
    return nullptr;
}

// The author's avatar of a row where it is painted (a sticky one slides down its block), in the
// row's coordinates; empty when the row shows none.
QRect tilePaintedAvatar(const TileRow &row, const QRect &rect) {
    if (!row.avatar.isValid()) return {};
    QRect avatar = row.avatar;
    // The offset depends on where the avatar lies in the view, which is the row's top plus the
    // avatar's place in the row. A row scrolled to -80 with its avatar at 8 asks with -72. The
    // block height tells how far the avatar may travel.
    if (row.stickyAvatar) avatar.translate(0, int(sticky_avatar::offset(rect.top() + avatar.top(), row.blockHeight, avatar.height())));
    return avatar;
}

// The tile and part an attachment target names; none when the row holds no such tile.
const tile_attachments::Item *tileAttachmentOf(const TileRow &row, const QString &value, tile_attachments::Part &part) {
    // A value is one letter, an index, a colon and the part's name. "t0:play" has its colon at 2,
    // so the index is the text "0", the letter t picks the row's textMedia, and the part is Play.
    // Another first letter picks the attachments. A colon before position 2 leaves no room for an
    // index and is refused.
    const qsizetype colon = value.indexOf(u':');
    if (value.size() < 2 || colon < 2) return nullptr;
    bool ok = false;
    const qsizetype index = value.mid(1, colon - 1).toLongLong(&ok);
    const auto &items = value.at(0) == u't' ? row.textMedia : row.attachments;
    // The index is checked against the list it was meant for, so a value left from an earlier
    // layout with more files finds nothing instead of reading past the end.
    if (!ok || index < 0 || index >= qsizetype(items.size())) return nullptr;
    const QStringView name = QStringView(value).mid(colon + 1);
    // A name that is neither "download" nor "play" counts as Open.
    part = name == u"download" ? tile_attachments::Part::Download
           : name == u"play"   ? tile_attachments::Part::Play
                               : tile_attachments::Part::Open;
    return &items[size_t(index)];
}

// Opens, plays or downloads a file of the row, as a click on that part does.
void tileActivatePart(ChatMessageDelegate::Shared &shared, const ChatMessageDelegate::Context &context, const TileRow &row,
                      const tile_attachments::Item &item, tile_attachments::Part part, const QModelIndex &index,
                      const Json &message, Json gallery, QWidget *view) {
    // The conversation is passed on only when the message names a positive id; otherwise the field
    // keeps its default. The parent and the right to post come from the context, so a file opened
    // from a thread keeps its thread.
    if (!shared.attachments) return;
    RowAttachments::OpenContext open;
    open.gallery = std::move(gallery);
    if (const int64_t conversation = JsonValues(message).number("conversation_id"); conversation > 0) open.conversation = conversation;
    open.parent = context.parentId;
    open.canPost = context.canPost;
    shared.attachments->activate(item, part, row.contentAt, row.key, index, view, open);
}

bool tileOnBody(const TileRow &row, const QPoint &point) {
    if (!row.body) return false;
    // The box is as wide as the text itself, so the blank space to the right of a short line does
    // not count as body. The width is at least 1 to keep the rectangle valid for a body without
    // width.
    const QRect box(row.contentAt + row.bodyAt, QSize(std::max(row.body->naturalWidth(), 1), row.body->height()));
    return box.contains(point);
}

} // namespace

// Every link click goes through this sorting: a link to a person becomes a profile request, a web
// address a link request. Neither is opened here; the listener does that.
void ChatMessageDelegate::openLink(const QString &href) {
    const auto target = message_mentions::linkTarget(href, _context.workspace);
    switch (target.kind) {
    case message_mentions::LinkTarget::Kind::person:
        Q_EMIT personRequested(target.personId);
        break;
    case message_mentions::LinkTarget::Kind::web:
        Q_EMIT linkRequested(target.url);
        break;
    case message_mentions::LinkTarget::Kind::none:
        break; // file:, custom schemes and the like are never opened
    }
}

// Carries out a click or key press on a target. Attachments do nothing here, because finding the
// file takes the row, which this method does not get; rowEvent() and partKeyEvent() handle them
// before calling it. The id is 0 when the index has no message.
void ChatMessageDelegate::activate(const Target &target, const QModelIndex &index, QWidget *view) {
    const Json *message = messageOf(index);
    const qint64 id = message ? JsonValues(*message).number("id") : 0;
    switch (target.kind) {
    case Target::Kind::attachment:
        break; // the attachments' own parts: handled where the row is known
    case Target::Kind::link:
    case Target::Kind::recording:
    case Target::Kind::preview:
        openLink(target.value);
        break;
    case Target::Kind::quote:
        Q_EMIT actionRequested(QStringLiteral("jump-quote"), id);
        break;
    case Target::Kind::replies:
        Q_EMIT actionRequested(QStringLiteral("thread"), id);
        break;
    case Target::Kind::acknowledge:
        Q_EMIT actionRequested(QStringLiteral("ack"), id);
        break;
    case Target::Kind::reaction:
        // Reaction pills are also shown to people who cannot post, so the right is checked at the
        // click.
        if (_context.canPost) Q_EMIT actionRequested(QStringLiteral("react:") + target.value, id);
        break;
    case Target::Kind::vote:
        Q_EMIT voteRequested(id, target.value.toLongLong());
        break;
    case Target::Kind::person:
        // A value that is not a number converts to 0 and is dropped here, so no request goes out
        // for a person without an id.
        if (target.value.toLongLong() > 0) Q_EMIT personRequested(target.value.toLongLong());
        break;
    case Target::Kind::copyCode:
        QGuiApplication::clipboard()->setText(target.value);
        break;
    case Target::Kind::showMore: {
        const QString key = keyOf(index);
        // Counts how many parts of a long message are shown. A row without an entry stands at 1,
        // so the first click stores 2 and the next 3. The count is kept by row key in the shared
        // state and so outlasts the layout that the next line invalidates.
        _shared->parts[key] = std::max(1, _shared->parts.value(key, 1)) + 1;
        Q_EMIT rowInvalidated(key);
        break;
    }
    case Target::Kind::time:
        break;
    case Target::Kind::receipt:
        Q_EMIT receiptClicked(id, target.rect, view);
        break;
    case Target::Kind::hideTranslation:
        Q_EMIT translationHideRequested(id);
        break;
    case Target::Kind::retryTranslation:
        Q_EMIT translationRetryRequested(id);
        break;
    }
}

void ChatMessageDelegate::setSelection(bool selecting, const QList<int64_t> &selected) {
    const QSet<int64_t> ids(selected.begin(), selected.end());
    // The ids are compared as sets, so the same choice in another order, or with duplicates,
    // causes no new layout.
    if (_shared->selectionMode == selecting && _shared->selectedIds == ids) return;
    _shared->selectionMode = selecting;
    _shared->selectedIds = ids;
    // Rows paint their boxes from the shared state: the rows in view are painted afresh.
    Q_EMIT layoutsInvalidated();
}

bool ChatMessageDelegate::selectionMode() const {
    return _shared->selectionMode;
}

std::optional<ChatMessageDelegate::TranslationLook> ChatMessageDelegate::translationOf(int64_t messageId) const {
    // Without a lookup installed, every message counts as having no translation.
    return _translationAt ? _translationAt(messageId) : std::nullopt;
}

void ChatMessageDelegate::showMenu(const QModelIndex &index, QWidget *view, const QPoint &globalPos) {
    const Json *message = messageOf(index);
    if (!message || !view) return;
    const QString type = JsonValues(*message).text("type");
    if (JsonValues(*message).flag("deleted") || type == QLatin1String("system") || type == QLatin1String("call") ||
        JsonValues(*message).flag("_pending"))
        return;
    // The id is read now and copied into each action. popup() returns at once, and the message
    // record may have changed or gone by the time an entry is chosen. The menu deletes itself when
    // it closes.
    const qint64 id = JsonValues(*message).number("id");
    auto *menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Message actions"));
    for (const auto &item : actionItems(*message)) {
        QAction *action = menu->addAction(item.label);
        connect(action, &QAction::triggered, this, [this, actionId = item.id, id] { Q_EMIT actionRequested(actionId, id); });
    }
    menu->popup(globalPos);
}

// Handles mouse events on one row; the rect is the row's place in the view. Signals that carry a
// rectangle therefore translate it by the rect's top left corner, while the targets and the point
// stay in row coordinates. True means the event was used up.
bool ChatMessageDelegate::rowEvent(QEvent *event, const QModelIndex &index, const MessageRowLayout &layout, const QRect &rect,
                           QWidget *view) {
    const TileRow *row = tileRow(layout);
    if (!row) return _pending ? _pending->rowEvent(event, index, layout, rect, view) : false;
    auto *mouse = dynamic_cast<QMouseEvent *>(event);
    if (!mouse) return false;
    const QPoint point = mouse->position().toPoint() - rect.topLeft();
    const Target *target = tileTargetAt(*row, point);
    // A sticky avatar slides down its block: it answers where it is painted, not where it was laid out.
    std::optional<Target> slidAvatar;
    if (row->stickyAvatar && row->avatar.isValid()) {
        const QRect painted = tilePaintedAvatar(*row, rect);
        // The person target is matched by rectangle as well as kind, because a row may have other
        // person targets besides its avatar.
        const auto laidOut = std::find_if(row->targets.begin(), row->targets.end(), [row](const Target &one) {
            return one.kind == Target::Kind::person && one.rect == row->avatar;
        });
        if (painted.contains(point) && laidOut != row->targets.end()) {
            // The moved copy sits in an optional declared outside this block, since target goes on
            // pointing at it for the rest of the method.
            slidAvatar = Target{Target::Kind::person, painted, laidOut->value};
            target = &*slidAvatar;
        } else if (target && target->kind == Target::Kind::person && target->rect == row->avatar) {
            // The avatar has slid away from the place where it was laid out, so the empty spot it
            // left must not answer as the person.
            target = nullptr;
        }
    }
    const Json *message = messageOf(index);
    // In selection mode a left release toggles the row, and every mouse event except a move is
    // used up. Links, menus and reactions therefore stay quiet, also on rows that cannot be
    // ticked.
    if (_shared->selectionMode) {
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && row->messageId > 0) {
            Q_EMIT selectionToggled(row->messageId);
        }
        return event->type() != QEvent::MouseMove;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QRect avatar = tilePaintedAvatar(*row, rect);
        // The signal goes out on every move, with id 0 and an empty rectangle while the pointer is
        // off the avatar, which tells the listener to let go. A held button counts as off, so
        // dragging across an avatar does not hover it.
        const bool onAvatar = mouse->buttons() == Qt::NoButton && message && avatar.contains(point);
        Q_EMIT avatarHovered(onAvatar ? message_texts::authorId(*message) : 0, onAvatar ? avatar.translated(rect.topLeft()) : QRect(), view);
        // A drag extends the selection only within the row where it began, since the positions
        // belong to that row's body. Where the pointer meets no valid position the last end stays.
        if (_shared->selecting && _shared->selectionKey == row->key && row->body && (mouse->buttons() & Qt::LeftButton)) {
            const auto at = row->body->positionAt(QPointF(point - row->contentAt - row->bodyAt));
            if (at.valid()) {
                _shared->selection.to = at;
                Q_EMIT repaintRequested(row->key);
            }
            return true;
        }
        hoverPart(row->key, message, target, rect.topLeft(), view);
        if (view) {
            // The time has a tooltip but no click action, so it does not get the pointing hand.
            if (target && target->kind != Target::Kind::time) {
                view->setCursor(Qt::PointingHandCursor);
            } else if (tileOnBody(*row, point)) {
                view->setCursor(Qt::IBeamCursor);
            } else {
                view->unsetCursor();
            }
            QString tip;
            if (target && target->kind == Target::Kind::link) {
                const auto resolved = message_mentions::linkTarget(target->value, _context.workspace);
                tip = resolved.kind == message_mentions::LinkTarget::Kind::web ? resolved.url.toString()
                      : resolved.kind == message_mentions::LinkTarget::Kind::person ? QStringLiteral("Open profile")
                                                                                    : target->value;
            } else if (target && target->kind == Target::Kind::time) {
                tip = target->value;
            } else if (target && target->kind == Target::Kind::attachment) {
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target->value, part))
                    tip = tile_attachments::partLabel(*item, part, _shared->attachments->downloading(item->key));
            } else if (target && target->kind == Target::Kind::preview) {
                const auto resolved = tileResolveLink(target->value, _context.workspace);
                tip = resolved ? resolved->toString() : QString();
            }
            if (!tip.isEmpty()) {
                // The rectangle is given in view coordinates, so the tooltip goes away once the
                // pointer leaves the target. A tip that is not empty comes only from a branch with
                // a target, which makes the access valid here.
                QToolTip::showText(mouse->globalPosition().toPoint(), tip, view, target->rect.translated(rect.topLeft()));
            } else {
                QToolTip::hideText();
            }
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        if (mouse->button() == Qt::RightButton) {
            // A right click on a reaction pill asks who reacted; elsewhere it opens the actions.
            if (target && target->kind == Target::Kind::reaction && message) {
                Q_EMIT reactionDetailsRequested(JsonValues(*message).number("id"), target->value,
                                                target->rect.translated(rect.topLeft()), view);
                return true;
            }
            showMenu(index, view, mouse->globalPosition().toPoint());
            return true;
        }
        if (mouse->button() != Qt::LeftButton) return false;
        // A new press clears the selection of any row.
        if (!_shared->selectionKey.isEmpty()) {
            // The key is taken out first, so the row painted on the signal no longer finds itself
            // selected. Its key is needed afterwards to name the row to repaint.
            const QString before = std::exchange(_shared->selectionKey, QString());
            _shared->selection = {};
            _shared->selectedText.clear();
            Q_EMIT repaintRequested(before);
        }
        _shared->pressed.reset();
        _shared->pressedKey = row->key;
        _shared->pressPoint = point;
        // The target is copied, not pointed to, because the row may be laid out again between
        // press and release and its old targets would be gone.
        if (target) _shared->pressed = *target;
        // Text selection may start on plain body text or on a link, but not on other targets over
        // the body. On a link both are recorded: a drag selects its text, while a release without
        // one leaves the selection empty and counts as a click.
        if (row->body && tileOnBody(*row, point) && (!target || target->kind == Target::Kind::link)) {
            const auto at = row->body->positionAt(QPointF(point - row->contentAt - row->bodyAt));
            if (at.valid()) {
                _shared->selecting = true;
                _shared->selectionKey = row->key;
                _shared->selection = {at, at};
            }
        }
        return target || _shared->selecting;
    }
    case QEvent::MouseButtonRelease: {
        if (mouse->button() != Qt::LeftButton) return false;
        const bool wasSelecting = std::exchange(_shared->selecting, false);
        if (wasSelecting && _shared->selectionKey == row->key) {
            auto &selection = _shared->selection;
            // A drag to the left or upwards leaves the end before the start. Swapping them on
            // release gives the selected text in reading order.
            if (selection.to < selection.from) std::swap(selection.from, selection.to);
            if (!selection.empty()) {
                // The text is kept besides the positions, so the copy key can use it without
                // laying the row out again.
                _shared->selectedText = row->body->text(selection);
                // Linux's primary selection gets the selected text, as in every text view.
                QGuiApplication::clipboard()->setText(_shared->selectedText, QClipboard::Selection);
                // A drag that selected text ends here. Forgetting the pressed target keeps a link
                // under the selection from being opened too.
                _shared->pressed.reset();
                return true;
            }
        }
        const auto pressed = std::exchange(_shared->pressed, std::nullopt);
        // A click needs the release on the same row and the same target as the press. The row key
        // counts because rectangles are relative to their row, so two rows can hold equal ones.
        // Pressing a link and letting go elsewhere does nothing.
        if (pressed && _shared->pressedKey == row->key && target && target->kind == pressed->kind &&
            target->rect == pressed->rect) {
            if (target->kind == Target::Kind::receipt && message) {
                Q_EMIT receiptClicked(JsonValues(*message).number("id"), target->rect.translated(rect.topLeft()), view);
                return true;
            }
            if (target->kind == Target::Kind::attachment) {
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target->value, part))
                    tileActivatePart(*_shared, _context, *row, *item, part, index, message ? *message : Json::object(), gallery(), view);
                return true;
            }
            activate(*target, index, view);
            return true;
        }
        return wasSelecting;
    }
    case QEvent::MouseButtonDblClick: {
        if (mouse->button() != Qt::LeftButton || !message) return false;
        // A double click on the body gives the default reaction. Links are left out, because each
        // of their clicks already opens them.
        if (tileOnBody(*row, point) && _context.canPost && !JsonValues(*message).flag("deleted") &&
            (!target || target->kind != Target::Kind::link)) {
            Q_EMIT actionRequested(QStringLiteral("react:") + _context.defaultReaction, JsonValues(*message).number("id"));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Tracks the one reaction pill or receipt under the pointer, so the hover signals come on entering
// and leaving and not on each move. Going straight from one pill to the next emits hoverLeft and
// then reactionHovered.
void ChatMessageDelegate::hoverPart(const QString &key, const Json *message, const Target *target, const QPoint &rowOrigin,
                            QWidget *view) {
    const bool part = message && target &&
                      (target->kind == Target::Kind::reaction || target->kind == Target::Kind::receipt);
    // The name joins kind, row key and value, so the same emoji on two rows counts as two parts.
    // Off a part it is empty, which is also the state pointerLeft() restores.
    const QString now = part ? QString::number(int(target->kind)) + QLatin1Char(':') + key + QLatin1Char(':') + target->value
                             : QString();
    if (now == _hoveredPart) return;
    const bool left = !_hoveredPart.isEmpty();
    _hoveredPart = now;
    if (left) Q_EMIT hoverLeft();
    if (!part) return;
    const qint64 id = JsonValues(*message).number("id");
    const QRect rect = target->rect.translated(rowOrigin);
    if (target->kind == Target::Kind::reaction) {
        Q_EMIT reactionHovered(id, target->value, rect, view);
    } else {
        Q_EMIT receiptHovered(id, rect, view);
    }
}

void ChatMessageDelegate::pointerLeft() {
    if (_hoveredPart.isEmpty()) return;
    _hoveredPart.clear();
    Q_EMIT hoverLeft();
}

namespace {

// The targets of a row that the keyboard visits: its reaction pills and its files' parts, each
// part once (a file may answer to the same part in more than one place).
std::vector<int> tileKeyboardParts(const TileRow &row) {
    // The result holds indices into the row's targets, in their order. If "t0:open" appears at
    // targets 2 and 4, only index 2 is returned, so an arrow key does not stop twice at the same
    // action.
    std::vector<int> out;
    QSet<QString> seen;
    for (size_t i = 0; i < row.targets.size(); ++i) {
        const auto &target = row.targets[i];
        const bool part = target.kind == ChatMessageDelegate::Target::Kind::reaction || target.kind == ChatMessageDelegate::Target::Kind::attachment;
        if (!part || seen.contains(QString::number(int(target.kind)) + target.value)) continue;
        seen.insert(QString::number(int(target.kind)) + target.value);
        out.push_back(int(i));
    }
    return out;
}

} // namespace

// Builds the spoken name of a pill. Three reactions with known names read as the emoji, "3
// reactions" and "by" with the names; without names, the user's own reaction adds ", including
// yours". An emoji the message does not list is returned as it is.
QString ChatMessageDelegate::reactionName(const Json &message, const QString &emoji) const {
    for (const Json &reaction : JsonValues(message).list("reactions")) {
        const JsonValues values(reaction);
        if (values.text("emoji") != emoji) continue;
        const int64_t count = values.number("count");
        QString name = emoji + QStringLiteral(", ") +
                       (count == 1 ? QStringLiteral("1 reaction") : QStringLiteral("%1 reactions").arg(count));
        const QStringList who = _reactorsAt ? _reactorsAt(JsonValues(message).number("id"), emoji) : QStringList();
        if (!who.isEmpty()) {
            name += QStringLiteral(" by ") + who.join(QStringLiteral(", "));
        } else if (values.flag("mine")) {
            name += QStringLiteral(", including yours");
        }
        return name;
    }
    return emoji;
}

// Moves a keyboard position through the row's parts and acts on the part it is on. The position is
// an index into the row's targets, kept in the shared state with the row's key; -1 means the row
// itself. Returning false lets rowKeyEvent() try the key as one for the whole row.
bool ChatMessageDelegate::partKeyEvent(QKeyEvent *event, const QModelIndex &index, const Json &message, QWidget *view) {
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp:
    case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Space: case Qt::Key_Escape: case Qt::Key_Menu: case Qt::Key_F10:
        break;
    default:
        return false; // only these look at the row's parts (which lays the row out)
    }
    // The view is expected to be a direct child of the message list, which knows the row's
    // rectangle. With another parent, or a row without a rectangle, the keys do not reach the
    // parts.
    auto *list = view ? qobject_cast<AnchoredMessageList *>(view->parentWidget()) : nullptr;
    if (!list) return false;
    const QRect rect = list->rowRect(index);
    if (rect.isEmpty()) return false;
    const auto laidOut = layout(index, rect.width(), view);
    const TileRow *row = laidOut ? tileRow(*laidOut) : nullptr;
    if (!row) return false;
    const std::vector<int> parts = tileKeyboardParts(*row);
    // A position left on another row is dropped, since its index means nothing among this row's
    // targets.
    if (_shared->partKey != row->key) _shared->partTarget = -1;
    const auto at = std::find(parts.begin(), parts.end(), _shared->partTarget);
    // With parts {2, 5, 7} and the position on target 5, place is 1. If a new layout no longer has
    // a part at that index, place is -1 and the keyboard is back on the row.
    const int place = at == parts.end() ? -1 : int(at - parts.begin());
    const auto focusPart = [&](int next) {
        _shared->partKey = row->key;
        // Any place outside the list means leaving the parts. With three parts, Right from place 2
        // asks for 3 and Left from place 0 asks for -1, and both end on the row.
        _shared->partTarget = next < 0 || next >= int(parts.size()) ? -1 : parts[size_t(next)];
        // Remembered apart from the index so that rowActions() can answer without laying the row
        // out.
        _shared->partIsReaction =
            _shared->partTarget >= 0 && row->targets[size_t(_shared->partTarget)].kind == Target::Kind::reaction;
        QString name;
        if (_shared->partTarget >= 0) {
            const Target &target = row->targets[size_t(_shared->partTarget)];
            if (target.kind == Target::Kind::reaction) {
                name = reactionName(message, target.value) + QStringLiteral(". ") +
                       QString::fromUtf8(_context.desktop ? chat_message_delegate::kReactionHintDesktop : chat_message_delegate::kReactionHintTouch);
            } else {
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target.value, part))
                    name = tile_attachments::partLabel(*item, part, _shared->attachments && _shared->attachments->downloading(item->key));
            }
        }
        // Assistive technology reads the part the keyboard is on as the list's description.
        list->setAccessibleDescription(name);
        Q_EMIT repaintRequested(row->key);
    };
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
        key == Qt::Key_Home || key == Qt::Key_End) {
        // The list moves to another row: the parts of this one are left.
        if (place >= 0 || !list->accessibleDescription().isEmpty()) focusPart(-1);
        // Not used up, even when a part was just left, so the key still does its own work.
        return false;
    }
    const bool menuKey = key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if ((key == Qt::Key_Right || key == Qt::Key_Left) && event->modifiers() == Qt::NoModifier) {
        if (parts.empty()) return false;
        // Right walks forward from the row into its parts and back out after the last; Left backward.
        const int next = key == Qt::Key_Right ? (place < 0 ? 0 : place + 1) : (place < 0 ? int(parts.size()) - 1 : place - 1);
        focusPart(next);
        return true;
    }
    // From here on the keys concern the row itself. Apart from Enter on a file they are handed
    // back, so that rowKeyEvent() can open the menu or jump to the quote.
    if (place < 0) {
        // Enter on a row without a quote opens its first file.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && JsonValues(message).obj("quoted").empty()) {
            for (const int i : parts) {
                const Target &target = row->targets[size_t(i)];
                if (target.kind != Target::Kind::attachment || !target.value.endsWith(QLatin1String(":open"))) continue;
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target.value, part)) {
                    tileActivatePart(*_shared, _context, *row, *item, part, index, message, gallery(), view);
                    return true;
                }
            }
        }
        return false;
    }
    // The index is valid here, because place was found among the parts of this same row.
    const Target &target = row->targets[size_t(_shared->partTarget)];
    if (key == Qt::Key_Escape) {
        focusPart(-1);
        return true;
    }
    // The keyboard's counterpart to a right click on the pill. On a file the menu key is not
    // taken, and rowKeyEvent() opens the message's actions instead.
    if (menuKey && target.kind == Target::Kind::reaction) {
        Q_EMIT reactionDetailsRequested(JsonValues(message).number("id"), target.value, target.rect.translated(rect.topLeft()), view);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (target.kind == Target::Kind::attachment) {
            tile_attachments::Part part{};
            if (const auto *item = tileAttachmentOf(*row, target.value, part)) tileActivatePart(*_shared, _context, *row, *item, part, index, message, gallery(), view);
        } else {
            activate(target, index, view);
        }
        return true;
    }
    return false;
}

// Offers the action only while the keyboard is on a reaction pill of this row. It reads the shared
// state alone and needs neither a view nor a layout.
QStringList ChatMessageDelegate::rowActions(const QModelIndex &index) const {
    // On the reaction pill the keyboard is on: who reacted.
    if (_shared->partTarget < 0 || !_shared->partIsReaction || _shared->partKey != keyOf(index)) return {};
    return {QString::fromUtf8(chat_message_delegate::kShowReactors)};
}

void ChatMessageDelegate::rowAction(const QModelIndex &index, const QString &name, QWidget *view) {
    // The name is checked against what the row offers now, so an action asked for after the
    // keyboard has left the pill does nothing.
    if (name != QString::fromUtf8(chat_message_delegate::kShowReactors) || !rowActions(index).contains(name)) return;
    const Json *message = messageOf(index);
    auto *list = view ? qobject_cast<AnchoredMessageList *>(view->parentWidget()) : nullptr;
    if (!message || !list) return;
    const QRect rect = list->rowRect(index);
    const auto laidOut = rect.isEmpty() ? nullptr : layout(index, rect.width(), view);
    const TileRow *row = laidOut ? tileRow(*laidOut) : nullptr;
    // The row has just been laid out again and may have fewer targets than when the position was
    // stored. The bound is checked before the index is used, and the kind after it, in case
    // another target has taken that place.
    if (!row || _shared->partTarget >= int(row->targets.size())) return;
    const Target &target = row->targets[size_t(_shared->partTarget)];
    if (target.kind != Target::Kind::reaction) return;
    Q_EMIT reactionDetailsRequested(JsonValues(*message).number("id"), target.value, target.rect.translated(rect.topLeft()), view);
}

// Tries the keys in order: a queued message's own delegate, the parts of the row, then copy, menu
// and the jump to a quote. The parts come first so that Enter on a focused pill or file acts on it
// and does not jump to the quote.
bool ChatMessageDelegate::rowKeyEvent(QKeyEvent *event, const QModelIndex &index, QWidget *view) {
    const Json *message = messageOf(index);
    if (!message) return false;
    if (_pending && JsonValues(*message).flag("_pending")) return _pending->rowKeyEvent(event, index, view);
    // In selection mode and on deleted messages the parts are skipped, so no reaction or file can
    // be reached by keyboard there.
    if (!_shared->selectionMode && !JsonValues(*message).flag("deleted") && partKeyEvent(event, index, *message, view)) return true;
    if (event->matches(QKeySequence::Copy)) {
        // Copy takes the selected text only if the selection is in this row, else the whole body.
        // An empty text leaves the clipboard as it was, yet the key still counts as used.
        const bool selected = _shared->selectionKey == keyOf(index) && !_shared->selection.empty();
        const QString text = selected ? _shared->selectedText : JsonValues(*message).text("body");
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
        return true;
    }
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // The keyboard gives no pointer position, so the menu opens a third of the way across the
        // view and halfway down. Without a view the point is unused, as showMenu() returns at
        // once.
        showMenu(index, view, view ? view->mapToGlobal(QPoint(view->width() / 3, view->height() / 2)) : QPoint());
        return true;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !JsonValues(*message).flag("deleted") &&
        !JsonValues(*message).obj("quoted").empty()) {
        Q_EMIT actionRequested(QStringLiteral("jump-quote"), JsonValues(*message).number("id"));
        return true;
    }
    return false;
}
