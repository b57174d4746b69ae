/*
 * Shows a person card while the pointer rests on an avatar in a chat pane's rows. The tile's
 * avatarHovered signal leads to hovered(), which points one PersonCardController at the person and
 * asks it to peek; off() tells it the pointer has left. The controller belongs to one list view,
 * so follow() replaces it when the tile reports another view. The view's own mouse events are
 * filtered as well, to catch the pointer leaving the rows.
 */
#include "features/chat/message_avatar_hover.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "features/chat/chat_message_delegate.h"
#include "features/people/people_widgets.h"
#include "features/people/person_card.h"
#include "features/people/person_profile.h"
#include "ui/anchored_message_list.h"

#include <QMouseEvent>
#include <QPointer>

namespace {

// The avatars of a chat pane's message rows. The pane makes a new list for every window it shows,
// so the card follows the view the tile last reported.
class MessageAvatarHover : public QObject {
public:
    MessageAvatarHover(ChatMessageDelegate *tile, Session &session) : QObject(tile), _session(&session) {
        connect(tile, &ChatMessageDelegate::avatarHovered, this, &MessageAvatarHover::hovered);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != _view) return false;
        if (event->type() == QEvent::Leave) {
            off();
        } else if (event->type() == QEvent::MouseMove) {
            // Over a row the tile reports the move; off the rows nothing does.
            auto *list = qobject_cast<AnchoredMessageList *>(_view->parentWidget());
            if (list && !list->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid()) off();
        }
        // The list still needs these events, so the filter watches them and lets them through.
        return false;
    }

private:
    void hovered(qint64 personId, const QRect &avatar, QWidget *view) {
        if (!view || !_session) return;
        if (view != _view) follow(view);
        if (personId < 1) {
            off();
            return;
        }
        // A new controller starts with person 0, and ids below 1 were turned away above, so the
        // first avatar sets a target.
        if (personId != _controller->userId()) {
            // The card's buttons can be pressed much later, so the callbacks hold guarded pointers
            // and do nothing once the view or session is gone.
            const QPointer<QWidget> context = view;
            const QPointer<Session> session = _session;
            _controller->setTarget(*_session, personId,
                                   {.onProfile =
                                        [context, session, personId] {
                                            if (context && session) async::spawn(chat_people::showPerson(context, *session, personId));
                                        },
                                    .onChat =
                                        [context](const Json &conversation) {
                                            if (context) people_widgets::openConversation(context, conversation);
                                        }});
        }
        // The anchor callback reads _rect when it is called, so the rectangle has to be stored
        // before peek().
        _rect = avatar;
        // Going straight from one avatar to the next changes the target and rectangle without a
        // second peek.
        if (!_over) _controller->peek();
        _over = true;
    }

    void follow(QWidget *view) {
        if (_view) _view->removeEventFilter(this);
        delete _controller;
        _over = false;
        _view = view;
        _controller = new PersonCardController(view, *_session, 0, {});
        _controller->setAnchorRect([this] { return _rect; });
        view->installEventFilter(this);
        // The list moves its rows itself: a scroll closes the card as the scroll bars would.
        if (auto *list = qobject_cast<AnchoredMessageList *>(view->parentWidget())) {
            // With the controller as the connection's context, the connection ends when follow()
            // deletes it.
            connect(list, &AnchoredMessageList::scrolled, _controller, [controller = _controller.data()] { controller->close(); });
        }
    }

    void off() {
        if (_over && _controller) _controller->leave();
        _over = false;
    }

    QPointer<Session> _session;
    QPointer<QWidget> _view;
    QPointer<PersonCardController> _controller;
    QRect _rect;
    bool _over = false;
};

} // namespace

namespace message_avatar_hover {

void attach(ChatMessageDelegate *tile, Session &session) { new MessageAvatarHover(tile, session); }

} // namespace message_avatar_hover
