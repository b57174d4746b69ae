#pragma once
// One audio or video attachment played from its address. No player exists until the user presses
// play; a video shows its poster until then. A video out of sight pauses, and after 30 s out of
// sight (or at once under memory pressure) gives its player back, remembering the position; audio
// keeps playing wherever the user goes.
//
// The media engine sits behind MediaPlayer: the application sets a loader that loads the engine's
// library the first time a player is asked for, whose entry installs the factory
// (media_playback::setPlayerFactory); tests install the engine or a fake directly.
//
// The player is never handed request headers: an address that needs the bearer token is read for
// the player by our own HTTP client, in ranges from where the player reads (http_range_stream.h),
// and that client never follows a redirect with the token. A media engine that resends headers on
// a redirect would otherwise hand the token to whichever host the address redirects to. Playback
// starts once the first bytes are in, and a player made again after a release reads only what it
// plays from there.

#include "core/files/download.h"
#include "core/files/media_stream.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class Notice;
class QLabel;
class Session;
class QSlider;
class QTimer;
class SizedNetworkImage;
class VisibilityWatch;

// A media engine's player: opens one item, plays, pauses, seeks, and reports its state.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the address (a URL or a local file) without starting playback; fails when it cannot.
    virtual QCoro::Task<> open(QString address) = 0;
    // Opens an item the application reads for the player, likewise. The player cancels the stream
    // before it goes.
    virtual QCoro::Task<> openStream(std::shared_ptr<MediaStream> stream) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    void toggle() { playing() ? pause() : play(); }
    virtual QCoro::Task<> seek(qint64 positionMs) = 0;
    virtual bool playing() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    // The surface the video is drawn on (the player keeps drawing into it); null for audio.
    virtual QWidget *createVideoView(QWidget *parent) = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void errorOccurred(const QString &message);
};

namespace media_playback {
// (video?) → a new player; none until the engine is installed.
using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(bool video)>;
void setPlayerFactory(PlayerFactory factory);
// Run once, the first time playerFactory() is read while none is installed (core/base/engine_library.h).
void setPlayerLoader(std::function<void()> loader);
const PlayerFactory &playerFactory();

// "0:07", "12:30", "75:00": whole minutes, then seconds in two digits.
QString time(qint64 ms);
} // namespace media_playback

class MediaPlayback : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString url;
        QString name;
        bool isAudio = false;
        std::function<void()> onOpen{};
        download::Headers headers{};
        std::optional<QString> thumbnail{};
        double aspectRatio = 16.0 / 9.0;
        // The account whose HTTP client reads an address that needs the token; a client of the
        // playback's own when none is given.
        QPointer<Session> session{};
        // How long a hidden video keeps its player.
        std::chrono::milliseconds releaseAfter = std::chrono::seconds(30);
    };

    explicit MediaPlayback(Options options, QWidget *parent = nullptr);
    ~MediaPlayback() override;

    // Starts playback (making the player on first use), or toggles play and pause.
    void initialize();
    // Gives back the player of a hidden video, keeping its position.
    void release();
    // The view's page went out of or came into sight (or the application lost or regained focus).
    void setPageVisible(bool visible);
    // The system is short of memory: a hidden video gives back its player at once.
    void memoryPressure();
    // Another address for the same control: the player goes and playback starts over.
    void setUrl(QString url, download::Headers headers);

    MediaPlayer *player() const { return _player.get(); }
    bool initializing() const { return _initializing; }
    QString error() const { return _error; }
    qint64 resumePositionMs() const { return _resumeMs; }
    bool releasePending() const;
    IconButton *playButton() const { return _playButton; }
    QSlider *slider() const { return _slider; }
    QLabel *timeLabel() const { return _timeLabel; }

Q_SIGNALS:
    // What the control shows changed (its height may have: an error).
    void contentChanged();

public:
    bool hasHeightForWidth() const override { return !_options.isAudio; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> start(int generation);
    void dropPlayer();
    void updateVisibility();
    void rebuild();
    void showPosition();

    Options _options;
    // An account was given: once it has gone, its streams fail instead of reading elsewhere.
    const bool _readsThroughAccount;
    std::unique_ptr<MediaPlayer> _player;
    std::shared_ptr<MediaStream> _stream; // what the player reads through our client, when it needs the token
    QPointer<QWidget> _videoView;
    QString _error;
    bool _initializing = false;
    bool _visible = true;
    bool _appActive = true;
    int _generation = 0;
    qint64 _resumeMs = 0;
    QTimer *_releaseTimer;

    QWidget *_stage = nullptr; // the video area
    SizedNetworkImage *_poster = nullptr;
    IconButton *_playButton = nullptr;
    IconButton *_openButton = nullptr;
    QLabel *_nameLabel = nullptr;
    QSlider *_slider = nullptr;
    QLabel *_timeLabel = nullptr;
    Notice *_notice = nullptr;
    VisibilityWatch *_watch = nullptr;
};
