/*
 * Fetches one address over HTTP into a target, picking up where it stopped after a dropped or
 * stalled connection. downloadTo is the retry loop; each round runs downloadAttempt, which sends
 * the request, checks the reply head, then moves the body chunk by chunk into the target.
 * AttemptWatch turns reply signals, the timer and cancellation into one wake-up that the attempt
 * awaits. The loop learns how far a failed attempt came through the shared `committed` record, so
 * a failure before an accepted reply leaves the earlier position as it was. Which exception leaves
 * an attempt decides whether it is retried.
 */
#include "core/files/download.h"

#include "core/base/async.h"
#include "core/net/http.h"

#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>

std::optional<double> DownloadProgress::fraction() const {
    if (!total || *total <= 0) return std::nullopt;
    return std::clamp(static_cast<double>(received) / static_cast<double>(*total), 0.0, 1.0);
}

struct DownloadCancellation::State {
    bool cancelled = false;
    int nextId = 0;
    // Ids only grow, so the map runs the callbacks in the order they subscribed.
    QMap<int, std::function<void()>> listeners;
};

DownloadCancellation::DownloadCancellation() : _state(std::make_shared<State>()) {}

void DownloadCancellation::cancel() {
    if (_state->cancelled) return;
    _state->cancelled = true;
    // The flag is set and the map emptied before any callback runs, so a callback may cancel
    // again, subscribe or unsubscribe without disturbing this walk, and none runs twice.
    const auto listeners = std::exchange(_state->listeners, {});
    for (const auto &listener : listeners) listener();
}

bool DownloadCancellation::cancelled() const { return _state->cancelled; }

void DownloadCancellation::check() const {
    if (_state->cancelled) throw DownloadCancelled();
}

int DownloadCancellation::subscribe(std::function<void()> callback) const {
    if (_state->cancelled) {
        callback();
        // Ids start at 0, so unsubscribing -1 later removes nothing.
        return -1;
    }
    const int id = _state->nextId++;
    _state->listeners.insert(id, std::move(callback));
    return id;
}

void DownloadCancellation::unsubscribe(int id) const { _state->listeners.remove(id); }

namespace download {

QString changedMessage() { return QStringLiteral("The file changed during download. Please retry."); }
QString incompleteMessage() { return QStringLiteral("The downloaded file is incomplete. Please retry."); }
QString stalledMessage() { return QStringLiteral("The download stopped responding. Check your connection and retry."); }
QString interruptedMessage() { return QStringLiteral("The download was interrupted. Check your connection and retry."); }

QString statusMessage(int status) {
    if (status == 401 || status == 403) {
        return QStringLiteral("This download is no longer available. Reopen the file and try again.");
    }
    if (status == 404) return QStringLiteral("This file is no longer available.");
    return QStringLiteral("The server could not download this file. Please retry.");
}

namespace {

// Upper bound of one read, and so of one write to the target; a read returns less when less is
// buffered.
constexpr qint64 kDownloadChunkBytes = 256 * 1024;

// A wait that ran past its limit (the head, or the gap between two chunks).
struct DownloadTimedOut {};

// Follows one reply for one attempt: wakes its reader when the head arrives, data arrives, the
// reply ends, the limit passes or the download is cancelled. Ending the attempt aborts the reply.
class AttemptWatch final : public QObject {
public:
    AttemptWatch(QNetworkReply *reply, Clock &clock, DownloadCancellation cancellation, bool followsRedirects)
        : _reply(reply), _timer(clock.createTimer(this)), _cancellation(std::move(cancellation)),
          _followsRedirects(followsRedirects) {
        _timer->setSingleShot(true);
        connect(reply, &QNetworkReply::metaDataChanged, this, &AttemptWatch::wake);
        connect(reply, &QNetworkReply::readyRead, this, &AttemptWatch::wake);
        connect(reply, &QNetworkReply::finished, this, &AttemptWatch::wake);
        connect(_timer, &ClockTimer::timeout, this, [this] {
            _timedOut = true;
            wake();
        });
        // cancel() moves the listeners out before running them, so unsubscribing in the destructor
        // cannot stop a callback already in that list. The guarded pointer turns such a late call
        // into nothing.
        QPointer self(this);
        _subscription = _cancellation.subscribe([self] {
            if (self) self->wake();
        });
    }
    ~AttemptWatch() override {
        _cancellation.unsubscribe(_subscription);
        // Disconnected before abort, because abort emits finished and would wake a watch that is
        // being destroyed.
        _reply->disconnect(this);
        if (!_reply->isFinished()) _reply->abort();
        _reply->deleteLater();
    }

    bool headArrived() const {
        // A connection that fails before any status also ends the wait; the attempt then finds no
        // status and throws.
        if (_reply->isFinished()) return true;
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return false;
        // A redirect that the client follows is not the answer yet.
        return !(_followsRedirects && status.toInt() >= 300 && status.toInt() < 400);
    }
    // A finished reply counts as ready, so the reader wakes at the end of the body as well as for
    // data.
    bool dataReady() const { return _reply->bytesAvailable() > 0 || _reply->isFinished(); }

    // Waits until the test holds, the limit passes (DownloadTimedOut) or the download is cancelled.
    QCoro::Task<> until(bool (AttemptWatch::*test)() const, std::chrono::milliseconds limit) {
        _timedOut = false;
        // Restarted by each call, so the idle limit covers one gap between chunks and not the
        // whole body.
        _timer->start(limit);
        const auto stop = qScopeGuard([this] { _timer->stop(); });
        while (!(this->*test)() && !_cancellation.cancelled() && !_timedOut) {
            // One wake serves several signals, so the test is repeated after each, with a fresh
            // completer every round. Nothing suspends between the test and the wait, so no signal
            // is lost there.
            _woken = async::Completer<>();
            auto woken = _woken.future();
            co_await std::move(woken);
        }
        // Data that arrived together with the time-out wins. Cancellation returns normally, which
        // is why callers run check() right after the wait.
        if (_timedOut && !(this->*test)() && !_cancellation.cancelled()) throw DownloadTimedOut{};
    }

private:
    void wake() { _woken.complete(); }

    QNetworkReply *_reply;
    ClockTimer *_timer;
    DownloadCancellation _cancellation;
    bool _followsRedirects;
    int _subscription = -1;
    async::Completer<> _woken;
    bool _timedOut = false;
};

std::optional<QByteArray> downloadValidatorOf(const QNetworkReply &reply) {
    const QByteArray etag = reply.rawHeader("ETag");
    // If-Range needs a strong validator, so a weak tag such as W/"a1" is passed over in favour of
    // Last-Modified.
    if (!etag.isEmpty() && !etag.startsWith("W/")) return etag;
    const QByteArray modified = reply.rawHeader("Last-Modified");
    if (!modified.isEmpty()) return modified;
    return std::nullopt;
}

// `received` is both the number of bytes in the target and the offset the next request asks for,
// so the two must stay equal.
struct DownloadLoopState {
    int64_t received = 0;
    std::optional<QByteArray> validator;
    std::optional<int64_t> total;
};

// One attempt. Once the reply is accepted and bytes may reach the target, `committed` holds what the
// loop carries into the next attempt should this one fail.
QCoro::Task<> downloadAttempt(QNetworkAccessManager *client, QUrl address, std::shared_ptr<DownloadTarget> target,
                      DownloadCancellation cancellation, Headers headers, ProgressCallback onProgress, Clock *clock,
                      Limits limits, DownloadLoopState state, std::shared_ptr<std::optional<DownloadLoopState>> committed) {
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         headers.isEmpty() ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : headers) request.setRawHeader(name, value);
    // Byte counts, range offsets and Content-Length must all refer to the file's own bytes, not to
    // a compressed form. Set after the caller's headers so that it prevails over them.
    request.setRawHeader("Accept-Encoding", "identity");
    const bool resuming = state.received > 0 && state.validator.has_value();
    // With 1000 bytes held this asks for "bytes=1000-". If-Range makes a server whose file has
    // changed answer 200 with the whole new file instead of a 206 that would not fit the bytes
    // held.
    if (resuming) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(state.received) + '-');
        request.setRawHeader("If-Range", *state.validator);
    }
    if (onProgress) onProgress({state.received, state.total});

    auto *reply = client->get(request);
    // The redirect flag must follow the same test as the request's policy: otherwise the watch
    // would wait past a redirect that nobody follows. Its destructor releases the reply on every
    // way out.
    AttemptWatch watch(reply, *clock, cancellation, headers.isEmpty());
    co_await watch.until(&AttemptWatch::headArrived, limits.head);
    cancellation.check();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came; HttpException lets downloadTo try again, unlike
    // the DownloadFailure thrown for a refused status.
    if (!statusAttribute.isValid()) {
        if (http::isTransportFailure(reply->error(), 0) || reply->error() != QNetworkReply::NoError) {
            throw HttpException(reply->errorString().toStdString());
        }
        throw HttpException("The connection closed without a reply.");
    }
    const int status = statusAttribute.toInt();
    const std::optional<QByteArray> validator = downloadValidatorOf(*reply);
    int64_t offset = 0;
    std::optional<int64_t> total;
    std::optional<QByteArray> keptValidator;
    // A 206 that was not asked for falls through to the status failure below.
    if (status == 206 && resuming) {
        static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
        const auto match = pattern.match(QString::fromLatin1(reply->rawHeader("Content-Range")));
        bool accepted = match.hasMatch();
        if (accepted) {
            const int64_t first = match.captured(1).toLongLong();
            const int64_t last = match.captured(2).toLongLong();
            const int64_t size = match.captured(3).toLongLong();
            // The range must start at the bytes held and run to the end: with 1000 held of 5000,
            // "bytes 1000-4999/5000" passes and "bytes 1000-2999/5000" does not. A reply without a
            // validator is accepted, one with a different validator is not.
            accepted = first == state.received && size == last + 1 && (!state.total || *state.total == size) &&
                       (!validator || validator == state.validator);
            total = size;
        }
        if (!accepted) throw DownloadFailure(changedMessage());
        offset = state.received;
        keptValidator = state.validator;
    } else if (status != 200) {
        throw DownloadFailure(statusMessage(status), status);
    } else {
        // A 200 carries the file from byte 0, so what an earlier attempt wrote must go first.
        if (state.received > 0) co_await target->reset();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Without a Content-Length the total stays unknown and both length checks below are
        // skipped.
        if (length.isValid()) total = length.toLongLong();
        keptValidator = validator;
    }
    *committed = DownloadLoopState{offset, keptValidator, total};
    if (onProgress) onProgress({offset, total});

    while (true) {
        co_await watch.until(&AttemptWatch::dataReady, limits.idle);
        cancellation.check();
        if (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kDownloadChunkBytes);
            // Checked before writing, so surplus bytes never reach the target: at 900 of 1000, a
            // chunk of 200 fails the download.
            if (total && offset + chunk.size() > *total) throw DownloadFailure(incompleteMessage());
            co_await target->write(chunk);
            // Advanced only once the write has succeeded, so the carried position never counts
            // bytes the target lacks.
            offset += chunk.size();
            *committed = DownloadLoopState{offset, keptValidator, total};
            if (onProgress) onProgress({offset, total});
            continue;
        }
        break; // finished with nothing left to read
    }
    cancellation.check();
    if (reply->error() != QNetworkReply::NoError && reply->error() != QNetworkReply::OperationCanceledError) {
        throw HttpException(reply->errorString().toStdString());
    }
    // A body that stops early without an error, say at 700 of 1000, is treated as a lost
    // connection, and the next attempt can ask for the rest.
    if (total && offset != *total) throw HttpException("The body ended before its length.");
}

} // namespace

// Time-outs and HttpException are retried at once, without a delay; anything else ends the
// download. Progress does not renew the attempts: the count covers the whole download.
QCoro::Task<> downloadTo(QNetworkAccessManager *client, QUrl address, std::shared_ptr<DownloadTarget> target,
                         DownloadCancellation cancellation, Headers headers, ProgressCallback onProgress, Clock *clock,
                         Limits limits) {
    if (!clock) clock = &Clock::system();
    DownloadLoopState state;
    int retries = 0;
    while (!cancellation.cancelled()) {
        auto committed = std::make_shared<std::optional<DownloadLoopState>>();
        std::exception_ptr error;
        bool timedOut = false;
        try {
            auto running = downloadAttempt(client, address, target, cancellation, headers, onProgress, clock, limits, state,
                                   committed);
            co_await std::move(running);
            co_return;
        } catch (const DownloadTimedOut &) {
            timedOut = true;
        } catch (const HttpException &) {
            // A transport failure: retried below like a time-out.
        } catch (...) {
            error = std::current_exception();
        }
        if (*committed) state = **committed;
        // Cancellation outranks whatever error the attempt ended with.
        if (cancellation.cancelled()) throw DownloadCancelled();
        if (error) std::rethrow_exception(error);
        // Bytes held without a validator cannot be matched to the file the server has now, so the
        // download ends even with attempts left. With nothing received, a retry simply starts
        // afresh.
        const bool partialWithoutValidator = state.received > 0 && !state.validator;
        // With 3 attempts, retries may reach 2; the third failure is reported.
        if (retries < limits.attempts - 1 && !partialWithoutValidator) {
            ++retries;
            continue;
        }
        throw DownloadFailure(timedOut ? stalledMessage() : interruptedMessage());
    }
    // Reached when the download was cancelled before its first attempt, so no request was sent.
    throw DownloadCancelled();
}

} // namespace download
