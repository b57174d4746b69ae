/*
 * Joins a media server's room over a signalling channel and exchanges sound and pictures through
 * two WebRTC peers: the publisher offers what is sent from here, the subscriber answers what the
 * server offers. Server messages arrive in handle(), which feeds the peers, the participants and a
 * waiting publish(). A track sent from here is known to the publisher by its cid, to _sending, and
 * to the local participant's track map, and these have to agree. connect() and rejoin() share
 * joinOnce(), which builds new peers; _leaving and _rejoining decide whether a drop starts another
 * attempt. The room can be destroyed while a coroutine is suspended, so a QPointer is checked
 * before members are touched again.
 */
#include "livekit_room.h"

#include "core/base/async.h"
#include "core/base/errors.h"
#include "engine_api.h"
#include "livekit_signal.h"
#include "webrtc_peer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QScreen>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <gst/gst.h>

using media::TrackSource;

namespace {

QString notConnectedText() { return QStringLiteral("The call is not connected."); }

// The declared source wins. For a source the switch does not name, the type decides: audio counts
// as the microphone, anything else as the camera.
TrackSource sourceOf(const livekit::TrackInfo &track) {
    switch (track.source()) {
    case livekit::MICROPHONE: return TrackSource::microphone;
    case livekit::SCREEN_SHARE: return TrackSource::screenShare;
    case livekit::CAMERA: return TrackSource::camera;
    default: break;
    }
    return track.type() == livekit::AUDIO ? TrackSource::microphone : TrackSource::camera;
}

livekit::TrackSource wireSource(TrackSource source) {
    switch (source) {
    case TrackSource::microphone: return livekit::MICROPHONE;
    case TrackSource::screenShare: return livekit::SCREEN_SHARE;
    case TrackSource::camera: break;
    }
    return livekit::CAMERA;
}

// The device monitor's classes of a kind.
const char *deviceClass(media::DeviceKind kind) {
    switch (kind) {
    case media::DeviceKind::audioInput: return "Audio/Source";
    case media::DeviceKind::audioOutput: return "Audio/Sink";
    case media::DeviceKind::videoInput: break;
    }
    return "Video/Source";
}

// What names the hardware rather than this run: the first of these properties the device has,
// prefixed with its class; the display name only when none is there.
QString stableId(GstDevice *device) {
    // The class prefix keeps the two sides of one sound card apart: both may report the same
    // alsa.card_name X, but they become "Audio/Source:X" and "Audio/Sink:X". The returned string
    // is ours to free.
    gchar *klass = gst_device_get_device_class(device);
    QString id = QString::fromUtf8(klass) + QLatin1Char(':');
    g_free(klass);
    GstStructure *properties = gst_device_get_properties(device);
    QString key;
    if (properties) {
        // The order is the priority, and the loop stops at the first non-empty string, so
        // reordering the names changes the ids devices get. The value belongs to the structure and
        // is copied before that is freed.
        for (const char *name : {"object.path", "node.name", "api.v4l2.path", "device.path", "udev.id", "device.bus_path",
                                 "sysfs.path", "device.name", "alsa.card_name"}) {
            const gchar *value = gst_structure_get_string(properties, name);
            if (value && *value) {
                key = QString::fromUtf8(value);
                break;
            }
        }
        gst_structure_free(properties);
    }
    // Two devices of a class that show the same name get the same id here; devices() copes with
    // such duplicates.
    if (key.isEmpty()) {
        gchar *name = gst_device_get_display_name(device);
        key = QString::fromUtf8(name);
        g_free(name);
    }
    return id + key;
}

// Copying this struct does not touch the reference count, so whoever receives the list has to
// store or release each device exactly once.
struct ListedDevice {
    QString id;
    QString label;
    GstDevice *device = nullptr; // a reference
};

// Probes the devices of a class; slow (it asks the sound server and the cameras), so run off the UI thread.
QList<ListedDevice> listDevices(QByteArray klass) {
    // Initialising GStreamer again does nothing, so each probe may ask for it.
    gst_init(nullptr, nullptr);
    QList<ListedDevice> found;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, klass.constData(), nullptr);
    // A monitor that does not start gives an empty list, the same answer as having no devices.
    if (gst_device_monitor_start(monitor)) {
        GList *devices = gst_device_monitor_get_devices(monitor);
        for (GList *each = devices; each; each = each->next) {
            auto *device = GST_DEVICE(each->data);
            gchar *name = gst_device_get_display_name(device);
            found.push_back({stableId(device), QString::fromUtf8(name), device});
            g_free(name);
        }
        g_list_free(devices); // the references move into the list
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

// Returns null when the plugin that provides the factory is not installed; otherwise a new element
// with a floating reference, for its user to take over.
GstElement *element(const char *factory) { return gst_element_factory_make(factory, nullptr); }

} // namespace

// ---- the video track

void LiveKitVideoTrack::attach(const std::shared_ptr<webrtc_peer::FrameSink> &sink) {
    // The old sink is silenced first, so its frames can no longer overwrite those of the new one.
    // Attaching null only detaches, and the last frame stays.
    if (_sink) _sink->setTarget({});
    _sink = sink;
    if (!_sink) return;
    // The sink is shared and may outlive this track, so the callback holds a QPointer and ignores
    // frames that come after the track is gone.
    QPointer self(this);
    _sink->setTarget([self](const QImage &image) {
        if (!self) return;
        self->_frame = image;
        Q_EMIT self->frameChanged();
    });
}

// ---- participants

LiveKitParticipant::LiveKitParticipant(LiveKitRoom *room, bool local, QObject *parent)
    : LocalParticipant(parent), _room(room), _local(local) {}

// No value means the source is not published; a muted track still gives a publication. The video
// pointer is null for audio, and for a video track that has no picture attached yet.
std::optional<media::Publication> LiveKitParticipant::publication(TrackSource source) const {
    const auto found = _tracks.find(source);
    if (found == _tracks.end()) return std::nullopt;
    return media::Publication{.source = source, .muted = found->second.muted,
                              .video = found->second.video ? QPointer<media::VideoTrack>(found->second.picture.data()) : nullptr};
}

bool LiveKitParticipant::enabled(TrackSource source) const {
    const auto found = _tracks.find(source);
    return found != _tracks.end() && !found->second.muted;
}

// Works only on the local participant while its room exists; a remote one gets the same error as a
// missing room. The error is thrown inside the coroutine, so the caller meets it on awaiting the
// task.
QCoro::Task<> LiveKitParticipant::setMicrophoneEnabled(bool on) {
    QPointer room = _room;
    if (!room || !_local) throw StateException(notConnectedText());
    co_await room->setEnabled(TrackSource::microphone, on, std::nullopt);
}

QCoro::Task<> LiveKitParticipant::setCameraEnabled(bool on) {
    QPointer room = _room;
    if (!room || !_local) throw StateException(notConnectedText());
    co_await room->setEnabled(TrackSource::camera, on, std::nullopt);
}

// The settings count when sharing starts or when they name another screen; setEnabled() decides
// which.
QCoro::Task<> LiveKitParticipant::setScreenShareEnabled(bool on, std::optional<media::ScreenShareSettings> settings) {
    QPointer room = _room;
    if (!room || !_local) throw StateException(notConnectedText());
    co_await room->setEnabled(TrackSource::screenShare, on, std::move(settings));
}

// Applies a report of the server and returns whether something visible changed, leaving the
// announcement to the caller. With version 5 applied, a report of version 3 is refused, while
// another of version 5 is applied again.
bool LiveKitParticipant::update(const livekit::ParticipantInfo &info) {
    // An older report than the one applied is stale.
    if (!_sid.isEmpty() && info.version() != 0 && info.version() < _version) return false;
    _version = info.version();
    bool shown = false;
    const QString name = QString::fromStdString(info.name());
    if (name != _name || QString::fromStdString(info.identity()) != _identity) shown = true;
    _sid = QString::fromStdString(info.sid());
    _identity = QString::fromStdString(info.identity());
    _name = name;
    if (_local) return shown; // our own tracks are what we published
    // The new map is built beside the old one so the two can be compared before the old one is
    // replaced.
    std::map<TrackSource, Track> tracks;
    for (const livekit::TrackInfo &track : info.tracks()) {
        const TrackSource source = sourceOf(track);
        if (source == TrackSource::microphone && track.type() != livekit::AUDIO) continue;
        Track entry;
        entry.sid = QString::fromStdString(track.sid());
        entry.source = source;
        entry.video = track.type() == livekit::VIDEO;
        entry.muted = track.muted();
        const auto known = _tracks.find(source);
        // The same sid means the same track, so its picture object is carried over and views
        // showing it keep working. A new sid starts without a picture, and attachRemotePictures()
        // makes one.
        if (known != _tracks.end() && known->second.sid == entry.sid) entry.picture = known->second.picture;
        // There is one entry for each source, so a later track of the same source in the report
        // replaces the earlier one.
        tracks[source] = entry;
    }
    for (const auto &[source, track] : _tracks) {
        const auto kept = tracks.find(source);
        // The track is gone or was replaced by another under the same source. Its picture is
        // deleted through the event loop, not in the middle of this call.
        if (kept == tracks.end() || kept->second.sid != track.sid) {
            if (track.picture) track.picture->deleteLater();
            shown = true;
        } else if (kept->second.muted != track.muted) {
            shown = true;
        }
    }
    // The loop above walks the old tracks and so misses additions: going from a camera alone to
    // camera and microphone changes nothing there, but the sizes 1 and 2 differ.
    if (tracks.size() != _tracks.size()) shown = true;
    _tracks = std::move(tracks);
    return shown;
}

// Returns whether the value changed, so that handle() announces only the participants affected.
bool LiveKitParticipant::setSpeaking(bool speaking) {
    if (_speaking == speaking) return false;
    _speaking = speaking;
    return true;
}

// ---- the room

struct LiveKitRoom::Sending {
    TrackSource source = TrackSource::camera;
    // The id given by the publisher's addTrack(). It also keys _pendingPublish, and setSending()
    // and replaceSource() take it.
    QString cid;
    // The server's id for the same track, used in mute requests and matched in the server's mute
    // and unpublish messages.
    QString sid;
    bool muted = false;
    // Kept so that a rejoin can publish the same screen in the same format.
    std::optional<media::ScreenShareSettings> settings;
};

// What publish() waits on. handle() completes it with the server's answer; a timeout, a rejoin, a
// disconnect or the room's destruction fails it.
struct LiveKitRoom::Pending {
    async::Completer<QString> published; // the server's track id
};

namespace livekit_room {

// The options are copied into the factory, so each room made later starts from the same ones.
void install(Options options) {
    media_room::setFactory([options]() -> std::unique_ptr<media::MediaRoom> { return std::make_unique<LiveKitRoom>(options); });
}

} // namespace livekit_room

// The entry of the media room's own library, which the application loads the first time a call or
// a meeting asks for a room.
extern "C" ORVEL_EXPORT void orvel_install_media_room() { livekit_room::install(); }

// One signalling object serves the room for its whole life and is wired once here. The peers are
// made anew for each join and are wired in makePeers().
LiveKitRoom::LiveKitRoom(livekit_room::Options options, QObject *parent)
    : MediaRoom(parent), _options(std::move(options)), _signal(std::make_unique<LiveKitSignal>()) {
    QObject::connect(_signal.get(), &LiveKitSignal::received, this, &LiveKitRoom::handle);
    QObject::connect(_signal.get(), &LiveKitSignal::dropped, this, &LiveKitRoom::onDropped);
}

LiveKitRoom::~LiveKitRoom() {
    // Set first, so that a drop reported during the teardown cannot start a rejoin.
    _leaving = true;
    for (const auto &pending : std::as_const(_pendingPublish))
        pending->published.fail(std::make_exception_ptr(StateException(notConnectedText())));
    // Cut before leaving, so that nothing the channel reports from here on reaches handle() or
    // onDropped() in a room being destroyed.
    _signal->disconnect(this);
    _signal->leave();
    dropPeers();
    // The map owns one reference for each entry, taken over in devices().
    for (GstDevice *device : std::as_const(_devices)) gst_object_unref(device);
}

QList<media::Participant *> LiveKitRoom::remoteParticipants() const {
    QList<media::Participant *> list;
    for (const auto &remote : _remotes)
        if (remote) list << remote.data();
    return list;
}

// Announces only a real change, so callers may set the state they are already in.
void LiveKitRoom::setState(media::ConnectionState state) {
    if (_state == state) return;
    _state = state;
    announce();
}

QCoro::Task<> LiveKitRoom::connect(QString url, QString token) {
    // Connecting and reconnecting are refused as well; a new connect() needs the room fully
    // disconnected.
    if (_state != media::ConnectionState::disconnected) throw StateException(QStringLiteral("The call is already connected."));
    // Checked before any state changes, so a machine without the needed elements leaves the room
    // as it was.
    const QString missing = WebRtcPeer::missingElements();
    if (!missing.isEmpty()) throw StateException(QStringLiteral("Calls cannot start: ") + missing);
    QPointer self(this);
    _leaving = false;
    // Remembered for rejoin(), which takes the token from the signalling object instead.
    _url = url;
    setState(media::ConnectionState::connecting);
    try {
        co_await joinOnce(url, token);
    } catch (...) {
        // Going back to disconnected lets connect() be tried again. The error is passed on even
        // when the room is gone.
        if (self) {
            dropPeers();
            setState(media::ConnectionState::disconnected);
        }
        throw;
    }
    if (!self) co_return;
    // A disconnect while joining wins.
    if (_state != media::ConnectionState::connecting) throw StateException(QStringLiteral("The room was disconnected."));
    setState(media::ConnectionState::connected);
}

// A single attempt, shared by connect() and rejoin(). It leaves the connection state alone because
// the two callers move through different states, and reports failure by throwing.
QCoro::Task<> LiveKitRoom::joinOnce(QString url, QString token) {
    QPointer self(this);
    LiveKitSignal *signal = _signal.get();
    const livekit::JoinResponse join = co_await signal->join(url, token);
    if (!self) co_return;
    // disconnect() may have run while the join was under way. The join can still have succeeded,
    // so the new signalling connection has to be left again.
    if (_leaving) {
        _signal->leave();
        throw StateException(QStringLiteral("The room was disconnected."));
    }
    // The peers come first: adopt() attaches pictures to remote tracks, and that needs the
    // subscriber.
    makePeers(join);
    adopt(join);
}

void LiveKitRoom::makePeers(const livekit::JoinResponse &join) {
    dropPeers();
    webrtc_peer::Options options;
    options.localAddresses = _options.localAddresses;
    options.audioSink = _options.audioSink;
    for (const livekit::ICEServer &server : join.ice_servers()) {
        // One server entry can list several addresses that share a user name and credential. Those
        // starting with "stun", which includes "stuns:", need no credentials; the others are taken
        // as TURN with them.
        for (const std::string &each : server.urls()) {
            const QString url = QString::fromStdString(each);
            if (url.startsWith(QLatin1String("stun"))) options.stunServers << url;
            else options.turnServers.push_back({url, QString::fromStdString(server.username()), QString::fromStdString(server.credential())});
        }
    }
    // Both peers get the same options and differ only in their role.
    options.role = webrtc_peer::Role::publisher;
    _publisher = std::make_unique<WebRtcPeer>(options);
    options.role = webrtc_peer::Role::subscriber;
    _subscriber = std::make_unique<WebRtcPeer>(options);
    // The subscriber is new after each join, so an output chosen earlier has to be applied again.
    // Without a choice, or if the device is not in _devices, the sink from the options stays.
    if (const auto output = _selected.find(media::DeviceKind::audioOutput); output != _selected.end()) {
        if (GstDevice *device = _devices.value(*output)) {
            // The output's element as the monitor made it, by factory and the device it names.
            GstElement *made = gst_device_create_element(device, nullptr);
            if (made) {
                gchar *deviceName = nullptr;
                // Not every sink element has a "device" property, and reading one that is missing
                // would raise a GLib warning. The name then stays null and is passed on as an
                // empty string.
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(made), "device"))
                    g_object_get(made, "device", &deviceName, nullptr);
                _subscriber->setAudioSink(QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(made))), QString::fromUtf8(deviceName));
                g_free(deviceName);
                // The element was made only to read its factory and device. It starts with a
                // floating reference, so that is sunk first and then released, which frees it.
                gst_object_unref(gst_object_ref_sink(made));
            }
        }
    }

    // Builds the handler for one peer's candidates. The target tells the server which of the two
    // connections a candidate belongs to, so a wrong one would send it to the other peer.
    const auto trickle = [this](livekit::SignalTarget target) {
        return [this, target](int line, const QString &mid, const QString &candidate) {
            QJsonObject init{{QStringLiteral("candidate"), candidate}, {QStringLiteral("sdpMLineIndex"), line}};
            // Without a mid the key is left out, and the line index alone names the media section.
            if (!mid.isEmpty()) init.insert(QStringLiteral("sdpMid"), mid);
            livekit::SignalRequest request;
            request.mutable_trickle()->set_candidateinit(QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString());
            request.mutable_trickle()->set_target(target);
            _signal->send(request);
        };
    };
    QObject::connect(_publisher.get(), &WebRtcPeer::candidateReady, this, trickle(livekit::PUBLISHER));
    QObject::connect(_subscriber.get(), &WebRtcPeer::candidateReady, this, trickle(livekit::SUBSCRIBER));
    // The directions are fixed: offers are sent only from the publisher and answers only from the
    // subscriber. handle() mirrors this.
    QObject::connect(_publisher.get(), &WebRtcPeer::offerReady, this, [this](const QString &sdp) {
        livekit::SignalRequest request;
        request.mutable_offer()->set_type("offer");
        request.mutable_offer()->set_sdp(sdp.toStdString());
        _signal->send(request);
    });
    QObject::connect(_subscriber.get(), &WebRtcPeer::answerReady, this, [this](const QString &sdp) {
        livekit::SignalRequest request;
        request.mutable_answer()->set_type("answer");
        request.mutable_answer()->set_sdp(sdp.toStdString());
        _signal->send(request);
        // Starts the clock again at each answer until a picture has come, so firstPicture()
        // measures from the latest answer.
        if (!_firstPictureMs) _sinceAnswer.start();
    });
    // A failure outside the connected state is only logged; while joining or rejoining, that
    // attempt's own outcome decides.
    const auto failed = [this](const QString &reason) {
        qWarning("media: %s", qPrintable(reason));
        // The media path is gone while signalling may still be up: rejoin as after a drop.
        if (_state == media::ConnectionState::connected) onDropped();
    };
    QObject::connect(_publisher.get(), &WebRtcPeer::failed, this, failed);
    QObject::connect(_subscriber.get(), &WebRtcPeer::failed, this, failed);
}

// Both pointers are null afterwards, which is why other methods test them before use.
void LiveKitRoom::dropPeers() {
    _publisher.reset();
    _subscriber.reset();
}

void LiveKitRoom::adopt(const livekit::JoinResponse &join) {
    // The local participant is made once and kept across rejoins, so pointers and connections to
    // it stay valid.
    if (!_local) _local = new LiveKitParticipant(this, true, this);
    _local->update(join.participant());
    // The join lists everyone present, so the remote participants are built from scratch. Pointers
    // to the earlier ones do not survive a rejoin.
    clearRemotes();
    for (const livekit::ParticipantInfo &info : join.other_participants()) updateParticipant(info);
}

// Deletes through the event loop and announces nothing itself.
void LiveKitRoom::clearRemotes() {
    for (const auto &remote : std::as_const(_remotes))
        if (remote) remote->deleteLater();
    _remotes.clear();
}

LiveKitParticipant *LiveKitRoom::participantBySid(const QString &sid) const {
    if (_local && _local->sid() == sid) return _local;
    for (const auto &remote : _remotes)
        if (remote && remote->sid() == sid) return remote;
    return nullptr;
}

void LiveKitRoom::updateParticipant(const livekit::ParticipantInfo &info) {
    const QString sid = QString::fromStdString(info.sid());
    // The server's updates can include ourselves. Matching by sid or identity keeps us from
    // showing up as a remote participant.
    if (_local && (sid == _local->sid() || QString::fromStdString(info.identity()) == _local->identity())) {
        if (_local->update(info)) _local->announce();
        return;
    }
    LiveKitParticipant *known = nullptr;
    // Matched by identity, not sid, so someone reported under a new sid keeps the same object.
    for (const auto &remote : std::as_const(_remotes))
        if (remote && remote->identity() == QString::fromStdString(info.identity())) known = remote;
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
        if (!known) return;
        // Taken off the list before the announcement, so that listeners reading
        // remoteParticipants() no longer find them.
        _remotes.removeAll(QPointer<LiveKitParticipant>(known));
        known->deleteLater();
        announce();
        return;
    }
    const bool added = !known;
    if (added) known = new LiveKitParticipant(this, false, this);
    const bool shown = known->update(info);
    // Done before the announcements below, so that listeners already find the picture in the
    // publication.
    attachRemotePictures(known);
    // A new participant has no listeners yet, so the room alone announces it, once it is in the
    // list.
    if (added) {
        _remotes << known;
        announce();
    } else if (shown) {
        known->announce();
        announce();
    }
}

void LiveKitRoom::attachRemotePictures(LiveKitParticipant *participant) {
    if (!_subscriber) return;
    for (auto &[source, track] : participant->tracks()) {
        // Tracks that kept their picture are skipped, so this can run after each update without
        // attaching anything twice.
        if (!track.video || track.picture) continue;
        auto *picture = new LiveKitVideoTrack(participant);
        track.picture = picture;
        QObject::connect(picture, &media::VideoTrack::frameChanged, this, &LiveKitRoom::firstPicture);
        // Received frames are looked up by the server's track id, while the local preview in
        // publish() uses the cid.
        picture->attach(_subscriber->frames(track.sid));
    }
}

void LiveKitRoom::firstPicture() {
    // Only the first picture after an answer is timed; later frames, and those before any answer,
    // return here.
    if (_firstPictureMs || !_sinceAnswer.isValid()) return;
    _firstPictureMs = _sinceAnswer.elapsed();
}

void LiveKitRoom::handle(const livekit::SignalResponse &response) {
    switch (response.message_case()) {
    // The server offers what it sends us, so its offer goes to the subscriber, and its answer
    // concerns what the publisher offered.
    case livekit::SignalResponse::kOffer:
        if (_subscriber) _subscriber->setOffer(QString::fromStdString(response.offer().sdp()));
        break;
    case livekit::SignalResponse::kAnswer:
        if (_publisher) _publisher->setAnswer(QString::fromStdString(response.answer().sdp()));
        break;
    case livekit::SignalResponse::kTrickle: {
        const livekit::TrickleRequest &trickle = response.trickle();
        // The counterpart of the message built in makePeers(). Malformed JSON gives an empty
        // object and so an empty candidate, which is ignored below; a missing line index reads as
        // 0.
        const QJsonObject init = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
        const QString candidate = init.value(QStringLiteral("candidate")).toString();
        WebRtcPeer *peer = trickle.target() == livekit::SUBSCRIBER ? _subscriber.get() : _publisher.get();
        if (peer && !candidate.isEmpty()) peer->addRemoteCandidate(init.value(QStringLiteral("sdpMLineIndex")).toInt(), candidate);
        break;
    }
    case livekit::SignalResponse::kUpdate:
        for (const livekit::ParticipantInfo &info : response.update().participants()) updateParticipant(info);
        break;
    case livekit::SignalResponse::kTrackPublished: {
        const QString cid = QString::fromStdString(response.track_published().cid());
        // Taken out of the map as it is answered. An answer whose cid is no longer waiting, for
        // example after a disconnect, is ignored.
        if (const auto pending = _pendingPublish.take(cid))
            pending->published.complete(QString::fromStdString(response.track_published().track().sid()));
        break;
    }
    case livekit::SignalResponse::kSpeakersChanged: {
        // Collected in a set, so a participant announces once and the room once for the whole
        // message. Someone the message does not mention keeps their speaking state.
        QSet<LiveKitParticipant *> touched;
        for (const livekit::SpeakerInfo &speaker : response.speakers_changed().speakers()) {
            LiveKitParticipant *participant = participantBySid(QString::fromStdString(speaker.sid()));
            if (participant && participant->setSpeaking(speaker.active())) touched.insert(participant);
        }
        for (LiveKitParticipant *participant : touched) participant->announce();
        if (!touched.isEmpty()) announce();
        break;
    }
    case livekit::SignalResponse::kMute: {
        // The server muted one of our tracks.
        const QString sid = QString::fromStdString(response.mute().sid());
        for (auto &[source, sending] : _sending) {
            // A message that matches the recorded state ends here, so an echo of our own
            // sendMute() would not be announced a second time.
            if (sending->sid != sid || sending->muted == response.mute().muted()) continue;
            sending->muted = response.mute().muted();
            if (_publisher) _publisher->setSending(sending->cid, !sending->muted);
            if (_local) {
                auto found = _local->tracks().find(source);
                if (found != _local->tracks().end()) found->second.muted = sending->muted;
                _local->announce();
            }
            announce();
        }
        break;
    }
    case livekit::SignalResponse::kTrackUnpublished: {
        const QString sid = QString::fromStdString(response.track_unpublished().track_sid());
        // The record is erased, not muted, so the next switch-on publishes a new track. Erasing
        // ends the iterator's use, hence the break.
        for (auto it = _sending.begin(); it != _sending.end(); ++it) {
            if (it->second->sid != sid) continue;
            if (_publisher) _publisher->setSending(it->second->cid, false);
            if (_local) {
                _local->tracks().erase(it->first);
                _local->announce();
            }
            _sending.erase(it);
            announce();
            break;
        }
        break;
    }
    case livekit::SignalResponse::kLeave: {
        const livekit::LeaveRequest &leave = response.leave();
        // Final only when the server both asks to disconnect and rules out reconnecting. A
        // DISCONNECT with can_reconnect set goes to the rejoin below, as do the other actions.
        if (leave.action() == livekit::LeaveRequest::DISCONNECT && !leave.can_reconnect()) {
            _signal->leave();
            dropPeers();
            clearRemotes();
            setState(media::ConnectionState::disconnected);
        } else {
            _signal->leave();
            onDropped();
        }
        break;
    }
    default: break;
    }
}

void LiveKitRoom::onDropped() {
    // One outage can be reported more than once, by signalling and by either peer; _rejoining lets
    // only the first report start a rejoin.
    if (_leaving || _rejoining || _state == media::ConnectionState::disconnected) return;
    // Nobody awaits this task, so an error that escapes it is logged here.
    async::spawn(rejoin(), [](std::exception_ptr error) { qWarning("media: %s", qPrintable(api::errorText(error))); });
}

// Saves what was being sent, drops the old connection, tries to join again with growing pauses,
// then publishes the saved tracks. The local track map is left as it is until the outcome is
// known.
QCoro::Task<> LiveKitRoom::rejoin() {
    QPointer self(this);
    // Set before the state is announced, so that a drop reported from a listener does not start a
    // second rejoin.
    _rejoining = true;
    setState(media::ConnectionState::reconnecting);
    // What was on is published again on the new connection, muted as it was.
    std::vector<Sending> before;
    // Copied by value, so the saved mute states and settings do not depend on the records cleared
    // next.
    for (const auto &[source, sending] : _sending) before.push_back(*sending);
    _sending.clear();
    // These publishes belong to the old connection, and its server will not answer them any more.
    for (const auto &pending : std::as_const(_pendingPublish))
        pending->published.fail(std::make_exception_ptr(StateException(notConnectedText())));
    _pendingPublish.clear();
    dropPeers();
    int pause = _options.rejoinPauseMs;
    bool joined = false;
    // The pause comes before each attempt and doubles after it: with rejoinPauseMs at 500 and
    // three attempts, the waits are 500, 1000 and 2000 ms.
    for (int attempt = 0; attempt < _options.rejoinAttempts && !joined; ++attempt) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(pause));
        if (!self) co_return;
        // A disconnect() during the pause ends the rejoin; the flag is cleared so that a later
        // connection can rejoin again.
        if (_leaving || _state != media::ConnectionState::reconnecting) {
            _rejoining = false;
            co_return;
        }
        pause *= 2;
        try {
            co_await joinOnce(_url, _signal->token());
            joined = true;
        } catch (...) {
        }
        if (!self) co_return;
    }
    // Cleared before the tracks are published again, so a drop during that part can start a new
    // rejoin.
    _rejoining = false;
    if (_leaving || _state != media::ConnectionState::reconnecting) co_return;
    // Every attempt failed: the room ends up empty and disconnected, and connect() may be called
    // again.
    if (!joined) {
        dropPeers();
        clearRemotes();
        if (_local) {
            _local->tracks().clear();
            _local->announce();
        }
        setState(media::ConnectionState::disconnected);
        co_return;
    }
    if (_local) _local->tracks().clear();
    // Has to come before publishing, because publish() throws when the room is not connected.
    setState(media::ConnectionState::connected);
    for (const Sending &sending : before) {
        try {
            co_await publish(sending.source, sending.settings);
        } catch (...) {
            // A track that cannot be published again, such as a camera unplugged meanwhile, does
            // not hold up the others.
            continue;
        }
        if (!self) co_return;
        // publish() starts a track unmuted, so one that was muted is switched off again right
        // after.
        if (sending.muted) co_await setEnabled(sending.source, false, std::nullopt);
        if (!self) co_return;
    }
}

QCoro::Task<> LiveKitRoom::disconnect() {
    // Set before leaving, so that the closing channel does not count as a drop and a join still
    // under way gives up. connect() clears it again.
    _leaving = true;
    for (const auto &pending : std::as_const(_pendingPublish))
        pending->published.fail(std::make_exception_ptr(StateException(notConnectedText())));
    _pendingPublish.clear();
    _signal->leave();
    dropPeers();
    _sending.clear();
    clearRemotes();
    if (_local) _local->tracks().clear();
    setState(media::ConnectionState::disconnected);
    co_return;
}

// The first switch-on publishes the track; after that, switching only mutes or unmutes it. The
// track stays published while off, so turning it on again needs no new negotiation. Switching off
// something that was never published does nothing.
QCoro::Task<> LiveKitRoom::setEnabled(TrackSource source, bool on, std::optional<media::ScreenShareSettings> settings) {
    QPointer self(this);
    if (_state != media::ConnectionState::connected || !_publisher) throw StateException(notConnectedText());
    const auto found = _sending.find(source);
    if (found == _sending.end()) {
        if (on) co_await publish(source, std::move(settings));
        co_return;
    }
    const std::shared_ptr<Sending> sending = found->second;
    // Compares only the source: going from "screen:0" to "screen:1" swaps the capture under the
    // same cid, while the same screen with another size changes nothing. The running track keeps
    // the format it was published with, as replaceSource() is given none.
    if (on && settings && sending->settings && settings->sourceId != sending->settings->sourceId) {
        // Another screen than the one shared before.
        sending->settings = settings;
        _publisher->replaceSource(sending->cid, sourceFor(source, settings));
    }
    // The two flags are opposites, so differing values mean there is nothing to do: on with muted
    // false is already on, off with muted true is already off.
    if (sending->muted != on) co_return;
    sending->muted = !on;
    _publisher->setSending(sending->cid, on);
    sendMute(sending->sid, !on);
    if (_local) {
        auto track = _local->tracks().find(source);
        if (track != _local->tracks().end()) track->second.muted = !on;
        _local->announce();
    }
    announce();
}

void LiveKitRoom::sendMute(const QString &sid, bool muted) {
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(sid.toStdString());
    request.mutable_mute()->set_muted(muted);
    _signal->send(request);
}

// Makes a new source element for the publisher to use, or returns null when it cannot be created.
// A screen that matches no id is no failure: the capture is then not narrowed.
GstElement *LiveKitRoom::sourceFor(TrackSource source, const std::optional<media::ScreenShareSettings> &settings) {
    if (source == TrackSource::screenShare) {
        GstElement *capture = element("ximagesrc");
        if (!capture) return nullptr;
        // Without damage tracking the full picture is fetched for each frame, not just the areas X
        // reports as changed.
        g_object_set(capture, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
        const QList<QScreen *> screens = QGuiApplication::screens();
        const QString id = settings ? settings->sourceId : QString();
        for (qsizetype i = 0; i < screens.size(); ++i) {
            // The ids are those pickScreen() hands out and count positions in the list of screens,
            // so they hold only while that order stays the same.
            if (id != QStringLiteral("screen:%1").arg(i)) continue;
            const QRect area = screens[i]->geometry();
            const qreal ratio = screens[i]->devicePixelRatio();
            // X counts device pixels and the end is inclusive. For a screen 1920 wide at left 0,
            // right() is 1919: at ratio 1 endx is 1919, at ratio 2 it is 1920 * 2 - 1 = 3839.
            g_object_set(capture, "startx", guint(area.left() * ratio), "starty", guint(area.top() * ratio), "endx",
                         guint((area.right() + 1) * ratio - 1), "endy", guint((area.bottom() + 1) * ratio - 1), nullptr);
        }
        return capture;
    }
    const bool audio = source == TrackSource::microphone;
    // Stands in for the microphone and camera only; a screen share has already returned above.
    if (_options.testSources) {
        GstElement *test = element(audio ? "audiotestsrc" : "videotestsrc");
        if (!test) return nullptr;
        // Live sources produce data at the pace of the clock, not as fast as they can.
        g_object_set(test, "is-live", TRUE, nullptr);
        if (audio) g_object_set(test, "volume", 0.2, nullptr);
        else g_object_set(test, "pattern", 18 /* ball */, nullptr);
        return test;
    }
    const media::DeviceKind kind = audio ? media::DeviceKind::audioInput : media::DeviceKind::videoInput;
    if (const auto chosen = _selected.find(kind); chosen != _selected.end()) {
        // If the chosen device is unknown or gives no element, the automatic source below is used.
        if (GstDevice *device = _devices.value(*chosen))
            if (GstElement *made = gst_device_create_element(device, nullptr)) return made;
    }
    return element(audio ? "autoaudiosrc" : "autovideosrc");
}

// Adds a track to the publisher, tells the server about it, waits for the server's id and only
// then negotiates. The track is recorded as sent after all of that, so a failure leaves no record
// and the next switch-on publishes afresh.
QCoro::Task<> LiveKitRoom::publish(TrackSource source, std::optional<media::ScreenShareSettings> settings) {
    QPointer self(this);
    // The capture element reads from an X server, and "xcb" is Qt's name for its X11 platform.
    if (source == TrackSource::screenShare && QGuiApplication::platformName() != QLatin1String("xcb"))
        throw StateException(QStringLiteral("Screen sharing needs an X11 session."));
    const bool video = source != TrackSource::microphone;
    webrtc_peer::VideoFormat format;
    if (source == TrackSource::screenShare) {
        const media::ScreenShareSettings chosen = settings.value_or(media::ScreenShareSettings{});
        format = webrtc_peer::VideoFormat{.size = chosen.size, .frameRate = chosen.frameRate, .maxBitrate = chosen.maxBitrate};
    } else {
        // The microphone gets this format too, but the request below carries a size only for
        // video.
        format = webrtc_peer::VideoFormat{.size = _options.cameraSize, .frameRate = _options.cameraFrameRate, .maxBitrate = 800'000};
    }
    // Tested before the source is made, because without a publisher nothing would take over the
    // element.
    if (!_publisher) throw StateException(notConnectedText());
    GstElement *input = sourceFor(source, settings);
    if (!input) throw StateException(video ? QStringLiteral("The camera could not be started.") : QStringLiteral("The microphone could not be started."));
    // The track first, so its id is the one the offer will carry; the server hears of it before the offer.
    const QString cid = _publisher->addTrack(video ? webrtc_peer::Kind::video : webrtc_peer::Kind::audio, input, format);
    if (cid.isEmpty()) throw StateException(QStringLiteral("The media could not be sent."));
    // Kept only to compare with later, never to call through, since the peer may be gone by then.
    WebRtcPeer *publisher = _publisher.get();
    auto pending = std::make_shared<Pending>();
    // Registered before the request goes out, so the answer always finds its entry.
    _pendingPublish.insert(cid, pending);
    livekit::SignalRequest request;
    livekit::AddTrackRequest *add = request.mutable_add_track();
    add->set_cid(cid.toStdString());
    add->set_name(source == TrackSource::microphone ? "microphone" : source == TrackSource::camera ? "camera" : "screen");
    add->set_type(video ? livekit::VIDEO : livekit::AUDIO);
    add->set_source(wireSource(source));
    if (video) {
        add->set_width(uint32_t(format.size.width()));
        add->set_height(uint32_t(format.size.height()));
    }
    _signal->send(request);
    // Lives in the coroutine's frame, so the timeout is cancelled whenever publish() ends, by a
    // result or an error.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, this, [pending] {
        pending->published.fail(std::make_exception_ptr(StateException(QStringLiteral("The media server did not accept the track."))));
    });
    timeout.start(10'000);
    // Throws if the server does not answer within ten seconds, or if a rejoin or disconnect fails
    // the wait.
    const QString sid = co_await pending->published.future();
    if (!self) co_return;
    _pendingPublish.remove(cid);
    // A rejoin meanwhile replaced the connection this track was added to.
    if (_publisher.get() != publisher || _state != media::ConnectionState::connected) throw StateException(notConnectedText());
    // Only now, with the server knowing the cid, is an offer asked for; it leaves through
    // offerReady.
    _publisher->requestNegotiation();
    auto sending = std::make_shared<Sending>();
    sending->source = source;
    sending->cid = cid;
    sending->sid = sid;
    sending->settings = settings;
    _sending[source] = sending;
    if (_local) {
        LiveKitParticipant::Track track;
        track.sid = sid;
        track.source = source;
        track.video = video;
        if (video) {
            auto *picture = new LiveKitVideoTrack(_local);
            // Our own picture comes straight from the publisher's preview, not back from the
            // server.
            picture->attach(_publisher->preview(cid));
            track.picture = picture;
        }
        _local->tracks()[source] = track;
        _local->announce();
    }
    announce();
}

// ---- devices

QCoro::Task<QList<media::Device>> LiveKitRoom::devices(media::DeviceKind kind) {
    QPointer self(this);
    // The worker runs a free function on its own copy of the class name, so it touches nothing of
    // the room and may finish after the room is gone.
    const QList<ListedDevice> listed = co_await QtConcurrent::run(listDevices, QByteArray(deviceClass(kind)));
    QList<media::Device> result;
    // With the room gone there is no map to take the references, so they are released here.
    if (!self) {
        for (const ListedDevice &each : listed) gst_object_unref(each.device);
        co_return result;
    }
    for (const ListedDevice &each : listed) {
        // The map keeps one reference for each id, so the earlier one is released before it is
        // replaced. If two listed devices share an id, the map holds the later one and the result
        // shows the first.
        if (GstDevice *old = _devices.value(each.id)) gst_object_unref(old);
        _devices.insert(each.id, each.device);
        if (std::none_of(result.begin(), result.end(), [&](const media::Device &known) { return known.id == each.id; }))
            result.push_back({each.id, each.label});
    }
    co_return result;
}

QCoro::Task<> LiveKitRoom::selectDevice(media::DeviceKind kind, media::Device device) {
    if (!_devices.contains(device.id)) {
        // Not listed in this room yet: list the kind once.
        QPointer self(this);
        co_await devices(kind);
        if (!self) co_return;
    }
    if (!_devices.contains(device.id)) throw StateException(QStringLiteral("The device is no longer attached."));
    // Stored even when nothing is running, because sourceFor() and makePeers() read it for later
    // tracks and connections.
    _selected.insert(kind, device.id);
    if (kind == media::DeviceKind::audioOutput) {
        // From the next received stream on.
        if (_subscriber) {
            // The element is made only to learn its factory and device name, as in makePeers(),
            // and is released again below.
            GstElement *made = gst_device_create_element(_devices.value(device.id), nullptr);
            if (made) {
                gchar *name = nullptr;
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(made), "device")) g_object_get(made, "device", &name, nullptr);
                _subscriber->setAudioSink(QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(made))), QString::fromUtf8(name));
                g_free(name);
                gst_object_unref(gst_object_ref_sink(made));
            }
        }
        co_return;
    }
    const TrackSource source = kind == media::DeviceKind::audioInput ? TrackSource::microphone : TrackSource::camera;
    const auto sending = _sending.find(source);
    // Swaps the source under a track already being sent, keeping its cid and mute state. If
    // nothing is sent, the choice takes effect at the next publish.
    if (sending != _sending.end() && _publisher) _publisher->replaceSource(sending->second->cid, sourceFor(source, std::nullopt));
    announce();
}

std::optional<QString> LiveKitRoom::selectedDevice(media::DeviceKind kind) const {
    const auto found = _selected.find(kind);
    if (found == _selected.end()) return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<media::ScreenSource>> LiveKitRoom::pickScreen(QWidget *context) {
    QPointer self(this);
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The dialog deletes itself on closing and may also go with its parent window, so it is held
    // by a QPointer and never deleted here.
    QPointer<QDialog> dialog = new QDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Share your screen"));
    auto *layout = new QVBoxLayout(dialog);
    auto *list = new QListWidget(dialog);
    list->setAccessibleName(QStringLiteral("Screens"));
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // Labels count from one and ids from zero: a first screen without a name shows as "Screen
        // 1" and carries "screen:0", the form sourceFor() looks for.
        auto *item = new QListWidgetItem(screens[i]->name().isEmpty() ? QStringLiteral("Screen %1").arg(i + 1) : screens[i]->name(), list);
        item->setData(Qt::UserRole, QStringLiteral("screen:%1").arg(i));
    }
    // Preselected, so that Share works at once without picking a row.
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Share"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    // Completed when the chooser closes, also when it goes with the window it belongs to.
    async::Completer<std::optional<media::ScreenSource>> chosen;
    // Runs for accepting, cancelling and closing alike. The completer is captured by value, and
    // its copies share the one answer awaited below.
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, list](int result) mutable {
        QListWidgetItem *item = list->currentItem();
        if (result == QDialog::Accepted && item)
            chosen.complete(media::ScreenSource{item->data(Qt::UserRole).toString(), item->text()});
        else chosen.complete(std::nullopt);
    });
    // Captures only the completer, because the list may already be destroyed at this point. It
    // also runs after an ordinary close, when the answer has been given.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(std::nullopt); });
    dialog->setWindowModality(Qt::WindowModal);
    // Returns at once and blocks only the parent window; the coroutine waits on the future while
    // the event loop goes on.
    dialog->open();
    list->setFocus();
    co_return co_await chosen.future();
}

QCoro::Task<> LiveKitRoom::preferSpeaker(bool on) {
    // Phones only; remembered so the getter answers.
    _speaker = on;
    co_return;
}
