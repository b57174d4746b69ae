#include "core/files/http_range_stream.h"

#include "core/account/session.h"
#include "core/net/api_client.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace http_range_stream {

namespace {

// What both sides share. The fields above the mutex are the UI thread's alone; those below it are
// read and written under the mutex.
struct State {
    QPointer<QNetworkAccessManager> http;
    QUrl address;
    download::Headers headers;
    QPointer<QNetworkReply> reply; // the client deletes its replies when it goes
    int replyGeneration = -1; // the generation the running request serves
    bool replyAnswered = false; // the running request's headers were taken

    std::mutex mutex;
    std::condition_variable changed;
    QByteArray buffer; // the bytes from `position` on, as far as they arrived
    qint64 position = 0;
    int generation = 0; // a new one for every request that starts elsewhere than where the last went
    bool requested = false;
    bool answered = false; // the server answered the first request with the item
    bool ended = false;    // the buffer holds everything up to the end
    bool failed = false;
    bool cancelled = false;
    qint64 total = -1;
    qint64 skip = 0;        // bytes still to drop from a body that started before the position
    bool pullAsked = false; // a pull is posted and has not run yet
};

using StatePtr = std::shared_ptr<State>;

// Runs on the UI thread, keeping the state alive until then.
void onUiThread(const StatePtr &state, void (*step)(const StatePtr &)) {
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(application, [state, step] { step(state); }, Qt::QueuedConnection);
}

void dropReply(State &state) {
    QNetworkReply *reply = state.reply.data();
    state.reply = nullptr;
    if (!reply) return;
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

void fail(State &state) {
    std::lock_guard lock(state.mutex);
    state.failed = true;
    state.changed.notify_all();
}

// The answer's headers: where its body starts, and the item's size.
void takeAnswer(const StatePtr &state, QNetworkReply *reply, qint64 from) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    static const QRegularExpression rangePattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    static const QRegularExpression unsatisfiedPattern(QStringLiteral("^bytes \\*/(\\d+)$"));
    const QString contentRange = QString::fromLatin1(reply->rawHeader("Content-Range")).trimmed();
    std::lock_guard lock(state->mutex);
    if (status == 206) {
        const auto match = rangePattern.match(contentRange);
        if (!match.hasMatch() || match.captured(1).toLongLong() != from) {
            state->failed = true;
        } else {
            state->total = match.captured(3).toLongLong();
            state->answered = true;
        }
    } else if (status == 200) {
        // The whole body: the range was ignored.
        state->skip = from;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) state->total = length.toLongLong();
        state->answered = true;
    } else if (status == 416 && from > 0) {
        // Asked from the end or past it: nothing more to read.
        const auto match = unsatisfiedPattern.match(contentRange);
        if (match.hasMatch()) state->total = match.captured(1).toLongLong();
        state->answered = true;
        state->ended = true;
        dropReply(*state);
    } else {
        state->failed = true;
    }
    if (state->failed) dropReply(*state);
    state->changed.notify_all();
}

// Moves what arrived into the buffer, up to the window.
void pull(const StatePtr &state) {
    QNetworkReply *reply = state->reply;
    std::unique_lock lock(state->mutex);
    state->pullAsked = false;
    if (!reply || state->replyGeneration != state->generation || state->failed || state->cancelled) return;
    while (state->skip > 0 && reply->bytesAvailable() > 0) {
        const QByteArray dropped = reply->read(std::min<qint64>(state->skip, 64 * 1024));
        state->skip -= dropped.size();
        if (dropped.isEmpty()) break;
    }
    if (state->skip > 0) return;
    const qint64 room = kWindow - state->buffer.size();
    if (room > 0 && reply->bytesAvailable() > 0) state->buffer.append(reply->read(room));
    if (reply->isFinished() && reply->bytesAvailable() == 0) {
        if (reply->error() == QNetworkReply::NoError) {
            state->ended = true;
        } else {
            state->failed = true;
        }
        lock.unlock();
        dropReply(*state);
        lock.lock();
    }
    state->changed.notify_all();
}

// Starts the request for the current generation from the position (dropping any other).
void request(const StatePtr &state) {
    qint64 from = 0;
    int generation = 0;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled || state->replyGeneration == state->generation) return;
        from = state->position;
        generation = state->generation;
    }
    dropReply(*state);
    if (!state->http) {
        fail(*state);
        return;
    }
    QNetworkRequest request(state->address);
    // The headers carry the token: they go to this address only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : state->headers) request.setRawHeader(name, value);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
    QNetworkReply *reply = state->http->get(request);
    reply->setReadBufferSize(kWindow);
    state->reply = reply;
    state->replyGeneration = generation;
    state->replyAnswered = false;
    {
        std::lock_guard lock(state->mutex);
        state->skip = 0;
    }
    const std::weak_ptr<State> weak = state;
    const auto current = [weak, reply]() -> StatePtr {
        StatePtr state = weak.lock();
        return state && state->reply == reply ? state : nullptr;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [current, reply, from] {
        StatePtr state = current();
        if (!state || state->replyAnswered) return;
        state->replyAnswered = true;
        takeAnswer(state, reply, from);
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [current] {
        if (StatePtr state = current()) pull(state);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [current, reply, from] {
        StatePtr state = current();
        if (!state) return;
        if (!state->replyAnswered) {
            state->replyAnswered = true;
            // No answer at all (a refused or dropped connection).
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
                dropReply(*state);
                fail(*state);
                return;
            }
            takeAnswer(state, reply, from);
            if (!current()) return;
        }
        pull(state);
    });
}

// The handle the player holds. Its last copy may go on any thread: the request is dropped on the
// UI thread.
class RangeStream final : public MediaStream {
public:
    explicit RangeStream(StatePtr state) : _state(std::move(state)) {}
    ~RangeStream() override {
        cancel();
        onUiThread(_state, [](const StatePtr &state) { dropReply(*state); });
    }

    bool start() override {
        std::unique_lock lock(_state->mutex);
        askForRequest();
        _state->changed.wait(lock, [this] { return _state->answered || _state->failed || _state->cancelled; });
        return _state->answered && !_state->failed && !_state->cancelled;
    }

    int64_t read(char *into, int64_t capacity) override {
        std::unique_lock lock(_state->mutex);
        askForRequest();
        _state->changed.wait(lock, [this] {
            return _state->cancelled || _state->failed || _state->ended || !_state->buffer.isEmpty();
        });
        if (_state->cancelled || (_state->failed && _state->buffer.isEmpty())) return -1;
        if (_state->buffer.isEmpty()) return 0;
        const qint64 count = std::min<qint64>(capacity, _state->buffer.size());
        std::memcpy(into, _state->buffer.constData(), static_cast<size_t>(count));
        _state->buffer.remove(0, count);
        _state->position += count;
        if (!_state->ended && !_state->pullAsked) {
            _state->pullAsked = true;
            onUiThread(_state, pull);
        }
        return count;
    }

    bool seek(int64_t offset) override {
        std::lock_guard lock(_state->mutex);
        if (_state->cancelled || offset < 0 || (_state->total >= 0 && offset > _state->total)) return false;
        const qint64 ahead = offset - _state->position;
        if (ahead >= 0 && ahead <= _state->buffer.size() && !_state->failed) {
            _state->buffer.remove(0, ahead);
            _state->position = offset;
            if (!_state->ended && !_state->pullAsked) {
                _state->pullAsked = true;
                onUiThread(_state, pull);
            }
            return true;
        }
        // Elsewhere: a request from there replaces the running one.
        _state->position = offset;
        _state->buffer.clear();
        _state->ended = false;
        _state->failed = false;
        ++_state->generation;
        _state->requested = true;
        onUiThread(_state, request);
        return true;
    }

    int64_t size() override {
        std::unique_lock lock(_state->mutex);
        askForRequest();
        _state->changed.wait(lock, [this] { return _state->answered || _state->failed || _state->cancelled; });
        return _state->total;
    }

    void cancel() override {
        std::lock_guard lock(_state->mutex);
        _state->cancelled = true;
        _state->changed.notify_all();
    }

private:
    // Under the mutex: the first read, size or start asks for the first request.
    void askForRequest() {
        if (_state->requested) return;
        _state->requested = true;
        onUiThread(_state, request);
    }

    StatePtr _state;
};

} // namespace

std::shared_ptr<MediaStream> open(QNetworkAccessManager *http, QUrl address, download::Headers headers) {
    auto state = std::make_shared<State>();
    state->http = http;
    state->address = std::move(address);
    state->headers = std::move(headers);
    return std::make_shared<RangeStream>(std::move(state));
}

std::shared_ptr<MediaStream> open(Session *session, QUrl address, download::Headers headers) {
    return open(session ? session->client().httpClient() : nullptr, std::move(address), std::move(headers));
}

std::shared_ptr<MediaStream> open(QObject &owner, QUrl address, download::Headers headers) {
    static const QString kOwnClient = QStringLiteral("httpRangeStreamClient");
    auto *http = owner.findChild<QNetworkAccessManager *>(kOwnClient, Qt::FindDirectChildrenOnly);
    if (!http) {
        http = new QNetworkAccessManager(&owner);
        http->setObjectName(kOwnClient);
    }
    return open(http, std::move(address), std::move(headers));
}

} // namespace http_range_stream
