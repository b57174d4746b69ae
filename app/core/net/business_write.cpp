#include "core/net/business_write.h"

#include "core/base/errors.h"

#include <QUuid>

struct BusinessWrite::State {
    std::optional<QString> requestId;
    std::optional<QString> signature;
    bool busy = false;
    bool uncertain = false;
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

QCoro::Task<Json> BusinessWrite::run(ApiClient &client, QString path, BusinessWriteOptions options) {
    if (_state->busy) throw FormatException(business::alreadyRunningMessage());
    const QString signature = json::toQString(
        json::dump(Json::array({options.method.toStdString(), path.toStdString(), options.body})));
    if (_state->uncertain && signature != _state->signature) throw FormatException(business::retryFirstMessage());
    if (signature != _state->signature) {
        _state->signature = signature;
        _state->requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    }
    _state->busy = true;
    // The request starts here, before this coroutine first suspends.
    auto sending = client.request(std::move(path), {.method = std::move(options.method),
                                                    .body = std::move(options.body),
                                                    .requestId = *_state->requestId,
                                                    .timeout = options.timeout});
    co_return co_await settle(_state, std::move(sending));
}

QCoro::Task<Json> BusinessWrite::settle(std::shared_ptr<State> state, QCoro::Task<Json> sending) {
    try {
        Json reply = co_await std::move(sending);
        state->uncertain = false;
        state->signature.reset();
        state->requestId.reset();
        state->busy = false;
        co_return reply;
    } catch (...) {
        state->uncertain = business::isUncertainBusinessWrite(std::current_exception());
        if (!state->uncertain) {
            state->signature.reset();
            state->requestId.reset();
        }
        state->busy = false;
        throw;
    }
}

namespace business {

bool isUncertainBusinessWrite(const std::exception &error) {
    const auto *api = dynamic_cast<const ApiException *>(&error);
    if (!api) return true;
    if (api->status() == 0 || api->status() >= 500) return true;
    return api->code() == QLatin1String(api::kInvalidResponseCode) && api->status() >= 200 && api->status() <= 299;
}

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
