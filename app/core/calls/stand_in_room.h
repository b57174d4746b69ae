#pragma once
// The media room of a build without a media engine: a scripted room that connects at once, sends
// and receives no sound or picture, shows a moving test pattern for the local camera and a still of
// the chosen screen for a screen share, and lets the peers that its access token names join (the
// local test workspace names them, so a call can be tried by one person). Screens label such a
// room as local test media.

#include "core/base/json.h"
#include "core/media/fake_media_room.h"

#include <QPointer>

class StandInMediaRoom final : public FakeMediaRoom {
    Q_OBJECT
public:
    explicit StandInMediaRoom(QObject *parent = nullptr);

    QCoro::Task<std::optional<media::ScreenSource>> pickScreen(QWidget *context) override;

    // The test pattern of a frame number.
    static QImage testPattern(int frame, const QString &label);

protected:
    void connected() override;

private:
    void paintFrames();

    ClockTimer *_frames = nullptr;
    ClockTimer *_voices = nullptr;
    int _frame = 0;
    int _speaker = 0;
};

namespace stand_in_room {

// The claims of a token made of three dot-separated parts whose middle part is URL-safe Base64 of a
// JSON map; an empty map for anything else.
Json tokenClaims(const QString &token);

} // namespace stand_in_room
