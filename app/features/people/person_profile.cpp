/*
 * Shows one person's profile in a dialog that can walk from a person to their manager and back,
 * and can open a direct conversation. State changes are followed by a full redraw: loading a
 * person resets the state, draws the progress bar and starts a fetch, and the fetch draws either
 * the record or a retry message. Fetches carry a generation number, so a late reply for a person
 * already left is dropped. While a conversation is being opened, a busy flag blocks navigation.
 * The helpers at the end open the dialog from other widgets and join it to the hover card.
 */
#include "features/people/person_profile.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_presence.h"
#include "core/people/people_api.h"
#include "core/people/person_cards.h"
#include "features/people/people_widgets.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/descriptions.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScreen>
#include <QVBoxLayout>

namespace {

struct ProfileField {
    const char *key;
    const char *label;
    bool fullWidth;
};

// The order here is the order of the rows in the details grid; the manager, skills and interests
// follow after them. A field that is null or empty in the record gets no row.
constexpr ProfileField kProfileFields[] = {
    {"position", "Position", false},  {"rank", "Rank", false},         {"reporting_unit", "Department", false},
    {"business_unit", "Business unit", false}, {"email", "Email", true}, {"pronouns", "Pronouns", false},
    {"headline", "About", true},      {"bio", "Bio", true},            {"focus", "Focus", true},
};

// Plain text format keeps markup in a person's own words, such as a bio, from being rendered. The
// label has no parent yet; it is handed on inside a description item.
QLabel *profileValue(const QString &text) {
    auto *value = new QLabel(text);
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return value;
}

} // namespace

PersonProfileDialog::PersonProfileDialog(QWidget *context, Session &session, int64_t userId, OnChat onChat)
    : OrvelDialog(context, QStringLiteral("Employee profile")), _session(&session), _userId(userId),
      _onChat(std::move(onChat)) {
    setObjectName(QStringLiteral("person-profile-panel"));
    setPanelWidth(460, 800);
    // Caps the height by the window the dialog was opened from: a window 800 high gives 680 + 60 =
    // 740.
    if (QWidget *window = context->window()) setMaximumHeight(qRound(window->height() * 0.85) + 60);
    titleLabel()->hide();

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    _back = new IconButton(icons::kBack, QStringLiteral("Back to previous profile"), this);
    _back->setObjectName(QStringLiteral("profileBack"));
    connect(_back, &QAbstractButton::clicked, this, [this] {
        if (_history.isEmpty() || _busy) return;
        // The entry is taken off the history and loaded with remember off; remembering here would
        // push the profile being left, and Back would then swap between the same two people
        // forever.
        const int64_t previous = _history.takeLast();
        load(previous, false);
    });
    header->addWidget(_back, 0, Qt::AlignVCenter);
    _avatarSlot = new QWidget(this);
    auto *slot = new QHBoxLayout(_avatarSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    header->addWidget(_avatarSlot, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    _title = people_widgets::label(QString(), 20, 600, false, this);
    _title->setObjectName(QStringLiteral("profileTitle"));
    titles->addWidget(_title);
    _presence = people_widgets::label(QString(), 12, 400, true, this);
    _presence->setObjectName(QStringLiteral("profilePresence"));
    titles->addWidget(_presence);
    header->addLayout(titles, 1);
    _message = new IconButton(icons::kChat, QStringLiteral("Message"), this);
    _message->setObjectName(QStringLiteral("profileMessage"));
    connect(_message, &QAbstractButton::clicked, this, [this] { async::spawn(message()); });
    header->addWidget(_message, 0, Qt::AlignVCenter);
    _close = new IconButton(icons::kClose, QStringLiteral("Close profile"), this);
    _close->setObjectName(QStringLiteral("profileClose"));
    connect(_close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(_close, 0, Qt::AlignVCenter);
    content()->addLayout(header);

    _notice = new Notice(QString(), {}, std::nullopt, this);
    content()->addWidget(_notice);

    auto *scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Profile details"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    _body = new QWidget(scroll);
    _bodyColumn = new QVBoxLayout(_body);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    _bodyColumn->setSpacing(10);
    scroll->setWidget(_body);
    content()->addWidget(scroll, 1);
    render();
    async::spawn(fetch(_generation.next()));
}

QString PersonProfileDialog::error() const { return _notice->message(); }

// Switches the dialog to another person, or reloads the same one. With remember on, the person
// being left goes on the history: from 7 to manager 9 the history is [7], on to 12 it is [7, 9],
// and Back returns to 9 with [7] left. Reloading the same id adds nothing. Does nothing while a
// conversation is being opened.
void PersonProfileDialog::load(int64_t userId, bool remember) {
    if (_busy) return;
    if (remember && userId != _userId) _history.append(_userId);
    _userId = userId;
    _notice->setMessage(QString());
    // The previous record stays in _card until the reply comes, so this flag is what keeps it from
    // being drawn under the new id.
    _loaded = false;
    render();
    async::spawn(fetch(_generation.next()));
}

// Without an open session no request is made and the record stays empty, which draws the same
// unavailable text and "Try again" button as a load that returned none.
QCoro::Task<> PersonProfileDialog::fetch(uint64_t generation) {
    QPointer self(this);
    const QPointer<Session> session = _session;
    std::optional<Json> card;
    if (session && !session->isClosed()) card = co_await PersonCards::of(*session).load(_userId);
    // After the await the dialog may be destroyed or showing someone else; self comes first
    // because _generation is a member.
    if (!self || !_generation.isCurrent(generation)) co_return;
    _card = std::move(card);
    _loaded = true;
    render();
}

// Rebuilds the header and body from the current state, so it can be called after any change to the
// record, history or busy flag. It leaves the notice alone, so an error set before a redraw stays
// visible.
void PersonProfileDialog::render() {
    const bool shown = _loaded && _card;
    _back->setVisible(!_history.isEmpty());
    _back->setEnabled(!_busy);
    // takeAt() hands over the layout item but not the widget in it, so the two are released
    // separately.
    while (QLayoutItem *item = _avatarSlot->layout()->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (shown) {
        const JsonValues values(*_card);
        const QString presence = values.text("presence");
        _avatarSlot->layout()->addWidget(new OrvelAvatar(
            values.text("name"), JsonValues(values.obj("avatar")).text("avatar_url"),
            {.size = 48, .presence = presence.isEmpty() ? std::nullopt : std::optional(presence)}, _avatarSlot));
        _title->setText(values.text("name"));
        _presence->setText(chat_presence::presenceLabel(presence));
        _presence->setVisible(true);
        setAccessibleName(values.text("name"));
    } else {
        _title->setText(QStringLiteral("Employee profile"));
        _presence->setVisible(false);
    }
    // A person can't message themselves: both the record's own flag and a comparison with the
    // session's user id must rule that out.
    const bool canMessage = shown && !JsonValues(*_card).flag("is_self") && _session && _userId != _session->userId();
    _message->setVisible(canMessage);
    _message->setEnabled(!_busy);
    _message->setToolTip(_busy ? QStringLiteral("Opening conversation…") : QStringLiteral("Message"));
    _message->setAccessibleName(_message->toolTip());
    renderBody();
}

void PersonProfileDialog::renderBody() {
    while (QLayoutItem *item = _bodyColumn->takeAt(0)) {
        // Deletion is deferred because the redraw can start from the click of a button in this
        // very body, "Try again" or the manager's name, which must outlive its own signal.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (!_loaded) {
        auto *bar = people_widgets::thinProgress(_body);
        bar->show();
        _bodyColumn->addWidget(bar);
        _bodyColumn->addStretch(1);
        return;
    }
    if (!_card) {
        auto *text = people_widgets::label(QStringLiteral("This profile is unavailable right now."), 0, 400, false, _body);
        text->setObjectName(QStringLiteral("profileUnavailable"));
        _bodyColumn->addWidget(text);
        auto *retry = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Try again"), _body);
        retry->setObjectName(QStringLiteral("profileRetry"));
        connect(retry, &QAbstractButton::clicked, this, [this] { load(_userId, false); });
        _bodyColumn->addWidget(retry, 0, Qt::AlignLeft);
        _bodyColumn->addStretch(1);
        return;
    }
    const JsonValues values(*_card);
    QList<OrvelDescription> items;
    for (const ProfileField &field : kProfileFields) {
        const QString text = QString::fromStdString(json::textForm(values.value(field.key)));
        if (values.value(field.key).is_null() || text.isEmpty()) continue;
        items.append({QString::fromLatin1(field.label), profileValue(text), field.fullWidth});
    }
    const Json manager = values.obj("manager");
    if (!manager.empty()) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, JsonValues(manager).text("name"));
        button->setObjectName(QStringLiteral("profileManager"));
        button->setEnabled(!_busy);
        // The id is copied into the click handler, which therefore doesn't depend on the record
        // that the load will replace.
        const int64_t managerId = JsonValues(manager).number("id");
        connect(button, &QAbstractButton::clicked, this, [this, managerId] { load(managerId, true); });
        // The holder's trailing stretch keeps the button at its own width at the left of a
        // full-width row.
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(button);
        row->addStretch(1);
        items.append({QStringLiteral("Manager"), holder, true});
    }
    for (const auto &[key, label] : {std::pair{"skills", "Skills"}, std::pair{"interests", "Interests"}}) {
        const QStringList texts = people_widgets::listTexts(values.value(key));
        if (texts.isEmpty()) continue;
        items.append({QString::fromLatin1(label), people_widgets::chips(texts, 12), true});
    }
    auto *grid = new OrvelDescriptions(items, _body);
    grid->setObjectName(QStringLiteral("profileDetails"));
    _bodyColumn->addWidget(grid);
    _bodyColumn->addStretch(1);
}

// Opens the direct conversation with the shown person. On success the dialog closes and the
// callback gets the conversation; on failure the dialog stays open with the error and its controls
// enabled again.
QCoro::Task<> PersonProfileDialog::message() {
    if (_busy || !_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    // From here until the reply, load() and a second message() return at once, and the redraw
    // disables Back, the message button and the manager's button to match.
    _busy = true;
    _notice->setMessage(QString());
    render();
    try {
        const Json conversation = co_await people_api::openDirect(*session, _userId);
        if (!self) co_return;
        // Copied into the coroutine's frame before accept(), so the callback can still run if
        // closing the dialog destroys it; no member is used after that point.
        const OnChat onChat = _onChat;
        _busy = false;
        accept();
        if (onChat) onChat(conversation);
        co_return;
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self) _notice->setMessage(text);
    }
    if (!self) co_return;
    _busy = false;
    render();
}

namespace chat_people {

// An id below 1 stands for no person and opens nothing. Without a callback, the conversation opens
// from the context's top-level window, held weakly because it may close while the profile is up.
QCoro::Task<> showPerson(QWidget *context, Session &session, int64_t userId, std::function<void(const Json &)> onChat) {
    if (!context || userId < 1) co_return;
    QPointer<QWidget> owner(context);
    if (!onChat) {
        QPointer<QWidget> window(context->window());
        onChat = [window](const Json &conversation) { people_widgets::openConversation(window, conversation); };
    }
    auto *dialog = new PersonProfileDialog(context, session, userId, std::move(onChat));
    co_await people_widgets::exec(dialog);
}

} // namespace chat_people

// The base starts with empty options because the callbacks need a guarded pointer to this object;
// they are set in the body. The card and the profile dialog share one chat callback, so "Message"
// leads to the same place from either.
PersonLink::PersonLink(Session &session, int64_t userId, QWidget *child, std::function<void()> onTap, QWidget *parent)
    : PersonCardAnchor(session, userId, child, {}, parent) {
    QPointer<Session> owner(&session);
    QPointer<QWidget> self(this);
    const auto openChat = [self](const Json &conversation) {
        if (self) people_widgets::openConversation(self, conversation);
    };
    setOptions({.onProfile =
                    [self, owner, userId, openChat] {
                        // The callback may run after the link or the account's session has gone,
                        // so both are tested before either is used.
                        if (self && owner) async::spawn(chat_people::showPerson(self, *owner, userId, openChat));
                    },
                .onChat = openChat,
                .onTap = std::move(onTap)});
}
