#pragma once
// The media room of a build without a media engine: a scripted room that connects at once, sends
// and receives no sound or picture, shows a moving test pattern for the local camera and a still of
// the chosen screen for a screen share, and lets the peers that its access token names join (the
// local test workspace names them, so a call can be tried by one person). When the token also names
// a roster (a path on the media address's host, asked with the token), the room follows it as a
// media server's room follows its participants: whoever it lists joins, whoever it drops leaves, so
// a call between two people's clients shows each to the other. Screens label such a room as local
// test media.

#include "core/base/json.h"
#include "core/media/fake_media_room.h"

#include <QPointer>
#include <chrono>
#include <memory>

class ApiClient;

class StandInMediaRoom final : public FakeMediaRoom {
    Q_OBJECT
public:
    explicit StandInMediaRoom(QObject *parent = nullptr);
    ~StandInMediaRoom() override;

    // How often the roster is asked while connected.
    static constexpr std::chrono::milliseconds kRosterInterval{1000};

    QCoro::Task<std::optional<media::ScreenSource>> pickScreen(QWidget *context) override;

    // The test pattern of a frame number.
    static QImage testPattern(int frame, const QString &label);

protected:
    void connected() override;

private:
    void paintFrames();
    void followRoster(const QString &path);
    QCoro::Task<> readRoster();

    ClockTimer *_frames = nullptr;
    ClockTimer *_rosterTimer = nullptr;
    std::unique_ptr<ApiClient> _roster;
    QString _rosterPath;
    bool _readingRoster = false;
    bool _closing = false;
    ClockTimer *_voices = nullptr;
    int _frame = 0;
    int _speaker = 0;
};

namespace stand_in_room {

// The claims of a token made of three dot-separated parts whose middle part is URL-safe Base64 of a
// JSON map; an empty map for anything else.
Json tokenClaims(const QString &token);

// The http(s) origin of a ws(s) or http(s) media address ("ws://127.0.0.1:8765/media" →
// "http://127.0.0.1:8765"), or an empty text for anything else.
QString rosterBase(const QString &mediaUrl);


} // namespace stand_in_room
