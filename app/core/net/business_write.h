#pragma once
// The guard of one write action of a form, dialog or controller (submitting a request, deciding an
// approval, clocking in, ...). Each distinct request gets a fresh request id, sent as
// "Idempotency-Key"; while the outcome of a request is unknown the id is kept, so a retry repeats
// the very same request under the very same id and the server can recognise it. A second start
// while a request runs is refused, and so is a different request while the previous outcome is
// unknown.
//
//     BusinessWrite _submit;                          // one per form, or one per action key
//     BusinessWriteOptions options{.body = draft};    // a named local: see async.h on g++ 12
//     Json saved = co_await _submit.run(client, path, std::move(options));
//     ... on failure: _submit.uncertain() tells whether it may have taken effect.
//
// Never stored: a retry after a restart is a new request. The object may be destroyed while its
// request runs; the request still ends for its caller.

#include "core/base/json.h"
#include "core/net/api_client.h"

#include <QString>
#include <chrono>
#include <exception>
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
    BusinessWrite();
    BusinessWrite(const BusinessWrite &) = delete;
    BusinessWrite &operator=(const BusinessWrite &) = delete;

    // The id of the pending request: a version 4 UUID in lower-case canonical form, or none.
    std::optional<QString> requestId() const;
    // The JSON text of [method, path, body] of the pending request, or none.
    std::optional<QString> signature() const;
    // A request is being sent and its reply awaited.
    bool busy() const;
    // The last request failed in a way that may have taken effect on the server.
    bool uncertain() const;

    // Sends through ApiClient::request with the request id. Everything up to sending happens before
    // the first suspension, so a second call made right after the first always sees busy(). Refusals
    // are FormatExceptions; failures of the request reach the caller unchanged.
    QCoro::Task<Json> run(ApiClient &client, QString path, BusinessWriteOptions options = {});

private:
    struct State;
    // Awaits the request and settles the state, which it holds, so the owner may go away first.
    static QCoro::Task<Json> settle(std::shared_ptr<State> state, QCoro::Task<Json> sending);

    std::shared_ptr<State> _state;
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
