#pragma once
// The call's user interface: a layer over the whole window that shows, for one call controller,
// the incoming call card, the running call's panel with its participants and controls, the
// minimized call bar, the outcome of an ended call and call errors. The root view points it at the
// hub's overlay controller, so an incoming or running call of an account not in front still shows.
//
// Where only a chip or the minimized bar shows, the layer takes no clicks outside them: the pages
// underneath stay usable.

#include "core/calls/account_call_controller.h"
#include "core/media/media_room.h"
#include <QPointer>
#include <QWidget>

class CallParticipantStage;
class IconButton;
class Notice;
class OrvelButton;
class QLabel;
class QMenu;
class QStackedLayout;
class QVBoxLayout;

namespace call_overlay {

// The content the layer shows, chosen in this order.
enum class Content { nothing, outcome, card, bar, panel };
Content contentFor(const AccountCallController *controller);

// Columns of the stage: how many times 360 fits into the width, between 1 and the participant
// count, at most 4.
int stageColumns(int width, int participants);

} // namespace call_overlay

// The call status line: the controller's status and a suffix; follows the controller's clock.
class CallStatusText : public QWidget {
    Q_OBJECT
public:
    CallStatusText(AccountCallController *controller, qreal size, QString suffix = {}, QWidget *parent = nullptr);
    void setSuffix(QString suffix);
    QString text() const;

private:
    void refresh();

    QPointer<AccountCallController> _controller;
    QLabel *_label;
    QString _suffix;
};

// One participant of the room: its video, else its avatar, with its name and microphone.
class CallParticipantTile : public QWidget {
    Q_OBJECT
public:
    CallParticipantTile(media::Participant *participant, AccountCallController *controller, QWidget *parent = nullptr);

    media::Participant *participant() const { return _participant; }
    // "<name>", " (You)" on the own tile, " · Screen" while sharing.
    QString label() const;
    bool own() const;
    bool sharing() const;
    // Whether the tile shows a picture rather than the avatar.
    bool showsVideo() const;
    QString name() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChildren();

    QPointer<media::Participant> _participant;
    QPointer<AccountCallController> _controller;
    QPointer<QWidget> _avatar;
    QString _avatarKey;
    QWidget *_bar;
    QLabel *_name;
    QWidget *_mic;
};

class CallOverlay : public QWidget {
    Q_OBJECT
public:
    explicit CallOverlay(QWidget *parent = nullptr);

    // The controller shown; another one rebuilds the layer.
    void setController(CallController *controller);
    AccountCallController *controller() const { return _controller; }
    call_overlay::Content content() const { return _content; }

    // The parts of each content, for keyboard focus and tests.
    QWidget *outcomeChip() const { return _chip; }
    QWidget *callCard() const { return _card; }
    QWidget *minimizedBar() const { return _bar; }
    QWidget *callPanel() const { return _panel; }
    CallParticipantStage *stage() const { return _stage; }
    QMenu *settingsMenu() const { return _settingsMenu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    void buildChip();
    void buildCard();
    void buildBar();
    void buildPanel();
    void refreshCard();
    void refreshBar();
    void refreshPanel();
    void clear();

    QPointer<AccountCallController> _controller;
    call_overlay::Content _content = call_overlay::Content::nothing;
    QString _callKey;

    // Outcome chip.
    QWidget *_chip = nullptr;
    QLabel *_chipText = nullptr;
    // Call card.
    QWidget *_card = nullptr;
    QWidget *_cardHeading = nullptr;
    QVBoxLayout *_cardHeadingHost = nullptr;
    QString _cardKey;
    Notice *_cardNotice = nullptr;
    OrvelButton *_ok = nullptr;
    OrvelButton *_decline = nullptr;
    OrvelButton *_answer = nullptr;
    // Minimized bar.
    QWidget *_bar = nullptr;
    QLabel *_barPeer = nullptr;
    CallStatusText *_barStatus = nullptr;
    IconButton *_barLeave = nullptr;
    // Call panel.
    QWidget *_panel = nullptr;
    QVBoxLayout *_headerAvatarHost = nullptr;
    QString _panelKey;
    QLabel *_panelPeer = nullptr;
    CallStatusText *_panelStatus = nullptr;
    QLabel *_recording = nullptr;
    QLabel *_standIn = nullptr;
    Notice *_panelNotice = nullptr;
    QWidget *_reconnectRow = nullptr;
    CallStatusText *_reconnectStatus = nullptr;
    OrvelButton *_reconnect = nullptr;
    CallParticipantStage *_stage = nullptr;
    OrvelButton *_mic = nullptr;
    OrvelButton *_camera = nullptr;
    OrvelButton *_screen = nullptr;
    IconButton *_settings = nullptr;
    QMenu *_settingsMenu = nullptr;
    OrvelButton *_leave = nullptr;
};

// The participants of the running call in a grid (the local one first), or the call's avatar over
// "Waiting for participants…" while there are none.
class CallParticipantStage : public QWidget {
    Q_OBJECT
public:
    explicit CallParticipantStage(QWidget *parent = nullptr);

    void sync(AccountCallController *controller);
    QList<CallParticipantTile *> tiles() const { return _tiles; }
    int columns() const { return _columns; }
    QWidget *waiting() const { return _waiting; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutTiles();

    QPointer<AccountCallController> _controller;
    QList<CallParticipantTile *> _tiles;
    QWidget *_waiting;
    QVBoxLayout *_waitingAvatarHost;
    QString _waitingKey;
    int _columns = 1;
};
