#pragma once
// The held write: the guard of one write action of a form, dialog or controller (submitting a
// request, deciding an approval, posting a comment, ...). Each distinct request gets a fresh request
// id (net::newRequestId), sent as "Idempotency-Key"; while the outcome of a request is unknown (no
// reply, status 0, 500 and above, or a 2xx reply that cannot be read) the id is kept, so a retry
// repeats the very same request under the very same id and the server can recognise it. A refusal
// the server answered (4xx) drops the id, and so does a success. A second start while a request
// runs is refused, and so is a different request while the previous outcome is unknown.
//
//     BusinessWrite _submit;                          // one per form
//     BusinessWriteOptions options{.body = draft};    // a named local: see async.h on g++ 12
//     Json saved = co_await _submit.run(client, path, std::move(options));
//     ... on failure: _submit.uncertain() tells whether it may have taken effect.
//
// A write that is not one ApiClient::request (a multipart upload, a body with files) names itself
// by a signature and starts its own request under the id it is given:
//
//     co_await _upload.send(signature, [&](const QString &requestId) {
//         return client.uploadFiles(path, field, files, fields, {.requestId = requestId});
//     });
//
// Records that each have their write (one per staff record, per register line, per member) use the
// keyed form; a busy or uncertain key refuses as above while the other keys go ahead, and a key
// whose write settled is forgotten:
//
//     BusinessWrites _writes;                          // one per screen or controller
//     co_await _writes.run(client, QStringLiteral("record:%1").arg(id), path, std::move(options));
//     if (_writes.uncertain(key)) ... only "Retry" may be offered for that record.
//
// Never stored by itself: a retry after a restart is a new request, unless its owner stored the
// id and hands it back with hold(). The objects may be destroyed while a request runs; the request
// still ends for its caller.

#include "core/base/json.h"
#include "core/net/api_client.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Its default body owns memory: an awaited run() is given a named one, never the default
// argument (see async.h on g++ 12).
struct BusinessWriteOptions {
    QString method = QStringLiteral("POST");
    Json body = Json::object();
    // The client's time-out; not part of what makes two requests the same.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

class BusinessWrite {
public:
    // Starts the request under the id given; it must have started sending when it returns.
    using Start = std::function<QCoro::Task<Json>(const QString &requestId)>;

    BusinessWrite();
    BusinessWrite(const BusinessWrite &) = delete;
    BusinessWrite &operator=(const BusinessWrite &) = delete;

    // The id of the pending request: a version 4 UUID in lower-case canonical form, or none.
    std::optional<QString> requestId() const;
    // What names the pending request (for run(): the JSON text of [method, path, body]), or none.
    std::optional<QString> signature() const;
    // A request is being sent and its reply awaited.
    bool busy() const;
    // The last request failed in a way that may have taken effect on the server.
    bool uncertain() const;

    // Sends through ApiClient::request with the request id. Everything up to sending happens before
    // the first suspension, so a second call made right after the first always sees busy(). Refusals
    // are FormatExceptions; failures of the request reach the caller unchanged.
    QCoro::Task<Json> run(ApiClient &client, QString path, BusinessWriteOptions options = {});
    // The same for a request the caller starts itself; two sends are the same request when their
    // signatures are equal.
    QCoro::Task<Json> send(QString signature, Start start);

    // For a caller that sends and awaits by itself: begin() refuses or marks the request sent and
    // gives its id; end() settles it with the outcome (no failure: a success).
    QString begin(const QString &signature);
    void end(const std::exception_ptr &failure);

    // Holds a request whose outcome is not known from before, under its signature and id (one its
    // owner kept on the device, or prepared before its first send): the next send of that
    // signature goes out under that id, and any other is refused until it settles.
    void hold(QString signature, QString requestId);
    // Drops what is held, once the caller learnt the outcome another way (a fresh read shows what
    // the server holds) or the user chose something else. A request still running then settles only
    // itself.
    void forget();

private:
    struct State;
    // Awaits the request and settles the state, which it holds, so the owner may go away first.
    static QCoro::Task<Json> settle(std::shared_ptr<State> state, QCoro::Task<Json> sending);

    std::shared_ptr<State> _state;
};

// The held writes of records, one per key: see the top of this file.
class BusinessWrites {
public:
    BusinessWrites();
    BusinessWrites(const BusinessWrites &) = delete;
    BusinessWrites &operator=(const BusinessWrites &) = delete;

    // As BusinessWrite::run and send, under the key's write.
    QCoro::Task<Json> run(ApiClient &client, QString key, QString path, BusinessWriteOptions options = {});
    QCoro::Task<Json> send(QString key, QString signature, BusinessWrite::Start start);

    // The key's write runs, or its outcome is unknown.
    bool holds(const QString &key) const;
    bool busy(const QString &key) const;
    bool uncertain(const QString &key) const;
    std::optional<QString> requestId(const QString &key) const;
    // Drops the key's write (see BusinessWrite::forget).
    void forget(const QString &key);
    void clear();

private:
    using Writes = QHash<QString, std::shared_ptr<BusinessWrite>>;
    std::shared_ptr<BusinessWrite> writeOf(const QString &key);
    static QCoro::Task<Json> settle(std::shared_ptr<Writes> writes, QString key, std::shared_ptr<BusinessWrite> write,
                                    QCoro::Task<Json> sending);

    std::shared_ptr<Writes> _writes;
};

namespace business {

// The refusals of run(), for guards built around a BusinessWrite that refuse the same way before
// they reach it.
QString alreadyRunningMessage();
QString retryFirstMessage();

// Whether a failed write may have taken effect: anything but an ApiException, status 0, status 500
// and above, or "invalid_response" with a status from 200 to 299.
bool isUncertainBusinessWrite(const std::exception &error);
bool isUncertainBusinessWrite(const std::exception_ptr &error);

} // namespace business
