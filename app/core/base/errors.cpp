/*
 * Builds the exception types and reduces a caught error to one sentence. Each constructor keeps
 * its message twice, as a QString for the screens and as a std::string, so that the pointer what()
 * returns stays valid as long as the exception lives.
 */
#include "core/base/errors.h"

// Fields that are not a JSON object are replaced by an empty one, so fields() starts out as an
// object. The text for _what comes from _message, since the parameter has already been moved from;
// this needs _message declared before _what.
ApiException::ApiException(int status, QString code, QString message, Json fields)
    : _status(status)
    , _code(std::move(code))
    , _message(std::move(message))
    , _fields(fields.is_object() ? std::move(fields) : Json::object())
    , _what(_message.toStdString()) {}

FormatException::FormatException(QString message) : _message(std::move(message)), _what(_message.toStdString()) {}

StateException::StateException(QString message) : _message(std::move(message)), _what(_message.toStdString()) {}

PlatformException::PlatformException(QString code, QString message, Json details)
    : _code(std::move(code)), _message(std::move(message)), _details(std::move(details)), _what(_message.toStdString()) {}

namespace api {

QString networkMessage() {
    return QStringLiteral("Unable to reach your workspace. Check your connection and try again.");
}
QString cancelledMessage() { return QStringLiteral("This session has ended."); }
QString invalidResponseMessage() { return QStringLiteral("The workspace returned an unexpected response."); }
QString requestFailedMessage() { return QStringLiteral("The request could not be completed."); }

ApiException networkError() { return ApiException(0, kNetworkCode, networkMessage()); }
ApiException cancelledError() { return ApiException(0, kCancelledCode, cancelledMessage()); }

QString errorText(const std::exception &error) {
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) return api->message();
    if (const auto *format = dynamic_cast<const FormatException *>(&error)) return format->message();
    if (const auto *state = dynamic_cast<const StateException *>(&error)) return state->message();
    if (const auto *platform = dynamic_cast<const PlatformException *>(&error)) {
        // A platform service may give no message; its code is then shown instead.
        return platform->message().isEmpty() ? platform->code() : platform->message();
    }
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr &error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error) return requestFailedMessage();
    try {
        // An exception_ptr gives no direct access to its object; throwing it again lets the
        // overload above examine it.
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return errorText(caught);
    } catch (...) {
        return requestFailedMessage();
    }
}

} // namespace api
