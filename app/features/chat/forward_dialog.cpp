/*
 * Lets the user tick conversations and forwards a set of messages to them, then opens the first
 * destination. The inbox resource feeds rebuildRows(), which fills the item model; the delegate
 * paints those rows and turns clicks into check state changes, which return through itemChanged to
 * setTicked(). The selection lives in _selected, apart from the rows, and refresh() derives the
 * widgets' state from it together with _busy, _pairs, _error and the inbox. send() runs the
 * requests and stores _destination before accepting, and forwardMessages() wraps the dialog in an
 * awaitable call and navigates afterwards.
 */
#include "features/chat/forward_dialog.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "features/chat/chat_screen.h"
#include "ui/accent_icon.h"
#include "ui/app_navigation.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// rebuildRows() writes these roles; the delegate's paint() reads them, except the id, which the
// itemChanged handler uses to find the conversation.
enum ForwardRole { ForwardIdRole = Qt::UserRole + 1, ForwardSubtitleRole, ForwardSelfNoteRole, ForwardGroupRole, ForwardMembersRole };

constexpr int kForwardAvatar = 40;
constexpr QRgb kSelfNoteAmber = 0xFFB58028;

// The mosaic cells of a group's picture: "avatar_initials" and "avatar_hue" of each member.
QVariantList forwardMembers(const Json &conversation) {
    QVariantList out;
    for (const Json &member : api::rows(JsonValues(conversation).value("member_avatars"))) {
        const JsonValues values(member);
        QVariantMap cell{{QStringLiteral("initials"), values.text("avatar_initials")}};
        // The key is left out when there is no numeric hue, so paint() can tell a missing hue from
        // a hue of 0.
        if (values.value("avatar_hue").is_number()) cell.insert(QStringLiteral("hue"), values.value("avatar_hue").get<double>());
        out << cell;
    }
    return out;
}

QString forwardSubtitle(const Json &conversation) {
    const JsonValues values(conversation);
    // Checked before the type, so a self note is labelled as such whatever type it carries. Any
    // type other than "channel" reads as a direct message.
    if (values.flag("is_self_note")) return QStringLiteral("Your private space");
    if (values.text("type") == QLatin1String("channel")) return QStringLiteral("Group");
    return QStringLiteral("Direct message");
}

// A destination row: its check box, the title (semi-bold, two lines at most) and what it is, with a
// faint primary tint while ticked.
class DestinationDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A fixed 56 fits the 40 pixel picture with 8 above and below. The view is set to uniform item
    // sizes, so the height must not depend on the row.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), 56};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const theme::Theme &look = theme::of(option.widget);
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        painter->save();
        if (ticked) {
            QColor tint = QColor::fromRgba(look.colors.primary);
            tint.setAlphaF(0.07);
            painter->fillRect(option.rect, tint);
        }
        if (option.state & QStyle::State_HasFocus) {
            QColor ring = QColor::fromRgba(look.colors.primary);
            painter->setPen(ring);
            // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and
            // height, so the right and bottom edges are pulled in to stay inside the row.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        QStyleOptionButton box;
        // The columns, from the row's left edge: check box 12 to 30, picture 42 to 82, text from
        // 42 + 40 + 12 = 94. The offsets are repeated below, so moving one column means adjusting
        // the others.
        box.rect = QRect(option.rect.left() + 12, option.rect.center().y() - 9, 18, 18);
        box.state = (ticked ? QStyle::State_On : QStyle::State_Off) |
                    ((option.state & QStyle::State_Enabled) ? QStyle::State_Enabled : QStyle::State_None);
        const QWidget *widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_CheckBox, &box, painter, widget);
        // The conversation's picture: the private space's amber mark, else its avatar.
        const QRect picture(option.rect.left() + 42, option.rect.center().y() - kForwardAvatar / 2 + 1, kForwardAvatar,
                            kForwardAvatar);
        painter->setRenderHint(QPainter::Antialiasing);
        if (index.data(ForwardSelfNoteRole).toBool()) {
            const qreal side = AccentIcon::tileSize(kForwardAvatar, look.desktop);
            // The tile's side is decided by AccentIcon, so it is centred in the picture's square;
            // the text column starts at the same place for both kinds of row.
            const QPointF at(picture.left() + (kForwardAvatar - side) / 2, picture.top() + (kForwardAvatar - side) / 2);
            QColor amber = QColor::fromRgba(kSelfNoteAmber);
            painter->setPen(Qt::NoPen);
            QColor fill = amber;
            fill.setAlphaF(0.14);
            painter->setBrush(fill);
            painter->drawRoundedRect(QRectF(at, QSizeF(side, side)), 8, 8);
            icons::icon(icons::kBookmark, 18, amber).paint(painter, QRectF(at, QSizeF(side, side)).toRect());
        } else {
            avatar::Look face;
            face.name = index.data(Qt::DisplayRole).toString();
            face.group = index.data(ForwardGroupRole).toBool();
            face.desktop = look.desktop;
            for (const QVariant &cell : index.data(ForwardMembersRole).toList()) {
                const QVariantMap values = cell.toMap();
                avatar::Member member{.initials = values.value(QStringLiteral("initials")).toString()};
                // Without the key the hue keeps the member's default.
                if (values.contains(QStringLiteral("hue"))) member.hue = values.value(QStringLiteral("hue")).toDouble();
                face.members.push_back(std::move(member));
            }
            avatar::paint(*painter, picture, face, look);
        }
        const QRect text = option.rect.adjusted(42 + kForwardAvatar + 12, 8, -12, -8);
        QFont title = option.font;
        title.setWeight(QFont::DemiBold);
        painter->setFont(title);
        painter->setPen(QColor::fromRgba(look.colors.onSurface));
        const QFontMetrics metrics(title);
        painter->drawText(QRect(text.left(), text.top(), text.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter->setFont(small);
        painter->setPen(QColor::fromRgba(look.colors.onSurfaceVariant));
        // Placed by the title font's height, so the second line follows when the font changes.
        painter->drawText(QRect(text.left(), text.top() + metrics.height() + 2, text.width(), QFontMetrics(small).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(ForwardSubtitleRole).toString());
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override {
        // Rows are disabled while the dialog is locked, which stops both mouse and keyboard here.
        if (!(index.flags() & Qt::ItemIsEnabled) || !(index.flags() & Qt::ItemIsUserCheckable)) return false;
        const bool click = event->type() == QEvent::MouseButtonRelease;
        const auto *key = dynamic_cast<QKeyEvent *>(event);
        const bool toggleKey = event->type() == QEvent::KeyPress && key &&
                               (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select);
        // The base class would toggle just on the check box itself; handling the release here
        // makes the whole row a target. Other events still go to the base class.
        if (!click && !toggleKey) return QStyledItemDelegate::editorEvent(event, model, option, index);
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The model is the sole thing changed here; its itemChanged signal carries the tick to
        // setTicked().
        return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

} // namespace

// _inbox is created near the end of the body, although the retry callback and the search handler
// connected earlier use it. That works because they run on user input, and rebuildRows() and
// refresh() are first called after it exists. Keep those calls below its creation.
ForwardDialog::ForwardDialog(QWidget *context, Session &session, QList<int64_t> messageIds)
    : OrvelDialog(context, QStringLiteral("Forward to")), _session(&session), _messageIds(std::move(messageIds)),
      _subtitle(new QLabel(this)), _close(new IconButton(icons::kClose, QStringLiteral("Close"), this)),
      _search(new OrvelInput({.label = QStringLiteral("Find a conversation"),
                              .hint = QStringLiteral("Find a conversation"),
                              .showLabel = false,
                              .showCounter = false,
                              .prefixIcon = icons::kSearch},
                             this)),
      _notice(new Notice(QString(), [this] { async::spawn(_inbox->reload()); }, std::nullopt, this)),
      _progress(new QProgressBar(this)), _list(new QListView(this)), _rows(new QStandardItemModel(this)),
      _cancel(new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this)),
      _forward(new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Forward"), this)) {
    setObjectName(QStringLiteral("forwardDialog"));
    setPanelWidth(460, 460);
    setMinimumHeight(560);

    auto *header = new QHBoxLayout;
    header->addWidget(_subtitle, 1);
    header->addWidget(_close);
    content()->addLayout(header);
    _subtitle->setObjectName(QStringLiteral("forwardSubtitle"));
    connect(_close, &QAbstractButton::clicked, this, &ForwardDialog::reject);
    content()->addWidget(_search);
    content()->addWidget(_notice);
    // Equal minimum and maximum turn the bar into an indeterminate busy indicator, as there is no
    // progress to measure.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    content()->addWidget(_progress);
    _list->setObjectName(QStringLiteral("forwardDestinations"));
    _list->setAccessibleName(QStringLiteral("Conversations"));
    _list->setModel(_rows);
    _list->setItemDelegate(new DestinationDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setMinimumHeight(300);
    content()->addWidget(_list, 1);
    // Both empty states share the list's place in the layout; refresh() shows one of the three.
    _empty = new EmptyState(QStringLiteral("No conversations yet"), QStringLiteral("Start a chat before forwarding a message."),
                            icons::kChat, false, nullptr, this);
    _noMatch = new EmptyState(QStringLiteral("No conversations found"), QStringLiteral("Try another name or group."),
                              icons::kSearch, true, nullptr, this);
    content()->addWidget(_empty, 1);
    content()->addWidget(_noMatch, 1);
    _forward->setObjectName(QStringLiteral("forwardSend"));
    _forward->setIcon(icons::icon(icons::kSend, 16, Qt::white));
    buttons()->addWidget(_cancel);
    buttons()->addWidget(_forward);
    connect(_cancel, &QAbstractButton::clicked, this, &ForwardDialog::reject);
    connect(_forward, &QAbstractButton::clicked, this, [this] { async::spawn(send()); });
    connect(_search, &OrvelInput::textChanged, this, [this] { rebuildRows(); });
    connect(_rows, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        // Changes made during a rebuild are not ticks by the user. The signal also fires when
        // refresh() disables rows, and setTicked() ignores those because the dialog is locked by
        // then.
        if (_rebuilding) return;
        setTicked(item->data(ForwardIdRole).toLongLong(), item->checkState() == Qt::Checked);
    });

    QPointer<QWidget> self(this);
    ResourceOptions options;
    options.cache = false;
    // The guarded pointer makes the page count as not visible if this is asked after the dialog is
    // gone.
    options.visibleWhen = [self] { return self && app_navigation::appPageVisible(self); };
    _inbox = new Resource(session, QLatin1String(chat::kConversationsPath), std::move(options), this);
    connect(_inbox, &Notifier::changed, this, [this] {
        rebuildRows();
        refresh();
    });
    connect(_inbox, &Resource::loaded, this, &ForwardDialog::refresh);
    rebuildRows();
    refresh();
    _search->lineEdit()->setFocus();
}

ForwardDialog::~ForwardDialog() {
    // The resource is a child and would be deleted after this class's members, so it is disposed
    // while the members its handlers use still exist.
    _inbox->dispose();
}

// Builds the rows afresh from the inbox and the search text. Ticks survive because they are
// restored from _selected by id: a ticked conversation hidden by the search stays selected, is
// still counted and sent, and shows its tick again once the search is cleared.
void ForwardDialog::rebuildRows() {
    const QString needle = _search->text().trimmed().toLower();
    const Json conversations = _inbox->data() ? JsonValues(*_inbox->data()).list("conversations") : Json::array();
    const bool locked = _busy || _pairs.started();
    _rebuilding = true;
    _rows->clear();
    for (const Json &conversation : api::rows(conversations)) {
        const JsonValues values(conversation);
        const QString title = values.text("title");
        // Matches anywhere in the title, ignoring case and outer spaces: " Ann " becomes "ann" and
        // finds "Joanna". An empty needle keeps all rows.
        if (!needle.isEmpty() && !title.toLower().contains(needle)) continue;
        auto *item = new QStandardItem(title);
        const int64_t id = values.number("id");
        item->setData(QVariant::fromValue<qlonglong>(id), ForwardIdRole);
        item->setData(forwardSubtitle(conversation), ForwardSubtitleRole);
        item->setData(forwardSubtitle(conversation), Qt::AccessibleDescriptionRole);
        item->setData(values.flag("is_self_note"), ForwardSelfNoteRole);
        item->setData(values.text("type") == QLatin1String("channel"), ForwardGroupRole);
        item->setData(forwardMembers(conversation), ForwardMembersRole);
        item->setEditable(false);
        item->setCheckable(true);
        item->setCheckState(_selected.contains(id) ? Qt::Checked : Qt::Unchecked);
        // Set before appendRow(), like the properties above: an item that belongs to no model yet
        // sends no itemChanged.
        item->setEnabled(!locked);
        _rows->appendRow(item);
    }
    _rebuilding = false;
    refresh();
}

void ForwardDialog::setTicked(int64_t conversationId, bool ticked) {
    // Once _pairs has started, the selection is frozen even after a failure, so pressing Forward
    // again passes the same destinations.
    if (_busy || _pairs.started()) return;
    // Removing before appending prevents duplicates and keeps the order of ticking, which matters
    // because send() opens the first. Tick 7, then 3, then untick and tick 7 again: the list is 3,
    // 7 and conversation 3 opens.
    _selected.removeAll(conversationId);
    if (ticked) _selected << conversationId;
    refresh();
}

void ForwardDialog::refresh() {
    // Two degrees of locking: search and rows stay locked from the first attempt on, while Close,
    // Cancel and Forward wait just for _busy. After a failure the user can therefore retry or
    // leave, but not change the selection.
    const bool locked = _busy || _pairs.started();
    _subtitle->setText(_selected.isEmpty() ? QStringLiteral("Choose a conversation")
                                           : QString::number(_selected.size()) + QStringLiteral(" selected"));
    _close->setEnabled(!_busy);
    _search->setEnabled(!locked);
    // A failed send takes precedence over a loading error of the inbox.
    _notice->setMessage(_error.isEmpty() ? _inbox->error() : _error);
    if (_notice->retryButton()) _notice->retryButton()->setVisible(!_busy);
    // Loading shows the bar just while there is no data yet; a reload behind existing rows stays
    // quiet.
    _progress->setVisible(_busy || (_inbox->loading() && !_inbox->data()));
    for (int row = 0; row < _rows->rowCount(); ++row) {
        QStandardItem *item = _rows->item(row);
        // True for a row whose state is the opposite of what is wanted. Touching just those avoids
        // needless itemChanged signals, which lead back into setTicked().
        if (item->isEnabled() == locked) item->setEnabled(!locked);
    }
    // During the first load an empty model says nothing yet, so neither empty state appears.
    const bool none = _rows->rowCount() == 0 && !(_inbox->loading() && !_inbox->data());
    const bool searching = !_search->text().trimmed().isEmpty();
    _list->setVisible(!none);
    _empty->setVisible(none && !searching);
    _noMatch->setVisible(none && searching);
    _cancel->setEnabled(!_busy);
    _forward->setText(_busy ? QStringLiteral("Forwarding…") : QStringLiteral("Forward"));
    _forward->setEnabled(!_busy && !_selected.isEmpty());
}

QCoro::Task<> ForwardDialog::send() {
    if (_busy || _selected.isEmpty() || !_session) co_return;
    QPointer self(this);
    // Kept in the coroutine, because after the wait the dialog, and _session with it, may be gone
    // while the session still needs its refresh.
    const QPointer<Session> session = _session;
    _busy = true;
    _error.clear();
    refresh();
    const QList<int64_t> destinations = _selected;
    try {
        co_await _pairs.send(*session, _messageIds, destinations);
        // Done before the check on the dialog: the messages have been forwarded whether or not it
        // still exists.
        if (session) session->refresh();
        if (!self) co_return;
        const int64_t first = destinations.first();
        // A bare id stands in when the inbox no longer lists the first destination, for example
        // after a reload during the wait.
        Json chosen = Json{{"id", first}};
        const Json conversations = _inbox->data() ? JsonValues(*_inbox->data()).list("conversations") : Json::array();
        for (const Json &conversation : api::rows(conversations)) {
            if (JsonValues(conversation).number("id") == first) {
                chosen = conversation;
                break;
            }
        }
        // Must be set before accept(), since the finished handler in forwardMessages() reads
        // destination().
        _destination = std::move(chosen);
        _busy = false;
        accept();
        co_return;
    } catch (...) {
        if (self) _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    // Cleared first, because rebuildRows() and the refresh() it ends with work out the lock from
    // _busy. That refresh also shows the stored error.
    _busy = false;
    rebuildRows();
}

void ForwardDialog::reject() {
    // Escape, "Cancel" and the close button wait while the requests run.
    if (_busy) return;
    OrvelDialog::reject();
}

namespace chat_tools {

// The result tells whether the messages were forwarded, not whether a chat was opened: true also
// when there is nowhere left to navigate, false for a cancelled dialog or an empty request.
QCoro::Task<bool> forwardMessages(QWidget *context, Session &session, QList<int64_t> messageIds) {
    if (!context || messageIds.isEmpty()) co_return false;
    // The caller's widget and the session can both disappear while the dialog is open, so they are
    // held by guarded pointers and checked again after the wait.
    QPointer<QWidget> caller(context);
    const QPointer<Session> account(&session);
    // Looked up before the dialog opens: the scope that opens a conversation in the main window.
    QPointer<AppNavigationScope> scope = AppNavigationScope::maybeOf(context);
    async::Completer<std::optional<Json>> answer;
    auto *dialog = new ForwardDialog(context, session, std::move(messageIds));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // destination() is empty unless send() succeeded, so a cancelled dialog answers with nothing.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer, dialog](int) mutable { answer.complete(dialog->destination()); });
    // Covers a dialog destroyed without finishing, for instance along with its window; otherwise
    // the wait below would never end. After a normal finish this completes the answer a second
    // time, so the first completion has to be the one that counts.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->open();
    const std::optional<Json> destination = co_await answer.future();
    if (!destination) co_return false;
    // The forwarding is already done at this point, hence true; just the navigation is skipped.
    if (!caller || !account || account->isClosed()) co_return true;
    if (scope) {
        scope->openForwardedChat(*destination);
    } else if (Navigator *navigator = Navigator::of(caller)) {
        // Spawned rather than awaited, so the caller gets its result without waiting for the
        // pushed page.
        async::spawn(navigator->pushPage(new ChatScreen(*account, *destination)));
    }
    co_return true;
}

} // namespace chat_tools
