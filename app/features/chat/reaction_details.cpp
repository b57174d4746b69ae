/*
 * Fetches who reacted to a message and shows it as emoji tabs above a list of people. A panel
 * calls its loader, which either makes a fresh request or goes through the shared details, where
 * several askers wait on one request per message. The reply then passes through tabs() and
 * people() into the row model, and switching tabs only filters the reply already held. Loads can
 * outlive what started them, so the code after each wait checks that its owner still exists and
 * that its answer is still wanted.
 */
#include "features/chat/reaction_details.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/chat/chat_client.h"
#include "core/people/json_rows_model.h"
#include "features/people/person_card.h"
#include "features/people/person_profile.h"
#include "features/people/people_widgets.h"
#include "features/people/row_list.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace message_reactions {

namespace {

// "count" read from its text form: 0 when it is not a whole number.
int64_t reactionCount(const Json &entry) {
    return api::parseInteger(json::textForm(JsonValues(entry).value("count")));
}

} // namespace

QCoro::Task<Json> reactionsDetailsOf(QPointer<Session> session, int64_t messageId) {
    // The session is held weakly and checked when the request starts; a vanished one surfaces to
    // the awaiting caller as a failed load, like any other error.
    if (!session) throw StateException(QStringLiteral("This account is no longer signed in."));
    const Json reply = co_await chat::reactions(*session, messageId);
    co_return reply;
}

// The total adds up reactions, not people: entries with counts 2 and 1 give "All 3" even if one
// person made two of them and the list shows only two rows. A reply without entries still gives
// the single tab "All 0".
std::vector<Tab> tabs(const Json &reply) {
    const Json entries = api::rows(JsonValues(reply).value("reactions"));
    int64_t total = 0;
    for (const Json &entry : entries) total += reactionCount(entry);
    std::vector<Tab> out{{QStringLiteral("All ") + QString::number(total), std::nullopt}};
    for (const Json &entry : entries) {
        const QString emoji = JsonValues(entry).text("emoji");
        out.push_back({emoji + QLatin1Char(' ') + QString::number(reactionCount(entry)), emoji});
    }
    return out;
}

// Ann with id 5 under two emoji becomes one Person holding both, in reply order; with one of them
// selected she is listed with that one alone. Her user map is the one from the first entry she
// appears in.
std::vector<Person> people(const Json &reply, const std::optional<QString> &selected) {
    std::vector<Person> out;
    // Holds positions in out, not pointers, because a growing vector moves its elements.
    QHash<QString, size_t> byKey;
    for (const Json &entry : api::rows(JsonValues(reply).value("reactions"))) {
        const QString emoji = JsonValues(entry).text("emoji");
        if (selected && emoji != *selected) continue;
        for (const Json &user : api::rows(JsonValues(entry).value("users"))) {
            const int64_t id = JsonValues(user).number("id");
            // The prefixes keep the two kinds of key apart: someone without an id whose name is
            // "7" does not merge with the person of id 7.
            const QString key = id >= 1 ? QStringLiteral("id:") + QString::number(id)
                                        : QStringLiteral("name:") + JsonValues(user).text("name");
            auto found = byKey.constFind(key);
            if (found == byKey.constEnd()) {
                // The size before the push is the index the new person is about to get, so the
                // insert has to come first.
                found = byKey.insert(key, out.size());
                out.push_back({user, {}});
            }
            out[*found].emoji << emoji;
        }
    }
    return out;
}

QCoro::Task<> showMessageReactions(QWidget *context, Session &session, int64_t messageId, std::optional<QString> emoji,
                                   Loader load) {
    if (!context) co_return;
    if (!load) {
        // The default loader may run again on a retry, long after this call began, so it holds the
        // session weakly instead of capturing the reference.
        const QPointer<Session> account(&session);
        load = [account, messageId] { return reactionsDetailsOf(account, messageId); };
    }
    async::Completer<> closed;
    auto *dialog = new OrvelDialog(context, QString());
    dialog->setObjectName(QStringLiteral("reactionsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setPanelWidth(360, 360);
    dialog->titleLabel()->hide();
    const int screenHeight = context->window() ? context->window()->height() : 600;
    // In a window 900 high this gives min(820, 480) + 48 = 528; in one 400 high, 320 + 48 = 368.
    dialog->setMaximumHeight(std::min(screenHeight - 80, 480) + 48);
    QPointer<QDialog> frame(dialog);
    auto *panel = new ReactionPanel(std::move(load), std::move(emoji), QString(), [frame] {
        if (frame) frame->accept();
    }, dialog, &session);
    dialog->content()->addWidget(panel);
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) mutable { closed.complete(); });
    // A dialog deleted along with its parent may never emit finished, and without this the caller
    // would wait forever. An ordinary close can reach both handlers, so the completer has to bear
    // being completed twice.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(); });
    dialog->open();
    co_await closed.future();
}

} // namespace message_reactions

// --- the shared load -----------------------------------------------------------------------------

struct SharedReactionDetails::Cached {
    async::Completer<Json> result;
    qint64 startedMs = 0;
};

SharedReactionDetails::SharedReactionDetails(Session &session, Clock &clock, QObject *parent)
    : QObject(parent), _session(&session), _clock(clock) {}

// Finds or creates the entry and marks it as the latest used. A changed revision clears the whole
// entry, so neither the running request nor the old names carry over to the new reactions. The
// reference is good only until the hash is next inserted into or erased from.
SharedReactionDetails::Entry &SharedReactionDetails::entry(int64_t messageId, const QString &revision) {
    auto found = _entries.find(messageId);
    if (found == _entries.end()) {
        if (_entries.size() >= kMessages) {
            // The message asked about longest ago makes room.
            auto oldest = _entries.begin();
            for (auto it = _entries.begin(); it != _entries.end(); ++it) {
                if (it->used < oldest->used) oldest = it;
            }
            _entries.erase(oldest);
        }
        found = _entries.insert(messageId, Entry());
        found->revision = revision;
    } else if (found->revision != revision) {
        *found = Entry();
        found->revision = revision;
    }
    // A counter instead of the clock gives each use its own rank, even for two within the same
    // millisecond; the lowest rank is the one evicted when a 65th message comes in.
    found->used = ++_uses;
    return *found;
}

// Reads only what has been answered and starts no request. It does not count as a use, so asking
// for names does not protect a message from eviction. While a newer request for the same revision
// runs, the previous answer still serves.
QStringList SharedReactionDetails::reactors(int64_t messageId, const QString &emoji) const {
    QStringList names;
    const auto found = _entries.constFind(messageId);
    if (found == _entries.constEnd() || !found->answered) return names;
    for (const auto &person : message_reactions::people(*found->answered, emoji)) names << JsonValues(person.user).text("name");
    return names;
}

// The 30 s count from the start of the request, not from its answer: after a first ask at 1000 ms,
// one at 30999 shares its result and one at 31000 sends a new request.
QCoro::Task<Json> SharedReactionDetails::load(int64_t messageId, const QString &revision) {
    Entry &held = entry(messageId, revision);
    const qint64 now = _clock.nowMs();
    if (!held.cached || now - held.cached->startedMs >= message_reactions::kSharedLoadMs) {
        auto cached = std::make_shared<Cached>();
        cached->startedMs = now;
        held.cached = cached;
        // A failed load is forgotten, so that the next asks again.
        QPointer self(this);
        const std::weak_ptr<Cached> weak = cached;
        async::completeWith(cached->result, message_reactions::reactionsDetailsOf(_session, messageId));
        async::spawn(cached->result.future(), [self, weak, messageId](std::exception_ptr) {
            if (!self) return;
            const auto found = self->_entries.find(messageId);
            // By now another request may have taken this one's place, and its failure must not
            // throw that one out, hence the comparison. The test for a set pointer matters too: an
            // expired weak pointer would equal an empty one.
            if (found != self->_entries.end() && found->cached && found->cached == weak.lock()) found->cached.reset();
        });
        // Storing the names runs on its own, so it does not depend on the asking pill or panel
        // staying around.
        async::spawn(keepAnswer(weak, messageId, revision));
    }
    return held.cached->result.future();
}

// The arguments are taken by value because the coroutine still needs them after its wait, when the
// caller's variables may be gone.
QCoro::Task<> SharedReactionDetails::keepAnswer(std::weak_ptr<Cached> weak, int64_t messageId, QString revision) {
    QPointer self(this);
    const std::shared_ptr<Cached> cached = weak.lock();
    if (!cached) co_return;
    auto answer = cached->result.future();
    std::optional<Json> reply;
    try {
        reply = co_await std::move(answer);
    } catch (...) {
        // Nothing to store; the handler set up in load() already forgets the failed request.
        co_return;
    }
    if (!self) co_return;
    const auto found = self->_entries.find(messageId);
    // The entry may have been evicted or moved on to another revision during the wait. A late
    // reply is kept only if the message still has the revision it was asked for.
    if (found != self->_entries.end() && found->revision == revision) found->answered = std::move(reply);
}

message_reactions::Loader SharedReactionDetails::loader(int64_t messageId, const QString &revision) {
    QPointer self(this);
    return [self, messageId, revision]() -> QCoro::Task<Json> {
        // With the shared details gone, the null session makes this task fail, so the panel shows
        // its load error instead of waiting.
        if (!self) return message_reactions::reactionsDetailsOf(nullptr, 0);
        return self->load(messageId, revision);
    };
}

// --- the panel -----------------------------------------------------------------------------------

namespace {

// A person of the panel: the user map with the emoji they reacted with.
Json reactionPersonRecord(const message_reactions::Person &person) {
    Json record = api::object(person.user);
    Json emoji = Json::array();
    for (const QString &one : person.emoji) emoji.push_back(one.toStdString());
    record["_emoji"] = std::move(emoji);
    return record;
}

QString reactionPersonEmoji(const Json &record) {
    QStringList out;
    const Json &emoji = JsonValues(record).value("_emoji");
    if (emoji.is_array()) {
        for (const Json &one : emoji) {
            if (one.is_string()) out << QString::fromStdString(one.get<std::string>());
        }
    }
    return out.join(QLatin1Char(' '));
}

// Known by an id of 1 or more, else by name (as the list counts people).
QString reactionPersonKey(const Json &record) {
    // Must follow the same rule as people(), so that two people listed apart never share a row
    // key.
    const int64_t id = JsonValues(record).number("id");
    return id >= 1 ? QStringLiteral("id:") + QString::number(id) : QStringLiteral("name:") + JsonValues(record).text("name");
}

} // namespace

ReactionPanel::ReactionPanel(message_reactions::Loader loader, std::optional<QString> emoji, QString revision,
                             std::function<void()> onClose, QWidget *parent, Session *session)
    : QWidget(parent), _loader(std::move(loader)), _selected(std::move(emoji)), _revision(std::move(revision)),
      _onClose(std::move(onClose)), _close(new IconButton(icons::kClose, QStringLiteral("Close reactions"), this)),
      _tabs(new QWidget), _tabRow(new QHBoxLayout(_tabs)),
      _people(new JsonRowsModel(
          [](const Json &record) {
              JsonRowsModel::Look look;
              look.title = JsonValues(record).text("name");
              look.avatarName = look.title;
              look.avatarUrl = JsonValues(record).text("avatar_url");
              look.trailingText = reactionPersonEmoji(record);
              look.accessibleName = look.title + QStringLiteral(", ") + look.trailingText;
              return look;
          },
          reactionPersonKey, this)),
      _list(new RowListView(32, this)), _message(new QLabel(this)),
      _retry(new QPushButton(QStringLiteral("Try again"), this)), _spinner(new ProgressRing(24, 2, this)) {
    setObjectName(QStringLiteral("reactionPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Reactions"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    _close->setIconSize(18);
    header->addWidget(_close);
    column->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto *tabScroll = new QScrollArea(this);
    // The scroll area takes ownership of _tabs, which was created without a parent.
    tabScroll->setWidget(_tabs);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setFixedHeight(40);
    _tabRow->setContentsMargins(0, 4, 0, 4);
    _tabRow->setSpacing(6);
    column->addWidget(tabScroll);
    _list->setObjectName(QStringLiteral("reactionPeople"));
    _list->setAccessibleName(QStringLiteral("People who reacted"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setModel(_people);
    column->addWidget(_list, 1);
    if (session) {
        person_card::linkPeopleRows(_list, *session, [this](const QModelIndex &index) {
            return JsonValues(_people->record(index.row())).number("id");
        });
    }
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    column->addWidget(_message);
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    _spinner->setFixedHeight(120);
    column->addWidget(_spinner, 0, Qt::AlignCenter);
    connect(_close, &QAbstractButton::clicked, this, [this] {
        if (_onClose) _onClose();
    });
    connect(_retry, &QPushButton::clicked, this, &ReactionPanel::retry);
    async::spawn(run());
    // With an empty loader run() returns before drawing anything, so this call is what puts the
    // widgets into their first state.
    showReply();
}

void ReactionPanel::setRevision(const QString &revision) {
    if (revision == _revision) return;
    _revision = revision;
    async::spawn(run());
}

void ReactionPanel::retry() {
    async::spawn(run());
}

QCoro::Task<> ReactionPanel::run() {
    if (!_loader) co_return;
    QPointer self(this);
    // Numbers the loads so that only the newest may write its result: if a new revision starts
    // load 2 while load 1 is out, a late answer to 1 is dropped and _loading stays set for 2.
    const quint64 generation = ++_generation;
    _loading = true;
    showReply();
    std::optional<Json> reply;
    try {
        reply = co_await _loader();
    } catch (...) {
        reply.reset();
    }
    // A later load replaced this one: its answer is the one to show.
    if (!self || generation != _generation) co_return;
    _loading = false;
    _failed = !reply;
    // A failure leaves the earlier reply in place. The error hides it, but it shows again while a
    // retry runs.
    if (reply) _reply = std::move(reply);
    showReply();
    // Emitted after a failed load as well, but not for one that was replaced.
    Q_EMIT shown();
}

// Filters the held reply without a request. An emoji the reply does not contain leaves no tab
// checked and an empty list.
void ReactionPanel::selectTab(const std::optional<QString> &value) {
    _selected = value;
    showReply();
}

// Redraws everything from _reply, _failed, _loading and _selected, so each change of these has to
// be followed by a call. A finished failure wins over a held reply; after that, a missing reply
// hides tabs and list.
void ReactionPanel::showReply() {
    // What was shown stays while a new load runs.
    const bool waiting = !_reply && !_failed;
    _spinner->setVisible(waiting);
    _message->setVisible(false);
    _retry->setVisible(_failed && !_loading);
    while (QLayoutItem *item = _tabRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_failed && !_loading) {
        _message->setText(QString::fromUtf8(message_reactions::kLoadFailed));
        _message->setVisible(true);
        _tabs->setVisible(false);
        _list->setVisible(false);
        return;
    }
    _tabs->setVisible(_reply.has_value());
    if (!_reply) {
        _list->setVisible(false);
        return;
    }
    for (const auto &tab : message_reactions::tabs(*_reply)) {
        auto *button = new QPushButton(tab.label, _tabs);
        button->setCheckable(true);
        // An empty optional equals only another empty one, so "All" is checked exactly when no
        // emoji is selected.
        button->setChecked(tab.value == _selected);
        button->setAccessibleName(tab.label);
        const std::optional<QString> value = tab.value;
        connect(button, &QPushButton::clicked, this, [this, value] { selectTab(value); });
        _tabRow->addWidget(button);
    }
    _tabRow->addStretch(1);
    const auto listed = message_reactions::people(*_reply, _selected);
    Json records = Json::array();
    for (const auto &person : listed) records.push_back(reactionPersonRecord(person));
    _people->setRows(records);
    _list->setVisible(!listed.empty());
    if (listed.empty()) {
        _message->setText(QStringLiteral("No reactions yet."));
        _message->setVisible(true);
    }
}

QStringList ReactionPanel::tabLabels() const {
    QStringList out;
    for (int i = 0; i < _tabRow->count(); ++i) {
        // The stretch at the end of the row has no widget and drops out here.
        if (auto *button = qobject_cast<QPushButton *>(_tabRow->itemAt(i)->widget())) out << button->text();
    }
    return out;
}

QStringList ReactionPanel::rows() const {
    QStringList out;
    for (int i = 0; i < _people->rowCount(); ++i) {
        const JsonRowsModel::Look &look = _people->lookAt(i);
        out << look.title + QStringLiteral("    ") + look.trailingText;
    }
    return out;
}

QString ReactionPanel::message() const {
    // Asks whether the label would show once the panel does, so the text is reported even while
    // the panel itself is off screen.
    return _message->isVisibleTo(const_cast<ReactionPanel *>(this)) ? _message->text() : QString();
}
