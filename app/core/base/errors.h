#pragma once
// The error types every asynchronous operation fails with. Each carries the one sentence a user is
// shown; api::errorText turns any caught error into that sentence.

#include "core/base/json.h"

#include <QString>
#include <exception>
#include <string>

// The one error of server access.
class ApiException : public std::exception {
public:
    ApiException(int status, QString code, QString message, Json fields = Json::object());

    int status() const { return _status; }
    const QString &code() const { return _code; }
    const QString &message() const { return _message; }
    const Json &fields() const { return _fields; }

    // The text form is the message alone.
    const char *what() const noexcept override { return _what.c_str(); }

private:
    int _status;
    QString _code;
    QString _message;
    Json _fields;
    std::string _what;
};

// Bad input: a value the user typed or a document that does not have the expected form.
class FormatException : public std::exception {
public:
    explicit FormatException(QString message);
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    std::string _what;
};

// An operation called in a state that does not allow it.
class StateException : public std::exception {
public:
    explicit StateException(QString message);
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    std::string _what;
};

// A failure reported by a platform service (the credential store, a native channel), passed on as
// the service gave it: its code, its message and its details (often an error number).
class PlatformException : public std::exception {
public:
    PlatformException(QString code, QString message, Json details = nullptr);

    const QString &code() const { return _code; }
    const QString &message() const { return _message; }
    const Json &details() const { return _details; }
    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _code;
    QString _message;
    Json _details;
    std::string _what;
};

namespace api {

// Codes and sentences the client itself raises.
inline constexpr auto kNetworkCode = "network";
inline constexpr auto kCancelledCode = "cancelled";
inline constexpr auto kInvalidResponseCode = "invalid_response";
inline constexpr auto kRequestFailedCode = "request_failed";
inline constexpr auto kAttachmentCode = "attachment";
inline constexpr auto kDownloadFailedCode = "download_failed";

QString networkMessage();         // "Unable to reach your workspace. Check your connection and try again."
QString cancelledMessage();       // "This session has ended."
QString invalidResponseMessage(); // "The workspace returned an unexpected response."
QString requestFailedMessage();   // "The request could not be completed."

ApiException networkError();
ApiException cancelledError();

// The one line a screen shows for any caught error.
QString errorText(const std::exception &error);
QString errorText(const std::exception_ptr &error);

} // namespace api
