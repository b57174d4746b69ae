#pragma once
// The ring tone of an incoming call: a short tone made at build time, looped until the player is
// stopped. The hub makes a player per ringing call through a factory, so tests count plays without
// a sound device.

#include <QString>
#include <functional>
#include <memory>

namespace ring_tone {

// The bundled tone (a WAV file in the application's resources).
inline constexpr auto kAsset = "qrc:/assets/incoming_call.wav";

} // namespace ring_tone

class RingPlayer {
public:
    virtual ~RingPlayer() = default;
    // Plays the tone over and over until stopped or destroyed.
    virtual void loop() = 0;
    virtual void stop() = 0;
};

using RingPlayerFactory = std::function<std::unique_ptr<RingPlayer>()>;

namespace ring_tone {

// A player of the bundled tone through the sound engine (Qt Multimedia, in a library of its own that
// is loaded on the first ring: core/base/engine_library.h); a machine without a sound device, or
// without that library, plays nothing.
std::unique_ptr<RingPlayer> soundEffectPlayer();
// Where the sound engine installs its player, and the loader that runs once, the first time a player
// is asked for while none is installed.
void setSoundEffectFactory(RingPlayerFactory factory);
void setSoundEffectLoader(std::function<void()> loader);

} // namespace ring_tone
