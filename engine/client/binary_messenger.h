#pragma once
// The C++ side of the engine's messenger for the application library and the plug-ins: sends
// byte messages on named channels and receives them, over the plain C messenger of engine_api.h.

#include "engine_api.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace engine {

// Answers one delivered message. Move-only; answers at most once, and answers with the empty
// reply when it is destroyed unanswered, so a sender never waits for a forgotten message.
class Responder {
public:
    Responder(OrvelMessenger *messenger, OrvelResponseId response) : _messenger(messenger), _response(response) {}
    Responder(Responder &&other) noexcept;
    Responder &operator=(Responder &&other) noexcept;
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;
    ~Responder();

    void respond(std::span<const std::uint8_t> reply);
    bool answered() const { return _messenger == nullptr; }

private:
    OrvelMessenger *_messenger;
    OrvelResponseId _response;
};

// A non-owning view of the engine's messenger; cheap to copy.
class BinaryMessenger {
public:
    // Receives the reply: empty for the empty reply. Not called when the messenger shuts down
    // before the answer comes.
    using ReplyHandler = std::function<void(std::span<const std::uint8_t> reply)>;
    using MessageHandler = std::function<void(std::span<const std::uint8_t> message, Responder responder)>;

    explicit BinaryMessenger(OrvelMessenger *messenger) : _messenger(messenger) {}

    // False when the messenger refused the message; the reply handler is then never called.
    bool send(const std::string &channel, std::span<const std::uint8_t> message, ReplyHandler reply = {}) const;
    // Replaces the channel's handler; an empty handler removes it. The handler is kept by the
    // messenger until it is replaced, removed or the engine shuts down.
    void setMessageHandler(const std::string &channel, MessageHandler handler) const;

    OrvelMessenger *raw() const { return _messenger; }

private:
    OrvelMessenger *_messenger;
};

} // namespace engine
