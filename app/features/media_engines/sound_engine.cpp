// The sound engine's library: the composer's recorder and the incoming-call ring tone, both through
// Qt Multimedia (and through it the sound server's and the codecs' libraries).

#include "core/communications/ring_tone.h"
#include "engine_api.h"
#include "core/chat/voice_recording.h"
#include "features/media_engines/media_engines.h"
#include "features/media_engines/multimedia_recorder.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class SoundEffectRing final : public RingPlayer {
public:
    SoundEffectRing() {
        _effect.setSource(QUrl(QLatin1String(ring_tone::kAsset)));
        _effect.setLoopCount(QSoundEffect::Infinite);
    }
    ~SoundEffectRing() override { _effect.stop(); }

    void loop() override { _effect.play(); }
    void stop() override { _effect.stop(); }

private:
    QSoundEffect _effect;
};

} // namespace

namespace media_engines {

void installSound() {
    voice_recording::setRecorderFactory([] { return std::unique_ptr<AudioRecorder>(new MultimediaRecorder); });
    ring_tone::setSoundEffectFactory([] { return std::unique_ptr<RingPlayer>(new SoundEffectRing); });
}

} // namespace media_engines

extern "C" ORVEL_EXPORT void orvel_install_sound() { media_engines::installSound(); }
