/*
 * Lets a write be retried under the same request id when its outcome is unclear. A BusinessWrite
 * keeps its pending request in a shared State: begin() refuses or marks it busy and gives the id,
 * and settling then drops the id or keeps it as uncertain. A running request holds the State
 * itself, so its owner may be replaced or destroyed meanwhile. BusinessWrites keeps one such guard
 * per key and adds a second settling step, which removes the key once its guard holds nothing.
 */
#include "core/net/business_write.h"

#include "core/base/errors.h"
#include "core/net/request_id.h"

struct BusinessWrite::State {
    std::optional<QString> requestId;
    std::optional<QString> signature;
    bool busy = false;
    bool uncertain = false;

    // A null failure means success and is tested first, because isUncertainBusinessWrite() must
    // not be given a null pointer. Id and signature go together: after a 409 the same signature
    // gets a new id, after a 503 both stay for the retry.
    void settle(const std::exception_ptr &failure) {
        uncertain = failure && business::isUncertainBusinessWrite(failure);
        if (!uncertain) {
            signature.reset();
            requestId.reset();
        }
        busy = false;
    }
};

namespace business {

QString alreadyRunningMessage() { return QStringLiteral("This action is already in progress."); }
QString retryFirstMessage() {
    return QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed.");
}

} // namespace business

BusinessWrite::BusinessWrite() : _state(std::make_shared<State>()) {}

std::optional<QString> BusinessWrite::requestId() const { return _state->requestId; }

std::optional<QString> BusinessWrite::signature() const { return _state->signature; }

bool BusinessWrite::busy() const { return _state->busy; }

bool BusinessWrite::uncertain() const { return _state->uncertain; }

QString BusinessWrite::begin(const QString &signature) {
    if (_state->busy) throw FormatException(business::alreadyRunningMessage());
    if (_state->uncertain && signature != _state->signature) throw FormatException(business::retryFirstMessage());
    // With nothing held the optional is empty and differs from any signature, so a new id is made.
    // An equal signature is a retry, or a request put in by hold(), and keeps its id.
    if (signature != _state->signature) {
        _state->signature = signature;
        _state->requestId = net::newRequestId();
    }
    _state->busy = true;
    return *_state->requestId;
}

void BusinessWrite::end(const std::exception_ptr &failure) { _state->settle(failure); }

void BusinessWrite::hold(QString signature, QString requestId) {
    if (_state->busy) throw FormatException(business::alreadyRunningMessage());
    _state->signature = std::move(signature);
    _state->requestId = std::move(requestId);
    _state->uncertain = true;
}

// A new State rather than cleared fields: a running send() still holds the old one and settles
// that, so it cannot alter a request begun after this call.
void BusinessWrite::forget() { _state = std::make_shared<State>(); }

QCoro::Task<Json> BusinessWrite::run(ApiClient &client, QString path, BusinessWriteOptions options) {
    // Must be built before start runs, since start moves method, path and body out; for the same
    // reason start can be called only once.
    QString signature = json::toQString(
        json::dump(Json::array({options.method.toStdString(), path.toStdString(), options.body})));
    // send() starts the request before it first suspends, while these parameters still live.
    Start start = [&client, &path, &options](const QString &requestId) {
        RequestOptions request{.method = std::move(options.method),
                               .body = std::move(options.body),
                               .requestId = requestId,
                               .timeout = options.timeout};
        return client.request(std::move(path), std::move(request));
    };
    co_return co_await send(std::move(signature), std::move(start));
}

QCoro::Task<Json> BusinessWrite::send(QString signature, Start start) {
    // Stays outside the try: a refusal thrown here must not settle the request that is still
    // running or held.
    const QString requestId = begin(signature);
    std::optional<QCoro::Task<Json>> sending;
    try {
        sending.emplace(start(requestId));
    } catch (...) {
        // start() threw before giving a task, so settle() has nothing to await; without this the
        // write would stay busy.
        _state->settle(std::current_exception());
        throw;
    }
    co_return co_await settle(_state, std::move(*sending));
}

QCoro::Task<Json> BusinessWrite::settle(std::shared_ptr<State> state, QCoro::Task<Json> sending) {
    try {
        Json reply = co_await std::move(sending);
        state->settle(nullptr);
        co_return reply;
    } catch (...) {
        state->settle(std::current_exception());
        throw;
    }
}

BusinessWrites::BusinessWrites() : _writes(std::make_shared<Writes>()) {}

std::shared_ptr<BusinessWrite> BusinessWrites::writeOf(const QString &key) {
    std::shared_ptr<BusinessWrite> &write = (*_writes)[key];
    if (!write) write = std::make_shared<BusinessWrite>();
    return write;
}

QCoro::Task<Json> BusinessWrites::run(ApiClient &client, QString key, QString path, BusinessWriteOptions options) {
    std::shared_ptr<BusinessWrite> write = writeOf(key);
    // The guard is used here before it is moved into settle(), which keeps it alive until the
    // request ends, even if the key is removed meanwhile.
    auto sending = write->run(client, std::move(path), std::move(options));
    return settle(_writes, std::move(key), std::move(write), std::move(sending));
}

QCoro::Task<Json> BusinessWrites::send(QString key, QString signature, BusinessWrite::Start start) {
    std::shared_ptr<BusinessWrite> write = writeOf(key);
    auto sending = write->send(std::move(signature), std::move(start));
    return settle(_writes, std::move(key), std::move(write), std::move(sending));
}

bool BusinessWrites::holds(const QString &key) const { return _writes->contains(key); }

bool BusinessWrites::busy(const QString &key) const {
    const auto found = _writes->constFind(key);
    return found != _writes->constEnd() && (*found)->busy();
}

bool BusinessWrites::uncertain(const QString &key) const {
    const auto found = _writes->constFind(key);
    return found != _writes->constEnd() && (*found)->uncertain();
}

std::optional<QString> BusinessWrites::requestId(const QString &key) const {
    const auto found = _writes->constFind(key);
    return found != _writes->constEnd() ? (*found)->requestId() : std::nullopt;
}

void BusinessWrites::forget(const QString &key) { _writes->remove(key); }

void BusinessWrites::clear() { _writes->clear(); }

QCoro::Task<Json> BusinessWrites::settle(std::shared_ptr<Writes> writes, QString key, std::shared_ptr<BusinessWrite> write,
                                         QCoro::Task<Json> sending) {
    // Only this write is forgotten: the key may have been dropped and written anew meanwhile.
    const auto forgetUnlessHeld = [&] {
        // A refused second call also ends here; the guard is then still busy with the first
        // request, so the key stays.
        const auto found = writes->constFind(key);
        if (found != writes->constEnd() && *found == write && !write->busy() && !write->uncertain()) writes->remove(key);
    };
    try {
        Json reply = co_await std::move(sending);
        forgetUnlessHeld();
        co_return reply;
    } catch (...) {
        forgetUnlessHeld();
        throw;
    }
}

namespace business {

bool isUncertainBusinessWrite(const std::exception &error) {
    const auto *api = dynamic_cast<const ApiException *>(&error);
    if (!api) return true;
    // A 302 or 422 is a definite answer and gives false. A 200 whose body cannot be read gives
    // true, because the server may have done the work.
    if (api->status() == 0 || api->status() >= 500) return true;
    return api->code() == QLatin1String(api::kInvalidResponseCode) && api->status() >= 200 && api->status() <= 299;
}

// The pointer must not be null, as there has to be an exception to rethrow. One not derived from
// std::exception tells nothing about the server, so it counts as uncertain.
bool isUncertainBusinessWrite(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return isUncertainBusinessWrite(caught);
    } catch (...) {
        return true;
    }
}

} // namespace business
