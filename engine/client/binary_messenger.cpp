/*
 * Carries C++ callables across a C interface that takes function pointers and a user-data pointer.
 * A handler is moved to the heap, passed over as that pointer, and cast back by the callbacks in
 * the anonymous namespace; the two delivery callbacks also stop exceptions there. Each incoming
 * message gets a Responder, which travels by move and whose messenger pointer doubles as its
 * "still unanswered" mark.
 */
#include "binary_messenger.h"

#include <memory>
#include <utility>

namespace engine {
namespace {

void deliverReply(const std::uint8_t *reply, std::size_t size, void *userData) {
    // Takes back the ownership that send gave up, so the handler is freed on each path out. A
    // second call with the same pointer would free it twice.
    std::unique_ptr<BinaryMessenger::ReplyHandler> handler(static_cast<BinaryMessenger::ReplyHandler *>(userData));
    if (!reply) return; // shut down before the answer: just free the handler
    try {
        (*handler)(std::span<const std::uint8_t>(reply, size));
    } catch (...) {
        // Nothing may unwind into the engine; a failing reply handler has nobody else to tell.
    }
}

struct HandlerRecord {
    OrvelMessenger *messenger;
    BinaryMessenger::MessageHandler handler;
};

void deliverMessage(const char *, const std::uint8_t *message, std::size_t size, OrvelResponseId response,
                    void *userData) {
    auto *record = static_cast<HandlerRecord *>(userData);
    Responder responder(record->messenger, response);
    try {
        record->handler(std::span<const std::uint8_t>(message, size), std::move(responder));
    } catch (...) {
        // The responder went into the handler; if it was not answered there, its destructor
        // has answered the empty reply during unwinding.
    }
}

void releaseHandler(void *userData) { delete static_cast<HandlerRecord *>(userData); }

} // namespace

// Clearing the source's pointer keeps its destructor from answering the same message again.
Responder::Responder(Responder &&other) noexcept
    : _messenger(std::exchange(other._messenger, nullptr)), _response(other._response) {}

Responder &Responder::operator=(Responder &&other) noexcept {
    if (this != &other) {
        // The message this object still holds would lose its answer when overwritten, so it gets
        // the empty reply first.
        if (_messenger) respond({});
        _messenger = std::exchange(other._messenger, nullptr);
        _response = other._response;
    }
    return *this;
}

Responder::~Responder() {
    if (_messenger) respond({});
}

void Responder::respond(std::span<const std::uint8_t> reply) {
    // Cleared before the call, so a second respond or the destructor finds null and sends nothing.
    auto *messenger = std::exchange(_messenger, nullptr);
    if (!messenger) return;
    messenger->respond(messenger->context, _response, reply.data(), reply.size());
}

bool BinaryMessenger::send(const std::string &channel, std::span<const std::uint8_t> message,
                           ReplyHandler reply) const {
    if (!_messenger) return false;
    if (!reply) return _messenger->send(_messenger->context, channel.c_str(), message.data(), message.size(), nullptr,
                                        nullptr) != 0;
    auto *handler = new ReplyHandler(std::move(reply));
    if (_messenger->send(_messenger->context, channel.c_str(), message.data(), message.size(), &deliverReply,
                         handler) != 0) {
        return true;
    }
    // deliverReply never runs for a refused message, so the handler has to be freed here.
    delete handler;
    return false;
}

void BinaryMessenger::setMessageHandler(const std::string &channel, MessageHandler handler) const {
    if (!_messenger) return;
    if (!handler) {
        _messenger->setHandler(_messenger->context, channel.c_str(), nullptr, nullptr, nullptr);
        return;
    }
    // The messenger pointer is stored beside the handler because deliverMessage receives nothing
    // else from which to build a Responder.
    auto *record = new HandlerRecord{_messenger, std::move(handler)};
    _messenger->setHandler(_messenger->context, channel.c_str(), &deliverMessage, record, &releaseHandler);
}

} // namespace engine
