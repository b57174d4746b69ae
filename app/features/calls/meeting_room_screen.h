#pragma once
// The screen of one calendar meeting: the page bar with the meeting's title, an error line with
// Retry, a status line, the grid of participants and a row of controls. It shows the state of a
// meeting room controller and sends the user's actions to it. It connects as it opens; a request
// to close it while in the room (or connecting) leaves the meeting first and then closes.

#include "core/calls/meeting_room.h"
#include "core/media/media_room.h"
#include "core/base/json.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class OrvelButton;
class QGridLayout;
class QLabel;
class QScrollArea;
class Session;

namespace meeting_screen {

// Two columns when the grid is at least 800 wide and two or more take part, else one.
int gridColumns(int width, int participants);

} // namespace meeting_screen

// One participant: the screen share or camera picture, else a round initial; the caption; a red
// frame while speaking.
class MeetingParticipantTile : public QWidget {
    Q_OBJECT
public:
    MeetingParticipantTile(media::Participant *participant, bool local, QWidget *parent = nullptr);

    media::Participant *participant() const { return _participant; }
    QString label() const;
    QString caption() const;
    bool showsVideo() const;
    bool sharing() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<media::Participant> _participant;
    bool _local;
};

class MeetingRoomScreen : public QWidget {
    Q_OBJECT
public:
    // With a controller, that one (its maker disposes of it); without one, a controller of the
    // screen's own, without hooks, disposed of with the screen. The bundle goes to the first connect.
    MeetingRoomScreen(Session &session, Json event, std::optional<Json> bundle = std::nullopt,
                      CalendarMeetingController *controller = nullptr, QWidget *parent = nullptr);
    ~MeetingRoomScreen() override;

    CalendarMeetingController *controller() const { return _controller; }
    bool leaving() const { return _leaving; }
    // Leaves the meeting and then closes the screen (when still shown).
    void leave();

    QLabel *statusLine() const { return _status; }
    QLabel *errorLine() const { return _error; }
    OrvelButton *retryButton() const { return _retry; }
    OrvelButton *micButton() const { return _mic; }
    OrvelButton *cameraButton() const { return _camera; }
    OrvelButton *screenButton() const { return _screen; }
    IconButton *outputButton() const { return _output; }
    OrvelButton *leaveButton() const { return _leave; }
    QList<MeetingParticipantTile *> tiles() const { return _tiles; }
    int columns() const { return _columns; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void syncTiles();
    void layoutTiles();
    bool closeRequested();
    QCoro::Task<> leaveBody();

    QPointer<Session> _session;
    Json _event;
    QPointer<CalendarMeetingController> _controller;
    bool _ownsController = false;
    bool _leaving = false;
    bool _guarded = false;

    QLabel *_error;
    OrvelButton *_retry;
    QWidget *_errorRow;
    QLabel *_status;
    QLabel *_standIn;
    QWidget *_empty;
    QScrollArea *_scroll;
    QWidget *_grid;
    QList<MeetingParticipantTile *> _tiles;
    int _columns = 1;
    OrvelButton *_mic;
    OrvelButton *_camera;
    OrvelButton *_screen;
    IconButton *_output;
    OrvelButton *_leave;
};
