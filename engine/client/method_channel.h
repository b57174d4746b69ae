#pragma once
// Method channels: named channels on which method calls travel in the standard method codec.

#include "binary_messenger.h"
#include "encodable_value.h"
#include "method_codec.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

// The answer to one method call, given at most once: later answers are ignored.
class MethodResult {
public:
    MethodResult() = default;
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;
    virtual ~MethodResult() = default;

    void success(const EncodableValue &result = EncodableValue());
    void error(const std::string &code, const std::string &message = {}, const EncodableValue &details = {});
    void notImplemented();
    bool answered() const { return _answered; }

protected:
    virtual void onSuccess(const EncodableValue &result) = 0;
    virtual void onError(const std::string &code, const std::string &message, const EncodableValue &details) = 0;
    virtual void onNotImplemented() = 0;

private:
    bool _answered = false;
};

// A result that hands the answer to functions; any of them may be empty.
class MethodResultFunctions : public MethodResult {
public:
    using Success = std::function<void(const EncodableValue &result)>;
    using Error = std::function<void(const std::string &code, const std::string &message, const EncodableValue &details)>;
    using NotImplemented = std::function<void()>;

    MethodResultFunctions(Success success, Error error, NotImplemented notImplemented)
        : _success(std::move(success)), _error(std::move(error)), _notImplemented(std::move(notImplemented)) {}

protected:
    void onSuccess(const EncodableValue &result) override;
    void onError(const std::string &code, const std::string &message, const EncodableValue &details) override;
    void onNotImplemented() override;

private:
    Success _success;
    Error _error;
    NotImplemented _notImplemented;
};

class MethodChannel {
public:
    // The handler owns the result and answers it exactly once, now or later; a result dropped
    // unanswered answers not implemented.
    using MethodCallHandler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(BinaryMessenger messenger, std::string name) : _messenger(messenger), _name(std::move(name)) {}

    const std::string &name() const { return _name; }

    // Replaces the channel's handler; an empty handler removes it. The handler stays with the
    // messenger after this object is gone. A message that does not decode as a method call is
    // answered with the empty reply and never reaches the handler.
    void setMethodCallHandler(MethodCallHandler handler) const;

    // Sends a call; the result (may be null) receives the reply. A reply that does not decode
    // arrives as the error "invalid_reply". False when the messenger refused the call.
    bool invokeMethod(const std::string &method, const EncodableValue &arguments = {},
                      std::unique_ptr<MethodResult> result = nullptr) const;

private:
    BinaryMessenger _messenger;
    std::string _name;
};

} // namespace engine
