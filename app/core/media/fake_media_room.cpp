/*
 * Plays a media room in memory, with no devices or network, and lets its user script how each
 * operation goes. The asynchronous calls pass through perform(), which logs them, then applies the
 * delay, hold and failure set for the operation's name. Publications and device choices change
 * only after it returns, so a scripted failure leaves them as they were. Participants report their
 * changes through the room's signal as well as their own. An object may be destroyed while a call
 * is suspended, so the coroutines watch it through a QPointer and test that before touching
 * members again.
 */
#include "core/media/fake_media_room.h"

#include "core/base/async.h"
#include "core/base/errors.h"

namespace {

QString fakeDeviceKindName(media::DeviceKind kind) {
    switch (kind) {
    case media::DeviceKind::audioInput: return QStringLiteral("audioInput");
    case media::DeviceKind::audioOutput: return QStringLiteral("audioOutput");
    // Leaves the switch for the return below it, which also gives a value outside the enumeration
    // a result.
    case media::DeviceKind::videoInput: break;
    }
    return QStringLiteral("videoInput");
}

QString fakeOnOff(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// ---- tracks and participants

void FakeVideoTrack::setFrame(QImage frame) {
    // Stored before the signal, so a receiver that asks for the frame gets the new one.
    _frame = std::move(frame);
    Q_EMIT frameChanged();
}

FakeParticipant::FakeParticipant(FakeMediaRoom *room, QString identity, QString name, QObject *parent)
    : LocalParticipant(parent), _room(room), _identity(std::move(identity)), _name(std::move(name)) {}

std::optional<media::Publication> FakeParticipant::publication(media::TrackSource source) const {
    const auto found = _publications.find(source);
    if (found == _publications.end()) return std::nullopt;
    return found->second;
}

// A muted publication does not count: after publish(source, true) this is false, although
// publication() still returns it.
bool FakeParticipant::published(media::TrackSource source) const {
    const auto found = _publications.find(source);
    return found != _publications.end() && !found->second.muted;
}

// Null when nothing is published, and also for a publication without a video, such as the
// microphone's.
FakeVideoTrack *FakeParticipant::video(media::TrackSource source) const {
    const auto found = _publications.find(source);
    return found == _publications.end() ? nullptr : qobject_cast<FakeVideoTrack *>(found->second.video.data());
}

// Tells the participant's own listeners first, then those who watch only the room.
void FakeParticipant::announce() {
    Q_EMIT changed();
    if (_room) Q_EMIT _room->changed();
}

void FakeParticipant::setName(QString name) {
    _name = std::move(name);
    announce();
}

void FakeParticipant::setSpeaking(bool speaking) {
    if (_speaking == speaking) return;
    _speaking = speaking;
    announce();
}

// Publishing a source again reuses its publication and video track and just sets the muted flag,
// so pointers to the track stay valid.
void FakeParticipant::publish(media::TrackSource source, bool muted) {
    media::Publication &publication = _publications[source];
    publication.source = source;
    publication.muted = muted;
    if (source != media::TrackSource::microphone && !publication.video) {
        // The participant is the track's parent, so a track still published goes with it.
        auto *track = new FakeVideoTrack(this);
        QImage frame(64, 36, QImage::Format_RGB32);
        frame.fill(source == media::TrackSource::camera ? QColor(0x3b, 0x6e, 0x8f) : QColor(0x44, 0x44, 0x44));
        track->setFrame(std::move(frame));
        publication.video = track;
    }
    announce();
}

void FakeParticipant::setMuted(media::TrackSource source, bool muted) {
    const auto found = _publications.find(source);
    if (found == _publications.end()) return;
    found->second.muted = muted;
    announce();
}

void FakeParticipant::unpublish(media::TrackSource source) {
    const auto found = _publications.find(source);
    if (found == _publications.end()) return;
    // deleteLater keeps the track alive until control is back in the event loop, so listeners
    // reached by the announcement can still let go of it. The publication is already gone by then.
    if (found->second.video) found->second.video->deleteLater();
    _publications.erase(found);
    announce();
}

// The room's scripted behaviour comes first and the publication follows. An exception from
// perform() leaves the microphone as it was.
QCoro::Task<> FakeParticipant::setMicrophoneEnabled(bool on) {
    QPointer self(this);
    QPointer<FakeMediaRoom> room = _room;
    if (!room) throw StateException(QStringLiteral("The room is closed."));
    co_await room->perform(QString::fromLatin1(FakeMediaRoom::kMicrophone), fakeOnOff(on));
    // The participant can go while the call is held or delayed; there is then nothing left to
    // update.
    if (!self) co_return;
    if (on) {
        publish(media::TrackSource::microphone);
    } else {
        unpublish(media::TrackSource::microphone);
    }
}

// Same course as for the microphone, but publishing the camera also makes a video track with a
// first frame.
QCoro::Task<> FakeParticipant::setCameraEnabled(bool on) {
    QPointer self(this);
    QPointer<FakeMediaRoom> room = _room;
    if (!room) throw StateException(QStringLiteral("The room is closed."));
    co_await room->perform(QString::fromLatin1(FakeMediaRoom::kCamera), fakeOnOff(on));
    if (!self) co_return;
    if (on) {
        publish(media::TrackSource::camera);
    } else {
        unpublish(media::TrackSource::camera);
    }
}

QCoro::Task<> FakeParticipant::setScreenShareEnabled(bool on, std::optional<media::ScreenShareSettings> settings) {
    QPointer self(this);
    QPointer<FakeMediaRoom> room = _room;
    if (!room) throw StateException(QStringLiteral("The room is closed."));
    QString entry = fakeOnOff(on);
    if (settings) {
        // Source "s1" at 1280 by 720, rate 30, bitrate 2500 and with audio is logged as "true s1
        // 1280x720@30 2500 audio=true".
        entry += QStringLiteral(" %1 %2x%3@%4 %5 audio=%6")
                     .arg(settings->sourceId)
                     .arg(settings->size.width())
                     .arg(settings->size.height())
                     .arg(settings->frameRate)
                     .arg(settings->maxBitrate)
                     .arg(fakeOnOff(settings->captureAudio));
        // Set before perform(), so the settings can be examined while the call is held and after
        // it fails. A call without settings leaves the previous ones in place.
        room->shareSettings = settings;
    }
    co_await room->perform(QString::fromLatin1(FakeMediaRoom::kScreenShare), entry);
    if (!self) co_return;
    if (on) {
        publish(media::TrackSource::screenShare);
    } else {
        unpublish(media::TrackSource::screenShare);
    }
}

// ---- the room

struct FakeMediaRoom::Gate {
    async::Completer<> open;
};

FakeMediaRoom::FakeMediaRoom(QObject *parent) : MediaRoom(parent) {
    _devices[media::DeviceKind::audioInput] = {{QStringLiteral("mic-default"), QStringLiteral("Built-in microphone")}};
    _devices[media::DeviceKind::audioOutput] = {{QStringLiteral("out-default"), QStringLiteral("Built-in speakers")}};
    _devices[media::DeviceKind::videoInput] = {{QStringLiteral("cam-default"), QStringLiteral("Built-in camera")}};
}

FakeMediaRoom::~FakeMediaRoom() {
    // Whoever still waits on a held operation is let go rather than left hanging.
    for (auto &gates : _gates) {
        for (const auto &gate : gates) gate->open.complete();
    }
}

// Applies to every later call of the operation until it is set again; a delay of zero ends it.
void FakeMediaRoom::delay(const QString &operation, std::chrono::milliseconds by) { _delays[operation] = by; }

// The failure stays in force for every call until it is cleared with an empty message.
void FakeMediaRoom::fail(const QString &operation, const QString &message) {
    if (message.isEmpty()) {
        _failures.remove(operation);
    } else {
        _failures[operation] = message;
    }
}

// Each hold stops one call: after two holds, the next two calls wait and the third goes through.
void FakeMediaRoom::hold(const QString &operation) { ++_holds[operation]; }

// Lets the longest waiting call go. With none waiting, it takes back one hold that no call has met
// yet, and without such a hold it does nothing.
void FakeMediaRoom::release(const QString &operation) {
    auto &gates = _gates[operation];
    if (!gates.empty()) {
        const std::shared_ptr<Gate> gate = gates.front();
        // The gate leaves the list before it opens, because opening may resume the waiting call,
        // which can change the list again.
        gates.erase(gates.begin());
        gate->open.complete();
        return;
    }
    // Released before the operation ran: it will not wait.
    if (_holds.value(operation) > 0) --_holds[operation];
}

// Counts the calls waiting at this moment, not holds that no call has reached.
int FakeMediaRoom::holding(const QString &operation) const {
    const auto found = _gates.find(operation);
    return found == _gates.end() ? 0 : int(found->size());
}

// The steps run in a fixed order: log, delay, hold, failure. A call is therefore logged even when
// it fails, and a failure set while it is held still strikes it on release.
QCoro::Task<> FakeMediaRoom::perform(QString operation, QString entry) {
    QPointer self(this);
    log << (entry.isEmpty() ? operation : operation + QLatin1Char(' ') + entry);
    if (const auto by = _delays.value(operation, std::chrono::milliseconds(0)); by.count() > 0) {
        co_await _clock->sleep(by);
        if (!self) throw StateException(QStringLiteral("The room is closed."));
    }
    if (_holds.value(operation) > 0) {
        // The hold is used up on arrival; from here the gate stands for it, which is what
        // release() looks for first.
        --_holds[operation];
        auto gate = std::make_shared<Gate>();
        _gates[operation].push_back(gate);
        co_await gate->open.future();
        if (!self) throw StateException(QStringLiteral("The room is closed."));
    }
    if (const QString failure = _failures.value(operation); !failure.isEmpty()) throw StateException(failure);
}

// Taken up when the first successful connect makes the local participant; a later call does not
// rename one that exists.
void FakeMediaRoom::setLocalIdentity(QString identity, QString name) {
    _localIdentity = std::move(identity);
    _localName = std::move(name);
}

QCoro::Task<> FakeMediaRoom::connect(QString serverUrl, QString accessToken) {
    QPointer self(this);
    url = serverUrl;
    token = accessToken;
    _state = media::ConnectionState::connecting;
    announce();
    try {
        co_await perform(QString::fromLatin1(kConnect), serverUrl + QLatin1Char(' ') + accessToken);
    } catch (...) {
        // After a failure the state goes back only if the room still exists; the exception reaches
        // the caller either way.
        if (self) {
            _state = media::ConnectionState::disconnected;
            announce();
        }
        throw;
    }
    if (!self) co_return;
    // A disconnect while connecting wins.
    if (_state != media::ConnectionState::connecting) throw StateException(QStringLiteral("The room was disconnected."));
    // Made once and kept over later connects, along with whatever it has published.
    if (!_local) _local = new FakeParticipant(this, _localIdentity, _localName, this);
    _state = media::ConnectionState::connected;
    connected();
    announce();
}

QCoro::Task<> FakeMediaRoom::disconnect() {
    QPointer self(this);
    const bool wasOpen = _state != media::ConnectionState::disconnected;
    // Changed before perform(), so the room already counts as disconnected while the call is held
    // or when it fails. A second disconnect sends no signal but is logged again.
    _state = media::ConnectionState::disconnected;
    if (wasOpen) announce();
    co_await perform(QString::fromLatin1(kDisconnect), QString());
}

QList<media::Participant *> FakeMediaRoom::remoteParticipants() const {
    QList<media::Participant *> list;
    for (const auto &remote : _remotes) {
        // A participant deleted elsewhere leaves a null entry in the list, which is passed over.
        if (remote) list << remote.data();
    }
    return list;
}

// Moves the state directly, without a log entry; unlike connect(), it neither makes the local
// participant nor calls connected().
void FakeMediaRoom::setState(media::ConnectionState state) {
    if (_state == state) return;
    _state = state;
    announce();
}

FakeParticipant *FakeMediaRoom::addRemote(const QString &identity, const QString &name) {
    // A known identity returns the existing participant, and the name given here is then ignored.
    if (FakeParticipant *known = remote(identity)) return known;
    auto *participant = new FakeParticipant(this, identity, name, this);
    _remotes << participant;
    announce();
    return participant;
}

void FakeMediaRoom::removeRemote(const QString &identity) {
    FakeParticipant *participant = remote(identity);
    if (!participant) return;
    // Off the list before the announcement, so listeners no longer find it, while the deferred
    // deletion keeps pointers they hold usable during the signal.
    _remotes.removeAll(participant);
    participant->deleteLater();
    announce();
}

FakeParticipant *FakeMediaRoom::remote(const QString &identity) const {
    for (const auto &participant : _remotes) {
        if (participant && participant->identity() == identity) return participant;
    }
    return nullptr;
}

// Sends no signal; the new list shows at the next devices() call.
void FakeMediaRoom::setDevices(media::DeviceKind kind, QList<media::Device> devices) { _devices[kind] = std::move(devices); }

QCoro::Task<QList<media::Device>> FakeMediaRoom::devices(media::DeviceKind kind) {
    QPointer self(this);
    co_await perform(QString::fromLatin1(kDevices), fakeDeviceKindName(kind));
    if (!self) co_return QList<media::Device>();
    // Looked up after the wait, so a list set while the call was held is the one returned.
    co_return _devices.value(kind);
}

QCoro::Task<> FakeMediaRoom::selectDevice(media::DeviceKind kind, media::Device device) {
    QPointer self(this);
    co_await perform(QString::fromLatin1(kSelectDevice), fakeDeviceKindName(kind) + QLatin1Char(' ') + device.id);
    if (!self) co_return;
    // Recorded only after perform() succeeds, so a failed choice leaves the earlier one standing.
    _selected[kind] = device.id;
}

std::optional<QString> FakeMediaRoom::selectedDevice(media::DeviceKind kind) const {
    const auto found = _selected.find(kind);
    if (found == _selected.end()) return std::nullopt;
    return *found;
}

// Shows no window and ignores the widget; the answer is whatever _picked holds once the wait is
// over.
QCoro::Task<std::optional<media::ScreenSource>> FakeMediaRoom::pickScreen(QWidget *) {
    QPointer self(this);
    co_await perform(QString::fromLatin1(kPickScreen), QString());
    if (!self) co_return std::nullopt;
    co_return _picked;
}

QCoro::Task<> FakeMediaRoom::preferSpeaker(bool on) {
    QPointer self(this);
    co_await perform(QString::fromLatin1(kSpeaker), fakeOnOff(on));
    if (!self) co_return;
    // Like a device choice, the new setting counts only when the operation has succeeded.
    _speaker = on;
}
