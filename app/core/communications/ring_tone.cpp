/*
 * Hands out ring players from one process-wide slot that holds the installed factory, and falls
 * back to a silent player, so callers get a non-null pointer.
 */
#include "core/communications/ring_tone.h"

#include "core/base/engine_library.h"

namespace {

EngineSlot<RingPlayerFactory> &soundSlot() {
    static EngineSlot<RingPlayerFactory> slot;
    return slot;
}

// Rings without a sound: the sound engine is missing.
class SilentRing final : public RingPlayer {
public:
    void loop() override {}
    void stop() override {}
};

} // namespace

namespace ring_tone {

void setSoundEffectFactory(RingPlayerFactory factory) { soundSlot().install(std::move(factory)); }

void setSoundEffectLoader(std::function<void()> loader) { soundSlot().setLoader(std::move(loader)); }

std::unique_ptr<RingPlayer> soundEffectPlayer() {
    if (const auto &factory = soundSlot().get()) {
        // An installed factory may still return null; the silent player then takes over.
        if (auto player = factory()) return player;
    }
    return std::make_unique<SilentRing>();
}

} // namespace ring_tone
