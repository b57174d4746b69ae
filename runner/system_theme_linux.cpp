#include "system_theme_linux.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
std::optional<bool> darkFromColorScheme(QVariant value) {
    // Older portals wrap the value in a second variant.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

} // namespace

SystemTheme::SystemTheme(QDBusConnection bus, QObject *parent) : QObject(parent), _bus(std::move(bus)) {}

void SystemTheme::start() {
    if (!_bus.isConnected()) return;
    // From any sender: a change notice only makes the theme read the setting again from the
    // portal itself, so a notice from anyone else changes nothing, and the notices of a portal
    // that starts later are not missed.
    _bus.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read();
}

void SystemTheme::read() {
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << appearanceGroup << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(message), this);
    const int generation = ++_reads;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Only the newest read counts; an older reply may come late.
        if (generation != _reads) return;
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // No portal, or one without the setting: the frame keeps what it has.
        if (reply.isError()) return;
        take(QVariant::fromValue(reply.value()));
    });
}

void SystemTheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &) {
    if (group == appearanceGroup && key == colorSchemeKey) read();
}

void SystemTheme::take(const QVariant &value) {
    const auto dark = darkFromColorScheme(value);
    if (dark == _prefersDark) return;
    _prefersDark = dark;
    Q_EMIT changed();
}

void applyFrameTheme(QWidget *window, std::optional<bool> dark) {
    if (!window) return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->window()->winId());
    const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    if (dark) {
        const char *value = *dark ? "dark" : "light";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, variant, utf8, 8,
                            static_cast<uint32_t>(qstrlen(value)), value);
    } else {
        xcb_delete_property(connection, id, variant);
    }
    xcb_flush(connection);
}
