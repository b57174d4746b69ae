/*
 * Draws the current call over the whole window and keeps it in step with one
 * AccountCallController. Each changed signal leads to CallOverlay::refresh(), which asks
 * contentFor() what to show, builds that part on first use, fills it from the controller and then
 * places it. The panel holds a stage that matches one tile to each participant of the media room,
 * and status texts follow the controller's clock on their own. Clicks go back to the controller,
 * and the overlay sees their effect through the next changed signal. Another controller means new
 * parts.
 */
#include "features/calls/call_overlay.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/calls/account_call_controller.h"
#include "core/media/media_room.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr QRgb kCallOverlayRed = 0xFFD54C48;
constexpr int kCallEdge = 16;
constexpr int kCallBottom = 88;

// Takes the call's own title first, then the caller's name under "from", then the fallback, so the
// result is empty only if the fallback is.
QString callTitleOf(const Json &call, const QString &fallback) {
    const JsonValues values(call);
    QString title = values.text("title");
    if (title.isEmpty()) title = JsonValues(values.obj("from")).text("name");
    return title.isEmpty() ? fallback : title;
}

// The mosaic members of "peer_avatars": addresses, or maps that carry one.
Json callAvatarMembers(const Json &avatars) {
    // Puts both forms into one shape: an address becomes a map with "avatar_url", a map passes as
    // it is, and other values are dropped. A list of one address, one map and a number gives two
    // members. Anything but an array gives none.
    Json members = Json::array();
    if (!avatars.is_array()) return members;
    for (const Json &avatar : avatars) {
        if (avatar.is_string()) {
            members.push_back({{"avatar_url", avatar}});
        } else if (avatar.is_object()) {
            members.push_back(avatar);
        }
    }
    return members;
}

// Replaces the avatar in the host when what it shows changed.
void placeCallAvatar(QVBoxLayout *host, QString &key, const QString &name, const QString &url, const Json &avatars,
                 qreal size) {
    const Json members = callAvatarMembers(avatars);
    // The key joins what the avatar shows, so the frequent refreshes don't rebuild an unchanged
    // picture. The size is left out, which holds as long as each host is called with one fixed
    // size (64 on the stage, 44 on the card, 32 in the header).
    const QString now = name + QLatin1Char('\n') + url + QLatin1Char('\n') + json::toQString(json::dump(members));
    if (now == key && host->count() > 0) return;
    key = now;
    // takeAt() hands over the layout item but not the widget in it, so both have to be freed. The
    // widget goes through deleteLater() in case one of its events is still being handled.
    while (QLayoutItem *item = host->takeAt(0)) {
        if (QWidget *old = item->widget()) old->deleteLater();
        delete item;
    }
    OrvelAvatar::Options options;
    // With members the avatar is a group mosaic; an empty list leaves it a single avatar made from
    // name and url.
    options.group = !members.empty();
    options.members = members;
    options.size = size;
    auto *avatar = new OrvelAvatar(name, url, options);
    avatar->setAccessibleName(name);
    host->addWidget(avatar, 0, Qt::AlignCenter);
}

// The context only lends its theme. The label comes back without a parent, so the caller has to
// add it to a layout, which then gives it one.
QLabel *callLabel(QWidget *context, qreal size, int weight, std::optional<QColor> color = std::nullopt) {
    auto *label = new QLabel;
    const theme::Theme &look = theme::of(context);
    theme::TextStyle style = look.text.bodyMedium.withSize(size).withWeight(weight);
    if (color) style = style.withColor(*color);
    theme::styleLabel(label, style);
    return label;
}

QString callBrandOf(const AccountCallController &controller) {
    const QString brand = JsonValues(controller.session().me()).text("brand");
    return brand.isEmpty() ? QStringLiteral("Orvel") : brand;
}

// A widget whose presses restore the minimized call.
class RestoreOnPress final : public QObject {
public:
    // Being a child of the watched widget, the filter lives as long as that widget, and callers
    // needn't keep or delete it.
    RestoreOnPress(QWidget *watched, QPointer<AccountCallController> controller)
        : QObject(watched), _controller(std::move(controller)) {
        watched->installEventFilter(this);
        watched->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // Acts on release and returns false, so the watched widget still gets the event. The
        // guarded pointer covers a controller that is deleted before the bar is.
        if (event->type() == QEvent::MouseButtonRelease && _controller) _controller->minimize(false);
        return false;
    }

private:
    QPointer<AccountCallController> _controller;
};

} // namespace

namespace call_overlay {

// The order of the tests is the priority. A running call wins over an incoming one and over an
// error, which the open panel shows in its own notice. An incoming call or an error wins over the
// outcome of an earlier call. Without a controller there is nothing to show, and that lets the
// refresh functions use theirs unchecked.
Content contentFor(const AccountCallController *controller) {
    if (!controller) return Content::nothing;
    const bool active = controller->activeCall().has_value();
    const bool incoming = controller->incomingCall().has_value();
    if (active) return controller->minimized() ? Content::bar : Content::panel;
    if (incoming || !controller->error().isEmpty()) return Content::card;
    if (!controller->outcome().isEmpty()) return Content::outcome;
    return Content::nothing;
}

// One column per 360 px of width, but no more than there are participants, and between 1 and 4. A
// width of 1000 with 5 participants gives 2; 2000 with 6 fits 5 and is held at 4; 300 still gives
// 1. Since the result is never 0, layoutTiles() can divide by it.
int stageColumns(int width, int participants) {
    const int fits = std::max(1, width / 360);
    return std::clamp(std::min(fits, participants), 1, 4);
}

} // namespace call_overlay

// ---------------------------------------------------------------- status text

CallStatusText::CallStatusText(AccountCallController *controller, qreal size, QString suffix, QWidget *parent)
    : QWidget(parent), _controller(controller), _suffix(std::move(suffix)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _label = callLabel(this, size, 400, theme::of(this).muted());
    // A label without text interaction ignores mouse events, so a release over it travels up to
    // the parent, where RestoreOnPress catches it in the minimized bar.
    _label->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(_label);
    if (controller) {
        // The tick is heard here and not in CallOverlay, so a change of the clock alone needs no
        // refresh of the whole overlay.
        connect(controller, &AccountCallController::clockTicked, this, &CallStatusText::refresh);
        connect(controller, &Notifier::changed, this, &CallStatusText::refresh);
    }
    refresh();
}

void CallStatusText::setSuffix(QString suffix) {
    _suffix = std::move(suffix);
    refresh();
}

QString CallStatusText::text() const { return _label->text(); }

// Once the controller is gone the last text stays, as there is no status left to read.
void CallStatusText::refresh() {
    if (!_controller) return;
    _label->setText(_controller->status() + _suffix);
}

// ---------------------------------------------------------------- participant tile

CallParticipantTile::CallParticipantTile(media::Participant *participant, AccountCallController *controller,
                                         QWidget *parent)
    : QWidget(parent), _participant(participant), _controller(controller) {
    // The rounded frame leaves the tile's corners unpainted, so the tile mustn't claim to cover
    // its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _bar = new QWidget(this);
    _bar->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(_bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    _name = callLabel(this, 12, 500);
    // Names come from other people; as plain text, markup in a name is shown literally instead of
    // being rendered.
    _name->setTextFormat(Qt::PlainText);
    row->addWidget(_name, 1);
    _mic = new IconView(icons::kMic, 16, std::nullopt, _bar);
    row->addWidget(_mic);
    // The participant must not be null here. It may disappear later, which is why the other
    // methods test _participant before they use it.
    connect(participant, &media::Participant::changed, this, &CallParticipantTile::refresh);
    refresh();
}

// Compares objects, not identities. Without a controller or a room no tile counts as the user's
// own.
bool CallParticipantTile::own() const {
    const media::MediaRoom *room = _controller ? _controller->room() : nullptr;
    return room && _participant && room->localParticipant() == _participant.data();
}

bool CallParticipantTile::sharing() const {
    if (!_participant) return false;
    const auto share = _participant->publication(media::TrackSource::screenShare);
    return share && !share->muted;
}

// The call's details come first: a record whose user_id is 42 belongs to the identity "u-42", and
// the first match decides. Participants without a record go by the name the room gives them, or by
// their bare identity if that is empty.
QString CallParticipantTile::name() const {
    if (!_participant) return QString();
    const QString identity = _participant->identity();
    if (_controller) {
        for (const Json &record : JsonValues(_controller->details()).list("participants")) {
            if (QStringLiteral("u-") + JsonValues(record).text("user_id") == identity) {
                return JsonValues(record).text("name");
            }
        }
    }
    const QString own = _participant->name();
    return own.isEmpty() ? identity : own;
}

// Both marks can apply at once: the user Ann sharing her screen reads "Ann (You) · Screen".
QString CallParticipantTile::label() const {
    QString text = name();
    if (own()) text += QStringLiteral(" (You)");
    if (sharing()) text += QStringLiteral(" · Screen");
    return text;
}

// A shared screen takes the place of the camera, so while sharing only the screen's track is
// looked at. The publication must be unmuted and carry a track; otherwise the tile falls back to
// the avatar.
bool CallParticipantTile::showsVideo() const {
    if (!_participant) return false;
    const auto publication =
        _participant->publication(sharing() ? media::TrackSource::screenShare : media::TrackSource::camera);
    return publication && publication->video && !publication->muted;
}

// Runs on each change of the participant and again from the stage's sync(), because the names and
// avatar addresses in the controller's details can change while the participant itself does not.
void CallParticipantTile::refresh() {
    if (!_participant) return;
    _name->setText(label());
    setAccessibleName(label());
    const auto microphone = _participant->publication(media::TrackSource::microphone);
    const bool micOn = microphone && !microphone->muted;
    // The cast holds because the constructor puts an IconView into _mic; another widget there
    // would break it.
    auto *mic = static_cast<IconView *>(_mic);
    const bool speaking = _participant->speaking();
    // Speaking counts here only with an open microphone: open and speaking gives the red speaker,
    // open and silent the plain microphone, and muted or unpublished the crossed one.
    mic->setCodePoint(micOn ? (speaking ? icons::kSpeaker : icons::kMic) : icons::kMicOff);
    mic->setColor(micOn && speaking ? std::optional<QColor>(QColor::fromRgba(kCallOverlayRed)) : std::nullopt);
    // The avatar, when no picture shows.
    const bool video = showsVideo();
    if (video) {
        if (_avatar) _avatar->deleteLater();
        _avatar = nullptr;
        // Clearing the key along with the avatar makes the next refresh without video build a new
        // one, even for the same name and address.
        _avatarKey.clear();
        const auto publication =
            _participant->publication(sharing() ? media::TrackSource::screenShare : media::TrackSource::camera);
        if (publication && publication->video) {
            // refresh() meets the same track many times, and the unique flag keeps that from
            // adding a connection each time. Qt can compare member function pointers but not
            // lambdas, so this has to stay a pointer to update().
            connect(publication->video, &media::VideoTrack::frameChanged, this, qOverload<>(&QWidget::update),
                    Qt::UniqueConnection);
        }
    } else {
        QString url;
        if (_controller) {
            for (const Json &record : JsonValues(_controller->details()).list("participants")) {
                if (QStringLiteral("u-") + JsonValues(record).text("user_id") == _participant->identity()) {
                    url = JsonValues(record).text("avatar_url");
                }
            }
        }
        const QString key = name() + QLatin1Char('\n') + url;
        if (key != _avatarKey || !_avatar) {
            if (_avatar) _avatar->deleteLater();
            OrvelAvatar::Options options;
            options.size = 56;
            _avatar = new OrvelAvatar(name(), url, options, this);
            // A child added to a parent that is already visible stays hidden until it is shown.
            _avatar->show();
            _avatarKey = key;
        }
    }
    // The tile has no layout for its children, so a new avatar or a bar of another height has to
    // be placed by hand.
    placeChildren();
    update();
}

void CallParticipantTile::placeChildren() {
    // The bar lies along the bottom edge, at least 26 px high, and is raised above an avatar
    // created later. The avatar is centred in what remains: in a 240 by 160 tile with a 26 px bar,
    // one of 56 px sits at x 92 and y 39.
    const int barHeight = std::max(_bar->sizeHint().height(), 26);
    _bar->setGeometry(0, height() - barHeight, width(), barHeight);
    _bar->raise();
    if (_avatar) {
        const QSize size = _avatar->sizeHint();
        _avatar->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - barHeight - size.height()) / 2), size));
    }
}

void CallParticipantTile::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void CallParticipantTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    QPainterPath frame;
    // The half-pixel inset puts a one-pixel border on pixel centres, which keeps it sharp and
    // inside the tile.
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(frame, look.color(look.colors.surfaceContainerHigh));
    if (showsVideo() && _participant) {
        const bool screen = sharing();
        const auto publication = _participant->publication(screen ? media::TrackSource::screenShare : media::TrackSource::camera);
        // The track may not have delivered a frame yet; the image is then null and the plain
        // background stays.
        const QImage image = publication && publication->video ? publication->video->frame() : QImage();
        if (!image.isNull()) {
            painter.save();
            painter.setClipPath(frame);
            // A shared screen shows whole; a camera fills the tile and is cropped.
            const QSize scaled = image.size().scaled(size(), screen ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
            // Centres the picture, with a negative offset where it is larger than the tile. For a
            // 1280 by 720 image in a 300 by 200 tile, a screen becomes 300 by 168 with bands above
            // and below; a camera becomes 355 by 200 starting at x -27, and the clip cuts off both
            // sides.
            const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            painter.drawImage(target, image);
            painter.restore();
        }
    }
    // The label bar in the surface colour at 93 %.
    QColor band = look.color(look.colors.surface);
    band.setAlphaF(0.93);
    // Clipping keeps the band inside the rounded bottom corners. The name and the microphone are
    // child widgets and so are painted after it, on top.
    painter.save();
    painter.setClipPath(frame);
    painter.fillRect(_bar->geometry(), band);
    painter.restore();
    const bool speaking = _participant && _participant->speaking();
    // The border is drawn last, over picture and band, so the red speaking frame is not covered by
    // either.
    painter.setPen(QPen(speaking ? QColor::fromRgba(kCallOverlayRed) : look.outline(), speaking ? 2 : 1));
    painter.drawPath(frame);
}

// ---------------------------------------------------------------- stage

CallParticipantStage::CallParticipantStage(QWidget *parent) : QWidget(parent) {
    _waiting = new QWidget(this);
    auto *column = new QVBoxLayout(_waiting);
    column->setAlignment(Qt::AlignCenter);
    _waitingAvatarHost = new QVBoxLayout;
    column->addLayout(_waitingAvatarHost);
    QLabel *text = callLabel(this, 14, 400, theme::of(this).muted());
    text->setText(QStringLiteral("Waiting for participants…"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
}

// Brings the tiles in line with the room. Kept tiles hold on to the controller they were made
// with, so a stage must not be handed another one; CallOverlay::clear() drops the stage with its
// panel when the controller changes.
void CallParticipantStage::sync(AccountCallController *controller) {
    _controller = controller;
    QList<media::Participant *> participants;
    media::MediaRoom *room = controller ? controller->room() : nullptr;
    if (room) {
        // The user's own tile leads and the others follow in the room's order. Without a room the
        // list stays empty, and the waiting view shows.
        if (media::LocalParticipant *local = room->localParticipant()) participants << local;
        participants << room->remoteParticipants();
    }
    // Keep the tiles of participants still there, in the room's order.
    QList<CallParticipantTile *> next;
    for (media::Participant *participant : participants) {
        // Matches by participant object, so someone who returns as a new object gets a new tile. A
        // tile whose participant has been deleted matches nobody and is removed below.
        const auto found = std::find_if(_tiles.begin(), _tiles.end(), [participant](CallParticipantTile *tile) {
            return tile->participant() == participant;
        });
        if (found != _tiles.end()) {
            (*found)->refresh();
            next << *found;
        } else {
            auto *tile = new CallParticipantTile(participant, controller, this);
            tile->show();
            next << tile;
        }
    }
    for (CallParticipantTile *tile : _tiles) {
        // Deletion is deferred because sync() can be reached from a signal that such a tile is
        // still handling.
        if (!next.contains(tile)) tile->deleteLater();
    }
    _tiles = next;
    // The waiting avatar is filled in only while a call is active; the view itself depends on the
    // tiles alone.
    if (_tiles.isEmpty() && controller && controller->activeCall()) {
        const Json call = *controller->activeCall();
        const JsonValues values(call);
        QString name = values.text("peer");
        if (name.isEmpty()) name = QStringLiteral("Call");
        placeCallAvatar(_waitingAvatarHost, _waitingKey, name, values.text("peer_avatar"), values.value("peer_avatars"), 64);
    }
    _waiting->setVisible(_tiles.isEmpty());
    layoutTiles();
}

void CallParticipantStage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutTiles();
}

void CallParticipantStage::layoutTiles() {
    _waiting->setGeometry(rect());
    // Leaving here also keeps the row and column arithmetic below free of a zero count.
    if (_tiles.isEmpty()) return;
    constexpr int spacing = 10;
    // Five tiles in 1000 by 500 give 2 columns and 3 rows, since the row count rounds up. Tiles
    // 495 wide and 330 high would need 1010 px with the gaps, so the height drops to (500 - 20) /
    // 3 = 160 and the width to 240. The grid is then 490 px wide and starts at x 255.
    _columns = call_overlay::stageColumns(width(), int(_tiles.size()));
    const int rows = (int(_tiles.size()) + _columns - 1) / _columns;
    int tileWidth = (width() - spacing * (_columns - 1)) / _columns;
    int tileHeight = int(tileWidth / 1.5);
    // Every row fits: smaller tiles rather than tiles cut off.
    if (rows * tileHeight + spacing * (rows - 1) > height() && rows > 0) {
        // No tile gets lower than 60 px, so on a very low stage the grid can be taller than the
        // stage itself.
        tileHeight = std::max(60, (height() - spacing * (rows - 1)) / rows);
        tileWidth = int(tileHeight * 1.5);
    }
    const int gridWidth = _columns * tileWidth + spacing * (_columns - 1);
    const int gridHeight = rows * tileHeight + spacing * (rows - 1);
    const int left = (width() - gridWidth) / 2;
    // Holding the top at 0 keeps the first row in view when the grid is higher than the stage; a
    // negative top would cut it off.
    const int top = std::max(0, (height() - gridHeight) / 2);
    for (int i = 0; i < _tiles.size(); ++i) {
        // Fills row by row: with 2 columns, tile 4 goes to row 2, column 0. A short last row
        // starts at the left and is not centred.
        const int row = i / _columns;
        const int column = i % _columns;
        _tiles.at(i)->setGeometry(left + column * (tileWidth + spacing), top + row * (tileHeight + spacing), tileWidth,
                                  tileHeight);
    }
}

// ---------------------------------------------------------------- the layer

CallOverlay::CallOverlay(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("callOverlay"));
    hide();
    // The layer belongs to no layout, so it has to watch its parent's size itself in order to keep
    // covering it.
    if (parent) parent->installEventFilter(this);
}

void CallOverlay::setController(CallController *controller) {
    // A null controller or one of another kind becomes null here, which ends with an empty, hidden
    // overlay. The same controller again changes nothing, so its parts and the keyboard focus stay
    // as they are.
    auto *account = qobject_cast<AccountCallController *>(controller);
    if (account == _controller) return;
    if (_controller) disconnect(_controller, nullptr, this, nullptr);
    // Another account's call: everything is made anew for it.
    clear();
    _controller = account;
    if (_controller) connect(_controller, &Notifier::changed, this, &CallOverlay::refresh);
    // The new controller may already have a call, and it needn't emit changed again soon, so its
    // state is read at once.
    refresh();
}

void CallOverlay::clear() {
    // The parts are deleted later, not now, as this can run while one of their buttons is still
    // delivering its click. The null pointers make refresh() build new ones.
    for (QWidget *part : {_chip, _card, _bar, _panel}) {
        if (part) part->deleteLater();
    }
    _chip = _card = _bar = _panel = nullptr;
    // The stage and the settings menu live inside the panel and go with it, so only their pointers
    // need resetting.
    _stage = nullptr;
    _settingsMenu = nullptr;
    _cardKey.clear();
    _panelKey.clear();
    // Back to nothing, so that the next refresh() sees a change and moves the keyboard focus to
    // the new part.
    _content = call_overlay::Content::nothing;
}

bool CallOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void CallOverlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// Parts are made on first use and then hidden and shown again, so going between bar and panel
// keeps the tiles. _content has to be set before place() and paintEvent() run, since both decide
// by it.
void CallOverlay::refresh() {
    const call_overlay::Content content = call_overlay::contentFor(_controller);
    const bool changedContent = content != _content;
    _content = content;
    if (_chip) _chip->setVisible(content == call_overlay::Content::outcome);
    if (_card) _card->setVisible(content == call_overlay::Content::card);
    if (_bar) _bar->setVisible(content == call_overlay::Content::bar);
    if (_panel) _panel->setVisible(content == call_overlay::Content::panel);
    switch (content) {
    case call_overlay::Content::nothing: break;
    case call_overlay::Content::outcome:
        if (!_chip) buildChip();
        _chipText->setText(calls::outcomeText(_controller->outcome()));
        _chip->show();
        break;
    case call_overlay::Content::card:
        if (!_card) buildCard();
        refreshCard();
        _card->show();
        break;
    case call_overlay::Content::bar:
        if (!_bar) buildBar();
        refreshBar();
        _bar->show();
        break;
    case call_overlay::Content::panel:
        if (!_panel) buildPanel();
        refreshPanel();
        _panel->show();
        break;
    }
    // The layer is shown before place() and the focus step: both test isVisible() on parts, and
    // that is true only if every ancestor is visible as well.
    setVisible(content != call_overlay::Content::nothing);
    if (isVisible()) raise();
    place();
    // Focus moves only when another kind of content appears. The controller also reports changes
    // within a call, and moving it each time would pull the user away from the button they had
    // reached.
    if (changedContent) {
        // Keyboard focus goes where the user acts next.
        QWidget *focus = content == call_overlay::Content::card ? (_answer && _answer->isVisible() ? _answer : _ok)
                         : content == call_overlay::Content::panel ? static_cast<QWidget *>(_mic)
                                                                   : nullptr;
        if (focus && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
    }
    update();
}

// The layer covers the window; where only a chip or the bar shows, only they take clicks.
void CallOverlay::place() {
    // A new size brings a resizeEvent that calls place() again; that ends there, because the
    // geometry then already matches.
    if (QWidget *host = parentWidget()) setGeometry(host->rect());
    const QRect area = rect();
    auto corner = [&area](QWidget *part, int width) {
        const QSize hint = part->sizeHint();
        const int w = width > 0 ? width : hint.width();
        // QRect's right() and bottom() are the last pixel inside, hence the + 1. In a 1000 px wide
        // area a 300 px bar starts at 684 and ends 16 px before the edge; its lower edge stays 88
        // px above the bottom.
        part->setGeometry(area.right() - kCallEdge - w + 1, area.bottom() - kCallBottom - hint.height() + 1, w, hint.height());
    };
    if (_chip && _chip->isVisible()) corner(_chip, 0);
    if (_bar && _bar->isVisible()) corner(_bar, theme::desktopLayout(this) ? 300 : 270);
    if (_card && _card->isVisible()) {
        // At most 420 px, with 16 px free on both sides of a narrow window: 360 px leaves a card
        // of 328.
        const int width = std::min(420, area.width() - 32);
        // heightForWidth() gives no positive value when the contents don't depend on the width;
        // the size hint serves then.
        const int height = _card->heightForWidth(width) > 0 ? _card->heightForWidth(width) : _card->sizeHint().height();
        _card->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
    }
    if (_panel && _panel->isVisible()) _panel->setGeometry(area);
    if (_content == call_overlay::Content::outcome && _chip) {
        // The mask takes the chip's final geometry, so it has to follow the placing above. Outside
        // it the layer neither paints nor receives the mouse, and the page below stays usable. The
        // card and the panel need the whole layer, so for them the mask is cleared.
        setMask(_chip->geometry());
    } else if (_content == call_overlay::Content::bar && _bar) {
        setMask(_bar->geometry());
    } else {
        clearMask();
    }
}

void CallOverlay::paintEvent(QPaintEvent *) {
    // Only the card dims the page behind it, with black at alpha 96 (255 × 0.38, rounded down).
    // The panel covers the layer itself, and chip and bar leave the page in use.
    if (_content != call_overlay::Content::card) return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.38)));
}

void CallOverlay::buildChip() {
    const theme::Theme &look = theme::of(this);
    _chip = new QWidget(this);
    _chip->setObjectName(QStringLiteral("callOutcome"));
    _chip->setAutoFillBackground(true);
    QPalette palette = _chip->palette();
    palette.setColor(QPalette::Window, look.color(look.colors.surfaceContainerHigh));
    _chip->setPalette(palette);
    auto *row = new QHBoxLayout(_chip);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(8);
    row->addWidget(new OrvelEndCallIcon(18, QColor::fromRgba(kCallOverlayRed)));
    _chipText = callLabel(this, 13, 500);
    row->addWidget(_chipText);
    auto *dismiss = new IconButton(icons::kClose, QStringLiteral("Dismiss"));
    // The handlers are tied to the overlay, which can outlive the controller, so they capture a
    // guarded pointer and test it. Capturing it at build time is enough, as another controller
    // brings new parts.
    const QPointer<AccountCallController> controller = _controller;
    connect(dismiss, &QAbstractButton::clicked, this, [controller] {
        if (controller) controller->dismissOutcome();
    });
    row->addWidget(dismiss);
}

void CallOverlay::buildCard() {
    const theme::Theme &look = theme::of(this);
    // One card serves two cases: an incoming call with heading, Decline and Answer, or an error
    // with OK alone. Everything is built here once, and refreshCard() chooses what is visible.
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("callCard"));
    _card->setAutoFillBackground(true);
    QPalette palette = _card->palette();
    palette.setColor(QPalette::Window, look.color(look.colors.surface));
    _card->setPalette(palette);
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    _cardHeading = new QWidget;
    auto *heading = new QHBoxLayout(_cardHeading);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(12);
    _cardHeadingHost = new QVBoxLayout;
    heading->addLayout(_cardHeadingHost);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = callLabel(this, 17, 600);
    // refreshCard() finds both labels by their object names and uses them without a null test, so
    // the names here and there must stay the same.
    title->setObjectName(QStringLiteral("callTitle"));
    title->setTextFormat(Qt::PlainText);
    auto *subtitle = callLabel(this, 12, 400, look.muted());
    subtitle->setObjectName(QStringLiteral("callSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    heading->addLayout(titles, 1);
    column->addWidget(_cardHeading);

    _cardNotice = new Notice(QString());
    column->addWidget(_cardNotice);

    const QPointer<AccountCallController> controller = _controller;
    _ok = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("OK"));
    connect(_ok, &QAbstractButton::clicked, this, [controller] {
        if (controller) controller->dismissError();
    });
    column->addWidget(_ok);

    auto *answers = new QHBoxLayout;
    answers->setSpacing(12);
    _decline = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Decline"));
    _decline->setForeground(look.color(look.colors.error));
    connect(_decline, &QAbstractButton::clicked, this, [controller] {
        // A click handler can't wait for a coroutine, so it is spawned. Until it is done, busy()
        // keeps the buttons disabled through refreshCard().
        if (controller) async::spawn(controller->decline());
    });
    _answer = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Answer"));
    _answer->setGlyph(icons::kPhone);
    connect(_answer, &QAbstractButton::clicked, this, [controller] {
        if (controller) async::spawn(controller->answer());
    });
    answers->addWidget(_decline, 1);
    answers->addWidget(_answer, 1);
    column->addLayout(answers);
}

void CallOverlay::refreshCard() {
    const std::optional<Json> incoming = _controller->incomingCall();
    _cardHeading->setVisible(incoming.has_value());
    if (incoming) {
        const JsonValues values(*incoming);
        // The two fallbacks differ: a caller without title or name gives the avatar "Call" but the
        // heading "Incoming call".
        placeCallAvatar(_cardHeadingHost, _cardKey, callTitleOf(*incoming, QStringLiteral("Call")), values.text("avatar_url"),
                    values.value("peer_avatars"), 44);
        auto *title = _cardHeading->findChild<QLabel *>(QStringLiteral("callTitle"));
        auto *subtitle = _cardHeading->findChild<QLabel *>(QStringLiteral("callSubtitle"));
        title->setText(callTitleOf(*incoming, QStringLiteral("Incoming call")));
        // Any kind other than "video", a missing one included, is announced as a voice call.
        const bool video = values.text("kind") == QLatin1String("video");
        subtitle->setText((video ? QStringLiteral("Video") : QStringLiteral("Voice")) + QStringLiteral(" call · ") +
                          callBrandOf(*_controller));
        _card->setAccessibleName(title->text());
    } else {
        _card->setAccessibleName(QStringLiteral("Call error"));
    }
    // The error is set during an incoming call too, so it appears on the card while Decline and
    // Answer remain.
    _cardNotice->setMessage(_controller->error());
    _ok->setVisible(!incoming);
    _decline->setVisible(incoming.has_value());
    _answer->setVisible(incoming.has_value());
    // While one answer is under way both buttons are off, so a second click can't start another.
    const bool busy = _controller->busy();
    _decline->setEnabled(!busy);
    _answer->setEnabled(!busy);
    _answer->setText(busy ? QStringLiteral("Connecting…") : QStringLiteral("Answer"));
}

void CallOverlay::buildBar() {
    const theme::Theme &look = theme::of(this);
    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("callBar"));
    _bar->setAccessibleName(QStringLiteral("Call in progress"));
    _bar->setAutoFillBackground(true);
    QPalette palette = _bar->palette();
    palette.setColor(QPalette::Window, look.color(look.colors.surfaceContainerHigh));
    _bar->setPalette(palette);
    auto *row = new QHBoxLayout(_bar);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(8);
    row->addWidget(new IconView(icons::kPhone, 18, QColor::fromRgba(kCallOverlayRed)));
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _barPeer = callLabel(this, 12, 600);
    _barPeer->setTextFormat(Qt::PlainText);
    _barPeer->setMinimumWidth(0);
    // With the Ignored policy a long name can't widen the row; the label takes the room that is
    // left. refreshBar() shortens its text to 170 px and puts the full name into the tooltip.
    _barPeer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _barStatus = new CallStatusText(_controller, 11);
    column->addWidget(_barPeer);
    column->addWidget(_barStatus);
    row->addWidget(texts, 1);
    // Only the text part restores the call on a click, so the buttons beside it keep their own.
    // The filter is owned by the widget it is given.
    new RestoreOnPress(texts, _controller);
    const QPointer<AccountCallController> controller = _controller;
    auto *restore = new IconButton(icons::kMaximize, QStringLiteral("Restore call"));
    connect(restore, &QAbstractButton::clicked, this, [controller] {
        if (controller) controller->minimize(false);
    });
    row->addWidget(restore);
    _barLeave = new IconButton(icons::kPhone, QStringLiteral("Leave call"));
    _barLeave->setColor(look.color(look.colors.error));
    connect(_barLeave, &QAbstractButton::clicked, this, [controller] {
        if (controller) async::spawn(controller->leave());
    });
    row->addWidget(_barLeave);
}

void CallOverlay::refreshBar() {
    // Without an active call an empty object stands in, and the fields read as missing instead of
    // the access failing.
    const Json call = _controller->activeCall().value_or(Json::object());
    const QString peer = JsonValues(call).text("peer");
    _barPeer->setText(QFontMetrics(_barPeer->font()).elidedText(peer, Qt::ElideRight, 170));
    _barPeer->setToolTip(peer);
    _barLeave->setEnabled(!_controller->busy());
}

void CallOverlay::buildPanel() {
    const theme::Theme &look = theme::of(this);
    const QPointer<AccountCallController> controller = _controller;
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("callPanel"));
    _panel->setAccessibleName(QStringLiteral("Call"));
    _panel->setAutoFillBackground(true);
    QPalette palette = _panel->palette();
    palette.setColor(QPalette::Window, look.pageBackground);
    _panel->setPalette(palette);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 12, 10);
    headerRow->setSpacing(10);
    _headerAvatarHost = new QVBoxLayout;
    headerRow->addLayout(_headerAvatarHost);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    _panelPeer = callLabel(this, 15, 600);
    _panelPeer->setTextFormat(Qt::PlainText);
    // As in the bar, a long name must not force the header, and with it the panel, wider than the
    // window.
    _panelPeer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _panelStatus = new CallStatusText(_controller, 11);
    titles->addWidget(_panelPeer);
    titles->addWidget(_panelStatus);
    headerRow->addLayout(titles, 1);
    _recording = callLabel(this, 12, 500, QColor::fromRgba(kCallOverlayRed));
    _recording->setText(QStringLiteral("● Recording"));
    headerRow->addWidget(_recording);
    auto *minimize = new IconButton(icons::kMinimize, QStringLiteral("Minimize call"));
    connect(minimize, &QAbstractButton::clicked, this, [controller] {
        if (controller) controller->minimize(true);
    });
    headerRow->addWidget(minimize);
    column->addWidget(header);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(look.outline().name()));
    column->addWidget(divider);
    _panelNotice = new Notice(QString());
    column->addWidget(_panelNotice);
    // Without an engine the room is the local stand-in: nobody is heard or seen, and the user is told.
    _standIn = callLabel(this, 12, 400, look.muted());
    _standIn->setText(QStringLiteral("Local test media: this build has no media engine, so no sound or picture is sent."));
    _standIn->setAlignment(Qt::AlignCenter);
    _standIn->setContentsMargins(0, 6, 0, 0);
    column->addWidget(_standIn);

    // Reconnect row.
    _reconnectRow = new QWidget;
    auto *reconnectLine = new QHBoxLayout(_reconnectRow);
    reconnectLine->setContentsMargins(16, 8, 16, 8);
    reconnectLine->addStretch();
    _reconnectStatus = new CallStatusText(_controller, 13);
    reconnectLine->addWidget(_reconnectStatus);
    _reconnect = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Reconnect"));
    connect(_reconnect, &QAbstractButton::clicked, this, [controller] {
        if (controller) async::spawn(controller->reconnect());
    });
    reconnectLine->addWidget(_reconnect);
    reconnectLine->addStretch();
    column->addWidget(_reconnectRow);

    // Stage.
    auto *stageHost = new QWidget;
    auto *stageMargins = new QVBoxLayout(stageHost);
    stageMargins->setContentsMargins(16, 16, 16, 16);
    _stage = new CallParticipantStage;
    stageMargins->addWidget(_stage);
    // The stage is the row with stretch, so it takes the height that header, notices and controls
    // leave.
    column->addWidget(stageHost, 1);

    // Controls.
    auto *controls = new QWidget;
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(16, 10, 16, 16);
    controlRow->setSpacing(10);
    controlRow->addStretch();
    _mic = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Mute"));
    connect(_mic, &QAbstractButton::clicked, this, [controller] {
        // The argument chooses the device: false is the microphone, true the camera. device() in
        // the settings menu is called the same way.
        if (controller) async::spawn(controller->toggle(false));
    });
    _camera = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Camera on"));
    connect(_camera, &QAbstractButton::clicked, this, [controller] {
        if (controller) async::spawn(controller->toggle(true));
    });
    _screen = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Share screen"));
    // The overlay is passed on as the widget that dialogs belong to, so it is guarded like the
    // controller.
    const QPointer<CallOverlay> self(this);
    connect(_screen, &QAbstractButton::clicked, this, [controller, self] {
        if (controller && self) async::spawn(controller->shareScreen(self));
    });
    _settings = new IconButton(icons::kMore, QStringLiteral("Call settings"));
    // Owned by the button, so the menu goes with the panel; clear() resets the pointer.
    _settingsMenu = new QMenu(_settings);
    _settingsMenu->setAccessibleName(QStringLiteral("Call settings"));
    connect(_settings, &QAbstractButton::clicked, this, [this] {
        if (!_settingsMenu) return;
        // Filled anew on each click, because whether recording is allowed and whether it runs can
        // change during a call.
        _settingsMenu->clear();
        const QPointer<AccountCallController> owner = _controller;
        const QPointer<CallOverlay> overlay(this);
        _settingsMenu->addAction(QStringLiteral("Microphone"), this, [owner, overlay] {
            if (owner && overlay) async::spawn(owner->device(overlay, false));
        });
        _settingsMenu->addAction(QStringLiteral("Camera"), this, [owner, overlay] {
            if (owner && overlay) async::spawn(owner->device(overlay, true));
        });
        _settingsMenu->addAction(QStringLiteral("Audio output"), this, [owner, overlay] {
            if (owner && overlay) async::spawn(owner->audioDevice(overlay));
        });
        if (owner && owner->canRecord()) {
            _settingsMenu->addAction(owner->recording() ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"),
                                     this, [owner] {
                                         if (owner) async::spawn(owner->record());
                                     });
        }
        _settingsMenu->addAction(QStringLiteral("Diagnostics"), this, [owner, overlay] {
            if (owner && overlay) async::spawn(owner->diagnostics(overlay));
        });
        // popup() returns at once and the chosen action runs later, which is why the actions hold
        // guarded pointers rather than relying on what was true at the click. It opens at the
        // button's lower left corner.
        _settingsMenu->popup(_settings->mapToGlobal(QPoint(0, _settings->height())));
    });
    _leave = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Leave call"));
    _leave->setBackground(look.color(look.colors.error));
    _leave->setGlyph(icons::kPhone);
    connect(_leave, &QAbstractButton::clicked, this, [controller] {
        if (controller) async::spawn(controller->leave());
    });
    // The element type is spelled out because the controls are of different classes, and a plain
    // braced list would have no common type to deduce.
    for (QWidget *control : std::initializer_list<QWidget *>{_mic, _camera, _screen, _settings, _leave}) {
        controlRow->addWidget(control);
    }
    controlRow->addStretch();
    column->addWidget(controls);
}

void CallOverlay::refreshPanel() {
    const Json call = _controller->activeCall().value_or(Json::object());
    const JsonValues values(call);
    QString peer = values.text("peer");
    placeCallAvatar(_headerAvatarHost, _panelKey, peer.isEmpty() ? QStringLiteral("Call") : peer, values.text("peer_avatar"),
                values.value("peer_avatars"), 32);
    _panelPeer->setText(peer);
    const QString user = JsonValues(JsonValues(_controller->session().me()).obj("user")).text("name");
    // The suffix makes the line read as status, brand and user, such as "… · Orvel · Ann".
    // setSuffix() also updates the text at once, without waiting for the next tick.
    _panelStatus->setSuffix(QStringLiteral(" · ") + callBrandOf(*_controller) + QStringLiteral(" · ") + user);
    _recording->setVisible(_controller->recording());
    _panelNotice->setMessage(_controller->error());
    _standIn->setVisible(media_room::standIn());

    const media::MediaRoom *room = _controller->room();
    // A missing room counts as not connected. The reconnect row therefore also shows, with its
    // status, while a connection is still being made, and its button is off as long as the
    // controller is busy.
    const bool connected = room && room->state() == media::ConnectionState::connected;
    _reconnectRow->setVisible(!connected);
    _reconnect->setEnabled(!_controller->busy());
    // Runs on each refresh, so people who join or leave get or lose their tiles with the
    // controller's next change.
    _stage->sync(_controller);

    // Without a local participant every device reads as off, and the buttons offer Unmute, Camera
    // on and Share screen.
    const media::LocalParticipant *local = room ? room->localParticipant() : nullptr;
    const bool micOn = local && local->microphoneEnabled();
    // The texts name what a press will do, not the present state. The icons of camera and screen
    // follow the text, while the microphone's icon shows the state.
    _mic->setText(micOn ? QStringLiteral("Mute") : QStringLiteral("Unmute"));
    _mic->setGlyph(micOn ? icons::kMic : icons::kMicOff);
    const bool cameraOn = local && local->cameraEnabled();
    _camera->setText(cameraOn ? QStringLiteral("Camera off") : QStringLiteral("Camera on"));
    _camera->setGlyph(cameraOn ? icons::kVideoOff : icons::kVideo);
    const bool sharing = local && local->screenShareEnabled();
    _screen->setText(sharing ? QStringLiteral("Stop sharing") : QStringLiteral("Share screen"));
    _screen->setGlyph(sharing ? icons::kShareScreenStop : icons::kShareScreen);
    // Switching a device blocks only the media buttons. Leaving depends on busy() alone, so the
    // user can still hang up while a camera or a screen share is starting.
    const bool mediaBusy = _controller->mediaBusy();
    for (OrvelButton *button : {_mic, _camera, _screen}) button->setEnabled(!mediaBusy);
    _leave->setEnabled(!_controller->busy());
}
