#include "core/media/media_room.h"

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
    media::MediaRoomFactory installed;
    media::MediaRoomFactory standIn;
};

Factories &factories() {
    static Factories instance;
    return instance;
}

} // namespace

std::unique_ptr<media::MediaRoom> create() {
    const Factories &known = factories();
    if (known.installed) return known.installed();
    return known.standIn ? known.standIn() : nullptr;
}

void setFactory(media::MediaRoomFactory factory) { factories().installed = std::move(factory); }

void setStandIn(media::MediaRoomFactory factory) { factories().standIn = std::move(factory); }

bool standIn() { return !factories().installed; }

} // namespace media_room
