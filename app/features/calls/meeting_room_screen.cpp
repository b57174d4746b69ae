/*
 * Draws a meeting's room and drives it through a calendar meeting controller. The constructor
 * builds the widgets, listens to the controller and starts the connect; from then on each change
 * runs refresh, which rewrites the status and buttons and passes the participants to syncTiles,
 * and that in turn has layoutTiles place them. The buttons only start tasks on the controller, so
 * what they show comes back through refresh. Leaving by the button or by a close request ends in
 * leaveBody, which waits for the controller before closing the modal.
 */
#include "features/calls/meeting_room_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/calls/meeting_room.h"
#include "core/media/media_room.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr QRgb kMeetingRed = 0xFFD54C48;
constexpr int kMeetingGridPadding = 12;
constexpr int kMeetingGridSpacing = 10;

// The participants: the local one first, then the others in the order the room learned of them.
QList<media::Participant *> meetingParticipantsOf(const media::MediaRoom *room) {
    QList<media::Participant *> list;
    if (!room) return list;
    if (media::LocalParticipant *local = room->localParticipant()) list << local;
    list << room->remoteParticipants();
    return list;
}

} // namespace

namespace meeting_screen {

// Two columns need both the width and a second participant: 800 with two gives 2, while 799 with
// five, or 1200 with one, gives 1.
int gridColumns(int width, int participants) { return width >= 800 && participants >= 2 ? 2 : 1; }

} // namespace meeting_screen

// ---------------------------------------------------------------- tile

MeetingParticipantTile::MeetingParticipantTile(media::Participant *participant, bool local, QWidget *parent)
    : QWidget(parent), _participant(participant), _local(local) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(participant, &media::Participant::changed, this, &MeetingParticipantTile::follow);
    follow();
}

// Runs again on each change of the participant, because a camera or screen track may be published
// after the tile was made. Only then can its frames be hooked up to repaint the tile.
void MeetingParticipantTile::follow() {
    if (!_participant) return;
    setAccessibleName(caption());
    for (const media::TrackSource source : {media::TrackSource::camera, media::TrackSource::screenShare}) {
        const auto publication = _participant->publication(source);
        if (publication && publication->video) {
            // Without the unique connection each further change would add one more, and a single
            // frame would ask for several repaints.
            connect(publication->video, &media::VideoTrack::frameChanged, this, qOverload<>(&QWidget::update),
                    Qt::UniqueConnection);
        }
    }
    update();
}

QString MeetingParticipantTile::label() const {
    if (!_participant) return QString();
    // The identity stands in for an empty name, so the caption and the initial still have
    // something to show.
    return _participant->name().isEmpty() ? _participant->identity() : _participant->name();
}

bool MeetingParticipantTile::sharing() const {
    if (!_participant) return false;
    const auto share = _participant->publication(media::TrackSource::screenShare);
    // Muting is not looked at here, so a muted share still takes precedence over the camera:
    // showsVideo is then false and the tile draws the initial.
    return share.has_value() && share->video;
}

QString MeetingParticipantTile::caption() const { return label() + (sharing() ? QStringLiteral(" · Screen") : QString()); }

bool MeetingParticipantTile::showsVideo() const {
    if (!_participant) return false;
    const auto publication = _participant->publication(sharing() ? media::TrackSource::screenShare : media::TrackSource::camera);
    return publication && publication->video && !publication->muted;
}

// The same 1.6 proportion that layoutTiles uses: a width of 320 gives 200, which matches the size
// hint.
int MeetingParticipantTile::heightForWidth(int width) const { return int(width / 1.6); }

QSize MeetingParticipantTile::sizeHint() const { return {320, 200}; }

void MeetingParticipantTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(frame, look.color(look.colors.surfaceContainerHigh));
    if (showsVideo()) {
        const bool screen = sharing();
        // Read without another test because showsVideo has just checked that this same publication
        // exists and has a video.
        const auto publication = _participant->publication(screen ? media::TrackSource::screenShare : media::TrackSource::camera);
        QImage image = publication->video->frame();
        // The own camera mirrored, as a mirror shows oneself.
        if (_local && !screen) image = image.mirrored(true, false);
        // A track may have no picture yet; the tile then keeps its plain background rather than
        // falling back to the initial.
        if (!image.isNull()) {
            painter.save();
            painter.setClipPath(frame);
            // A shared screen must stay readable to its edges, so it is fitted whole; a camera
            // fills the tile and loses its overhang to the clip. For a 1920 by 1080 picture in a
            // 320 by 200 tile, the screen becomes 320 by 180 with 10 pixels free above and below,
            // and the camera 355 by 200, cut at the sides.
            const QSize scaled = image.size().scaled(size(), screen ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), image);
            painter.restore();
        }
    } else {
        const QString text = label();
        const QString initial = text.isEmpty() ? QStringLiteral("?") : text.left(1).toUpper();
        const QRectF circle(width() / 2.0 - 28, height() / 2.0 - 28, 56, 56);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.color(look.colors.primaryContainer));
        painter.drawEllipse(circle);
        QFont font = painter.font();
        font.setPixelSize(22);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(look.color(look.colors.onPrimaryContainer));
        painter.drawText(circle, Qt::AlignCenter, initial);
    }
    // The caption on a nearly opaque band of the surface colour.
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Measured from the bottom edge, 8 pixels up, and as tall as the font needs plus 6, so the
    // band follows the font's height.
    const QRect band(10, height() - 8 - metrics.height() - 6, width() - 20, metrics.height() + 6);
    QColor surface = look.color(look.colors.surface);
    surface.setAlphaF(0.92);
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    painter.drawRoundedRect(band, 4, 4);
    painter.setPen(look.color(look.colors.onSurface));
    // The text is inset by 6 pixels on both sides, and the 12 taken off the eliding width are
    // those two insets; change them together.
    painter.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(caption(), Qt::ElideRight, band.width() - 12));
    const bool speaking = _participant && _participant->speaking();
    painter.setBrush(Qt::NoBrush);
    // Drawn last so that the picture and the caption band cannot cover the border, which is also
    // the sign of who is speaking.
    painter.setPen(QPen(speaking ? QColor::fromRgba(kMeetingRed) : look.outline(), 1));
    painter.drawPath(frame);
}

// ---------------------------------------------------------------- screen

MeetingRoomScreen::MeetingRoomScreen(Session &session, Json event, std::optional<Json> bundle,
                                     CalendarMeetingController *controller, QWidget *parent)
    : QWidget(parent), _session(&session), _event(std::move(event)), _controller(controller) {
    setObjectName(QStringLiteral("meetingRoomScreen"));
    // Without a reserved controller the screen makes one from the event and remembers that it owns
    // it, since the destructor may shut down only that one.
    if (!_controller) {
        _controller = new CalendarMeetingController(session, _event);
        _ownsController = true;
    }
    const theme::Theme &look = theme::of(this);
    QString title = JsonValues(_event).text("title");
    if (title.isEmpty()) title = QStringLiteral("Meeting");
    setAccessibleName(title);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, title));

    _errorRow = new QWidget;
    auto *errorLine = new QHBoxLayout(_errorRow);
    errorLine->setContentsMargins(16, 8, 16, 0);
    _error = new QLabel;
    _error->setWordWrap(true);
    theme::styleLabel(_error, look.text.bodyMedium.withColor(look.color(look.colors.error)));
    errorLine->addWidget(_error, 1);
    _retry = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Retry"));
    const QPointer<MeetingRoomScreen> self(this);
    connect(_retry, &QAbstractButton::clicked, this, [self] {
        // A fresh bundle comes from the join call.
        if (self && self->_controller) async::spawn(self->_controller->connect());
    });
    errorLine->addWidget(_retry);
    column->addWidget(_errorRow);

    _status = new QLabel;
    theme::styleLabel(_status, look.text.bodyMedium.withColor(look.muted()));
    _status->setContentsMargins(16, 8, 16, 0);
    column->addWidget(_status);
    _standIn = new QLabel(QStringLiteral("Local test media: this build has no media engine, so no sound or picture is sent."));
    theme::styleLabel(_standIn, look.text.bodySmall.withColor(look.muted()));
    _standIn->setContentsMargins(16, 2, 16, 0);
    column->addWidget(_standIn);

    _empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(_empty);
    emptyLayout->addWidget(new IconView(icons::kVideo, 72, look.muted()), 0, Qt::AlignCenter);
    // The empty view and the scroll area have the same stretch and take the same place; syncTiles
    // shows one of them at a time.
    column->addWidget(_empty, 1);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's width but has no layout of its own, so its scrollable height
    // comes from the minimum height that layoutTiles sets.
    _scroll->setWidgetResizable(true);
    _grid = new QWidget;
    _scroll->setWidget(_grid);
    column->addWidget(_scroll, 1);

    auto *controls = new QWidget;
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(16, 8, 16, 14);
    controlRow->setSpacing(8);
    controlRow->addStretch();
    _mic = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Unmute"));
    connect(_mic, &QAbstractButton::clicked, this, [self] {
        // The argument picks the device: false is the microphone, true the camera.
        if (self && self->_controller) async::spawn(self->_controller->toggle(false));
    });
    _camera = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Start video"));
    _camera->setGlyph(icons::kVideo);
    connect(_camera, &QAbstractButton::clicked, this, [self] {
        if (self && self->_controller) async::spawn(self->_controller->toggle(true));
    });
    _screen = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Share screen"));
    _screen->setGlyph(icons::kShareScreen);
    connect(_screen, &QAbstractButton::clicked, this, [self] {
        if (self && self->_controller) async::spawn(self->_controller->share(self));
    });
    _output = new IconButton(icons::kSpeaker, QStringLiteral("Audio output"));
    connect(_output, &QAbstractButton::clicked, this, [self] {
        if (self && self->_controller) async::spawn(self->_controller->output(self));
    });
    _leave = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Leave"));
    connect(_leave, &QAbstractButton::clicked, this, &MeetingRoomScreen::leave);
    for (QWidget *control : std::initializer_list<QWidget *>{_mic, _camera, _screen, _output, _leave}) {
        controlRow->addWidget(control);
    }
    controlRow->addStretch();
    column->addWidget(controls);

    // Connected before the task below is started, so that changes reported while it connects
    // already reach refresh.
    connect(_controller, &Notifier::changed, this, &MeetingRoomScreen::refresh);
    // The connect starts before the first frame: the screen opens connecting.
    async::spawn(_controller->connect(std::move(bundle)));
    refresh();
}

MeetingRoomScreen::~MeetingRoomScreen() {
    // A controller handed in from outside is left as it is; it can outlive this screen.
    if (_ownsController && _controller) {
        async::spawn(_controller->dispose());
        _controller->deleteLater();
    }
}

void MeetingRoomScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The sheet's close requests (its Close, Escape) come here first: in the room they leave.
    if (!_guarded) {
        // Looked up on show, when the screen sits in its parents. If no navigator is found, the
        // flag stays unset and the next show tries again; once found, the guard is installed only
        // once.
        if (Navigator *navigator = Navigator::of(this)) {
            _guarded = true;
            const QPointer<MeetingRoomScreen> self(this);
            navigator->setPopGuard([self] {
                // The guard can outlive the screen, and then must not hold up the close.
                if (!self) return true;
                return self->closeRequested();
            });
        }
    }
    _leave->setFocus(Qt::OtherFocusReason);
    refresh();
}

bool MeetingRoomScreen::closeRequested() {
    // True lets the close go ahead, as there is no room and no connect under way to leave.
    // Otherwise the request is refused and turned into a leave, which closes the modal itself when
    // done; further requests meanwhile start no second one.
    if (!_controller || (!_controller->room() && !_controller->connecting())) return true;
    if (!_leaving) leave();
    return false;
}

void MeetingRoomScreen::leave() {
    if (_leaving) return;
    // Set before refresh, which reads it to disable the Leave button, and before the task, so a
    // second click or close request finds it set.
    _leaving = true;
    refresh();
    async::spawn(leaveBody());
}

QCoro::Task<> MeetingRoomScreen::leaveBody() {
    // The screen may be destroyed while the leave is awaited, so it is watched from before the
    // wait and checked after it, before any member is touched.
    QPointer self(this);
    QPointer<CalendarMeetingController> controller = _controller;
    if (controller) {
        try {
            co_await controller->leave();
        } catch (...) {
        }
    }
    if (!self) co_return;
    // Still shown: the screen closes its modal.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop()) navigator->pop();
}

void MeetingRoomScreen::refresh() {
    if (!_controller) return;
    const media::MediaRoom *room = _controller->room();
    const QString error = _controller->error();
    _errorRow->setVisible(!error.isEmpty());
    _error->setText(error);
    // The button sits in the error row, so it needs an error as well as no room. An error during a
    // running room shows its text alone.
    _retry->setVisible(!room);
    _retry->setEnabled(!_controller->connecting());

    const QList<media::Participant *> participants = meetingParticipantsOf(room);
    QString status;
    // The order matters: connecting is asked first because there may be no room yet, and the last
    // branch is reached only with a connected room.
    if (_controller->connecting()) {
        status = QStringLiteral("Connecting…");
    } else if (room && room->state() == media::ConnectionState::reconnecting) {
        status = QStringLiteral("Reconnecting…");
    } else if (!room || room->state() != media::ConnectionState::connected) {
        status = QStringLiteral("Disconnected");
    } else {
        // The local participant is counted too: oneself and two others read "3 in the room".
        status = QString::number(participants.size()) + QStringLiteral(" in the room");
    }
    _status->setText(status);
    _standIn->setVisible(media_room::standIn());

    const media::LocalParticipant *local = room ? room->localParticipant() : nullptr;
    // The media buttons wait for a local participant and for a running media change to finish.
    // Leave does not depend on either, so one can get out at any time before leaving has begun.
    const bool enabled = local && !_controller->mediaBusy();
    const bool micOn = local && local->microphoneEnabled();
    _mic->setText(micOn ? QStringLiteral("Mute") : QStringLiteral("Unmute"));
    _mic->setGlyph(micOn ? icons::kMic : icons::kMicOff);
    // The camera button follows the wish, not the camera itself.
    _camera->setText(_controller->camera().wanted() ? QStringLiteral("Stop video") : QStringLiteral("Start video"));
    const bool sharing = local && local->screenShareEnabled();
    _screen->setText(sharing ? QStringLiteral("Stop sharing") : QStringLiteral("Share screen"));
    for (QWidget *control : std::initializer_list<QWidget *>{_mic, _camera, _screen, _output}) control->setEnabled(enabled);
    _leave->setEnabled(!_leaving);
    syncTiles();
}

void MeetingRoomScreen::syncTiles() {
    const media::MediaRoom *room = _controller ? _controller->room() : nullptr;
    const QList<media::Participant *> participants = meetingParticipantsOf(room);
    QList<MeetingParticipantTile *> next;
    for (media::Participant *participant : participants) {
        // Tiles are matched by participant and reused, which keeps their connections. Going from
        // A, B to A, C keeps the tile of A, makes one for C and drops that of B; without a room
        // the list is empty and all are dropped.
        const auto found = std::find_if(_tiles.begin(), _tiles.end(), [participant](MeetingParticipantTile *tile) {
            return tile->participant() == participant;
        });
        if (found != _tiles.end()) {
            next << *found;
        } else {
            auto *tile = new MeetingParticipantTile(participant, room && participant == room->localParticipant(), _grid);
            // A child added to a parent that is already visible stays hidden until shown.
            tile->show();
            next << tile;
        }
    }
    for (MeetingParticipantTile *tile : _tiles) {
        if (!next.contains(tile)) tile->deleteLater();
    }
    _tiles = next;
    _empty->setVisible(_tiles.isEmpty());
    _scroll->setVisible(!_tiles.isEmpty());
    layoutTiles();
}

void MeetingRoomScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutTiles();
}

void MeetingRoomScreen::layoutTiles() {
    // Before the scroll area has been laid out its viewport may have no width, and the screen's
    // own width serves instead.
    const int width = _scroll->viewport()->width() > 0 ? _scroll->viewport()->width() : this->width();
    _columns = meeting_screen::gridColumns(width, int(_tiles.size()));
    // With 1000 pixels and three participants there are two columns, so (1000 - 24 - 10) / 2 gives
    // tiles 483 wide and 301 high. The second starts at x 505, the third at x 12 and y 323.
    const int tileWidth = (width - 2 * kMeetingGridPadding - kMeetingGridSpacing * (_columns - 1)) / _columns;
    const int tileHeight = int(tileWidth / 1.6);
    for (int i = 0; i < _tiles.size(); ++i) {
        const int row = i / _columns;
        const int col = i % _columns;
        _tiles.at(i)->setGeometry(kMeetingGridPadding + col * (tileWidth + kMeetingGridSpacing),
                                  kMeetingGridPadding + row * (tileHeight + kMeetingGridSpacing), tileWidth, tileHeight);
    }
    // Rounds up, so a half-filled last row counts: three tiles in two columns make 2 rows, and the
    // grid is 24 + 602 + 10 = 636 high. No tiles make 0 rows and no height.
    const int rows = (int(_tiles.size()) + _columns - 1) / _columns;
    _grid->setMinimumHeight(rows > 0 ? 2 * kMeetingGridPadding + rows * tileHeight + (rows - 1) * kMeetingGridSpacing : 0);
}
