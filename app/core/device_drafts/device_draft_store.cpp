#include "core/device_drafts/device_draft_store.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/base/worker_task.h"
#include "core/store/storage.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <map>
#include <stdexcept>

namespace {

Q_LOGGING_CATEGORY(lcDeviceDrafts, "orvel.drafts", QtWarningMsg)

// One write of a name that has not started: a newer write of the name takes its place.
struct PendingWrite {
    DeviceDraftStore::Encoder encode; // none, and no take: a removal
    // Makes the encoder when the write starts, instead of encode.
    DeviceDraftStore::Take take;
    int version = 1;
    bool queued = false;
    // Runs the pause; gone once the write is queued.
    QPointer<ClockTimer> timer;
    // Every caller whose value this write carries hears its outcome.
    async::Completer<> done;
};

using PendingPtr = std::shared_ptr<PendingWrite>;

// The encoder's text with its version, made by a worker thread.
QCoro::Task<QString> encodedApart(DeviceDraftStore::Encoder encode, int version) {
    return worker::run([encode = std::move(encode), version] {
        return device_drafts::withVersion(encode(), version);
    });
}

} // namespace

struct DeviceDraftStore::State {
    std::shared_ptr<Store> store;
    QString prefix;
    Clock *clock = nullptr;
    async::WriteChain chain;
    bool closed = false;
    // The newest write of each name that has not started.
    std::map<QString, PendingPtr> pending;
    // Parent of the pause timers.
    std::unique_ptr<QObject> timers = std::make_unique<QObject>();

    static QCoro::Task<> run(std::shared_ptr<State> state, QString key, PendingPtr write);
    static void queue(const std::shared_ptr<State> &state, const QString &key, const PendingPtr &write);
    static QCoro::Task<> enqueue(std::shared_ptr<State> state, QString key, DeviceDraftStore::Encoder encode,
                                 DeviceDraftStore::Take take, DeviceDraftWrite options);
    // Starts every paused write.
    static void startAll(const std::shared_ptr<State> &state);
};

QCoro::Task<> DeviceDraftStore::State::run(std::shared_ptr<State> state, QString key, PendingPtr write) {
    if (const auto found = state->pending.find(key); found != state->pending.end() && found->second == write) {
        state->pending.erase(found);
    }
    try {
        if (write->take) {
            DeviceDraftStore::Take take = std::move(write->take);
            write->take = nullptr;
            write->encode = take();
            if (!write->encode) {
                write->done.complete();
                co_return;
            }
        }
        if (write->encode) {
            // Taken out of the write: what it holds (megabytes) goes once the text is made.
            DeviceDraftStore::Encoder encode = std::move(write->encode);
            write->encode = nullptr;
            const QString text = co_await encodedApart(std::move(encode), write->version);
            co_await state->store->write(key, text);
        } else {
            co_await state->store->remove(key);
        }
    } catch (...) {
        write->done.fail(std::current_exception());
        co_return;
    }
    write->done.complete();
}

void DeviceDraftStore::State::queue(const std::shared_ptr<State> &state, const QString &key, const PendingPtr &write) {
    if (write->queued) return;
    write->queued = true;
    if (write->timer) {
        write->timer->stop();
        write->timer->deleteLater();
    }
    write->timer = nullptr;
    async::spawn(state->chain.enqueue([state, key, write] { return run(state, key, write); }));
}

void DeviceDraftStore::State::startAll(const std::shared_ptr<State> &state) {
    const auto pending = state->pending;
    for (const auto &[key, write] : pending) queue(state, key, write);
}

QCoro::Task<> DeviceDraftStore::State::enqueue(std::shared_ptr<State> state, QString key,
                                               DeviceDraftStore::Encoder encode, DeviceDraftStore::Take take,
                                               DeviceDraftWrite options) {
    if (options.version < 1) throw std::invalid_argument("a draft record's version is 1 or more");
    PendingPtr write;
    if (const auto found = state->pending.find(key); found != state->pending.end()) write = found->second;
    if (!write) {
        write = std::make_shared<PendingWrite>();
        state->pending[key] = write;
    }
    // A write that has not started yet carries the newest value; its outcome is this caller's too.
    write->encode = std::move(encode);
    write->take = std::move(take);
    write->version = options.version;
    if (!write->queued) {
        if (options.pause.count() <= 0 || (!write->encode && !write->take)) {
            queue(state, key, write);
        } else {
            if (!write->timer) {
                write->timer = state->clock->createTimer(state->timers.get());
                write->timer->setSingleShot(true);
                const std::weak_ptr<State> weak = state;
                QObject::connect(write->timer, &ClockTimer::timeout, write->timer, [weak, key, write] {
                    if (const auto live = weak.lock()) queue(live, key, write);
                });
            }
            write->timer->start(options.pause);
        }
    }
    return write->done.future();
}

DeviceDraftStore::DeviceDraftStore(std::shared_ptr<Store> store, QString keyPrefix, Clock &clock)
    : _state(std::make_shared<State>()) {
    _state->store = std::move(store);
    _state->prefix = std::move(keyPrefix);
    _state->clock = &clock;
}

DeviceDraftStore::~DeviceDraftStore() {
    // A write still paused is given to the chain: what was typed is not dropped with the store.
    State::startAll(_state);
}

DeviceDraftStore &DeviceDraftStore::of(Session &session) {
    // A session made without the modules' stores (a tool, a test) gets the store all the same.
    if (!session.components().isPlugged(device_drafts::kComponent)) {
        SessionPlug made = device_drafts::plug();
        session.components().plug(device_drafts::kComponent, [&session, make = std::move(made.make)] {
            return make(session);
        });
    }
    auto *drafts = session.components().ensure<DeviceDraftStore>(device_drafts::kComponent);
    if (!drafts) throw std::logic_error("the device drafts slot holds a stand-in");
    return *drafts;
}

QString DeviceDraftStore::key(const QString &name) const { return _state->prefix + name; }

namespace {

QCoro::Task<DeviceDraftRecord> readNow(std::shared_ptr<DeviceDraftStore::State> state, QString key, int newest) {
    if (const auto found = state->pending.find(key); found != state->pending.end()) {
        const PendingPtr write = found->second;
        DeviceDraftStore::State::queue(state, key, write);
        try {
            co_await write->done.future();
        } catch (...) {
            // The device holds what it held before; that is what is read.
        }
    }
    // A write of the name that had already started (its text being made on a worker) is no longer
    // among the pending ones: the read waits for the queue too, or it would find the older record.
    co_await state->chain.idle();
    const std::optional<QString> text = co_await state->store->read(key);
    if (!text) co_return DeviceDraftRecord{};
    DeviceDraftRecord record = device_drafts::decode(*text, newest);
    if (!record.readable()) qCWarning(lcDeviceDrafts) << "skipped the unreadable draft" << key;
    co_return record;
}

QCoro::Task<std::vector<std::pair<QString, DeviceDraftRecord>>> listNow(std::shared_ptr<DeviceDraftStore::State> state,
                                                                        QString namePrefix, int newest) {
    DeviceDraftStore::State::startAll(state);
    co_await state->chain.idle();
    QStringList keys = co_await state->store->keys(state->prefix + namePrefix);
    keys.sort();
    std::vector<std::pair<QString, DeviceDraftRecord>> records;
    for (const QString &key : keys) {
        const std::optional<QString> text = co_await state->store->read(key);
        if (!text) continue;
        DeviceDraftRecord record = device_drafts::decode(*text, newest);
        if (!record.readable()) {
            // One damaged draft does not hide the others.
            qCWarning(lcDeviceDrafts) << "skipped the unreadable draft" << key;
            continue;
        }
        records.emplace_back(key.mid(state->prefix.size()), std::move(record));
    }
    co_return records;
}

} // namespace

QCoro::Task<DeviceDraftRecord> DeviceDraftStore::read(QString name, int newest) {
    return readNow(_state, key(name), newest);
}

QCoro::Task<std::vector<std::pair<QString, DeviceDraftRecord>>> DeviceDraftStore::list(QString namePrefix, int newest) {
    return listNow(_state, std::move(namePrefix), newest);
}

QCoro::Task<> DeviceDraftStore::write(QString name, Json record, DeviceDraftWrite options) {
    if (!record.is_object()) throw std::invalid_argument("a draft record is a JSON object");
    Encoder encode = [record = std::move(record)] { return json::toQString(json::dump(record)); };
    return writeEncoded(std::move(name), std::move(encode), options);
}

QCoro::Task<> DeviceDraftStore::writeEncoded(QString name, Encoder encode, DeviceDraftWrite options) {
    // An empty encoder would queue a removal in the record's place.
    if (!encode) throw std::invalid_argument("a draft write needs an encoder");
    if (_state->closed) return async::done();
    return State::enqueue(_state, key(name), std::move(encode), nullptr, options);
}

QCoro::Task<> DeviceDraftStore::writeTaken(QString name, Take take, DeviceDraftWrite options) {
    if (!take) throw std::invalid_argument("a draft write needs a take");
    if (_state->closed) return async::done();
    return State::enqueue(_state, key(name), nullptr, std::move(take), options);
}

QCoro::Task<> DeviceDraftStore::remove(QString name) {
    if (_state->closed) return async::done();
    return State::enqueue(_state, key(name), nullptr, nullptr, {});
}

QCoro::Task<> DeviceDraftStore::flush() {
    State::startAll(_state);
    return _state->chain.idle();
}

QCoro::Task<> DeviceDraftStore::close() {
    _state->closed = true;
    return flush();
}

bool DeviceDraftStore::isClosed() const { return _state->closed; }

int DeviceDraftStore::pending() const {
    int paused = 0;
    for (const auto &[key, write] : _state->pending) paused += write->queued ? 0 : 1;
    return _state->chain.pending() + paused;
}

namespace device_drafts {

SessionPlug plug() {
    return {kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<DeviceDraftStore>(session.sharedStore(), session.keyPrefix(), session.clock());
            }};
}

QString withVersion(const QString &objectText, int version) {
    qsizetype open = 0;
    while (open < objectText.size() && objectText.at(open).isSpace()) ++open;
    if (open >= objectText.size() || objectText.at(open) != QLatin1Char('{')) return objectText;
    qsizetype next = open + 1;
    while (next < objectText.size() && objectText.at(next).isSpace()) ++next;
    const bool empty = next < objectText.size() && objectText.at(next) == QLatin1Char('}');
    QString field = QLatin1Char('"') + QLatin1String(kVersionField) + QStringLiteral("\":") + QString::number(version);
    if (!empty) field += QLatin1Char(',');
    return objectText.left(open + 1) + field + objectText.mid(open + 1);
}

DeviceDraftRecord decode(const QString &text, int newest) {
    DeviceDraftRecord unreadable{.state = DeviceDraftRecord::State::Unreadable};
    std::optional<Json> decoded = json::decode(text.toUtf8());
    if (!decoded || !decoded->is_object()) return unreadable;
    int version = 1;
    if (const auto found = decoded->find(kVersionField); found != decoded->end()) {
        if (!found->is_number_integer()) return unreadable;
        const auto stored = found->get<int64_t>();
        if (stored < 1 || stored > newest) return unreadable;
        version = static_cast<int>(stored);
        decoded->erase(found);
    }
    return {.state = DeviceDraftRecord::State::Readable, .value = std::move(*decoded), .version = version};
}

} // namespace device_drafts
