#include "webrtc_peer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <mutex>

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

void webrtc_peer::FrameSink::push(QImage image) {
    {
        std::lock_guard lock(_mutex);
        _latest = std::move(image);
        if (_posted) return;
        _posted = true;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [self = shared_from_this()] { self->deliver(); }, Qt::QueuedConnection);
}

void webrtc_peer::FrameSink::setTarget(std::function<void(const QImage &)> target) {
    _target = std::move(target);
    if (_target && !_shown.isNull()) _target(_shown);
}

void webrtc_peer::FrameSink::deliver() {
    {
        std::lock_guard lock(_mutex);
        _shown = std::move(_latest);
        _latest = QImage();
        _posted = false;
    }
    if (_target) _target(_shown);
}

using namespace webrtc_peer;

namespace {

constexpr int kVideoPayload = 96;
constexpr int kAudioPayload = 111;

// Runs a call on the UI thread while the peer exists.
void toPeer(const QPointer<WebRtcPeer> &peer, std::function<void(WebRtcPeer *)> call) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [peer, call = std::move(call)] {
            if (peer) call(peer.data());
        },
        Qt::QueuedConnection);
}

GstElement *makeElement(const char *factory) {
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (!element) qWarning("media: the GStreamer element %s is missing", factory);
    return element;
}

// "stun:host:port" → "stun://host:port"; "turn:host:port?transport=udp" with credentials →
// "turn://user:credential@host:port".
QString gstServerUrl(const QString &url, const QString &user = {}, const QString &credential = {}) {
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0) return {};
    const QString scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) rest.truncate(question);
    if (scheme == QLatin1String("stun")) return QStringLiteral("stun://") + rest;
    if (scheme != QLatin1String("turn") && scheme != QLatin1String("turns")) return {};
    const QString userPart = QString::fromLatin1(QUrl::toPercentEncoding(user)) + QLatin1Char(':') +
                             QString::fromLatin1(QUrl::toPercentEncoding(credential)) + QLatin1Char('@');
    return scheme + QStringLiteral("://") + userPart + rest;
}

// The media section index → mid, and mid → track id, of an SDP text.
struct SdpSections {
    QStringList mids;
    QHash<QString, QString> trackOfMid;
};

SdpSections sectionsOf(const QString &sdp) {
    SdpSections sections;
    QString mid;
    QString track;
    const auto close = [&] {
        if (!mid.isNull() && !track.isEmpty()) sections.trackOfMid.insert(mid, track);
    };
    bool inMedia = false;
    for (QString line : sdp.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            if (inMedia) {
                close();
                sections.mids << mid;
            }
            inMedia = true;
            mid = QString();
            track.clear();
        } else if (!inMedia) {
            continue;
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            mid = line.mid(6);
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            const QStringList parts = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() >= 2) track = parts.at(1);
        } else if (track.isEmpty() && line.startsWith(QLatin1String("a=ssrc:")) && line.contains(QLatin1String(" msid:"))) {
            const QStringList parts = line.mid(line.indexOf(QLatin1String(" msid:")) + 6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() >= 2) track = parts.at(1);
        }
    }
    if (inMedia) {
        close();
        sections.mids << mid;
    }
    return sections;
}

QString sdpText(GstWebRTCSessionDescription *description) {
    gchar *text = gst_sdp_message_as_text(description->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    return sdp;
}

GstWebRTCSessionDescription *description(GstWebRTCSDPType type, const QString &text) {
    GstSDPMessage *sdp = nullptr;
    if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &sdp) != GST_SDP_OK) return nullptr;
    return gst_webrtc_session_description_new(type, sdp);
}

QImage imageOf(GstSample *sample) {
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    QImage image(static_cast<const uchar *>(map.data), GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                 int(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)), QImage::Format_RGBX8888);
    QImage copy = image.copy();
    gst_buffer_unmap(buffer, &map);
    return copy;
}

GstFlowReturn onSample(GstAppSink *sink, gpointer data) {
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    QImage image = imageOf(sample);
    gst_sample_unref(sample);
    if (!image.isNull()) (*static_cast<std::shared_ptr<FrameSink> *>(data))->push(std::move(image));
    return GST_FLOW_OK;
}

// An appsink of RGBx pictures feeding the sink, which it keeps alive.
GstElement *pictureSink(const std::shared_ptr<FrameSink> &frames) {
    GstElement *sink = makeElement("appsink");
    if (!sink) return nullptr;
    GstCaps *caps = gst_caps_from_string("video/x-raw,format=RGBx");
    // Not async: a sink added to the running pipeline must not make it wait for a first picture (a
    // muted camera would hold every other track back).
    g_object_set(sink, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<FrameSink>(frames),
                               [](gpointer data) { delete static_cast<std::shared_ptr<FrameSink> *>(data); });
    return sink;
}

// The RTP caps a sent track is offered with. The SSRC is chosen here, so that the offer names the
// stream (a=ssrc with the track's msid), which is how the media server tells our tracks apart.
GstCaps *rtpCapsOf(const char *media, const char *encoding, int clockRate, int payload) {
    return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, media, "encoding-name", G_TYPE_STRING, encoding,
                               "clock-rate", G_TYPE_INT, clockRate, "payload", G_TYPE_INT, payload, "ssrc", G_TYPE_UINT,
                               guint(g_random_int_range(1, G_MAXINT32)), nullptr);
}

// Links a chain of elements already in one bin; false when a link fails.
bool linkChain(std::initializer_list<GstElement *> chain) {
    GstElement *previous = nullptr;
    for (GstElement *element : chain) {
        if (previous && !gst_element_link(previous, element)) return false;
        previous = element;
    }
    return true;
}

} // namespace

// What GStreamer's callbacks reach: the peer (checked on the UI thread only), the webrtcbin, and
// the state its threads read (under the mutex).
struct WebRtcPeer::Shared {
    // Set and cleared on the UI thread, copied on GStreamer's under the mutex.
    QPointer<WebRtcPeer> peer;
    GstElement *webrtc = nullptr;
    // Not a reference: only GStreamer's streaming threads use it, and the peer joins them before it
    // lets the pipeline go.
    GstElement *pipeline = nullptr;
    std::mutex mutex;
    QHash<QString, QString> trackOfMid;
    QHash<QString, std::shared_ptr<FrameSink>> frames;
    QString audioSink;
    QString audioDevice;

    ~Shared() {
        if (webrtc) gst_object_unref(webrtc);
    }

    QPointer<WebRtcPeer> target() {
        std::lock_guard lock(mutex);
        return peer;
    }

    std::shared_ptr<FrameSink> framesOf(const QString &trackId) {
        std::lock_guard lock(mutex);
        auto &sink = frames[trackId];
        if (!sink) sink = std::make_shared<FrameSink>();
        return sink;
    }
};

struct WebRtcPeer::SendTrack {
    QString id;
    Kind kind = Kind::audio;
    GstElement *bin = nullptr;
    GstElement *source = nullptr;
    GstElement *head = nullptr; // what the source feeds
    GstElement *valve = nullptr;
    std::shared_ptr<FrameSink> preview;
    bool sending = true;
};

namespace {

using SharedPtr = std::shared_ptr<WebRtcPeer::Shared>;

SharedPtr *keep(const SharedPtr &shared) { return new SharedPtr(shared); }
void release(gpointer data) { delete static_cast<SharedPtr *>(data); }
WebRtcPeer::Shared *sharedOf(gpointer data) { return static_cast<SharedPtr *>(data)->get(); }

// A received stream's decoder feeding its track's pictures or the audio output.
struct Decoding {
    SharedPtr shared;
    QString trackId;
};

void onDecoded(GstElement *, GstPad *pad, gpointer data) {
    const Decoding &decoding = *static_cast<Decoding *>(data);
    WebRtcPeer::Shared *shared = decoding.shared.get();
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const QString type = QString::fromLatin1(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
    gst_caps_unref(caps);
    const bool video = type.startsWith(QLatin1String("video/"));
    if (!video && !type.startsWith(QLatin1String("audio/"))) return;

    GstElement *first = nullptr;
    std::vector<GstElement *> chain;
    if (video) {
        chain = {makeElement("videoconvert"), pictureSink(shared->framesOf(decoding.trackId))};
    } else {
        QString sinkFactory;
        QString device;
        {
            std::lock_guard lock(shared->mutex);
            sinkFactory = shared->audioSink;
            device = shared->audioDevice;
        }
        GstElement *sink = makeElement(sinkFactory.toUtf8().constData());
        if (!sink) sink = makeElement("fakesink");
        if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "async")) g_object_set(sink, "async", FALSE, nullptr);
        if (sink && !device.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "device"))
            g_object_set(sink, "device", device.toUtf8().constData(), nullptr);
        chain = {makeElement("audioconvert"), makeElement("audioresample"), sink};
    }
    for (GstElement *element : chain)
        if (!element) return;
    for (GstElement *element : chain) gst_bin_add(GST_BIN(shared->pipeline), element);
    for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
    for (GstElement *element : chain) gst_element_sync_state_with_parent(element);
    first = chain.front();
    GstPad *input = gst_element_get_static_pad(first, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);

    const QString trackId = decoding.trackId;
    const Kind kind = video ? Kind::video : Kind::audio;
    toPeer(shared->target(), [trackId, kind](WebRtcPeer *peer) { Q_EMIT peer->trackStarted(trackId, kind); });
}

void linkIncoming(const SharedPtr &shared, GstPad *pad) {
    QString trackId;
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        gchar *mid = nullptr;
        g_object_get(transceiver, "mid", &mid, nullptr);
        if (mid) {
            std::lock_guard lock(shared->mutex);
            trackId = shared->trackOfMid.value(QString::fromUtf8(mid));
        }
        g_free(mid);
        gst_object_unref(transceiver);
    }
    GstElement *decode = makeElement("decodebin");
    if (!decode) return;
    gst_bin_add(GST_BIN(shared->pipeline), decode);
    g_signal_connect_data(decode, "pad-added", G_CALLBACK(onDecoded), new Decoding{shared, trackId},
                          [](gpointer data, GClosure *) { delete static_cast<Decoding *>(data); }, GConnectFlags(0));
    gst_element_sync_state_with_parent(decode);
    GstPad *input = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
}

// The description a promise replied with ("offer" or "answer"), or none.
GstWebRTCSessionDescription *replied(GstPromise *promise, const char *field) {
    GstWebRTCSessionDescription *result = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure *reply = gst_promise_get_reply(promise);
        if (reply) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &result, nullptr);
    }
    return result;
}

GstPromise *promiseOf(const SharedPtr &shared, GstPromiseChangeFunc then) {
    return gst_promise_new_with_change_func(then, keep(shared), release);
}

} // namespace

WebRtcPeer::WebRtcPeer(Options options, QObject *parent)
    : QObject(parent), _options(std::move(options)), _shared(std::make_shared<Shared>()) {
    gst_init(nullptr, nullptr);
    _shared->peer = this;
    _shared->audioSink = _options.audioSink;
    _pipeline = gst_pipeline_new(nullptr);
    _webrtc = makeElement("webrtcbin");
    if (!_pipeline || !_webrtc) return;
    gst_object_ref_sink(_pipeline);
    _shared->pipeline = _pipeline;
    _shared->webrtc = GST_ELEMENT(gst_object_ref(_webrtc));
    g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    for (const QString &stun : _options.stunServers) {
        const QString url = gstServerUrl(stun);
        if (url.isEmpty()) continue;
        g_object_set(_webrtc, "stun-server", url.toUtf8().constData(), nullptr);
        break;
    }
    for (const Options::Turn &turn : _options.turnServers) {
        const QString url = gstServerUrl(turn.url, turn.username, turn.credential);
        if (url.isEmpty()) continue;
        gboolean added = FALSE;
        g_signal_emit_by_name(_webrtc, "add-turn-server", url.toUtf8().constData(), &added);
    }
    if (!_options.localAddresses.isEmpty()) {
        GObject *ice = nullptr;
        g_object_get(_webrtc, "ice-agent", &ice, nullptr);
        for (const QString &address : _options.localAddresses) {
            gboolean added = FALSE;
            if (ice) g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
        }
        if (ice) g_object_unref(ice);
    }

    _handlers << g_signal_connect_data(_webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement *, gpointer data) {
        toPeer(sharedOf(data)->target(), [](WebRtcPeer *peer) { peer->onNegotiationNeeded(); });
    }), keep(_shared), [](gpointer data, GClosure *) { release(data); }, GConnectFlags(0));
    _handlers << g_signal_connect_data(_webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement *, guint line, gchar *candidate, gpointer data) {
        const QString text = QString::fromUtf8(candidate);
        toPeer(sharedOf(data)->target(), [line, text](WebRtcPeer *peer) { peer->onCandidate(int(line), text); });
    }), keep(_shared), [](gpointer data, GClosure *) { release(data); }, GConnectFlags(0));
    _handlers << g_signal_connect_data(_webrtc, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer data) {
        if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC) linkIncoming(*static_cast<SharedPtr *>(data), pad);
    }), keep(_shared), [](gpointer data, GClosure *) { release(data); }, GConnectFlags(0));
    _handlers << g_signal_connect_data(_webrtc, "notify::ice-connection-state", G_CALLBACK(+[](GstElement *webrtc, GParamSpec *, gpointer data) {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        if (state != GST_WEBRTC_ICE_CONNECTION_STATE_FAILED) return;
        toPeer(sharedOf(data)->target(), [](WebRtcPeer *peer) {
            Q_EMIT peer->failed(QStringLiteral("The media connection failed."));
        });
    }), keep(_shared), [](gpointer data, GClosure *) { release(data); }, GConnectFlags(0));
    gst_bin_add(GST_BIN(_pipeline), _webrtc);
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

WebRtcPeer::~WebRtcPeer() {
    {
        std::lock_guard lock(_shared->mutex);
        _shared->peer = nullptr;
    }
    if (_pipeline) {
        // Joins GStreamer's threads: no callback runs after this.
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        // The handlers hold the shared state, which holds the webrtcbin: let go of them, or the two
        // would keep each other (and the pipeline) alive.
        for (const gulong handler : std::as_const(_handlers)) g_signal_handler_disconnect(_webrtc, handler);
        gst_object_unref(_pipeline);
    }
}

QString WebRtcPeer::missingElements() {
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        const QString why = error ? QString::fromUtf8(error->message) : QString();
        if (error) g_error_free(error);
        return QStringLiteral("GStreamer could not start: ") + why;
    }
    QStringList missing;
    for (const char *name : {"webrtcbin", "nicesrc", "dtlssrtpenc", "srtpenc", "vp8enc", "vp8dec", "opusenc", "opusdec",
                             "rtpvp8pay", "rtpopuspay", "decodebin", "videoconvert", "videoscale", "videorate",
                             "audioconvert", "audioresample", "appsink", "tee", "queue"}) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory) missing << QString::fromLatin1(name);
        else gst_object_unref(factory);
    }
    return missing.isEmpty() ? QString() : QStringLiteral("Missing GStreamer elements: ") + missing.join(QStringLiteral(", "));
}

QString WebRtcPeer::addTrack(Kind kind, GstElement *source, VideoFormat format) {
    if (!source) return {};
    gst_object_ref_sink(source);
    auto track = std::make_shared<SendTrack>();
    track->kind = kind;
    track->source = source;
    if (!_webrtc) {
        gst_object_unref(source);
        return {};
    }
    GstElement *bin = gst_bin_new(nullptr);
    gst_bin_add(GST_BIN(bin), source);
    gst_object_unref(source); // the bin holds it now
    GstElement *rtpCaps = makeElement("capsfilter");
    // Shut while the track is muted, so the encoder gets nothing and nothing is sent.
    GstElement *valve = makeElement("valve");
    std::vector<GstElement *> all{rtpCaps, valve};
    track->valve = valve;
    if (valve) g_object_set(valve, "drop-mode", 2 /* gaps */, nullptr);
    bool linked = false;
    if (kind == Kind::video) {
        GstElement *convert = makeElement("videoconvert");
        GstElement *scale = makeElement("videoscale");
        GstElement *rate = makeElement("videorate");
        GstElement *rawCaps = makeElement("capsfilter");
        GstElement *tee = makeElement("tee");
        GstElement *sendQueue = makeElement("queue");
        GstElement *encoder = makeElement("vp8enc");
        GstElement *payloader = makeElement("rtpvp8pay");
        GstElement *previewQueue = makeElement("queue");
        GstElement *previewConvert = makeElement("videoconvert");
        track->preview = std::make_shared<FrameSink>();
        GstElement *preview = pictureSink(track->preview);
        all.insert(all.end(), {convert, scale, rate, rawCaps, tee, sendQueue, encoder, payloader, previewQueue, previewConvert, preview});
        if (std::find(all.begin(), all.end(), nullptr) == all.end()) {
            GstCaps *raw = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, format.size.width(), "height", G_TYPE_INT,
                                               format.size.height(), "framerate", GST_TYPE_FRACTION, format.frameRate, 1,
                                               "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
            g_object_set(rawCaps, "caps", raw, nullptr);
            gst_caps_unref(raw);
            g_object_set(scale, "add-borders", TRUE, nullptr);
            // Real time, constant bit rate, a key frame at least every two seconds.
            g_object_set(encoder, "deadline", G_GINT64_CONSTANT(1), "cpu-used", 8, "end-usage", 1, "target-bitrate",
                         format.maxBitrate, "keyframe-max-dist", format.frameRate * 2, "lag-in-frames", 0, "threads", 2,
                         "error-resilient", 1, nullptr);
            g_object_set(payloader, "pt", kVideoPayload, "mtu", 1200, "picture-id-mode", 2, nullptr);
            GstCaps *rtp = rtpCapsOf("video", "VP8", 90000, kVideoPayload);
            g_object_set(rtpCaps, "caps", rtp, nullptr);
            gst_caps_unref(rtp);
            g_object_set(previewQueue, "leaky", 2, "max-size-buffers", 1, nullptr);
            for (GstElement *element : all) gst_bin_add(GST_BIN(bin), element);
            linked = linkChain({source, valve, convert, scale, rate, rawCaps, tee, sendQueue, encoder, payloader, rtpCaps}) &&
                     linkChain({tee, previewQueue, previewConvert, preview});
            track->head = valve;
        }
    } else {
        GstElement *convert = makeElement("audioconvert");
        GstElement *resample = makeElement("audioresample");
        GstElement *encoder = makeElement("opusenc");
        GstElement *payloader = makeElement("rtpopuspay");
        all.insert(all.end(), {convert, resample, encoder, payloader});
        if (std::find(all.begin(), all.end(), nullptr) == all.end()) {
            g_object_set(encoder, "bitrate", 32000, "audio-type", 2048 /* voice */, nullptr);
            g_object_set(payloader, "pt", kAudioPayload, nullptr);
            GstCaps *rtp = rtpCapsOf("audio", "OPUS", 48000, kAudioPayload);
            g_object_set(rtpCaps, "caps", rtp, nullptr);
            gst_caps_unref(rtp);
            for (GstElement *element : all) gst_bin_add(GST_BIN(bin), element);
            linked = linkChain({source, valve, convert, resample, encoder, payloader, rtpCaps});
            track->head = valve;
        }
    }
    if (!linked) {
        for (GstElement *element : all)
            if (element && !GST_OBJECT_PARENT(element)) gst_object_unref(element);
        gst_object_unref(bin);
        qWarning("media: the %s track could not be built", kind == Kind::video ? "video" : "audio");
        return {};
    }
    GstPad *output = gst_element_get_static_pad(rtpCaps, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", output));
    gst_object_unref(output);
    gst_bin_add(GST_BIN(_pipeline), bin);
    track->bin = bin;

    GstPad *input = gst_element_request_pad_simple(_webrtc, "sink_%u");
    GstPad *ghost = gst_element_get_static_pad(bin, "src");
    gst_pad_link(ghost, input);
    gst_object_unref(ghost);
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(input, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        // The offer names the track by its transceiver's name (a=ssrc … msid:<cname> <name>),
        // unique in the process: that is the track's id.
        gchar *name = gst_object_get_name(GST_OBJECT(transceiver));
        track->id = QString::fromUtf8(name);
        g_free(name);
        gst_object_unref(transceiver);
    }
    gst_object_unref(input);
    if (track->id.isEmpty()) track->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    gst_element_sync_state_with_parent(bin);
    _tracks.insert(track->id, track);
    return track->id;
}

void WebRtcPeer::setSending(const QString &trackId, bool sending) {
    const auto track = _tracks.value(trackId);
    if (!track || track->sending == sending) return;
    track->sending = sending;
    // The valve turns the muted stretch into gaps downstream; the source itself is shut, so the
    // camera's light goes off and the microphone is released.
    g_object_set(track->valve, "drop", !sending, nullptr);
    if (!sending) {
        gst_element_set_locked_state(track->source, TRUE);
        gst_element_set_state(track->source, GST_STATE_NULL);
    } else {
        gst_element_set_locked_state(track->source, FALSE);
        gst_element_sync_state_with_parent(track->source);
    }
}

void WebRtcPeer::replaceSource(const QString &trackId, GstElement *source) {
    const auto track = _tracks.value(trackId);
    if (!source) return;
    gst_object_ref_sink(source);
    if (!track) {
        gst_object_unref(source);
        return;
    }
    GstElement *old = track->source;
    gst_element_set_locked_state(old, TRUE);
    gst_element_set_state(old, GST_STATE_NULL);
    gst_element_unlink(old, track->head);
    gst_bin_remove(GST_BIN(track->bin), old);
    gst_bin_add(GST_BIN(track->bin), source);
    gst_object_unref(source);
    track->source = source;
    gst_element_link(source, track->head);
    if (track->sending) {
        gst_element_sync_state_with_parent(source);
    } else {
        gst_element_set_locked_state(source, TRUE);
    }
}

std::shared_ptr<FrameSink> WebRtcPeer::preview(const QString &trackId) const {
    const auto track = _tracks.value(trackId);
    return track ? track->preview : nullptr;
}

void WebRtcPeer::requestNegotiation() { onNegotiationNeeded(); }

void WebRtcPeer::onNegotiationNeeded() {
    if (_options.role != Role::publisher || _tracks.isEmpty()) return;
    if (_negotiating) {
        _negotiateAgain = true;
        return;
    }
    negotiate();
}

void WebRtcPeer::negotiate() {
    _negotiating = true;
    _negotiateAgain = false;
    GstPromise *promise = promiseOf(_shared, [](GstPromise *promise, gpointer data) {
        Shared *shared = sharedOf(data);
        GstWebRTCSessionDescription *offer = replied(promise, "offer");
        gst_promise_unref(promise);
        if (!offer) {
            toPeer(shared->target(), [](WebRtcPeer *peer) { Q_EMIT peer->failed(QStringLiteral("The media offer could not be made.")); });
            return;
        }
        const QString text = sdpText(offer);
        // Posted before the description is applied, so it reaches the peer before any candidate.
        toPeer(shared->target(), [text](WebRtcPeer *peer) { peer->onOfferCreated(text); });
        g_signal_emit_by_name(shared->webrtc, "set-local-description", offer, nullptr);
        gst_webrtc_session_description_free(offer);
    });
    g_signal_emit_by_name(_webrtc, "create-offer", nullptr, promise);
}

void WebRtcPeer::onOfferCreated(const QString &sdp) {
    _localSdp = sdp;
    Q_EMIT offerReady(sdp);
}

void WebRtcPeer::setAnswer(const QString &sdp) {
    GstWebRTCSessionDescription *answer = description(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    if (!answer || !_webrtc) {
        if (answer) gst_webrtc_session_description_free(answer);
        Q_EMIT failed(QStringLiteral("The media server's answer could not be read."));
        return;
    }
    GstPromise *promise = promiseOf(_shared, [](GstPromise *promise, gpointer data) {
        gst_promise_unref(promise);
        toPeer(sharedOf(data)->target(), [](WebRtcPeer *peer) { peer->onAnswerApplied(); });
    });
    g_signal_emit_by_name(_webrtc, "set-remote-description", answer, promise);
    gst_webrtc_session_description_free(answer);
}

void WebRtcPeer::onAnswerApplied() {
    _negotiating = false;
    if (_negotiateAgain) negotiate();
}

void WebRtcPeer::setOffer(const QString &sdp) {
    GstWebRTCSessionDescription *offer = description(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    if (!offer || !_webrtc) {
        if (offer) gst_webrtc_session_description_free(offer);
        Q_EMIT failed(QStringLiteral("The media server's offer could not be read."));
        return;
    }
    {
        const SdpSections sections = sectionsOf(sdp);
        std::lock_guard lock(_shared->mutex);
        for (auto it = sections.trackOfMid.begin(); it != sections.trackOfMid.end(); ++it)
            _shared->trackOfMid.insert(it.key(), it.value());
    }
    GstPromise *promise = promiseOf(_shared, [](GstPromise *promise, gpointer data) {
        gst_promise_unref(promise);
        Shared *shared = sharedOf(data);
        GstPromise *answered = promiseOf(*static_cast<SharedPtr *>(data), [](GstPromise *promise, gpointer data) {
            Shared *shared = sharedOf(data);
            GstWebRTCSessionDescription *answer = replied(promise, "answer");
            gst_promise_unref(promise);
            if (!answer) {
                toPeer(shared->target(), [](WebRtcPeer *peer) { Q_EMIT peer->failed(QStringLiteral("The media answer could not be made.")); });
                return;
            }
            const QString text = sdpText(answer);
            toPeer(shared->target(), [text](WebRtcPeer *peer) { peer->onAnswerCreated(text); });
            g_signal_emit_by_name(shared->webrtc, "set-local-description", answer, nullptr);
            gst_webrtc_session_description_free(answer);
        });
        g_signal_emit_by_name(shared->webrtc, "create-answer", nullptr, answered);
    });
    g_signal_emit_by_name(_webrtc, "set-remote-description", offer, promise);
    gst_webrtc_session_description_free(offer);
}

void WebRtcPeer::onAnswerCreated(const QString &sdp) {
    _localSdp = sdp;
    Q_EMIT answerReady(sdp);
}

std::shared_ptr<FrameSink> WebRtcPeer::frames(const QString &trackId) { return _shared->framesOf(trackId); }

void WebRtcPeer::setAudioSink(const QString &factory, const QString &deviceId) {
    std::lock_guard lock(_shared->mutex);
    _shared->audioSink = factory;
    _shared->audioDevice = deviceId;
}

void WebRtcPeer::addRemoteCandidate(int mLineIndex, const QString &candidate) {
    if (!_webrtc || candidate.isEmpty()) return;
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(mLineIndex), candidate.toUtf8().constData());
}

void WebRtcPeer::onCandidate(int mLineIndex, const QString &candidate) {
    const QStringList mids = sectionsOf(_localSdp).mids;
    Q_EMIT candidateReady(mLineIndex, mids.value(mLineIndex), candidate);
}
