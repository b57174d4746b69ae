#pragma once
// The person card: resting the pointer on a person's name or avatar for 350 ms opens a small
// floating card (photo, name, role, units, presence, manager, skills) with "Message" and "View
// profile"; leaving for 220 ms closes it, and moving onto the card keeps it. Escape, a click
// outside, scrolling the list around the anchor, or the page leaving the screen close it.
//
// PersonCardController holds that behaviour for any anchor rectangle: PersonCardAnchor wraps a
// control with it, and person_card::attachToList gives the avatars a list view paints the same
// card. The card reads the account's PersonCards, so a card seen in the last minute shows at once.

#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/json.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvelButton;
class QAbstractItemView;
class QLabel;
class QModelIndex;
class QProgressBar;
class RowListView;
class QScrollArea;
class QVBoxLayout;
class Session;

namespace person_card {

inline constexpr int kShowDelayMs = 350;
inline constexpr int kCloseDelayMs = 220;
inline constexpr int kMaxWidth = 320;
inline constexpr int kMaxHeight = 420;

struct Placement {
    QRect card;   // left, top and width; the height is the most the card may take
    bool above = false;
};

// Where the card goes for an overlay of the size and the anchor's rectangle in overlay
// coordinates; none when it is not drawn (too little room, anchor outside the overlay).
std::optional<Placement> place(QSize overlay, QRect anchor);

// The role line ("position" · "rank") and the unit line ("reporting_unit" · "business_unit").
QString roleLine(const Json &card);
QString unitLine(const Json &card);

} // namespace person_card

// The floating card itself.
class PersonHoverCard : public QWidget {
    Q_OBJECT
public:
    PersonHoverCard(int64_t userId, QWidget *parent);

    // What the card shows: loading (no record yet), unavailable (none after loading), or the record.
    void showLoading();
    void showRecord(const std::optional<Json> &record, bool canMessage);
    void setBusy(bool busy);
    void setError(const QString &error);

    OrvelButton *messageButton() const { return _message; }
    OrvelButton *profileButton() const { return _profile; }
    OrvelButton *retryButton() const { return _retry; }
    QProgressBar *progress() const { return _progress; }
    QLabel *nameLabel() const { return _name; }
    QLabel *errorLabel() const { return _error; }
    // The height the card needs at the width to show all it holds without scrolling.
    int contentHeight(int width) const;

Q_SIGNALS:
    void entered();
    void left();
    void messageRequested();
    void profileRequested();
    void retryRequested();
    // What the card holds changed its size: the owner places it again.
    void contentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void clearBody();
    void finishBody();

    QScrollArea *_scroll;
    QWidget *_body;
    QVBoxLayout *_column;
    QWidget *_footer;
    QVBoxLayout *_actions;
    QProgressBar *_progress = nullptr;
    QLabel *_name = nullptr;
    QLabel *_error = nullptr;
    OrvelButton *_message = nullptr;
    OrvelButton *_profile = nullptr;
    OrvelButton *_retry = nullptr;
};

class PersonCardController : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onProfile;
        std::function<void(const Json &conversation)> onChat;
    };

    // The anchor widget; the rectangle, in its coordinates, that the card stands beside.
    PersonCardController(QWidget *anchor, Session &session, int64_t userId, Callbacks callbacks);
    ~PersonCardController() override;

    void setAnchorRect(std::function<QRect()> rect) { _anchorRect = std::move(rect); }
    // Another person or account: a shown card closes (forced) and the record is forgotten.
    void setTarget(Session &session, int64_t userId, Callbacks callbacks);
    int64_t userId() const { return _userId; }

    // The pointer entered the anchor / left it (or the card).
    void peek();
    void leave();
    // Shows the card now (the show timer's end, "Try again").
    void show();
    void close(bool force = false);
    // The "Message" action.
    QCoro::Task<> message();
    // A click on the anchor: closes the card.
    void tapped();

    bool isOpen() const { return _open; }
    bool busy() const { return _busy; }
    bool loading() const { return _loading; }
    const QString &error() const { return _error; }
    const std::optional<Json> &record() const { return _record; }
    PersonHoverCard *card() const { return _card; }
    bool showPending() const { return _showTimer->isActive(); }
    bool closePending() const { return _closeTimer->isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> load(uint64_t generation);
    void render();
    void placeCard();
    bool canMessage() const;
    void watchScrolling();
    // The anchor, or the nearest of its parents that takes the focus by Tab.
    QWidget *focusAnchor() const;

    QPointer<QWidget> _anchor;
    QPointer<Session> _session;
    int64_t _userId;
    Callbacks _callbacks;
    std::function<QRect()> _anchorRect;
    // On the session's clock, so that the delays can be stepped through without waiting.
    ClockTimer *_showTimer;
    ClockTimer *_closeTimer;
    QPointer<PersonHoverCard> _card;
    std::optional<Json> _record;
    bool _loading = false;
    bool _busy = false;
    bool _open = false;
    QString _error;
    async::Generation _generation;
    QList<QMetaObject::Connection> _scrolling;
    QPointer<QWidget> _filteredWindow;
};

// A control that opens the person card when the pointer rests on it; a click opens the profile
// (or calls onTap). With a user id below 1 it is only its child.
class PersonCardAnchor : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onProfile = {};
        std::function<void(const Json &conversation)> onChat = {};
        std::function<void()> onTap = {};
    };

    PersonCardAnchor(Session &session, int64_t userId, QWidget *child, Options options, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    PersonCardController *controller() const { return _controller; }
    // Replaces the callbacks (the card's and the click's).
    void setOptions(Options options);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_child;
    Options _options;
    QPointer<Session> _session;
    int64_t _userId;
    PersonCardController *_controller = nullptr;
};

namespace person_card {

// The person card over the avatars a list view paints: userAt gives a row's person (below 1: none)
// and avatarAt the avatar's rectangle in the row's rectangle.
struct ListHooks {
    std::function<int64_t(const QModelIndex &index)> userAt;
    std::function<QRect(const QRect &row, const QModelIndex &index)> avatarAt;
    std::function<void(int64_t userId)> onProfile;
    std::function<void(const Json &conversation)> onChat;
};
// Installs the card on the view; it lives as long as the view.
PersonCardController *attachToList(QAbstractItemView *view, Session &session, ListHooks hooks);

// A list of people: activating a row opens the person's profile, and resting the pointer on a
// row's avatar shows their card ("Message" opens the direct conversation in the main window).
// `userAt` gives a row's person, 0 for a row that is none (a heading).
void linkPeopleRows(RowListView *list, Session &session, std::function<int64_t(const QModelIndex &)> userAt);

} // namespace person_card
