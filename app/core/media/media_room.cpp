/*
 * Picks the factory that builds each media room and winds a room down afterwards. The setters,
 * create() and standIn() share one process-wide pair of factories. Querying the installed slot can
 * run the loader, so the loader must be set before the first query.
 */
#include "core/media/media_room.h"

#include "core/base/engine_library.h"

namespace media {

QString stateName(ConnectionState state) {
    switch (state) {
    case ConnectionState::connecting: return QStringLiteral("connecting");
    case ConnectionState::connected: return QStringLiteral("connected");
    case ConnectionState::reconnecting: return QStringLiteral("reconnecting");
    case ConnectionState::disconnected: break;
    }
    return QStringLiteral("disconnected");
}

} // namespace media

namespace media_room {

namespace {

struct Factories {
    EngineSlot<media::MediaRoomFactory> installed;
    media::MediaRoomFactory standIn;
};

// Built on first call, so a setter run during static initialisation still finds it ready.
Factories &factories() {
    static Factories instance;
    return instance;
}

// The local test workspace hands out no real media server: ORVEL_MEDIA_ROOM=stand-in keeps the
// stand-in although a media engine is installed.
bool standInAsked() { return qEnvironmentVariable("ORVEL_MEDIA_ROOM") == QLatin1String("stand-in"); }

} // namespace

std::unique_ptr<media::MediaRoom> create() {
    Factories &known = factories();
    // The stand-in asked for never loads the media engine.
    if (!standInAsked()) {
        if (const auto &installed = known.installed.get()) return installed();
    }
    // Calling an empty std::function would throw, so callers get null instead.
    return known.standIn ? known.standIn() : nullptr;
}

void setFactory(media::MediaRoomFactory factory) { factories().installed.install(std::move(factory)); }

void setLoader(std::function<void()> loader) { factories().installed.setLoader(std::move(loader)); }

void setStandIn(media::MediaRoomFactory factory) { factories().standIn = std::move(factory); }

bool standIn() { return standInAsked() || !factories().installed.get(); }

QCoro::Task<Released> release(QPointer<media::MediaRoom> room, const QObject *listener) {
    Released released;
    if (!room) co_return released;
    // A null listener would act as a wildcard and cut all the room's connections, hence the test.
    if (listener) QObject::disconnect(room, nullptr, listener, nullptr);
    try {
        co_await room->disconnect();
    } catch (...) {
        released.failure = std::current_exception();
    }
    // The room may have been destroyed during the await, which leaves the QPointer null.
    if (room) room->deleteLater();
    co_return released;
}

} // namespace media_room
