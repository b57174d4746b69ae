/*
 * Turns method calls into byte messages and back, for the receiving and the calling side. An
 * incoming message is decoded and handed to the handler with a ChannelResult, which owns the
 * responder and encodes whatever answer it is given. An outgoing call leaves its MethodResult
 * waiting in the reply callback, where the decoded envelope picks one of the three answers. The
 * public methods of MethodResult let just the first answer through to the virtual hooks.
 */
#include "method_channel.h"

#include <exception>

namespace engine {
namespace {

// Answers a delivered call through the messenger in the standard method codec.
class ChannelResult : public MethodResult {
public:
    explicit ChannelResult(Responder responder) : _responder(std::move(responder)) {}

protected:
    void onSuccess(const EncodableValue &result) override {
        respond([&] { return method_codec::encodeSuccessEnvelope(result); });
    }
    void onError(const std::string &code, const std::string &message, const EncodableValue &details) override {
        respond([&] { return method_codec::encodeErrorEnvelope(code, message, details); });
    }
    // Zero bytes are what decodeEnvelope reads as NotImplemented. A responder destroyed unanswered
    // sends the same, so a dropped result looks no different to the caller.
    void onNotImplemented() override { _responder.respond({}); }

private:
    // The encoder comes in as a callable so that it runs inside the try. Nothing has been sent
    // when it throws, so the responder can still carry the error envelope instead.
    template <typename Encode> void respond(Encode encode) {
        std::vector<std::uint8_t> reply;
        try {
            reply = encode();
        } catch (const std::exception &failure) {
            // A value the codec cannot carry (nested too deeply) still gets an answer.
            reply = method_codec::encodeErrorEnvelope("invalid_value", failure.what(), {});
        }
        _responder.respond(reply);
    }

    Responder _responder;
};

} // namespace

void MethodResult::success(const EncodableValue &result) {
    // The flag is set before the hook runs, so a hook that throws or calls back into this object
    // cannot give a second answer. After success(), a later error() sees true and returns.
    if (std::exchange(_answered, true)) return;
    onSuccess(result);
}

void MethodResult::error(const std::string &code, const std::string &message, const EncodableValue &details) {
    if (std::exchange(_answered, true)) return;
    onError(code, message, details);
}

void MethodResult::notImplemented() {
    if (std::exchange(_answered, true)) return;
    onNotImplemented();
}

void MethodResultFunctions::onSuccess(const EncodableValue &result) {
    // Calling an empty std::function throws, hence the test. The answer still counts as given.
    if (_success) _success(result);
}

void MethodResultFunctions::onError(const std::string &code, const std::string &message,
                                    const EncodableValue &details) {
    if (_error) _error(code, message, details);
}

void MethodResultFunctions::onNotImplemented() {
    if (_notImplemented) _notImplemented();
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        _messenger.setMessageHandler(_name, {});
        return;
    }
    // The lambda owns the handler and does not capture this, which lets it outlive the channel
    // object.
    _messenger.setMessageHandler(
        _name, [handler = std::move(handler)](std::span<const std::uint8_t> message, Responder responder) {
            auto call = method_codec::decodeMethodCall(message);
            if (!call) return; // the responder answers the empty reply as it goes
            try {
                // The result may be kept for later, but the call is a local of this lambda: a
                // handler that answers later must copy the arguments it needs.
                handler(*call, std::make_unique<ChannelResult>(std::move(responder)));
            } catch (...) {
                // Nothing may unwind into the engine. A result the handler dropped on the way out
                // has answered not implemented; one it kept still answers later.
            }
        });
}

bool MethodChannel::invokeMethod(const std::string &method, const EncodableValue &arguments,
                                 std::unique_ptr<MethodResult> result) const {
    // Arguments nested too deeply make this throw to the caller, before anything is sent.
    const auto message = method_codec::encodeMethodCall({method, arguments});
    if (!result) return _messenger.send(_name, message);
    // std::function needs a copyable callable, and a lambda holding a unique_ptr is not one. If
    // the send is refused, the result is destroyed without an answer.
    std::shared_ptr<MethodResult> shared(std::move(result));
    return _messenger.send(_name, message, [shared](std::span<const std::uint8_t> reply) {
        const auto decoded = method_codec::decodeEnvelope(reply);
        if (!decoded) {
            shared->error("invalid_reply", "The reply could not be decoded.");
            return;
        }
        switch (decoded->kind) {
        case MethodReply::Kind::Success:
            shared->success(decoded->value);
            break;
        case MethodReply::Kind::Error:
            shared->error(decoded->errorCode, decoded->errorMessage, decoded->value);
            break;
        case MethodReply::Kind::NotImplemented:
            shared->notImplemented();
            break;
        }
    });
}

} // namespace engine
