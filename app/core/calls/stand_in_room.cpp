#include "core/calls/stand_in_room.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/calls/call_dialogs.h"
#include "core/net/api_client.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace stand_in_room {

Json tokenClaims(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return Json::object();
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!decoded) return Json::object();
    const std::optional<Json> claims = json::decode(*decoded);
    return claims ? api::object(*claims) : Json::object();
}

QString rosterBase(const QString &mediaUrl) {
    const QUrl address(mediaUrl);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty()) return {};
    QUrl origin;
    if (scheme == QLatin1String("ws") || scheme == QLatin1String("http")) {
        origin.setScheme(QStringLiteral("http"));
    } else if (scheme == QLatin1String("wss") || scheme == QLatin1String("https")) {
        origin.setScheme(QStringLiteral("https"));
    } else {
        return {};
    }
    origin.setHost(address.host());
    origin.setPort(address.port());
    return origin.toString();
}

} // namespace stand_in_room

StandInMediaRoom::~StandInMediaRoom() {
    // A roster look in flight ends here (cancelled) and must find the room going.
    _closing = true;
    _roster.reset();
}

StandInMediaRoom::StandInMediaRoom(QObject *parent) : FakeMediaRoom(parent) {
    setDevices(media::DeviceKind::audioInput,
               {{QStringLiteral("stand-in-microphone"), QStringLiteral("Test microphone (no sound is sent)")}});
    setDevices(media::DeviceKind::audioOutput,
               {{QStringLiteral("stand-in-output"), QStringLiteral("Test output (no sound is played)")}});
    setDevices(media::DeviceKind::videoInput,
               {{QStringLiteral("stand-in-camera"), QStringLiteral("Test pattern camera")}});
    _frames = Clock::system().createTimer(this);
    QObject::connect(_frames, &ClockTimer::timeout, this, &StandInMediaRoom::paintFrames);
    _voices = Clock::system().createTimer(this);
    // The peers take turns speaking, so the tiles show who talks.
    QObject::connect(_voices, &ClockTimer::timeout, this, [this] {
        const QList<media::Participant *> peers = remoteParticipants();
        for (int i = 0; i < peers.size(); ++i) {
            if (auto *peer = qobject_cast<FakeParticipant *>(peers.at(i))) peer->setSpeaking(i == _speaker % peers.size());
        }
        ++_speaker;
    });
}

void StandInMediaRoom::connected() {
    const Json claims = stand_in_room::tokenClaims(token);
    const JsonValues values(claims);
    if (!values.text("sub").isEmpty()) setLocalIdentity(values.text("sub"), values.text("name"));
    for (const Json &peer : values.list("peers")) {
        const JsonValues peerValues(peer);
        const QString identity = peerValues.text("identity");
        const QString name = peerValues.text("name");
        if (identity.isEmpty()) continue;
        const QPointer<StandInMediaRoom> self(this);
        const auto join = [self, identity, name] {
            if (!self || self->state() == media::ConnectionState::disconnected) return;
            self->addRemote(identity, name)->publish(media::TrackSource::microphone);
        };
        // A peer that answers later joins later.
        if (const int64_t after = peerValues.number("join_after_ms"); after > 0) {
            QTimer::singleShot(std::chrono::milliseconds(after), this, join);
        } else {
            join();
        }
    }
    if (const QString roster = values.text("roster"); !roster.isEmpty()) followRoster(roster);
    _frames->start(std::chrono::milliseconds(200));
    _voices->start(std::chrono::seconds(3));
}

void StandInMediaRoom::followRoster(const QString &path) {
    const QString base = stand_in_room::rosterBase(url);
    if (base.isEmpty() || _roster) return;
    _roster = std::make_unique<ApiClient>(base, token);
    _rosterPath = path;
    _rosterTimer = Clock::system().createTimer(this);
    QObject::connect(_rosterTimer, &ClockTimer::timeout, this, [this] { async::spawn(readRoster()); });
    _rosterTimer->start(kRosterInterval);
    async::spawn(readRoster());
}

// One look at who is in the room: newcomers join with their microphone on, the missing leave. A
// failed look changes nothing; the next one asks again.
QCoro::Task<> StandInMediaRoom::readRoster() {
    if (state() == media::ConnectionState::disconnected) {
        if (_rosterTimer) _rosterTimer->stop();
        if (_roster) _roster->close();
        co_return;
    }
    if (_readingRoster || !_roster || _roster->isClosed()) co_return;
    QPointer self(this);
    _readingRoster = true;
    Json reply;
    bool read = false;
    try {
        reply = co_await _roster->request(_rosterPath, {.timeout = std::chrono::seconds(5)});
        read = true;
    } catch (...) {
    }
    if (!self || _closing) co_return;
    _readingRoster = false;
    if (!read || state() == media::ConnectionState::disconnected) co_return;
    QSet<QString> listed;
    for (const Json &participant : JsonValues(reply).list("participants")) {
        const JsonValues values(participant);
        const QString identity = values.text("identity");
        if (identity.isEmpty() || (local() && identity == local()->identity())) continue;
        listed.insert(identity);
        if (!remote(identity)) addRemote(identity, values.text("name"))->publish(media::TrackSource::microphone);
    }
    for (media::Participant *participant : remoteParticipants()) {
        if (!listed.contains(participant->identity())) removeRemote(participant->identity());
    }
}

QImage StandInMediaRoom::testPattern(int frame, const QString &label) {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    static const QColor bars[] = {QColor(0xc0, 0xc0, 0xc0), QColor(0xc0, 0xc0, 0x00), QColor(0x00, 0xc0, 0xc0),
                                  QColor(0x00, 0xc0, 0x00), QColor(0xc0, 0x00, 0xc0), QColor(0xc0, 0x00, 0x00),
                                  QColor(0x00, 0x00, 0xc0)};
    const int width = image.width() / 7 + 1;
    for (int i = 0; i < 7; ++i) painter.fillRect(i * width, 0, width, image.height(), bars[i]);
    // A moving band shows that frames arrive.
    painter.fillRect((frame * 8) % image.width(), 0, 12, image.height(), Qt::white);
    painter.fillRect(0, image.height() - 64, image.width(), 64, QColor(0, 0, 0, 180));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(QRect(0, image.height() - 64, image.width(), 64), Qt::AlignCenter, label);
    return image;
}

void StandInMediaRoom::paintFrames() {
    ++_frame;
    FakeParticipant *me = local();
    if (!me) return;
    if (FakeVideoTrack *camera = me->video(media::TrackSource::camera)) {
        camera->setFrame(testPattern(_frame, QStringLiteral("Test camera: no media engine in this build")));
    }
    // The shared screen as a still, refreshed every 2 s.
    if (FakeVideoTrack *screen = me->video(media::TrackSource::screenShare); screen && _frame % 10 == 1) {
        QImage still;
        if (QScreen *primary = QGuiApplication::primaryScreen()) still = primary->grabWindow(0).toImage();
        if (still.isNull()) still = testPattern(_frame, QStringLiteral("Shared screen"));
        screen->setFrame(still.scaledToWidth(960, Qt::SmoothTransformation));
    }
}

QCoro::Task<std::optional<media::ScreenSource>> StandInMediaRoom::pickScreen(QWidget *context) {
    QPointer self(this);
    log << QStringLiteral("pickScreen");
    QStringList names;
    QList<media::ScreenSource> sources;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QString name = screens.at(i)->name().isEmpty() ? QStringLiteral("Screen %1").arg(i + 1) : screens.at(i)->name();
        sources << media::ScreenSource{QStringLiteral("screen:%1").arg(i), name};
        names << name;
    }
    const std::optional<int> chosen = co_await call_dialogs::choose(context, QStringLiteral("Share your screen"), names);
    if (!self || !chosen || *chosen < 0 || *chosen >= sources.size()) co_return std::nullopt;
    co_return sources.at(*chosen);
}
