#include "core/communications/ring_tone.h"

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

namespace ring_tone {

std::unique_ptr<RingPlayer> soundEffectPlayer() {
    return std::make_unique<SoundEffectRing>();
}

} // namespace ring_tone
