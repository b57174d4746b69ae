#pragma once
// A workspace member's profile in a dialog: the person card's work details, the walk up the
// reporting line (the manager, then theirs, and back), and "Message", which opens the direct
// conversation. PersonLink turns any avatar or name into a way to it, through the person card.
//
//     co_await chat_people::showPerson(this, session, userId);

#include "core/base/async.h"
#include "core/base/json.h"
#include "features/people/person_card.h"
#include "ui/confirm_dialog.h"

#include <QList>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class Notice;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class Session;

class PersonProfileDialog : public OrvelDialog {
    Q_OBJECT
public:
    using OnChat = std::function<void(const Json &conversation)>;

    PersonProfileDialog(QWidget *context, Session &session, int64_t userId, OnChat onChat);

    int64_t userId() const { return _userId; }
    const QList<int64_t> &history() const { return _history; }
    bool busy() const { return _busy; }
    bool loaded() const { return _loaded; }
    const std::optional<Json> &card() const { return _card; }
    QString error() const;

    // Shows another person: remember keeps the current one in the history (the manager button),
    // the back button and "Try again" pass false. Nothing while busy.
    void load(int64_t userId, bool remember = true);
    QCoro::Task<> message();

    IconButton *backButton() const { return _back; }
    IconButton *messageButton() const { return _message; }
    IconButton *closeButton() const { return _close; }
    QLabel *titleText() const { return _title; }
    QWidget *body() const { return _body; }

private:
    QCoro::Task<> fetch(uint64_t generation);
    void render();
    void renderBody();

    QPointer<Session> _session;
    int64_t _userId;
    OnChat _onChat;
    QList<int64_t> _history;
    std::optional<Json> _card;
    bool _loaded = false;
    bool _busy = false;
    async::Generation _generation;
    IconButton *_back;
    QWidget *_avatarSlot;
    QLabel *_title;
    QLabel *_presence;
    IconButton *_message;
    IconButton *_close;
    Notice *_notice;
    QWidget *_body;
    QVBoxLayout *_bodyColumn;
};

namespace chat_people {

// Opens the profile; completes when it closes. A user id below 1 shows nothing. Without onChat
// the conversation opens in the main window.
QCoro::Task<> showPerson(QWidget *context, Session &session, int64_t userId,
                         std::function<void(const Json &conversation)> onChat = {});

} // namespace chat_people

// A person's avatar or name that opens the person card on hover and the profile on a click (or
// calls onTap when given). "Message" on the card opens the conversation in the main window.
class PersonLink : public PersonCardAnchor {
    Q_OBJECT
public:
    PersonLink(Session &session, int64_t userId, QWidget *child, std::function<void()> onTap = {}, QWidget *parent = nullptr);
};
